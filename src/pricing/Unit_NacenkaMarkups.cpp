// Form_Nacenka: the markups tab, its list of markups and the pricing settings beside it.
#include "pricing/Unit_Nacenka.h"

#include "common/Dialogs.h"
#include "db/EventLog.h"
#include "pricing/Unit_NewNacenka.h"
#include "pricing/Unit_Section.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <iterator>

namespace kassa {

namespace {

// The rounding steps in the order of RadioGroup3's items: item index i stores RoundSteps[i], so
// item 3 stores 500.
constexpr int RoundSteps[] = {10, 50, 100, 500};

} // namespace

// Rereads every markup through the read transaction and rebuilds the grid, one row per markups_
// entry, so grid rows and vector indices match.
void TForm_Nacenka::reloadMarkups()
{
    markups_ = loadMarkups(base_.TransactionRead);
    JvDBGrid1->setRowCount(static_cast<int>(markups_.size()));
    for (size_t i = 0; i < markups_.size(); ++i) {
        const int row = static_cast<int>(i);
        JvDBGrid1->setItem(row, 0,
                           new QTableWidgetItem(QString::fromStdString(markups_[i].STRING_PARAM)));
        JvDBGrid1->setItem(row, 1,
                           new QTableWidgetItem(QString::number(markups_[i].INTEGER_PARAM)));
    }
    // Selecting the first row gives Ok and Delete a row to act on without a click.
    if (!markups_.empty())
        JvDBGrid1->selectRow(0);
}

int TForm_Nacenka::selectedMarkup() const
{
    const int row = JvDBGrid1->currentRow();
    // With no valid current row the first markup stands in; -1 comes back only when the list is
    // empty.
    return row >= 0 && row < static_cast<int>(markups_.size()) ? row : (markups_.empty() ? -1 : 0);
}

void TForm_Nacenka::Btn_OkClick()
{
    const int row = selectedMarkup();
    const MarkupRow *chosen = row >= 0 ? &markups_[static_cast<size_t>(row)] : nullptr;
    // Works on a copy: pricing_ takes the new markup only after the transaction restart and the
    // log line, so a throw before that leaves the order as it was.
    OrderPricingState next = pricing_;
    applyMarkup(next, chosen);
    TForm_Base &base = base_;
    base.TransactionWrite.restart();
    base.WriteLog(LogModuleKassa,
                  markupAppliedLogText(next.OrderMarkupName, next.OrderMarkupPercent));
    pricing_ = next;
    accept();
}

void TForm_Nacenka::Btn_AddClick()
{
    // Any status above zero is refused, here and in delete.
    if (till_.login.CurrentUserStatus > 0) {
        till_.dialogs.information(
            "Добавить наценку может только сотрудник со статусом \"Администратор\"");
        return;
    }
    // The dialog is answered before any transaction starts.
    if (!Form_NewNacenka->ask())
        return;
    TForm_Base &base = base_;
    try {
        addMarkup(base.TransactionWrite, base.Log, Form_NewNacenka->Edit1->text().toStdString(),
                  Form_NewNacenka->Edit2->text().toStdString());
    } catch (...) {
        reloadMarkups();
        throw;
    }
    reloadMarkups();
}

void TForm_Nacenka::Btn_DelClick()
{
    const int row = selectedMarkup();
    if (row < 0)
        return;
    if (till_.login.CurrentUserStatus > 0) {
        till_.dialogs.information(
            "Удалить наценку может только сотрудник со статусом \"Администратор\"");
        return;
    }
    const MarkupRow chosen = markups_[static_cast<size_t>(row)];
    // The row named KeptMarkupName is never deleted, and no message says so.
    if (chosen.STRING_PARAM == KeptMarkupName)
        return;
    if (!till_.dialogs.confirm("Удаление наценки",
                               "Вы действительно желаете удалить эту наценку из таблицы ?"))
        return;
    TForm_Base &base = base_;
    const DeleteOutcome outcome = deleteMarkup(base.TransactionWrite, base.Log, chosen);
    // Reloaded whatever the outcome; when another till removed the row first, the reload drops it
    // and the cashier is told.
    reloadMarkups();
    if (outcome == DeleteOutcome::AlreadyGone)
        till_.dialogs.information("Эта наценка уже удалена с другой кассы: удалять нечего.");
}

void TForm_Nacenka::BtnDownClick()
{
    if (markups_.empty())
        return;
    // Clamped to the last row; with no current row, selectedMarkup's 0 makes the move land on row
    // 1 when there is one.
    JvDBGrid1->selectRow(std::min(selectedMarkup() + 1, static_cast<int>(markups_.size()) - 1));
}

void TForm_Nacenka::BtnUpClick()
{
    if (markups_.empty())
        return;
    JvDBGrid1->selectRow(std::max(selectedMarkup() - 1, 0));
}

void TForm_Nacenka::showSettings()
{
    const PricingSettings &s = till_.settings.pricing;
    const bool perLine = s.MarkupMode == MarkupMode::PerLine;
    RadioGroup1.setItemIndex(perLine ? 1 : 0);
    RadioGroup2.setItemIndex(s.RoundLines ? 1 : 0);
    // A step not in RoundSteps shows as item 2: a stored 50 shows item 1, a stored 25 shows item
    // 2.
    const auto *step = std::find(std::begin(RoundSteps), std::end(RoundSteps), s.RoundStep);
    RadioGroup3.setItemIndex(step == std::end(RoundSteps) ? 2
                                                          : static_cast<int>(step - RoundSteps));
    // The rounding choice appears only in per-line mode, and the step only when lines are rounded.
    RadioGroup2.setVisible(perLine);
    RadioGroup3.setVisible(perLine && s.RoundLines);
    Btn_Section->setVisible(perLine);
    const bool admin = till_.login.AdminControlsEnabled;
    RadioGroup1.setEnabled(admin);
    RadioGroup2.setEnabled(admin);
    RadioGroup3.setEnabled(admin);
    Btn_Section->setEnabled(admin && perLine);
}

void TForm_Nacenka::storeSettings(const PricingSettings &wanted)
{
    // Before the screen is shown, or without administrator controls, nothing is stored and the
    // redraw undoes the click.
    if (!till_.flags.ScreenShown || !till_.login.AdminControlsEnabled) {
        showSettings();
        return;
    }
    TForm_Base &base = base_;
    try {
        storePricingSettings(base.TransactionWrite, base.TransactionRead, base.Log,
                             till_.settings.pricing, wanted);
    } catch (...) {
        showSettings(); // what the server holds
        throw;
    }
    showSettings();
}

void TForm_Nacenka::RadioGroup1Click()
{
    // Each handler copies the settings in force and changes one field, so storeSettings always
    // gets a whole set.
    PricingSettings wanted = till_.settings.pricing;
    wanted.MarkupMode = RadioGroup1.itemIndex() == 1 ? MarkupMode::PerLine : MarkupMode::WholeOrder;
    storeSettings(wanted);
}

void TForm_Nacenka::RadioGroup2Click()
{
    PricingSettings wanted = till_.settings.pricing;
    wanted.RoundLines = RadioGroup2.itemIndex() == 1;
    storeSettings(wanted);
}

void TForm_Nacenka::RadioGroup3Click()
{
    const int index = RadioGroup3.itemIndex();
    // An index outside 0 to 3, as -1 with no item checked, stores nothing and keeps RoundSteps in
    // range.
    if (index < 0 || index > 3)
        return;
    PricingSettings wanted = till_.settings.pricing;
    wanted.RoundStep = RoundSteps[index];
    storeSettings(wanted);
}

void TForm_Nacenka::Btn_SectionClick()
{
    Form_Section->exec();
}

} // namespace kassa
