// Form_Main: the main order screen in the window layout, the screen side of the order for both
// layouts (the order itself is the OrderSession), and the program's main window: its closing is
// the one way the program ends.
#pragma once

#include "db/Query.h"
#include "order/ButtonSlots.h"
#include "order/DishPages.h"
#include "order/OrderPayment.h"
#include "order/OrderScreenParts.h"
#include "order/OrderScreenSide.h"
#include "order/OrderSession.h"
#include "order/OrderTables.h"

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;

namespace kassa {

// The active dishes of the open shift's menu, copied into the local menu tables at start.
// STATUS is compared as the text it is: a letter in it marks a dish as not active instead of
// failing the whole start-up with a conversion error.
inline constexpr const char *MenuStatement =
    "SELECT MENU_STR.KOD_BLUDO_CALC_PROGRAM, MENU_STR.NAME, MENU_STR.CENA, MENU_STR.STATUS, "
    "MENU_STR.S_KOD, MENU_STR.SECTION, MENU_STR.MAX_PERCENT FROM MENU_STR\n"
    "JOIN SPISOK_MENU ON SPISOK_MENU.KOD = MENU_STR.KOD_MENU\n"
    "JOIN SMENA ON SMENA.KOD_MENU = SPISOK_MENU.KOD\n"
    "WHERE SMENA.STATUS < 10 AND MENU_STR.STATUS = '1' ORDER BY NAME";

class DishCell;
class TForm_Base;
class TForm_Clear;
class TForm_Klava;
class TForm_Nacenka;
class TForm_P2;
class TForm_Spisok;
class TillContext;
class Query;
class Transaction;

class TForm_Main : public QWidget, public OrderScreenSide
{
    Q_OBJECT
public:
    explicit TForm_Main(TillContext &till);
    ~TForm_Main() override;

    // The order and the screens the order screen opens, set by the program once they all
    // exist.
    struct Links
    {
        OrderSession *order = nullptr;
        TForm_Base *base = nullptr;
        TForm_P2 *p2 = nullptr;
        OrderPayment *payment = nullptr;
        TForm_Spisok *list = nullptr;
        TForm_Klava *keypad = nullptr;
        TForm_Nacenka *markups = nullptr;
        TForm_Clear *clear = nullptr;
    };
    Links links;
    // The registrar's X and Z reports.
    std::function<void()> xReport;
    std::function<void()> zReport;
    // Where a code the scanner host wrote goes: the program knows which screen is in front.
    std::function<void(const std::string &code)> routeScan;
    // The bar buttons of `bar` (this screen's or the full-screen layout's) wired to the order's
    // operations.
    void connectBar(OrderScreenParts &bar);

    void showOrderScreen();

    // Start-up loading: the active menu into the local menu tables, then the dish cells.
    void loadMenuTables(Transaction &read);
    void BuildMainLayout(Transaction &read);
    // Slots and cells of either layout from the settings rows; used by both builders.
    void buildDishCells(Transaction &read, DishPages &cells);

    // Order operations, shared by both layouts.
    void PressDishButton(int n);
    void ReleaseDishButton(int n);
    void Button1Click(int n);
    void ChangeDishQuantity(int n, int delta);
    void Btn_KolvoClick();
    void Btn05Click();
    void Btn_DownClick();
    void Btn_UpClick();
    void BtnCancelClick();
    void BtnKassaClick();
    // The markups and accounts dialog; the totals follow whichever way it closes.
    void BtnLSClick();
    void Btn_ExitClick();
    void RecalcOrderTotals();

    // The closing's changes on the order screens.
    void clearDishQuantities() override;
    void showOrderClosed() override;
    void resetOrder() override { BtnCancelClick(); }
    void hideMarkupLine() override;

    // Dishes by typed or scanned code and from the goods list; scanned codes routed.
    void BtnKodClick();
    void AddDishByCode(const std::string &code);
    void BtnMenuClick();
    void EditScanCodeChange();
    // A code the scanner host read, routed as a change of EditScanCode would route it, without
    // laying the text out in the hidden field first: a scan is on the cashier's critical path.
    void handOverScan(const std::string &code);
    // Tab k (from 1) of the order screen in use.
    void showTab(int k);
    // Hidden: the scanner host writes each code here.
    QLineEdit *EditScanCode = nullptr;

    // The order grids of both screens, from TKassa, its cursor the selected row.
    void refreshGrids();
    // The same from lines already read and priced.
    void refreshGrids(const std::vector<OrderSession::PricedLine> &lines);
    // The grid row tapped: TKassa's cursor goes to that line.
    void selectLine(int row);
    // The quantity of a dish on every cell that holds it; 0 hides their quantity buttons.
    void showDishQuantity(int64_t kod, double kolvo);

    OrderScreenParts parts;
    DishPages pages;
    kassa::ButtonSlots ButtonSlots;
    bool SkipKeypad = false;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // False when the order cannot take a dish: the shift is closed or its menu replaced (the
    // box shown, the program ending where that is the rule).
    bool shiftAllowsDish(bool fromCell);
    bool openOrderForEntry();
    void addDish(const OrderDish &dish, LogSum sum);
    // The cell N of the order screen in use, and its parts for every screen.
    DishCell *cellInUse(int n) const;
    DishPages &pagesInUse() const;
    int cursorRow();
    ButtonLayout layoutInUse() const;
    std::vector<OrderScreenParts *> allParts() const;
    OrderScreenParts &partsInUse() const;
    void setOrderLook(bool open);
    void connectCodeEntry();
    const DbfLine *menuDishByCode(const std::string &code);
    OrderSession &session() const;

    TillContext &till_;
    bool exitApproved_ = false;   // the exit question was answered OK: the close goes through
    bool refreshingGrid_ = false; // the grid's selection follows the cursor, not the reverse
    // The texts of the grid's rows as last shown, with the priced lines they were made from: a
    // press changes one line, and the others keep their texts rather than being formatted again.
    struct ShownRow
    {
        OrderSession::PricedLine from;
        GridRow texts;
    };
    std::vector<ShownRow> shownRows_;
    std::optional<std::map<std::string, DbfLine>> menuByCode_; // TMenu2 by S_KOD
    int menuByCodeCount_ = -1;
};

} // namespace kassa
