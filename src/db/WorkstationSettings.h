// Workstation settings read once at start from the server's MY_PARAM table.
#pragma once

#include "db/Transaction.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class Transaction;

enum class MarkupMode
{
    WholeOrder, // one markup on the sum of the base prices ("На всю сумму")
    PerLine     // every line carries its own markup ("По строкам")
};

// The settings the line pricing takes; the markups and sections screens edit them later.
struct PricingSettings
{
    kassa::MarkupMode MarkupMode = kassa::MarkupMode::WholeOrder;
    bool RoundLines = false;
    int RoundStep = 100; // kopecks: 10, 50, 100 or 500
    // Per-line markup switched off for sections 1 to 5; index 0 is section 1.
    std::array<bool, 5> NoLineMarkup{};
};

// The widest serial receipt line taken from the settings, in characters. The widest receipt
// paper prints well under a hundred; a larger value is a slip of the keyboard, and the receipt,
// built after the order is committed, would ask for that much memory per line. A line of 200
// still leaves within one send's half second at 4800 baud.
inline constexpr int MaxComWidth = 200;

inline constexpr int DefaultFiscalTimeoutSeconds = 20;

struct WorkstationSettings
{
    bool windowLayout = false; // ff2: the window layout instead of the full-screen one
    bool NacFiskal = false;    // receipts carry no separate whole-order markup line
    bool fiskal = false;       // receipts go to the fiscal registrar, X and Z enabled
    PricingSettings pricing;
    bool KassaSumma = false; // closing on the typed amount offered
    bool KassaTalon = false; // meal coupons offered

    // Receipt printed on a Windows printer.
    std::string DisZakItog = "ИТОГО:";
    std::vector<std::string> DisZakHead; // also the serial receipt's header
    std::vector<std::string> DisZakTail; // also the serial receipt's closing lines
    std::string DisZakTab =
        "N  Наименование                                 К-во     Цена       Сумма";
    bool DisZakTabE = false;
    std::string NAME_RUB = "р";
    std::string NAME_KOP = "к";

    // Personal accounts.
    int PERIOD = 0;
    int DAYS = 0;
    int LS_ONLY_CARD = 0;

    bool NoPrintCheckKassa = false;

    // This system's own key `LockTimeout` (INTEGER_PARAM, seconds): how long this till's writes
    // wait for another till's lock. Below one second keeps the default: a write must never
    // wait without limit.
    int LockTimeout = DefaultWriteLockTimeoutSeconds;

    // This system's own key `FiscalTimeout` (INTEGER_PARAM, seconds): how long one request to
    // the registrar's driver may take before its process is stopped. Out of 1..600 keeps the
    // default; a real receipt takes seconds, so the default is generous.
    int FiscalTimeout = DefaultFiscalTimeoutSeconds;

    // Serial receipt printer; everything below ComEnabled is read only when it is on.
    bool ComEnabled = false;
    std::string ComPortName;
    int ComBaud = 0;
    bool ComCut = false;
    int ComMode = 0;
    bool ComCp866 = false;
    int ComWidth = 40; // above MaxComWidth keeps this default
    int ComChunk = 250;
    std::string ComCaptionNac = "Наценка:";
    std::string ComCaptionSkid = "Скидка:";
    std::string ComCaptionItog = "ИТОГО:";
};

// Reads every key on the read transaction; an absent key leaves its default. A row whose value
// column is NULL gives the empty text, no lines or 0. Any failure, a value of the wrong kind
// included, is thrown as DbError naming the key.
WorkstationSettings loadWorkstationSettings(Transaction &read);

// The cutter and mode letters kept in the memo of the serial printer's row. An empty memo
// decides nothing and leaves both values as they are.
void applyComMemoRule(std::string_view memo, bool &comCut, int &comMode);

} // namespace kassa
