// The administrator's way out for a sale whose record on the till cannot be read: the till
// leaves such a record and its order (perhaps reserved on the server, counted by nobody) to a
// person. The registrar is asked first, since only it knows a check that never printed; then
// the order is finished or withdrawn through the till's own server seam, and the record is
// moved aside so the till stops reporting it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

enum class SaleDecision
{
    Printed, // the customer got the receipt: the order is counted
    Void,    // no receipt: the order is withdrawn
};

struct SettleSaleRequest
{
    std::filesystem::path station; // the till's folder: Net.txt, psw.txt, pending/, the driver
    int64_t key = 0;
    SaleDecision decision = SaleDecision::Void;
    std::string login; // who decided, for the event log
};

// An order key as the server holds it: 1 to 2147483647, decimal digits only.
std::optional<int64_t> orderKeyArg(std::string_view text);
// Exactly "printed" or "void".
std::optional<SaleDecision> saleDecisionArg(std::string_view text);

// Beside the damaged record: the verdict an open check gave (written before the check is
// cancelled, so a second run cannot take the vanished check for a printed one), and the
// record itself once settled.
std::filesystem::path voidNoteFile(const std::filesystem::path &station, int64_t key);
std::filesystem::path settledRecordFile(const std::filesystem::path &station, int64_t key);

// Settles the sale, telling what it did on `out` and why it stopped on `err`. 0 when the sale
// is settled (or nothing was left to do on the server), 1 when it refused or failed; a refusal
// or failure leaves the record where the till finds it.
int settleDamagedSale(const SettleSaleRequest &request, std::ostream &out, std::ostream &err);

} // namespace kassa
