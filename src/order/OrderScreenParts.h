// The parts both order screens share: the total panel with its markup, account and clock
// lines, the order grid and the bottom bar. Each screen builds them at its own design places.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace kassa {

struct OrderScreenGeometry
{
    int panelHeight; // total panel and grid
    int totalFontPx; // total panel caption
    int clockY;      // clock line on the total panel
    int barY;        // bottom bar
    int barHeight;
    double nameShare; // grid column widths, of (grid width - 20)
    double summaShare;
};

inline constexpr OrderScreenGeometry MainScreenGeometry{110, 83, 94, 557, 43, 0.48, 0.14};
inline constexpr OrderScreenGeometry P2ScreenGeometry{97, 77, 82, 558, 42, 0.47, 0.145};

// One grid row as shown: NAME, CENA, MY_CENA, KOLVO, SUMMA, already formatted.
using GridRow = std::array<QString, 5>;

struct OrderScreenParts
{
    OrderScreenParts(QWidget *screen, const OrderScreenGeometry &g);

    // Widths by the design shares, from the grid's current width.
    void sizeGridColumns();
    void showRows(const std::vector<GridRow> &rows, int currentRow);
    // The cashier at the till, shown for the whole run.
    void showUser(const std::string &name);

    QLabel *Panel999;
    QLabel *Label1;   // whole-order markup line
    QLabel *JvLabel1; // personal-account line
    QLabel *Label2;   // clock
    // Who is logged in, on the clock's line.
    QLabel *LabelUser;
    QTableWidget *GridKassa;
    QPushButton *Btn_X, *Btn_Z, *BtnKassa, *BtnLS, *Btn_Kolvo, *Btn05, *Btn_Down, *Btn_Up, *BtnKod,
        *BtnMenu, *BtnCancel, *Btn_Exit;

    // The bottom bar in order, for forwarding by name.
    std::vector<QPushButton *> barButtons() const;

private:
    OrderScreenGeometry g_;
};

} // namespace kassa
