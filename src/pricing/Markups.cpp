/*
 * Turns the markups screen's actions into rows of MY_PARAM. A markup is a row named 'nacenka' that
 * carries a name and a percent. A pricing switch is a flag row whose presence alone turns it on,
 * except StepOkr, which holds a value. settingWrites compares two PricingSettings and returns an
 * ordered list of SettingWrite records. storePricingSettings runs that list one record at a time
 * through runSettingWrite, each in its own transaction via inWriteTransaction, and folds every
 * committed record back into the caller's copy with applyToSettings. readPricingSettings rebuilds
 * the same structure from the stored rows, so the comparison, the writes and the read share one
 * key scheme.
 */
#include "pricing/Markups.h"

#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <algorithm>

namespace kassa {

namespace {

// Builds the head, a space, the name in double quotes, a space and the percent followed by " %".
// For example, head H, name Ten and percent 10 give H "Ten" 10 %.
std::string quotedWithPercent(std::string_view head, std::string_view name,
                              std::string_view percent)
{
    std::string s(head);
    s += " \"";
    s += name;
    s += "\" ";
    s += percent;
    s += " %";
    return s;
}

// Runs `work` in a fresh write transaction; whatever fails rolls it back before going on.
template<typename Fn> auto inWriteTransaction(Transaction &write, Fn &&work)
{
    try {
        // Restarting first makes each piece of work begin on a fresh transaction. The result of
        // work is returned unchanged, which is how deleteMarkup's outcome reaches its caller.
        write.restart();
        return work();
    } catch (...) {
        // The rollback happens before the rethrow, so the caller sees the error with the
        // transaction already ended. The bare throw passes on the original exception.
        write.rollbackQuietly();
        throw;
    }
}

std::string stepLogText(int step)
{
    // Any step other than 10, 50 or 500 gets the one-rouble text, so 100 and any unexpected value
    // share the default.
    switch (step) {
    case 10:
        return "Шаг округления наценки в строке: 10 копеек";
    case 50:
        return "Шаг округления наценки в строке: 50 копеек";
    case 500:
        return "Шаг округления наценки в строке: 5 рублей";
    default:
        return "Шаг округления наценки в строке: 1 рубль";
    }
}

} // namespace

std::vector<MarkupRow> loadMarkups(Transaction &read)
{
    // Columns are read in the statement's order: KOD, name, percent. The percent arrives as 64-bit
    // and is narrowed to int32_t. Rows keep the statement's ascending-percent order.
    Query q(read, MarkupListStatement);
    std::vector<MarkupRow> rows;
    for (q.open(); !q.eof(); q.next())
        rows.push_back({q.field(0).asInt64(), q.field(1).asText(),
                        static_cast<int32_t>(q.field(2).asInt64())});
    return rows;
}

// The checks run in the enum's order and the first failure wins. For example, an empty name with a
// percent of "x" gives NoName. The digit test does not bound the value, so "007" and "99999999999"
// both pass here.
NewMarkupProblem checkNewMarkup(std::string_view name, std::string_view percent)
{
    if (name.empty())
        return NewMarkupProblem::NoName;
    if (percent.empty())
        return NewMarkupProblem::NoPercent;
    if (!std::all_of(percent.begin(), percent.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return NewMarkupProblem::NotDigits;
    return NewMarkupProblem::None;
}

const char *newMarkupMessage(NewMarkupProblem problem)
{
    // None maps to an empty text, and the trailing return also covers any value outside the listed
    // enumerators.
    switch (problem) {
    case NewMarkupProblem::NoName:
        return "Нет названия новой наценки !";
    case NewMarkupProblem::NoPercent:
        return "Нет процента наценки !";
    case NewMarkupProblem::NotDigits:
        return "В поле \"Процент\" должно быть записано целое положительное число !";
    case NewMarkupProblem::None:
        break;
    }
    return "";
}

std::string markupAppliedLogText(std::string_view name, int64_t percent)
{
    return quotedWithPercent("Заказу назначена наценка", name, std::to_string(percent));
}

std::string markupAddedLogText(std::string_view name, std::string_view percent)
{
    return quotedWithPercent("В арме Касса добавлена новая наценка", name, percent);
}

std::string markupDeletedLogText(std::string_view name, int64_t percent)
{
    return quotedWithPercent("Из арма Касса удалена наценка", name, std::to_string(percent));
}

void applyMarkup(OrderPricingState &state, const MarkupRow *row)
{
    // A null row clears both fields together, so an empty list gives percent 0 and an empty name.
    state.OrderMarkupPercent = row ? row->INTEGER_PARAM : 0;
    state.OrderMarkupName = row ? row->STRING_PARAM : std::string();
}

void addMarkup(Transaction &write, EventLog &log, std::string_view name, std::string_view percent)
{
    // The percent text is bound as typed to the INTEGER_PARAM column. The log entry comes after
    // execute inside the same work, so a failing insert writes no entry.
    inWriteTransaction(write, [&] {
        Query q(write, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM) "
                       "VALUES (:N, :S, :I)");
        q.setText("N", "nacenka");
        q.setText("S", name);
        q.setText("I", percent);
        q.execute();
        log.WriteLog(LogModuleKassa, markupAddedLogText(name, percent));
    });
}

DeleteOutcome deleteMarkup(Transaction &write, EventLog &log, const MarkupRow &row)
{
    return inWriteTransaction(write, [&] {
        // The key is bound, and only a markup row can go: a stale list never deletes another
        // setting that took over a key.
        Query q(write, "DELETE FROM MY_PARAM WHERE KOD = :K AND NAME_PARAM = :NP RETURNING KOD");
        q.setInt("K", row.KOD);
        q.setText("NP", "nacenka");
        q.execute();
        // Because of RETURNING, a delete that matched no row leaves KOD null. The explicit
        // rollback then ends the transaction with nothing changed and nothing logged.
        if (q.field(0).isNull()) {
            write.rollback();
            return DeleteOutcome::AlreadyGone;
        }
        // The name and percent come from the caller's row, not from the server, so the entry
        // records what the screen listed.
        log.WriteLog(LogModuleKassa, markupDeletedLogText(row.STRING_PARAM, row.INTEGER_PARAM));
        return DeleteOutcome::Deleted;
    });
}

std::vector<SettingWrite> settingWrites(const PricingSettings &from, const PricingSettings &to)
{
    // Only fields that differ produce a write. For example, switching only section 2 on gives a
    // single Insert of NoNacSec2.
    std::vector<SettingWrite> w;
    if (from.MarkupMode != to.MarkupMode) {
        // Per-line mode is stored as the presence of an NacAllSumma row, and whole-order mode as
        // its absence.
        const bool perLine = to.MarkupMode == MarkupMode::PerLine;
        w.push_back({"NacAllSumma", perLine ? SettingWrite::Insert : SettingWrite::Delete, 0,
                     perLine ? "Делать наценки построчно" : "Делать наценки на всю сумму"});
    }
    if (from.RoundLines != to.RoundLines)
        w.push_back({"NacenkaOkr", to.RoundLines ? SettingWrite::Insert : SettingWrite::Delete, 0,
                     to.RoundLines ? "Результат в строке округлять" : "Без округлений"});
    if (from.RoundStep != to.RoundStep)
        w.push_back({"StepOkr", SettingWrite::Replace, to.RoundStep, stepLogText(to.RoundStep)});
    // The loop is bounded by to's size and indexes from with the same i. Section numbers are
    // one-based, so index 0 becomes NoNacSec1.
    for (size_t i = 0; i < to.NoLineMarkup.size(); ++i) {
        if (from.NoLineMarkup[i] == to.NoLineMarkup[i])
            continue;
        const bool on = to.NoLineMarkup[i];
        const std::string section = std::to_string(i + 1);
        w.push_back({"NoNacSec" + section, on ? SettingWrite::Insert : SettingWrite::Delete, 0,
                     std::string(on ? "Добавлен" : "Удалён") +
                         " параметр запрещающий наценку по строкам для секции №" + section});
    }
    return w;
}

namespace {

// Reverses settingWrites: any kind except Delete counts as on. The section index is taken from the
// key's last character, so NoNacSec3 sets element 2.
void applyToSettings(PricingSettings &s, const SettingWrite &w)
{
    const bool on = w.kind != SettingWrite::Delete;
    if (w.NAME_PARAM == "NacAllSumma")
        s.MarkupMode = on ? MarkupMode::PerLine : MarkupMode::WholeOrder;
    else if (w.NAME_PARAM == "NacenkaOkr")
        s.RoundLines = on;
    else if (w.NAME_PARAM == "StepOkr")
        s.RoundStep = w.INTEGER_PARAM;
    else if (w.NAME_PARAM.starts_with("NoNacSec"))
        s.NoLineMarkup[static_cast<size_t>(w.NAME_PARAM.back() - '1')] = on;
}

void runSettingWrite(Transaction &write, EventLog &log, const SettingWrite &w)
{
    inWriteTransaction(write, [&] {
        // Delete and Replace first remove every row of the key. Replace then inserts the new
        // value, and Insert only adds a bare row.
        if (w.kind != SettingWrite::Insert) {
            Query del(write, "DELETE FROM MY_PARAM WHERE NAME_PARAM = :NP");
            del.setText("NP", w.NAME_PARAM);
            del.execute();
        }
        if (w.kind == SettingWrite::Insert) {
            Query ins(write, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES(:NP)");
            ins.setText("NP", w.NAME_PARAM);
            ins.execute();
        } else if (w.kind == SettingWrite::Replace) {
            Query ins(write, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES(:NP, :IP)");
            ins.setText("NP", w.NAME_PARAM);
            ins.setInt("IP", w.INTEGER_PARAM);
            ins.execute();
        }
        // Settings entries go under LogModuleNacenka, while markup additions and deletions use
        // LogModuleKassa.
        log.WriteLog(LogModuleNacenka, w.logText);
    });
}

} // namespace

bool storePricingSettings(Transaction &write, Transaction &read, EventLog &log,
                          PricingSettings &current, const PricingSettings &wanted)
{
    // The list is computed once, up front. current changes only after a write returns, so at any
    // failure it reflects exactly the writes committed before it.
    const std::vector<SettingWrite> writes = settingWrites(current, wanted);
    for (const SettingWrite &w : writes) {
        try {
            runSettingWrite(write, log, w);
        } catch (...) {
            // The screen shows what is in force, and what is in force is what the server holds.
            try {
                // The re-read is best effort: if it fails as well, its error is dropped, and the
                // original error is rethrown.
                current = readPricingSettings(read);
            } catch (...) {
            }
            throw;
        }
        applyToSettings(current, w);
    }
    // Returns true whenever at least one write was needed and all of them committed.
    return !writes.empty();
}

PricingSettings readPricingSettings(Transaction &read)
{
    // Starts from the defaults and switches on only what the stored rows show, so a missing row
    // means the default value.
    PricingSettings s;
    Query q(read, "SELECT NAME_PARAM, INTEGER_PARAM FROM MY_PARAM WHERE NAME_PARAM IN "
                  "('NacAllSumma', 'NacenkaOkr', 'StepOkr', 'NoNacSec1', 'NoNacSec2', "
                  "'NoNacSec3', 'NoNacSec4', 'NoNacSec5')");
    for (q.open(); !q.eof(); q.next()) {
        const std::string name = q.field(0).asText();
        if (name == "NacAllSumma")
            s.MarkupMode = MarkupMode::PerLine;
        else if (name == "NacenkaOkr")
            s.RoundLines = true;
        else if (name == "StepOkr") {
            const int64_t step = q.field(1).asInt64();
            // A stored step outside 10, 50, 100 and 500 is ignored and the default step stays.
            if (step == 10 || step == 50 || step == 100 || step == 500)
                s.RoundStep = static_cast<int>(step);
        } else if (name.size() == 9 && name.starts_with("NoNacSec"))
            s.NoLineMarkup[static_cast<size_t>(name.back() - '1')] = true;
    }
    return s;
}

} // namespace kassa
