/*
 * Builds the station's printers from the till settings and registers them with the closing: the
 * page printer always, the serial printer only when ComEnabled. The closing receives raw pointers,
 * so the returned StationPrinters must outlive the closing's use of them.
 */
#include "printers/StationPrinters.h"

#include "printers/SerialReceiptPrinter.h"
#include "startup/TillContext.h"

namespace kassa {

std::unique_ptr<StationPrinters> attachStationPrinters(OrderClosing &closing,
                                                       const StationPrinterLinks &links)
{
    auto printers = std::make_unique<StationPrinters>();
    TillContext &till = links.till;
    const WorkstationSettings &s = till.settings;
    printers->page = std::make_unique<PageReceiptPrinter>(
        links.read, till.dialogs, pageReceiptSettings(s, till.printPage), s.DisZakHead,
        s.DisZakTail, links.pagePrinter, links.pageQueueState);
    closing.setPagePrinter(printers->page.get());
    if (s.ComEnabled) {
        std::function<void(int)> notice = links.printNotice;
        printers->serial = std::make_unique<SerialReceiptPrinter>(
            links.read, till.dialogs, makeDevicePort(), SerialPortParams{s.ComPortName, s.ComBaud},
            serialReceiptSettings(s), s.DisZakHead, s.DisZakTail, [&till, notice](int ms) {
                if (notice)
                    notice(ms);
                return !till.ending();
            });
        closing.setSerialPrinter(printers->serial.get());
    }
    return printers;
}

} // namespace kassa
