// The state of a queue of the printing system (CUPS), asked before a page receipt is sent: a job
// given to a stopped or disconnected queue waits there without a word, and the receipt is lost.
#pragma once

#include <functional>
#include <string>

namespace kassa {

enum class PrintQueueState
{
    Ready,   // takes jobs and prints them, or is printing
    Stopped, // disabled: jobs wait until someone starts it again
    Offline, // its printer does not answer: jobs wait until it does
    Unknown, // not a queue of the printing system, or the system does not answer
};

// The printing system's own words for a queue: "printer-state" (3 idle, 4 processing,
// 5 stopped) and "printer-state-reasons", a comma-separated list ("offline-report", "none").
PrintQueueState printQueueStateOf(const std::string &printerState, const std::string &reasons);

// Asks the printing system about the queue named as the printer object names it ("queue" or
// "queue/instance"). An empty name is a file, not a queue: Unknown, without asking.
PrintQueueState cupsPrintQueueState(const std::string &printerName);

using PrintQueueStateSource = std::function<PrintQueueState(const std::string &printerName)>;

} // namespace kassa
