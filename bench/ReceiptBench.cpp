// Speed of the receipts printed after the commit: a 100-line serial receipt rendered to its
// bytes, a 100-line page receipt laid out with the printer's font metrics, and the same page
// receipt printed whole into a PDF file.
#include "db/Database.h"
#include "printers/PageReceiptPrinter.h"
#include "receipts/SerialReceipt.h"
#include "support/RecordingDialogs.h"

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kassa;

namespace {

// Every receipt benchmark uses the same 100 items. The last field of each item is the second times
// the third, rounded to cents: 1.5 × 123.45 = 185.175 gives 185.18, and 2.5 × 123.45 gives 308.63.
ReceiptData hundredLines()
{
    ReceiptData d;
    d.header = {"Кафе «Берёзка»", "ул. Лесная, 1"};
    d.tail = {"Спасибо за покупку!"};
    d.NUMBER_ZAKAZ = "125";
    d.DATE_CLOSE = "01.02.2024";
    d.TIME_CLOSE = "12:30:05";
    for (int i = 0; i < 100; ++i)
        d.items.push_back({"Котлета по-киевски с картофельным пюре и соусом №" + std::to_string(i),
                           123.45, 1.5 + i % 3, 0, 185.18 + i % 3 * 123.45});
    d.DiscountPercent = 5;
    return d;
}

void SerialReceipt100(benchmark::State &state)
{
    const ReceiptData d = hundredLines();
    SerialReceiptSettings s;
    s.ComCp866 = true;
    size_t bytes = 0;
    for (auto _ : state) {
        // The receipt is rendered anew on every pass. bytes sums the payloads of all the sends of
        // that pass.
        const auto sends = renderSerialReceipt(d, s);
        bytes = 0;
        for (const SerialSend &send : sends)
            bytes += send.bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    // The size of the last render, reported as the benchmark's counter.
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(SerialReceipt100)->Unit(benchmark::kMillisecond);

// The layout alone, measuring with the printer's fonts, drawing nothing.
class MeasuringCanvas : public PageCanvas
{
public:
    // Keeps a reference to the painter, which must outlive the canvas.
    explicit MeasuringCanvas(QPainter &p)
        : p_(p)
    {
    }
    int pageWidth() const override { return p_.device()->width(); }
    int pageHeight() const override { return p_.device()->height(); }
    void setFont(const std::string &family, int pointSize, bool bold) override
    {
        QFont f(QString::fromStdString(family));
        f.setPointSize(pointSize);
        f.setBold(bold);
        p_.setFont(f);
    }
    // The height comes from the current font alone, whatever the text.
    int textHeight(const std::string &) override { return p_.fontMetrics().height(); }
    int textWidth(const std::string &t) override
    {
        return p_.fontMetrics().horizontalAdvance(QString::fromStdString(t));
    }
    // Nothing is drawn; the count only keeps the layout's calls observable.
    void drawText(int, int, const std::string &) override { ++texts; }
    void drawLine(int, int, int, int, int) override {}
    void newPage() override {}
    int texts = 0;

private:
    QPainter &p_;
};

void PageLayout100(benchmark::State &state)
{
    QTemporaryDir dir;
    // A high-resolution PDF printer gives the painter a device with the printer's size and font
    // metrics. The canvas draws nothing, so the file stays empty of receipt content.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("layout.pdf"));
    QPainter painter(&printer);
    const ReceiptData d = hundredLines();
    const PageReceiptSettings s;
    for (auto _ : state) {
        // A fresh canvas and layout on each pass, so the text count is per pass.
        MeasuringCanvas canvas(painter);
        PageReceiptLayout layout(canvas, s);
        layout.draw(d);
        benchmark::DoNotOptimize(canvas.texts);
    }
    // Ends painting on the PDF before the printer and the temporary directory go away.
    painter.end();
}
BENCHMARK(PageLayout100)->Unit(benchmark::kMillisecond);

void PagePrintToPdf100(benchmark::State &state)
{
    QTemporaryDir dir;
    Database db;
    Transaction read(db, TransactionParams::read());
    test::RecordingDialogs dialogs;
    // The factory makes a new high-resolution printer each time it is called, writing receipt.pdf
    // into the temporary directory.
    PageReceiptPrinter printer(read, dialogs, {}, {}, {}, [&] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(dir.filePath("receipt.pdf"));
        return p;
    });
    const ReceiptData d = hundredLines();
    for (auto _ : state)
        benchmark::DoNotOptimize(printer.print(d));
    // The page count from the last print.
    state.counters["pages"] = printer.pages();
}
BENCHMARK(PagePrintToPdf100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QApplication and the printers run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
