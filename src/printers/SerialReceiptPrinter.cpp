/*
 * Prints a receipt on the serial printer. print and printOwed gather the receipt data, and send
 * renders it into parts, opens the port, writes each part within SerialSendLimit and closes the
 * port. A port that will not open is reported and ends the receipt with false. Each failed write
 * is reported on its own, and the receipt goes on.
 */
#include "printers/SerialReceiptPrinter.h"

#include "closing/ClosingReceipt.h"
#include "common/Dialogs.h"

namespace kassa {

const char *const SerialPrintErrorText = "Ошибка печати ! Проверте правильность подключения "
                                         "принтера, наличие бумаги, питание и пр.";

std::string serialOpenFailureText(const std::string &ComPortName)
{
    return "Ошибка соединения с портом " + ComPortName +
           " ! Проверте правильность выбора порта и скорости обмена.";
}

SerialReceiptPrinter::SerialReceiptPrinter(Transaction &read, Dialogs &dialogs,
                                           std::unique_ptr<SerialPort> port,
                                           SerialPortParams params, SerialReceiptSettings settings,
                                           std::vector<std::string> header,
                                           std::vector<std::string> tail,
                                           std::function<bool(int)> pause)
    : read_(read)
    , dialogs_(dialogs)
    , port_(std::move(port))
    , params_(std::move(params))
    , settings_(std::move(settings))
    , header_(std::move(header))
    , tail_(std::move(tail))
    , pause_(std::move(pause))
{
}

bool SerialReceiptPrinter::print(const ClosedOrder &order)
{
    return send(readReceiptData(order, read_, header_, tail_));
}

bool SerialReceiptPrinter::printOwed(const ReceiptData &closingPart, int64_t orderKey)
{
    return send(completeReceipt(closingPart, orderKey, read_, header_, tail_));
}

bool SerialReceiptPrinter::send(const ReceiptData &data)
{
    const std::vector<SerialSend> sends = renderSerialReceipt(data, settings_);
    if (!port_->open(params_)) {
        dialogs_.information(serialOpenFailureText(params_.name));
        return false;
    }
    // The port is closed whatever happens below, so the next receipt opens it afresh.
    struct Closer
    {
        SerialPort &p;
        // Closes the port on every way out of send, including the early break and an exception
        // thrown by a write.
        ~Closer() { p.close(); }
    } closer{*port_};
    // The receipt is taken only when every part reached the printer: one that did not stays
    // owed by its sale's record and is printed again.
    bool taken = true;
    // A failed part does not stop the loop. The later parts are still tried, and taken stays false
    // for the whole receipt.
    for (const SerialSend &s : sends) {
        if (!port_->write(s.bytes, SerialSendLimit)) {
            dialogs_.information(SerialPrintErrorText);
            taken = false;
        }
        // The pause also runs after a failed write. An empty pause_ skips the wait, and a false
        // answer leaves the remaining parts unsent.
        if (s.pauseAfter && pause_ && !pause_(PrintNoticeDelayMs))
            break;
    }
    return taken;
}

} // namespace kassa
