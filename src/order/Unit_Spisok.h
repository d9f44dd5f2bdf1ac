// Form_Spisok: every dish of the open shift's menu, searchable by name; the pick goes into the
// order through Form_Main's BtnMenuClick. Its section buttons move the order screen to a tab.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kassa {

class TForm_Base;
class TillContext;
class Query;

struct SpisokRow
{
    int64_t KOD_BLUDO_CALC_PROGRAM = 0;
    std::string NAME;
    double CENA = 0;
    int SECTION = 0;
    int MAX_PERCENT = 0;
    bool active = false;
};

class TForm_Spisok : public QDialog
{
    Q_OBJECT
public:
    // `base` is the connection (none for a screen tried on its own).
    TForm_Spisok(TillContext &till, TForm_Base *base);
    // A section button: the order screen shows that tab of dishes.
    std::function<void(int tab)> showTab;
    ~TForm_Spisok() override;

    // Shown modally, reloaded and on its first row; true when confirmed with a row chosen.
    bool choose();
    // The chosen row (the grid's current one).
    const SpisokRow *currentRow() const;
    // The captions of tabs 1 to 9 of the layout in use.
    void setSectionCaptions(const std::array<std::string, 10> &captions);

    void loadList();
    void CB_ContextClick();
    void E_ContextKeyUp();
    void ButtonClick(int k);

    QTableWidget *JvDBGrid1;
    QPushButton *BtnOK;
    QPushButton *BtnCancel;
    std::array<QPushButton *, 10> Buttons{}; // Button1 to Button9 at 1..9
    QCheckBox *CB_Context;
    QLineEdit *E_Context;
    QTimer Timer1;
    // The whole list and the search, each prepared on its first load and kept: the search runs
    // again at every pause in typing.
    std::unique_ptr<Query> QAll, QSearch;
    std::vector<SpisokRow> rows;
    int loads = 0; // statements run, for the checks that typing costs none

private:
    void setGridStale(bool stale);
    void confirmIfRow();

    TillContext &till_;
    TForm_Base *base_;
};

} // namespace kassa
