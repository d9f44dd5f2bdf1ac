/*
 * Builds the station's receipt printers from the program's settings and hands them to the closing:
 * the page printer always, the serial printer only when ComEnabled is set. The closing receives
 * raw pointers while the returned object owns both printers, so that object must outlive the
 * closing's use of them.
 */
#include "payment/StationPrinters.h"

#include "app/Program.h"
#include "payment/PageReceiptPrinter.h"
#include "payment/SerialReceiptPrinter.h"
#include "payment/Unit_White.h"
#include "startup/Unit_Base.h"

#include <type_traits>

namespace kassa {

// Any change to either type fails the build here rather than at the constructor call below.
static_assert(std::is_same_v<decltype(Program::pagePrinter), PageReceiptPrinter::PrinterSource>);

std::unique_ptr<StationPrinters> attachStationPrinters(OrderClosing &closing, Program &program)
{
    auto printers = std::make_unique<StationPrinters>();
    const WorkstationSettings &s = program.settings;
    Transaction &read = program.Form_Base->TransactionRead;
    printers->page = std::make_unique<PageReceiptPrinter>(
        read, program.dialogs, pageReceiptSettings(s, program.printPage), s.DisZakHead,
        s.DisZakTail, program.pagePrinter, program.pageQueueState);
    closing.setPagePrinter(printers->page.get());
    if (s.ComEnabled) {
        printers->serial = std::make_unique<SerialReceiptPrinter>(
            read, program.dialogs, makeDevicePort(), SerialPortParams{s.ComPortName, s.ComBaud},
            serialReceiptSettings(s), s.DisZakHead, s.DisZakTail, [&program](int ms) {
                if (program.Form_White) {
                    program.Form_White->Delay = ms;
                    program.Form_White->exec();
                }
                return !program.ending();
            });
        closing.setSerialPrinter(printers->serial.get());
    }
    return printers;
}

} // namespace kassa
