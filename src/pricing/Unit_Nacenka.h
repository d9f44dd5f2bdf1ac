// Form_Nacenka: the markups of the order on its first tab (apply, add, delete, and the
// administrator's markup mode, rounding and step), the personal accounts on its second (list,
// name search, assignment by list or by card).
#pragma once

#include "pricing/Accounts.h"
#include "pricing/Markups.h"

#include <QDialog>
#include <QTimer>
#include <memory>
#include <string_view>
#include <vector>

class QAbstractTableModel;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QWidget;

namespace kassa {

class TForm_Base;
class TillContext;
struct OrderPricingState;
class Query;
class TForm_NewNacenka;
class TForm_Section;

// A group of exclusive items with a caption, the way the settings are shown.
struct RadioGroup
{
    QGroupBox *box;
    QButtonGroup *items;
    int itemIndex() const;
    // Without a click: loading and restoring write nothing.
    void setItemIndex(int index);
    void setEnabled(bool on);
    void setVisible(bool on);
};

class AccountListModel;

class TForm_Nacenka : public QDialog
{
    Q_OBJECT
public:
    // `pricing` is the open order's: what the screen chooses goes there.
    // `thresholds` are the cumulative discounts read at start.
    TForm_Nacenka(TillContext &till, TForm_Base &base, OrderPricingState &pricing,
                  const std::vector<DiscountThreshold> &thresholds);
    ~TForm_Nacenka() override;

    // The markups tab.
    void Btn_OkClick();
    void Btn_AddClick();
    void Btn_DelClick();
    void BtnDownClick();
    void BtnUpClick();
    void RadioGroup1Click();
    void RadioGroup2Click();
    void RadioGroup3Click();
    void Btn_SectionClick();

    // The accounts tab.
    void CB_ContextClick();
    void E_ContextKeyUp();
    void Search();
    void AssignAccount();
    // A scanned card while the dialog shows its accounts tab: the account of the card in the
    // current list is assigned as by its OK, else the cashier is told.
    bool takesScannedCard() const;
    void CardScanned(std::string_view text);
    // Statements the search has run (list and search alike), for the tests and the benchmark.
    int searchRuns() const { return searchRuns_; }
    const std::vector<AccountRow> &accounts() const { return accounts_; }
    const std::vector<MarkupRow> &markups() const { return markups_; }

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;

    QTableWidget *JvDBGrid1;
    QPushButton *Btn_Ok, *Btn_Add, *Btn_Del, *Btn_Cancel, *BtnDown, *BtnUp, *Btn_Section;
    RadioGroup RadioGroup1, RadioGroup2, RadioGroup3;

    QTableView *JvDBGrid2;
    QCheckBox *CB_Context;
    QLineEdit *E_Context;
    QPushButton *Btn_Ok_S, *Btn_Cancel_S, *Btn_Down, *Btn_Up;
    QLabel *Label_Table, *Label_Scanner;
    QTimer Timer_Search; // 500 ms after the last key
    QTimer Timer_Move;   // 75 ms while an arrow is held

    std::unique_ptr<TForm_NewNacenka> Form_NewNacenka;
    std::unique_ptr<TForm_Section> Form_Section;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildMarkupsTab();
    void buildAccountsTab();
    void reloadMarkups();
    // The radio groups from the settings in force, shown as the mode asks, enabled for an
    // administrator.
    void showSettings();
    void storeSettings(const PricingSettings &wanted);
    void tabChanged(int index);
    void showAccountsTab();
    void setGridGrey(bool grey);
    // The list's columns to what they show: the percents as wide as their captions, the names
    // the rest, on as many lines as the longest name needs.
    void sizeAccountColumns();
    void moveAccountRow(int delta);
    int selectedMarkup() const;
    int selectedAccount() const;
    void selectAccount(int row);
    void assignRow(const AccountRow &row);

    TillContext &till_;
    TForm_Base &base_;
    OrderPricingState &pricing_;
    const std::vector<DiscountThreshold> &thresholds_;
    std::vector<MarkupRow> markups_;
    std::vector<AccountRow> accounts_;
    AccountListModel *accountModel_;
    std::unique_ptr<Query> QLS_;       // the whole list, prepared once
    std::unique_ptr<Query> QLSSearch_; // the name search, prepared once
    int searchRuns_ = 0;
    int moveDelta_ = 0;
};

} // namespace kassa
