/*
 * Prints a receipt as a page document on a system printer. Both ReceiptPrinter entries build the
 * receipt data through the read transaction and pass it to print(ReceiptData). That method takes a
 * printer from source_, refuses stopped or off-line queues, names the job, and has
 * PageReceiptLayout draw through PainterCanvas, which turns the layout's canvas calls into
 * QPainter calls. Any std::exception on the way is shown in the error box and turns into false;
 * pages_ holds a count only after a complete draw.
 */
#include "printers/PageReceiptPrinter.h"

#include "closing/ClosingReceipt.h"
#include "common/Dialogs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>

#include <stdexcept>

namespace kassa {

namespace {

const char *const NoPrinterText = "Чек не напечатан: в системе не задан принтер по умолчанию. "
                                  "Заказ записан.";
const char *const OfflineText = "Чек не напечатан: принтер не в сети. Заказ записан.";

// The reason is wrapped into the same sentence as the other failures, ending with the note that
// the order is recorded.
std::runtime_error printingFailed(const char *what)
{
    return std::runtime_error(std::string("Чек не напечатан: ") + what + ". Заказ записан.");
}

class PainterCanvas : public PageCanvas
{
public:
    PainterCanvas(QPrinter &printer, QPainter &painter)
        : printer_(printer)
        , painter_(painter)
    {
    }

    // Sizes and positions are in the painter's device units, so the layout works in printer
    // pixels.
    int pageWidth() const override { return painter_.device()->width(); }
    int pageHeight() const override { return painter_.device()->height(); }
    void setFont(const std::string &family, int pointSize, bool bold) override
    {
        QFont f(QString::fromStdString(family));
        f.setPointSize(pointSize);
        f.setBold(bold);
        painter_.setFont(f);
    }
    // The height of the text's cell, whatever its letters: lines are placed by cells.
    int textHeight(const std::string &) override { return painter_.fontMetrics().height(); }
    int textWidth(const std::string &text) override
    {
        return painter_.fontMetrics().horizontalAdvance(QString::fromStdString(text));
    }
    void drawText(int x, int y, const std::string &text) override
    {
        // Top-left of the text's cell, as the layout places it.
        painter_.drawText(QRect(x, y, painter_.device()->width() * 4, painter_.device()->height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                          QString::fromStdString(text));
    }
    void drawLine(int x1, int y1, int x2, int y2, int penWidth) override
    {
        painter_.setPen(QPen(Qt::black, penWidth));
        painter_.drawLine(x1, y1, x2, y2);
    }
    void newPage() override
    {
        // A failed page break throws, which aborts the job in print.
        if (!printer_.newPage())
            throw printingFailed("принтер не начал новую страницу");
    }

private:
    QPrinter &printer_;
    QPainter &painter_;
};

// Only what every printing system passes through unchanged.
std::string asciiWordOf(const std::string &text)
{
    std::string word;
    // For example, a close time of 14:05:33 gives 140533.
    for (const char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            word += c;
    return word;
}

} // namespace

std::string receiptJobName(const ReceiptData &data)
{
    std::string name = "Chek";
    for (const std::string &part : {data.NUMBER_ZAKAZ, data.TIME_CLOSE})
        if (const std::string word = asciiWordOf(part); !word.empty())
            name += "_" + word;
    return name;
}

std::unique_ptr<QPrinter> defaultSystemPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    // HighResolution uses the printer's own resolution for the device units.
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

PageReceiptPrinter::PageReceiptPrinter(Transaction &read, Dialogs &dialogs,
                                       PageReceiptSettings settings,
                                       std::vector<std::string> header,
                                       std::vector<std::string> tail, PrinterSource source,
                                       PrintQueueStateSource queueState)
    : read_(read)
    , dialogs_(dialogs)
    , settings_(std::move(settings))
    , header_(std::move(header))
    , tail_(std::move(tail))
    , source_(std::move(source))
    , queueState_(std::move(queueState))
{
}

bool PageReceiptPrinter::print(const ClosedOrder &order)
{
    return print(readReceiptData(order, read_, header_, tail_));
}

bool PageReceiptPrinter::printOwed(const ReceiptData &closingPart, int64_t orderKey)
{
    return print(completeReceipt(closingPart, orderKey, read_, header_, tail_));
}

bool PageReceiptPrinter::print(const ReceiptData &data)
{
    // Reset first, so a failed print reports 0 pages.
    pages_ = 0;
    try {
        // An empty source counts as no printer.
        std::unique_ptr<QPrinter> printer = source_ ? source_() : nullptr;
        if (!printer)
            throw std::runtime_error(NoPrinterText);
        // The printing system takes a job for a stopped or disconnected queue and keeps it
        // without a word: the customer would go without a receipt and the operator would not
        // know. A printer object writing a file has no queue to ask about.
        const std::string queue = printer->outputFormat() == QPrinter::NativeFormat
                                      ? printer->printerName().toStdString()
                                      : std::string();
        // Without a state source the state is Unknown, and only Stopped and Offline stop the
        // print.
        const PrintQueueState state = queueState_ ? queueState_(queue) : PrintQueueState::Unknown;
        if (state == PrintQueueState::Stopped || state == PrintQueueState::Offline)
            throw std::runtime_error(OfflineText);
        printer->setDocName(QString::fromStdString(receiptJobName(data)));
        QPainter painter;
        if (!painter.begin(printer.get()))
            throw printingFailed("принтер не принял документ");
        try {
            PainterCanvas canvas(*printer, painter);
            PageReceiptLayout layout(canvas, settings_);
            layout.draw(data);
            pages_ = layout.pages();
        } catch (...) {
            printer->abort();
            painter.end();
            throw;
        }
        if (!painter.end())
            throw printingFailed("принтер не закончил документ");
        // A printer left in the Error state after the document ended counts as a failure.
        if (printer->printerState() == QPrinter::Error)
            throw printingFailed("ошибка принтера");
    } catch (const std::exception &e) {
        dialogs_.error(e.what());
        return false;
    }
    return true;
}

} // namespace kassa
