/*
 * Builds and runs the two-tab markups dialog. The first tab holds the markup list and the pricing
 * switches; the second lists personal accounts and assigns one to the order. Widgets are placed at
 * fixed coordinates, then scaled and centred. The account grid is a model view over accounts_.
 * Search fills it from one of two lazily created queries on the base's read transaction and
 * refreshes it only through AccountListModel::reset. Showing the dialog reloads the settings and
 * markups, and the accounts tab refreshes whenever it becomes current while visible. Assigning an
 * account, from the list or a scanned card, accepts the dialog.
 */
#include "pricing/Unit_Nacenka.h"

#include "common/Dialogs.h"
#include "common/Screen.h"
#include "db/Codepage.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "pricing/Unit_NewNacenka.h"
#include "pricing/Unit_Section.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <functional>

namespace kassa {

namespace {

// Every Russian text in this file goes through this conversion from UTF-8.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}

const char *const MarkupsCaption = "НАЦЕНКИ     НАЦЕНКИ";
const char *const AccountsCaption = "Лицевые счета   СКИДКИ";
const char *const AccountNotFound =
    "Такой лицевой счёт не найден ! Попробуйте ещё раз или обратитесь к администратору.";
// The delay after the last keystroke before a context search runs. Each edit restarts the
// single-shot timer, so continuous typing postpones the search.
constexpr int SearchDelayMs = 500;
// The interval between row steps while an up or down button on the accounts tab is held.
constexpr int MoveRepeatMs = 75;

QPushButton *button(QWidget *parent, const char *name, const char *text, const char *hint,
                    QRect where)
{
    // A null hint leaves the button without a tooltip. Turning autoDefault off keeps a focused
    // button from becoming the dialog's default, so Enter does not press it.
    auto *b = new QPushButton(q(text), parent);
    b->setObjectName(name);
    if (hint)
        b->setToolTip(q(hint));
    b->setGeometry(where);
    b->setAutoDefault(false);
    return b;
}

RadioGroup radioGroup(QWidget *parent, const char *name, const char *caption,
                      std::initializer_list<const char *> items, QRect where, int columns = 1)
{
    RadioGroup g{new QGroupBox(q(caption), parent), new QButtonGroup(parent)};
    g.box->setObjectName(name);
    g.box->setGeometry(where);
    // Buttons are laid out column by column. rows is the item count divided by columns, rounded
    // up, and item i goes to column i / rows and row i % rows. For example, four items in two
    // columns give rows 2, with items 0 and 1 in the first column and 2 and 3 in the second.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    const int w = (where.width() - 12) / columns;
    const int h = (where.height() - 28) / rows;
    int i = 0;
    for (const char *text : items) {
        auto *r = new QRadioButton(q(text), g.box);
        r->setGeometry(6 + (i / rows) * w, 24 + (i % rows) * h, w, h);
        // Each button's id is its item index, which is what itemIndex and setItemIndex read and
        // set.
        g.items->addButton(r, i);
        ++i;
    }
    return g;
}

} // namespace

int RadioGroup::itemIndex() const
{
    // Gives -1 while no button in the group is checked.
    return items->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // The group's signals are blocked while the program checks a button. An index that has no
    // button changes nothing.
    const QSignalBlocker quiet(items);
    if (QAbstractButton *b = items->button(index))
        b->setChecked(true);
}

void RadioGroup::setEnabled(bool on)
{
    box->setEnabled(on);
}

void RadioGroup::setVisible(bool on)
{
    box->setVisible(on);
}

// The account list as the grid shows it: a view of the rows the last search fetched, so a list
// of thousands costs no item per cell.
class AccountListModel : public QAbstractTableModel
{
public:
    // The model keeps a reference to the dialog's accounts_, not a copy. The vector must outlive
    // the model and change only inside reset, or the view's row count goes stale.
    explicit AccountListModel(const std::vector<AccountRow> &rows, QObject *parent)
        : QAbstractTableModel(parent)
        , rows_(rows)
    {
    }
    void reset(const std::function<void()> &change)
    {
        // The begin and end calls bracket the change, so attached views drop their old rows and
        // re-read the counts afterwards.
        beginResetModel();
        change();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The table is flat: only the invisible root has rows or columns.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const AccountRow &r = rows_[static_cast<size_t>(index.row())];
        // Column 0 is the account name, 1 the discount percent and 2 the markup percent. Any
        // column from 2 up shows the markup percent.
        switch (index.column()) {
        case 0:
            return QString::fromStdString(r.FIO);
        case 1:
            return r.PERCENT;
        default:
            return r.PERCENT_NAC;
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *const captions[] = {"Наименование лицевого счёта", "% скидки",
                                               "% наценки"};
        return q(captions[section]);
    }

private:
    const std::vector<AccountRow> &rows_;
};

TForm_Nacenka::TForm_Nacenka(TillContext &till, TForm_Base &base, OrderPricingState &pricing,
                             const std::vector<DiscountThreshold> &thresholds)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
    , base_(base)
    , pricing_(pricing)
    , thresholds_(thresholds)
{
    setObjectName("Form_Nacenka");
    setWindowTitle(q(MarkupsCaption));
    setGeometry(0, 0, 640, 480);
    QFont font("Arial");
    font.setPixelSize(15);
    setFont(font);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(4, 4, 632, 472);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    PageControl1->addTab(TabSheet1, q("* Наценки *"));
    PageControl1->addTab(TabSheet2, q("* Л/Счета *"));
    buildMarkupsTab();
    buildAccountsTab();
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { till_.guard([&] { tabChanged(index); }); });

