// The serial receipt printer's byte stream: lines padded to the paper width, optional code page
// 866, emphasis and cut commands, and the pauses that let a slow printer empty its buffer.
#pragma once

#include "receipts/ReceiptData.h"

#include <string>
#include <vector>

namespace kassa {

struct WorkstationSettings;

struct SerialReceiptSettings
{
    int ComWidth = 40;
    int ComChunk = 250;
    bool ComCut = false;
    int ComMode = 0;
    bool ComCp866 = false;
    std::string ComCaptionNac = "Наценка:";
    std::string ComCaptionSkid = "Скидка:";
    std::string ComCaptionItog = "ИТОГО:";
};
SerialReceiptSettings serialReceiptSettings(const WorkstationSettings &s);

// One write to the port. After it, when `pauseAfter`, the print notice holds the receipt so the
// printer can catch up.
struct SerialSend
{
    std::string bytes;
    bool pauseAfter = false;

    bool operator==(const SerialSend &) const = default;
};

// The whole receipt, send by send. Widths and counts are in characters of the code-page text.
std::vector<SerialSend> renderSerialReceipt(const ReceiptData &d, const SerialReceiptSettings &s);

} // namespace kassa
