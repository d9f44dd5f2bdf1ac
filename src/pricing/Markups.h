// The named markups of MY_PARAM and the pricing settings the markups screen switches: the list,
// the checks of a new markup, the writes with their log entries. Widget-free.
#pragma once

#include "db/WorkstationSettings.h"
#include "pricing/LinePricing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class EventLog;
class Transaction;

inline constexpr const char *MarkupListStatement =
    "SELECT KOD, STRING_PARAM, INTEGER_PARAM FROM MY_PARAM\n"
    "WHERE NAME_PARAM = 'nacenka'\n"
    "ORDER BY INTEGER_PARAM";

// The row every till keeps: the back office's "no markup" entry, never deleted from a till.
inline constexpr std::string_view KeptMarkupName = " Без наценки";

struct MarkupRow
{
    int64_t KOD = 0;
    std::string STRING_PARAM;  // name
    int32_t INTEGER_PARAM = 0; // percent
};

std::vector<MarkupRow> loadMarkups(Transaction &read);

// The checks of the new-markup dialog, in the order they are made.
enum class NewMarkupProblem
{
    None,
    NoName,
    NoPercent,
    NotDigits, // anything but 0-9: "-5", "5%", "1.5", " 5"
};
NewMarkupProblem checkNewMarkup(std::string_view name, std::string_view percent);
const char *newMarkupMessage(NewMarkupProblem problem);

// Log texts of the markup operations; names between double quotes, as typed.
std::string markupAppliedLogText(std::string_view name, int64_t percent);
std::string markupAddedLogText(std::string_view name, std::string_view percent);
std::string markupDeletedLogText(std::string_view name, int64_t percent);

// The order takes the row's markup; no row (an empty list) is no markup.
void applyMarkup(OrderPricingState &state, const MarkupRow *row);

// Each write below rolls back what the write transaction holds, runs its statements and commits
// them with the log entry. On any failure the transaction is rolled back before the error goes
// on, so the caller may show it at once.

// The percent goes as typed: the server converts it to the integer column and refuses a value
// the column cannot hold.
void addMarkup(Transaction &write, EventLog &log, std::string_view name, std::string_view percent);

enum class DeleteOutcome
{
    Deleted,
    AlreadyGone, // another till deleted it first: nothing deleted, nothing logged
};
DeleteOutcome deleteMarkup(Transaction &write, EventLog &log, const MarkupRow &row);

// One stored change of the pricing settings: the key, what happens to its rows and the log
// text (module "Касса. Наценка").
struct SettingWrite
{
    enum Kind
    {
        Insert,  // a flag switched on: one row with only the name
        Delete,  // a flag switched off: every row of the name
        Replace, // a value: every row of the name deleted, one row with the value inserted
    };
    std::string NAME_PARAM;
    Kind kind = Insert;
    int INTEGER_PARAM = 0;
    std::string logText;
    bool operator==(const SettingWrite &) const = default;
};

// The writes that take the stored settings from `from` to `to`, in a fixed order (mode,
// rounding, step, sections 1 to 5). Nothing for equal settings.
std::vector<SettingWrite> settingWrites(const PricingSettings &from, const PricingSettings &to);

// Stores the change from `current` to `wanted`, one write and log entry at a time; `current`
// follows every write that was committed. False when there was nothing to store. On a failure
// the transaction is rolled back, `current` is what the server holds (read again on `read`; if
// even that fails, what was committed), and the error goes on.
bool storePricingSettings(Transaction &write, Transaction &read, EventLog &log,
                          PricingSettings &current, const PricingSettings &wanted);

// The pricing settings as stored, read on the read transaction.
PricingSettings readPricingSettings(Transaction &read);

} // namespace kassa
