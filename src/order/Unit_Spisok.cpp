/*
 * Builds the dialog of the menu's dishes and fills its grid from one of two prepared queries: the
 * full list, or a name search when the context box is ticked. Typing in the search field greys the
 * grid and restarts a 600 ms single-shot timer, whose timeout reloads the list, so a burst of
 * keystrokes runs the statement once. choose() reloads and then runs the dialog modally;
 * currentRow() maps the grid's current row to the loaded rows. The nine section buttons call
 * showTab and close the dialog as cancelled.
 */
#include "order/Unit_Spisok.h"

#include "common/Screen.h"
#include "db/Codepage.h"
#include "db/Query.h"
#include "order/SpisokSearch.h"
#include "order/Unit_Main.h"
#include "pricing/NumberFormat.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace kassa {

namespace {
constexpr int SearchDelayMs = 600;
} // namespace

TForm_Spisok::TForm_Spisok(TillContext &till, TForm_Base *base)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
    , base_(base)
{
    setObjectName("Form_Spisok");
    setWindowTitle(QString::fromUtf8("Дополнительный список товаров"));
    setGeometry(0, 0, 771, 470); // a pixel to spare for the rounding of scaled edges

    JvDBGrid1 = new QTableWidget(0, 2, this);
    JvDBGrid1->setObjectName("JvDBGrid1");
    JvDBGrid1->setGeometry(0, 0, 597, 381);
    QFont gridFont("Arial");
    gridFont.setPixelSize(16);
    gridFont.setBold(true);
    JvDBGrid1->setFont(gridFont);
    JvDBGrid1->setHorizontalHeaderLabels(
        {QString::fromUtf8("Наименование"), QString::fromUtf8("Цена")});
    JvDBGrid1->setColumnWidth(0, 425);
    JvDBGrid1->setColumnWidth(1, 114);
    JvDBGrid1->verticalHeader()->hide();
    JvDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    JvDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    BtnOK = new QPushButton("OK", this);
    BtnOK->setObjectName("BtnOK");
    BtnOK->setGeometry(0, 417, 295, 52);
    BtnCancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    BtnCancel->setObjectName("BtnCancel");
    BtnCancel->setGeometry(304, 417, 295, 52);
    for (int k = 1; k <= 9; ++k) {
        QPushButton *b = new QPushButton(this);
        b->setObjectName(QString("Button%1").arg(k));
        // Buttons 1 to 8 stack down the right edge in 52-pixel steps (button 8 at y 364); button 9
        // sits level with OK and Cancel at y 417.
        b->setGeometry(600, k == 9 ? 417 : 52 * (k - 1), 171, 52);
        Buttons[k] = b;
        connect(b, &QPushButton::clicked, this,
                [this, k] { till_.guard([this, k] { ButtonClick(k); }); });
    }
    QFont editFont("Arial");
    editFont.setPixelSize(19);
    CB_Context = new QCheckBox(QString::fromUtf8("Контекстный поиск "), this);
    CB_Context->setObjectName("CB_Context");
    CB_Context->setGeometry(8, 382, 214, 34);
    CB_Context->setFont(editFont);
    E_Context = new QLineEdit(this);
    E_Context->setObjectName("E_Context");
    E_Context->setGeometry(226, 382, 371, 34);
    E_Context->setFont(editFont);
    // The search field stays disabled until the context box is ticked; CB_ContextClick switches
    // it.
    E_Context->setEnabled(false);

    Timer1.setSingleShot(true);
    Timer1.setInterval(SearchDelayMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { till_.guard([this] { loadList(); }); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { confirmIfRow(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(JvDBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { confirmIfRow(); });
    connect(CB_Context, &QCheckBox::clicked, this,
            [this] { till_.guard([this] { CB_ContextClick(); }); });
    // textEdited comes only from the user's typing, not from the clear() in CB_ContextClick, so
    // clearing the field never starts the timer.
    connect(E_Context, &QLineEdit::textEdited, this, [this] { E_ContextKeyUp(); });
    scaleScreen(this);
    centreOnDisplay(this);
}

TForm_Spisok::~TForm_Spisok() = default;

void TForm_Spisok::setSectionCaptions(const std::array<std::string, 10> &captions)
{
    // captions[0] is not used; only entries 1 to 9 reach the buttons.
    for (int k = 1; k <= 9; ++k)
        Buttons[k]->setText(QString::fromStdString(captions[k]));
}

bool TForm_Spisok::choose()
{
    till_.guard([this] { loadList(); });
    // True needs both an accepted dialog and a current row that maps into rows.
    return exec() == QDialog::Accepted && currentRow();
}

const SpisokRow *TForm_Spisok::currentRow() const
{
    const int r = JvDBGrid1->currentRow();
    // Covers a grid with no current row (-1) as well as an index beyond the loaded rows.
    if (r < 0 || r >= static_cast<int>(rows.size()))
        return nullptr;
    return &rows[r];
}

void TForm_Spisok::confirmIfRow()
{
    if (currentRow())
        accept();
}

void TForm_Spisok::setGridStale(bool stale)
{
    QPalette pal = JvDBGrid1->palette();
    // Stale paints the grid's base in the button colour, the same grey that marks inactive rows;
    // fresh puts back the dialog's own base colour.
    pal.setColor(QPalette::Base, palette().color(stale ? QPalette::Button : QPalette::Base));
    JvDBGrid1->setPalette(pal);
}

void TForm_Spisok::loadList()
{
    // Stopping the timer first keeps a reload started by the checkbox or by choose() from being
    // followed by a second one from typing still pending.
    Timer1.stop();
    rows.clear();
    JvDBGrid1->setRowCount(0);
    BtnOK->setEnabled(false);
    const bool search = CB_Context->isChecked();
    // Each mode's query is created on its first load only; later loads close, rebind and reopen
    // the same statement.
    std::unique_ptr<Query> &slot = search ? QSearch : QAll;
    if (!slot)
        slot = std::make_unique<Query>(base_->TransactionRead,
                                       search ? SpisokSearchStatement : SpisokAllStatement);
    Query &q = *slot;
    q.close();
    q.setInt("KM", till_.login.CurrentMenuKod);
    if (search) {
        try {
            // The typed text is upper-cased before it becomes a contains pattern. On a
            // CodepageError the grid is left empty with OK disabled, and the statement is neither
            // run nor counted in loads.
            q.setText("PAT", likeContainsPattern(E_Context->text().toUpper().toStdString()));
        } catch (const CodepageError &) {
            // A character no dish name can hold finds nothing; the empty list is current.
            setGridStale(false);
            return;
        }
    }
    // loads counts only statements actually opened.
    ++loads;
    q.open();
    if (!q.eof()) {
        // The columns by place, found once: thousands of rows may follow.
        const auto column = [&q](std::string_view name) {
            for (int i = 0; i < q.fieldCount(); ++i)
                if (q.field(i).name() == name)
                    return i;
            (void)q[name]; // not there: the layer's own error names the column and the query
            return -1;
        };
        // Every column is located once, before the loop; each row then reads its fields by index.
        const int kod = column("KOD_BLUDO_CALC_PROGRAM"), name = column("NAME"),
                  cena = column("CENA"), section = column("SECTION"),
                  maxPercent = column("MAX_PERCENT"), status = column("STATUS");
        for (; !q.eof(); q.next())
            rows.push_back({q.field(kod).asInt64(), q.field(name).asText(),
                            q.field(cena).asDouble(), q.field(section).asInt(),
                            q.field(maxPercent).asInt(),
                            spisokRowActive(q.field(status).optText())});
    }
    q.close();

    // An inactive dish is set apart by more than its background, which alone passes for row
    // striping: its text is grey and slanted as well.
    const QColor grey = palette().color(QPalette::Button);
    const QColor greyText = palette().color(QPalette::Disabled, QPalette::Text);
    QFont inactiveFont = JvDBGrid1->font();
    inactiveFont.setItalic(true);
    // Repainting is suspended while all the items are set, and switched back on after the last
    // row.
    JvDBGrid1->setUpdatesEnabled(false);
    JvDBGrid1->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const SpisokRow &row = rows[r];
        auto *name = new QTableWidgetItem(QString::fromStdString(row.NAME));
        auto *cena = new QTableWidgetItem(QString::fromStdString(formatFixed(row.CENA, 2)));
        cena->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!row.active) {
            for (QTableWidgetItem *item : {name, cena}) {
                item->setBackground(grey);
                item->setForeground(greyText);
                item->setFont(inactiveFont);
            }
        }
        JvDBGrid1->setItem(r, 0, name);
        JvDBGrid1->setItem(r, 1, cena);
    }
    JvDBGrid1->setUpdatesEnabled(true);
    setGridStale(false);
    BtnOK->setEnabled(!rows.empty());
    // The first row is made current so OK and choose() have a row at once; the grid takes focus
    // only for the full list, which leaves the focus in the search field while searching.
    if (!rows.empty())
        JvDBGrid1->setCurrentCell(0, 0);
    if (!search)
        JvDBGrid1->setFocus();
}

void TForm_Spisok::E_ContextKeyUp()
{
    // Each keystroke restarts the full delay, so the list reloads only after 600 ms without
    // typing.
    Timer1.stop();
    setGridStale(true);
    Timer1.start();
}

void TForm_Spisok::CB_ContextClick()
{
    // Emptying the field makes a newly ticked search start from an empty pattern, and unticking
    // reloads the full list.
    E_Context->clear();
    const bool on = CB_Context->isChecked();
    E_Context->setEnabled(on);
    if (on)
        E_Context->setFocus();
    loadList();
}

void TForm_Spisok::ButtonClick(int k)
{
    // showTab may be unset; either way the dialog closes as cancelled, so choose() returns false
    // and no dish is added.
    if (showTab)
        showTab(k);
    reject();
}

} // namespace kassa
