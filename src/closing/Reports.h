// The registrar's X and Z shift reports, without widgets: the steps over the fiscal driver, the
// refusals and the log entry of a printed report.
#pragma once

#include <cstdint>

namespace kassa {

class DeviceWork;
class Dialogs;
class EventLog;
class FiscalDriver;
class PendingSales;
class Transaction;

enum class ReportKind
{
    X,
    Z
};

// What a report needs from the running till. `driver` is null when no driver was loaded.
struct ReportContext
{
    int CurrentUserStatus = 0;
    bool OrderOpen = false;
    FiscalDriver *driver = nullptr;
    Dialogs &dialogs;
    Transaction &write;
    EventLog &log;
    // Settled before the registrar is touched: a report must not cancel the open check of a
    // sale whose fate is not yet known.
    PendingSales *pending = nullptr;
    // How the printing of the report is waited for; null runs it in place.
    DeviceWork *deviceWork = nullptr;
};

enum class ReportResult
{
    Printed,
    Refused,      // by the user's status, an open order or a missing driver
    Declined,     // the Z report's question answered "Нет"; nothing touched
    DriverFailed, // the device or its shift refused; the message has been shown
    LogFailed     // printed, but its log entry could not be written
};

// Runs the report and shows every message itself. A Z report is asked for first; a printed X
// report is told. Every box is shown with the write transaction
// rolled back, so no other till waits on this one while the cashier reads. A driver that
// throws (a member it does not have) is reported like a refusal of the device.
ReportResult runReport(ReportKind kind, const ReportContext &context);

} // namespace kassa