    // A single-shot search timer means only the last keystroke of a burst triggers Search.
    Timer_Search.setSingleShot(true);
    Timer_Search.setInterval(SearchDelayMs);
    connect(&Timer_Search, &QTimer::timeout, this, [this] { till_.guard([this] { Search(); }); });
    Timer_Move.setInterval(MoveRepeatMs);
    connect(&Timer_Move, &QTimer::timeout, this, [this] { moveAccountRow(moveDelta_); });

    // Both sub-dialogs are built once here and live as long as this dialog.
    Form_NewNacenka = std::make_unique<TForm_NewNacenka>(till_.dialogs);
    Form_Section = std::make_unique<TForm_Section>(till_, base_);
    // Scaling runs after every widget exists so it reaches each one. Columns are sized afterwards
    // because they depend on the scaled font and widths, and centring comes last so it uses the
    // final size.
    scaleScreen(this);
    sizeAccountColumns(); // for the scaled font
    centreOnDisplay(this);
}

// Defined here, where TForm_NewNacenka and TForm_Section are complete types, so the unique_ptr
// members can destroy them.
TForm_Nacenka::~TForm_Nacenka() = default;

void TForm_Nacenka::buildMarkupsTab()
{
    QWidget *tab = TabSheet1;
    JvDBGrid1 = new QTableWidget(0, 2, tab);
    JvDBGrid1->setObjectName("JvDBGrid1");
    JvDBGrid1->setGeometry(8, 8, 400, 320);
    JvDBGrid1->setHorizontalHeaderLabels({q("Наименование наценки"), q("Наценка %")});
    JvDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    JvDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvDBGrid1->verticalHeader()->hide();
    JvDBGrid1->setColumnWidth(0, 290);
    JvDBGrid1->horizontalHeader()->setStretchLastSection(true);

    Btn_Ok = button(tab, "Btn_Ok", "OK", nullptr, {416, 8, 200, 52});
    Btn_Add = button(tab, "Btn_Add", "Новая наценка", nullptr, {416, 66, 200, 52});
    Btn_Del = button(tab, "Btn_Del", "Удалить наценку", nullptr, {416, 124, 200, 52});
    Btn_Cancel = button(tab, "Btn_Cancel", "Отмена", "Отмена", {416, 182, 200, 52});
    BtnUp = button(tab, "BtnUp", "▲", "Предыдущая строка таблицы", {416, 240, 96, 52});
    BtnDown = button(tab, "BtnDown", "▼", "Следующая строка таблицы", {520, 240, 96, 52});

    RadioGroup1 = radioGroup(tab, "RadioGroup1", "Тип наценки", {"На всю сумму", "По строкам"},
                             {8, 334, 150, 100});
    RadioGroup2 = radioGroup(tab, "RadioGroup2", "Округление", {"НЕ округлять", "Округлять"},
                             {164, 334, 150, 100});
    RadioGroup3 = radioGroup(tab, "RadioGroup3", "Степень округл.", {"10 к", "50 к", "1 р", "5 р"},
                             {320, 334, 170, 100}, 2);
    Btn_Section =
        button(tab, "Btn_Section", "Секции",
               "Выбрать в каких секциях настройуи по строкам не действуют", {498, 346, 118, 80});

    // Wraps a handler so it runs inside till_.guard. fn is captured by value, so the returned
    // lambda does not depend on this scope. The cancel and arrow buttons are connected without it.
    auto guarded = [this](auto fn) { return [this, fn] { till_.guard(fn); }; };
    connect(Btn_Ok, &QPushButton::clicked, this, guarded([this] { Btn_OkClick(); }));
    // A double click on a markup acts the same as OK.
    connect(JvDBGrid1, &QTableWidget::cellDoubleClicked, this, guarded([this] { Btn_OkClick(); }));
    connect(Btn_Add, &QPushButton::clicked, this, guarded([this] { Btn_AddClick(); }));
    connect(Btn_Del, &QPushButton::clicked, this, guarded([this] { Btn_DelClick(); }));
    connect(Btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(BtnDown, &QPushButton::clicked, this, [this] { BtnDownClick(); });
    connect(BtnUp, &QPushButton::clicked, this, [this] { BtnUpClick(); });
    // A click, also on the item already selected; setting an item from the program is no click.
    connect(RadioGroup1.items, &QButtonGroup::idClicked, this,
            guarded([this] { RadioGroup1Click(); }));
    connect(RadioGroup2.items, &QButtonGroup::idClicked, this,
            guarded([this] { RadioGroup2Click(); }));
    connect(RadioGroup3.items, &QButtonGroup::idClicked, this,
            guarded([this] { RadioGroup3Click(); }));
    connect(Btn_Section, &QPushButton::clicked, this, guarded([this] { Btn_SectionClick(); }));
}

void TForm_Nacenka::buildAccountsTab()
{
    QWidget *tab = TabSheet2;
    Label_Table = new QLabel(q("Таблица лицевых счетов"), tab);
    Label_Table->setGeometry(8, 2, 400, 22);
    JvDBGrid2 = new QTableView(tab);
    JvDBGrid2->setObjectName("JvDBGrid2");
    JvDBGrid2->setGeometry(8, 26, 400, 322);
    accountModel_ = new AccountListModel(accounts_, this);
    JvDBGrid2->setModel(accountModel_);
    JvDBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvDBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    JvDBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvDBGrid2->verticalHeader()->hide();
    JvDBGrid2->setWordWrap(true);
    // Every model reset resizes the columns and row heights to the new set of names.
    connect(accountModel_, &QAbstractItemModel::modelReset, this, [this] { sizeAccountColumns(); });

    CB_Context = new QCheckBox(q("Контекстный поиск "), tab);
    CB_Context->setObjectName("CB_Context");
    CB_Context->setGeometry(8, 352, 400, 34);
    E_Context = new QLineEdit(tab);
    E_Context->setObjectName("E_Context");
    E_Context->setGeometry(8, 388, 400, 38);
    E_Context->setMaxLength(SearchTextMaxLength);
    // The search field starts disabled; CB_ContextClick enables it only while the box is checked.
    E_Context->setEnabled(false);

    Btn_Ok_S = button(tab, "Btn_Ok_S", "OK", "Ok", {416, 26, 200, 52});
    Btn_Cancel_S = button(tab, "Btn_Cancel_S", "Отмена", "Отмена", {416, 84, 200, 52});
    Btn_Up = button(tab, "Btn_Up", "▲", "Предыдущая строка заказа", {416, 142, 96, 52});
    Btn_Down = button(tab, "Btn_Down", "▼", "Следующая строка заказа", {520, 142, 96, 52});
    Label_Scanner = new QLabel(q("Выбор лицевого счёта можно делать сканером "), tab);
    Label_Scanner->setGeometry(416, 204, 200, 66);
    Label_Scanner->setWordWrap(true);

    auto guarded = [this](auto fn) { return [this, fn] { till_.guard(fn); }; };
    connect(Btn_Ok_S, &QPushButton::clicked, this, guarded([this] { AssignAccount(); }));
    // A double click assigns only while OK is enabled, so under card-only choice or with an empty
    // list it does nothing.
    connect(JvDBGrid2, &QTableView::doubleClicked, this, guarded([this] {
                if (Btn_Ok_S->isEnabled())
                    AssignAccount();
            }));
    connect(Btn_Cancel_S, &QPushButton::clicked, this, [this] { reject(); });
    connect(CB_Context, &QCheckBox::clicked, this, guarded([this] { CB_ContextClick(); }));
    // textEdited fires only on user edits, not on the clear() in CB_ContextClick, so only real
    // typing starts the delayed search.
    connect(E_Context, &QLineEdit::textEdited, this, [this] { E_ContextKeyUp(); });
    // The first step comes one tick after the press; letting go stops it.
    for (auto [b, delta] : {std::pair{Btn_Down, 1}, std::pair{Btn_Up, -1}}) {
        connect(b, &QPushButton::pressed, this, [this, delta] {
            // The held direction is stored for the timer's slot, which moves one row per tick
            // until the button is released.
            moveDelta_ = delta;
            Timer_Move.start();
        });
        connect(b, &QPushButton::released, this, [this] { Timer_Move.stop(); });
    }
}

void TForm_Nacenka::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The base event runs first; then the settings and markups are reloaded every time the dialog
    // appears. The accounts tab is refreshed here only if it is already current, because
    // tabChanged does nothing while the dialog is hidden.
    till_.guard([this] {
        showSettings();
        reloadMarkups();
        if (PageControl1->currentIndex() == 1)
            showAccountsTab();
    });
}

void TForm_Nacenka::hideEvent(QHideEvent *event)
{
    // Nothing of the dialog runs on while it is away.
    Timer_Move.stop();
    Timer_Search.stop();
    QDialog::hideEvent(event);
}

void TForm_Nacenka::tabChanged(int index)
{
    // The caption follows the tab: index 1 is the accounts tab and any other index is the markups
    // tab.
    setWindowTitle(q(index == 1 ? AccountsCaption : MarkupsCaption));
    if (index == 1 && isVisible())
        showAccountsTab();
}

// The accounts tab.

void TForm_Nacenka::showAccountsTab()
{
    // CB_ContextClick resets the search text and runs a search, so it also serves as the tab's
    // refresh.
    CB_ContextClick();
    // Under card-only choice the list and its OK stay disabled, and a scanned card is the only way
    // to choose.
    if (till_.settings.LS_ONLY_CARD != 0) {
        JvDBGrid2->setEnabled(false);
        Btn_Ok_S->setEnabled(false);
    }
}

void TForm_Nacenka::CB_ContextClick()
{
    // Clearing first means switching context search on or off always starts from an empty pattern.
    // The Search call below is the only search this triggers.
    E_Context->clear();
    const bool on = CB_Context->isChecked();
    E_Context->setEnabled(on);
    QPalette pal = E_Context->palette();
    // A disabled field takes the dialog's button colour as its grey background.
    pal.setColor(QPalette::Base, on ? Qt::white : palette().color(QPalette::Button));
    E_Context->setPalette(pal);
    if (on)
        E_Context->setFocus();
    Search();
}

void TForm_Nacenka::E_ContextKeyUp()
{
    // The grid turns grey at once to mark its rows as stale until the restarted timer fires
    // Search.
    setGridGrey(true);
    Timer_Search.start();
}

void TForm_Nacenka::setGridGrey(bool grey)
{
    QPalette pal = JvDBGrid2->palette();
    pal.setColor(QPalette::Base, grey ? palette().color(QPalette::Button) : QColor(Qt::white));
    JvDBGrid2->setPalette(pal);
}

void TForm_Nacenka::sizeAccountColumns()
{
    QTableView &grid = *JvDBGrid2;
    // The percent columns fit their contents first, so the name column gets whatever width
    // remains.
    for (int c : {1, 2})
        grid.resizeColumnToContents(c);
    // Room for the scroll bar whether a long list shows it or not, so that no name is cut when
    // it comes.
    const int room = grid.width() - 2 * grid.frameWidth() -
                     grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
    // The name column takes the rest of the room but never less than its header's size hint. For
    // example, width 400, frame 1, scroll bar 16 and percent columns of 60 and 70 give 400 - 2 -
    // 16 - 130 = 252.
    const int names = std::max(room - grid.columnWidth(1) - grid.columnWidth(2),
                               grid.horizontalHeader()->sectionSizeHint(0));
    grid.setColumnWidth(0, names);

    const QFontMetrics fm(grid.font());
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    const int textWidth = names - 2 * margin;
    int textHeight = fm.height();
    for (const AccountRow &row : accounts_) {
        const QString name = QString::fromStdString(row.FIO);
        // Only names wider than the column are measured wrapped. The tallest wrapped name, plus
        // half a line, becomes the height of every row.
        if (fm.horizontalAdvance(name) > textWidth)
            textHeight = std::max(
                textHeight,
                fm.boundingRect(QRect(0, 0, textWidth, 0), Qt::TextWordWrap, name).height());
    }
    grid.verticalHeader()->setDefaultSectionSize(textHeight + fm.height() / 2);
}

void TForm_Nacenka::Search()
{
    // Stopping the timer keeps a direct call from being followed by a repeat of the same search.
    Timer_Search.stop();
    Transaction &read = base_.TransactionRead;
    Query *query = nullptr;
    // Nothing to choose from: neither a list the failed search replaces nor its OK.
    auto showNoAccounts = [this] {
        accountModel_->reset([&] { accounts_.clear(); });
        Btn_Ok_S->setEnabled(false);
        setGridGrey(false);
    };
    if (CB_Context->isChecked()) {
        // Each query is created once on the read transaction and then reused. The context query
        // has its pattern rebound on every run.
        if (!QLSSearch_)
            QLSSearch_ = std::make_unique<Query>(read, AccountSearchStatement);
        try {
            QLSSearch_->setText("P", likeContainsPattern(E_Context->text().toStdString()));
        } catch (const CodepageError &) {
            showNoAccounts(); // a character no name in code page 1251 can hold finds nobody
            return;
        }
        query = QLSSearch_.get();
    } else {
        if (!QLS_)
            QLS_ = std::make_unique<Query>(read, AccountListStatement);
        query = QLS_.get();
    }
    // Counted only after a query is chosen, so a pattern rejected by the code page is not counted.
    ++searchRuns_;
    std::vector<AccountRow> rows;
    try {
        // The query is closed on both paths so it can be opened again next time. On failure the
        // list is emptied before the error goes on.
        query->open();
        rows = readAccounts(*query);
        query->close();
    } catch (...) {
        query->close();
        showNoAccounts();
        throw;
    }
    // The fetched rows replace accounts_ inside a model reset. The first row is selected so OK and
    // a card scan have a starting row.
    accountModel_->reset([&] { accounts_ = std::move(rows); });
    if (!accounts_.empty())
        selectAccount(0);
    // With context search on, focus stays in the search field so the user can keep typing.
    if (!CB_Context->isChecked())
        JvDBGrid2->setFocus();
    setGridGrey(false);
    // Choosing by card only: no search opens the list's own way to choose.
    const bool listChoice = till_.settings.LS_ONLY_CARD == 0;
    JvDBGrid2->setEnabled(listChoice);
    Btn_Ok_S->setEnabled(listChoice && !accounts_.empty());
}

int TForm_Nacenka::selectedAccount() const
{
    // Falls back to the first row when no valid row is current, and returns -1 only for an empty
    // list.
    const QModelIndex i = JvDBGrid2->currentIndex();
    if (i.isValid() && i.row() < static_cast<int>(accounts_.size()))
        return i.row();
    return accounts_.empty() ? -1 : 0;
}

void TForm_Nacenka::selectAccount(int row)
{
    JvDBGrid2->setCurrentIndex(accountModel_->index(row, 0));
    JvDBGrid2->selectRow(row);
}

void TForm_Nacenka::moveAccountRow(int delta)
{
    if (accounts_.empty())
        return;
    const int last = static_cast<int>(accounts_.size()) - 1;
    // Clamping holds a held button at either end; for example, row 0 with delta -1 stays at 0.
    selectAccount(std::clamp(selectedAccount() + delta, 0, last));
}

void TForm_Nacenka::AssignAccount()
{
    const int row = selectedAccount();
    // Checking the enabled state again means no caller can assign an account under card-only
    // choice or from an empty list.
    if (row < 0 || !Btn_Ok_S->isEnabled())
        return;
    assignRow(accounts_[static_cast<size_t>(row)]);
}

void TForm_Nacenka::assignRow(const AccountRow &row)
{
    TForm_Base &base = base_;
    // The assignment receives the till's PERIOD and DAYS settings together with the dialog's
    // discount thresholds.
    const AccountSettings settings{till_.settings.PERIOD, till_.settings.DAYS, thresholds_};
    kassa::assignAccount(row, pricing_, settings, base.TransactionRead, base.TransactionWrite,
                         base.Log);
    // The dialog is accepted only after assignAccount returns, so an exception leaves it open.
    accept();
}

bool TForm_Nacenka::takesScannedCard() const
{
    // Scanned cards belong to this dialog only while it is visible with the accounts tab current.
    return isVisible() && PageControl1->currentIndex() == 1;
}

void TForm_Nacenka::CardScanned(std::string_view text)
{
    // Selecting row 0 first means a card that is not found leaves the selection at the top of the
    // list.
    if (!accounts_.empty())
        selectAccount(0);
    // The card is matched only against the rows the last search loaded, so a context-filtered list
    // can miss it.
    const auto found = findAccountByCard(accounts_, text);
    if (!found) {
        till_.dialogs.information(AccountNotFound);
        return;
    }
    selectAccount(static_cast<int>(*found));
    assignRow(accounts_[*found]);
}

} // namespace kassa
