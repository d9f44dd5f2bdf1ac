/*
 * Reports whether a CUPS queue will take a job now. cupsPrintQueueState looks up the named
 * destination and hands its "printer-state" and "printer-state-reasons" options to
 * printQueueStateOf, which maps them. A stopped state wins over any reason, any offline reason
 * gives Offline, and everything else is Ready.
 */
#include "printers/PrintQueue.h"

#include <cups/cups.h>

#include <memory>
#include <string_view>

namespace kassa {

namespace {

constexpr std::string_view StoppedState = "5";

struct DestDeleter
{
    // Frees the one destination that cupsGetNamedDest returned, on every return path of
    // cupsPrintQueueState.
    void operator()(cups_dest_t *dest) const { cupsFreeDests(1, dest); }
};

// Any severity counts: the printing system reports the backend's word as "offline-report", and
// a printer may report its own as "offline-warning" or "offline-error".
bool isOfflineReason(std::string_view reason)
{
    return reason == "offline" || reason.starts_with("offline-");
}

} // namespace

PrintQueueState printQueueStateOf(const std::string &printerState, const std::string &reasons)
{
    if (printerState == StoppedState)
        return PrintQueueState::Stopped;
    std::string_view rest = reasons;
    // Each comma-separated item is trimmed of spaces, so "none, offline-report" yields "none" and
    // then "offline-report", and the second gives Offline. An empty list is Ready.
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view reason = rest.substr(0, comma);
        while (!reason.empty() && reason.front() == ' ')
            reason.remove_prefix(1);
        while (!reason.empty() && reason.back() == ' ')
            reason.remove_suffix(1);
        if (isOfflineReason(reason))
            return PrintQueueState::Offline;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return PrintQueueState::Ready;
}

PrintQueueState cupsPrintQueueState(const std::string &printerName)
{
    if (printerName.empty())
        return PrintQueueState::Unknown;
    const size_t slash = printerName.find('/');
    // For "lp/receipt" the queue is "lp" and the instance is "receipt". A bare "lp" passes a null
    // instance.
    const std::string queue = printerName.substr(0, slash);
    const std::string instance =
        slash == std::string::npos ? std::string() : printerName.substr(slash + 1);
    std::unique_ptr<cups_dest_t, DestDeleter> dest(cupsGetNamedDest(
        CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
    if (!dest)
        return PrintQueueState::Unknown;
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    // A destination without a state option is reported as Unknown, not guessed to be Ready.
    if (!state)
        return PrintQueueState::Unknown;
    const char *reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
    return printQueueStateOf(state, reasons ? reasons : "");
}

} // namespace kassa
