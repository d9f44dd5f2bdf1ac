// The receipts on real devices: the serial bytes over a pseudo-terminal pair opened here, a
// printer-class character device, a port that fails or stalls, and the page receipt printed to
// a PDF file through the printing system's printer object, and held back from a stopped queue
// of the real printing system.
#include "common/LocalFile.h"
#include "db/Database.h"
#include "printers/PageReceiptPrinter.h"
#include "printers/SerialReceiptPrinter.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A pseudo-terminal pair: the printer side opens the slave by name, the test reads the master.
// The test keeps a slave descriptor of its own, so the pair stays up between receipts.
class Pty
{
public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slaveName_ = ptsname(master_);
        slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0)
            throw std::runtime_error("pseudo-terminal slave does not open");
    }
    ~Pty()
    {
        ::close(slave_);
        ::close(master_);
    }

    const std::string &name() const { return slaveName_; }
    int master() const { return master_; }

    // A printer on the pair: the bytes its master has not read are what the printer has not
    // taken, and dropping them is dropping the line's output queue.
    TtyOutputQueue outputQueue() const
    {
        const int m = master_;
        return {[m](int) {
                    // Polling first moves what is still in flight into the master's buffer.
                    pollfd p{m, POLLIN, 0};
                    ::poll(&p, 1, 0);
                    int n = 0;
                    return ::ioctl(m, FIONREAD, &n) == 0 ? n : 0;
                },
                [m](int) { tcflush(m, TCIFLUSH); }};
    }
    void stopOutput() { tcflow(slave_, TCOOFF); }
    void startOutput() { tcflow(slave_, TCOON); }

    // The next `count` bytes, waited for up to a deadline, and whatever came with them: bytes
    // beyond those expected show in the result instead of waiting for the next read.
    std::string read(size_t count)
    {
        std::string got;
        char buf[4096];
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            const bool enough = got.size() >= count;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (!enough && left <= 0ms) {
                ADD_FAILURE() << "waited 20 s for " << count << " bytes on the line, got "
                              << got.size();
                break;
            }
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, enough ? 0 : int(left.count())) <= 0) {
                if (enough)
                    break;
                continue;
            }
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

// A printer that takes every byte as it comes: reads the master until stopped.
class PtyReader
{
public:
    explicit PtyReader(int master)
        : thread_([this, master] {
            char buf[4096];
            while (!stop_) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    got_.append(buf, size_t(n));
            }
        })
    {
    }
    ~PtyReader() { finish(); }

    const std::string &finish()
    {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return got_;
    }

private:
    std::atomic<bool> stop_{false};
    std::string got_;
    std::thread thread_;
};

// A USB printer as its kernel driver shows it to a writer that does not block: writable again
// only once the last transfer is done, and a transfer still queued when the writer closes is
// cancelled. A pipe of one page is writable only while it is empty; the printer takes what came
// a moment after it came, and what it finds there once the writer has gone was cancelled.
class UsbPrinter
{
public:
    explicit UsbPrinter(bool taking = true)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETPIPE_SZ, 4096) < 0 ||
            ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0)
            throw std::runtime_error("no pipe");
        read_ = fds[0];
        write_ = fds[1];
        thread_ = std::thread([this, taking] {
            char buf[8192];
            for (;;) {
                // A printer that takes nothing only learns that the writer has gone.
                pollfd p{read_, short(taking ? POLLIN : 0), 0};
                if (::poll(&p, 1, -1) <= 0)
                    continue;
                if (!(p.revents & POLLHUP))
                    std::this_thread::sleep_for(100ms); // the transfer
                pollfd now{read_, POLLIN, 0};
                ::poll(&now, 1, 0);
                const ssize_t n = ::read(read_, buf, sizeof buf);
                if (n <= 0)
                    return;
                (now.revents & POLLHUP ? cancelled : printed).append(buf, size_t(n));
            }
        });
    }
    ~UsbPrinter()
    {
        if (write_ >= 0)
            ::close(write_);
        finish();
        ::close(read_);
    }

    // The writer's descriptor, given away.
    int take() { return std::exchange(write_, -1); }
    // Once the writer has closed: everything it sent is either printed or cancelled.
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }

    std::string printed, cancelled;

private:
    int read_ = -1, write_ = -1;
    std::thread thread_;
};

ReceiptData plainOrder()
{
    ReceiptData d;
    d.header = {"Кафе"};
    d.tail = {"Спасибо"};
    d.NUMBER_ZAKAZ = "12";
    d.DATE_CLOSE = "01.02.2024";
    d.TIME_CLOSE = "12:30:05";
    d.items = {{"Борщ", 12.5, 2, 0, 25}};
    return d;
}

std::string joined(const std::vector<SerialSend> &sends)
{
    std::string all;
    for (const SerialSend &s : sends)
        all += s.bytes;
    return all;
}

// A port that records what it was given and fails where told.
class FakePort : public SerialPort
{
public:
    bool open(const SerialPortParams &p) override
    {
        ++opens;
        name = p.name;
        isOpen = opens > failOpens;
        return isOpen;
    }
    bool write(const std::string &bytes, std::chrono::milliseconds limit) override
    {
        EXPECT_TRUE(isOpen);
        EXPECT_EQ(limit, 500ms);
        ++writes;
        if (writes == failWrite)
            return false;
        sent += bytes;
        return true;
    }
    void close() override
    {
        isOpen = false;
        ++closes;
    }

    int failOpens = 0;
    int failWrite = 0;
    int opens = 0, writes = 0, closes = 0;
    bool isOpen = false;
    std::string name;
    std::string sent;
};

struct SerialRig
{
    explicit SerialRig(std::unique_ptr<SerialPort> port, std::string name,
                       SerialReceiptSettings s = {})
        : printer(read, dialogs, std::move(port), {std::move(name), 9600}, s, {}, {},
                  [this](int ms) {
                      pauses.push_back(ms);
                      return true;
                  })
    {
    }
    // No closed order is read here: the printers get their data ready-made.
    Database db;
    Transaction read{db, TransactionParams::read()};
    RecordingDialogs dialogs;
    std::vector<int> pauses;
    SerialReceiptPrinter printer;
};

} // namespace

TEST(SerialDeviceTest, ReceiptsArriveOverAPseudoTerminal)
{
    Pty pty;
    SerialReceiptSettings s;
    s.ComCp866 = true;
    s.ComMode = 1;
    s.ComCut = true;
    SerialRig rig(makeDevicePort(), pty.name(), s);
    const ReceiptData d = plainOrder();
    ASSERT_TRUE(rig.printer.send(d));
    const std::string receipt = joined(renderSerialReceipt(d, s));
    EXPECT_EQ(pty.read(receipt.size()), receipt);
    EXPECT_TRUE(rig.dialogs.boxes.empty());

    // The port was closed: the typed-amount receipt opens it again, and closes it too.
    ReceiptData typed = d;
    typed.typedAmount = true;
    typed.MoneyGiven = 100;
    ASSERT_TRUE(rig.printer.send(typed));
    const std::string typedReceipt = joined(renderSerialReceipt(typed, s));
    const std::string got = pty.read(typedReceipt.size());
    EXPECT_EQ(got, typedReceipt);
    EXPECT_EQ(got.find('\x1B'), std::string::npos);
    ASSERT_TRUE(rig.printer.send(d));
    EXPECT_EQ(pty.read(receipt.size()), receipt);
}

TEST(SerialDeviceTest, PausesGoThroughTheNotice)
{
    Pty pty;
    SerialReceiptSettings s;
    s.ComChunk = 100;
    SerialRig rig(makeDevicePort(), pty.name(), s);
    ReceiptData d = plainOrder();
    d.header.assign(5, std::string(40, '='));
    ASSERT_TRUE(rig.printer.send(d));
    // Three header lines of 42 pass 100; two more and the order line's 33 pass it again.
    EXPECT_EQ(rig.pauses, (std::vector<int>{2500, 2500}));
    const std::string receipt = joined(renderSerialReceipt(d, s));
    EXPECT_EQ(pty.read(receipt.size()), receipt);
}

TEST(SerialDeviceTest, PortsThatCannotBeOpened)
{
    TempFolder folder;
    const fs::path plain = folder.path() / "printer.txt";
    writeFileBytes(plain, "keep");
    const std::string fifo = (folder.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (folder.path() / "ttyUSB9").string();
    for (const std::string &name : {missing, plain.string(), fifo, folder.path().string(),
                                    std::string("COM1"), std::string()}) {
        SerialRig rig(makeDevicePort(), name);
        EXPECT_FALSE(rig.printer.send(plainOrder())) << name;
        EXPECT_EQ(rig.dialogs.texts(), std::vector<std::string>{serialOpenFailureText(name)})
            << name;
    }
    // Nothing created, nothing truncated.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(readFileBytes(plain).value_or(""), "keep");
}

TEST(SerialDeviceTest, PrinterClassDeviceIsWrittenAsAFile)
{
    // A character device that is not a terminal, as /dev/usb/lp0 is.
    SerialRig ok(makeDevicePort(), "/dev/null");
    EXPECT_TRUE(ok.printer.send(plainOrder()));
    EXPECT_TRUE(ok.dialogs.boxes.empty());
    // One that refuses every write: each send is reported, the receipt goes on, and it stays
    // owed because the printer did not take it.
    SerialRig full(makeDevicePort(), "/dev/full");
    EXPECT_FALSE(full.printer.send(plainOrder()));
    const size_t sends = renderSerialReceipt(plainOrder(), {}).size();
    EXPECT_EQ(full.dialogs.texts(), std::vector<std::string>(sends, SerialPrintErrorText));
}

TEST(SerialDeviceTest, FailedWriteIsReportedAndTheReceiptGoesOn)
{
    auto port = std::make_unique<FakePort>();
    FakePort &fake = *port;
    fake.failWrite = 3;
    SerialRig rig(std::move(port), "/dev/ttyS0");
    EXPECT_FALSE(rig.printer.send(plainOrder()));
    const auto sends = renderSerialReceipt(plainOrder(), {});
    EXPECT_EQ(fake.writes, static_cast<int>(sends.size()));
    EXPECT_EQ(fake.sent, joined(sends).erase(sends[0].bytes.size() + sends[1].bytes.size(),
                                             sends[2].bytes.size()));
    EXPECT_EQ(rig.dialogs.texts(), std::vector<std::string>{SerialPrintErrorText});
    EXPECT_EQ(fake.closes, 1);
    EXPECT_FALSE(fake.isOpen);
}

TEST(SerialDeviceTest, StalledPrinterNeverHoldsASendBeyondTheLimit)
{
    Pty pty;
    SerialRig rig(makeDevicePort(), pty.name());
    ReceiptData d = plainOrder();
    d.typedAmount = true;
    d.MoneyGiven = 5;
    d.header.clear();
    d.tail.clear();
    pty.stopOutput();
    const auto from = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.printer.send(d));
    const auto took = std::chrono::steady_clock::now() - from;
    // Two sends, each given up after its 500 ms: the limit is the behaviour here, so the time
    // is checked. Load only lengthens a wait, so the lower bound is tight; the upper one leaves
    // a loaded machine under the sanitizers its slack and still catches a send that waits for
    // the line (it never moves) or a limit per byte.
    EXPECT_EQ(rig.dialogs.texts(), std::vector<std::string>(2, SerialPrintErrorText));
    EXPECT_GE(took, 2 * 490ms);
    EXPECT_LT(took, 2 * 500ms + 4s);
    // Nothing of the stalled receipt comes later: the next one arrives whole, and alone.
    pty.startOutput();
    rig.dialogs.boxes.clear();
    ASSERT_TRUE(rig.printer.send(plainOrder()));
    const std::string next = joined(renderSerialReceipt(plainOrder(), {}));
    EXPECT_EQ(pty.read(next.size()), next);
    EXPECT_TRUE(rig.dialogs.boxes.empty());
}

TEST(SerialDeviceTest, LineThatTakesNothingIsReportedAndLeftEmpty)
{
    // Bytes written to a terminal are only queued by the kernel: a printer out of paper takes
    // none of them, and the close would wait for them.
    Pty pty;
    SerialRig rig(makeDevicePort(pty.outputQueue()), pty.name());
    ReceiptData d = plainOrder();
    d.typedAmount = true;
    d.MoneyGiven = 5;
    d.header.clear();
    d.tail.clear();
    const auto from = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.printer.send(d));
    // A hang guard only: the close must not wait for the queue.
    EXPECT_LT(std::chrono::steady_clock::now() - from, 10s);
    EXPECT_EQ(rig.dialogs.texts(), std::vector<std::string>(2, SerialPrintErrorText));
    // Nothing left queued for a close to wait on, nor to come out half later.
    int queued = -1;
    ASSERT_EQ(::ioctl(pty.master(), FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0);

    // The printer back: every byte of the next receipt arrives, and no box.
    rig.dialogs.boxes.clear();
    PtyReader printer(pty.master());
    ASSERT_TRUE(rig.printer.send(plainOrder()));
    EXPECT_TRUE(rig.dialogs.boxes.empty());
    EXPECT_EQ(printer.finish(), joined(renderSerialReceipt(plainOrder(), {})));
}

TEST(SerialDeviceTest, UsbPrinterIsClosedOnlyOnceItTookTheLastSend)
{
    const std::vector<std::string> sends = {"Spasibo\r\n", "\n\n\n", "\x1D\x56\x01"};
    std::string all;
    for (const std::string &b : sends)
        all += b;
    {
        UsbPrinter usb;
        PrinterFile file(usb.take());
        for (const std::string &b : sends)
            EXPECT_TRUE(file.write(b, 5s));
        file.close();
        usb.finish();
        EXPECT_EQ(usb.printed, all);
        EXPECT_EQ(usb.cancelled, "");
    }
    {
        // Off line: the send is reported, not taken for printed.
        UsbPrinter usb(false);
        PrinterFile file(usb.take());
        const auto from = std::chrono::steady_clock::now();
        EXPECT_FALSE(file.write(sends[0], 200ms));
        EXPECT_LT(std::chrono::steady_clock::now() - from, 10s);
        file.close();
        usb.finish();
        EXPECT_EQ(usb.printed, "");
        EXPECT_EQ(usb.cancelled, sends[0]);
    }
}

namespace {

// Pages of a PDF file: its page objects.
int pdfPages(const std::string &pdf)
{
    int n = 0;
    for (size_t p = pdf.find("/Type /Page"); p != std::string::npos;
         p = pdf.find("/Type /Page", p + 1))
        if (pdf.compare(p, 12, "/Type /Pages") != 0)
            ++n;
    return n;
}

} // namespace

// A printer that tells, as it goes, the name its job was given.
class JobNamePrinter : public QPrinter
{
public:
    explicit JobNamePrinter(QString &name)
        : QPrinter(QPrinter::HighResolution)
        , name_(name)
    {
    }
    ~JobNamePrinter() override { name_ = docName(); }

private:
    QString &name_;
};

TEST(PagePrinterTest, PrintsToAPdfFileWithTheExpectedPages)
{
    TempFolder folder;
    const fs::path pdf = folder.path() / "receipt.pdf";
    Database db;
    Transaction read{db, TransactionParams::read()};
    RecordingDialogs dialogs;
    PageReceiptSettings s;
    s.DisZakTabE = true;
    QString jobName;
    PageReceiptPrinter printer(read, dialogs, s, {}, {}, [&] {
        std::unique_ptr<QPrinter> p = std::make_unique<JobNamePrinter>(jobName);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf.string()));
        p->setPageSize(QPageSize(QPageSize::A4));
        return p;
    });
    ReceiptData d = plainOrder();
    d.items.assign(60, d.items.front());
    ASSERT_TRUE(printer.print(d)) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(printer.pages(), 2);
    EXPECT_EQ(pdfPages(readFileBytes(pdf).value_or("")), 2);
    // The printing system keeps an ASCII job name as it is; "Чек" arrived mangled.
    EXPECT_EQ(jobName, "Chek_12_123005");
}

TEST(PagePrinterTest, JobNameIsTheOrderAndTimeInAscii)
{
    struct Case
    {
        const char *number;
        const char *time;
        const char *expected;
    };
    const Case cases[] = {
        {"12", "12:30:05", "Chek_12_123005"},
        {"4711", "09:05:00", "Chek_4711_090500"},
        {"№ 7", "23:59:59", "Chek_7_235959"}, // only ASCII letters and digits are kept
        {"", "", "Chek"},
        {"Заказ", "08:00:00", "Chek_080000"},
    };
    for (const Case &c : cases) {
        ReceiptData d;
        d.NUMBER_ZAKAZ = c.number;
        d.TIME_CLOSE = c.time;
        EXPECT_EQ(receiptJobName(d), c.expected) << c.number << " " << c.time;
    }
}

TEST(PagePrinterTest, NoDefaultPrinterIsAnErrorBox)
{
    Database db;
    Transaction read{db, TransactionParams::read()};
    RecordingDialogs dialogs;
    PageReceiptPrinter printer(read, dialogs, {}, {}, {}, [] { return nullptr; });
    EXPECT_FALSE(printer.print(plainOrder()));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);

    // A printer that refuses the document: its file cannot be written.
    PageReceiptPrinter refused(read, dialogs, {}, {}, {}, [] {
        auto p = std::make_unique<QPrinter>();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName("/nonexistent-folder/receipt.pdf");
        return p;
    });
    EXPECT_FALSE(refused.print(plainOrder()));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

namespace {

const char *const OfflineText = "Чек не напечатан: принтер не в сети. Заказ записан.";

} // namespace

TEST(PrintQueueTest, StateFromThePrintingSystemsWords)
{
    const struct
    {
        const char *name;
        const char *state;
        const char *reasons;
        PrintQueueState expected;
    } rows[] = {
        {"idle", "3", "none", PrintQueueState::Ready},
        {"processingWithoutReasons", "4", "", PrintQueueState::Ready},
        {"otherReasonsOnly", "4", "media-empty-warning,connecting-to-device",
         PrintQueueState::Ready},
        {"stopped", "5", "paused", PrintQueueState::Stopped},
        {"stoppedAndOffline", "5", "offline-report", PrintQueueState::Stopped},
        {"offlineReport", "3", "offline-report", PrintQueueState::Offline},
        {"offlineAmongOthers", "4", "media-empty-warning, offline-report",
         PrintQueueState::Offline},
        {"offlineError", "3", "offline-error", PrintQueueState::Offline},
        {"wordOnlyStartingLikeIt", "3", "offlinex-report", PrintQueueState::Ready},
    };
    for (const auto &row : rows)
        EXPECT_EQ(printQueueStateOf(row.state, row.reasons), row.expected) << row.name;
}

// Only a queue said to be stopped or off line is held back; one the printing system does not
// know is printed on as before, so a printer outside it is not cut off by a failed question.
TEST(PagePrinterTest, StoppedOrOfflineQueueGetsTheOfflineBoxAndNothingIsSent)
{
    const struct
    {
        const char *name;
        PrintQueueState state;
        bool printed;
    } rows[] = {
        {"ready", PrintQueueState::Ready, true},
        {"unknown", PrintQueueState::Unknown, true},
        {"stopped", PrintQueueState::Stopped, false},
        {"offline", PrintQueueState::Offline, false},
    };
    Database db;
    Transaction read{db, TransactionParams::read()};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const fs::path pdf = folder.path() / "receipt.pdf";
        RecordingDialogs dialogs;
        std::vector<std::string> asked;
        PageReceiptPrinter printer(
            read, dialogs, {}, {}, {},
            [&] {
                auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
                p->setOutputFormat(QPrinter::PdfFormat);
                p->setOutputFileName(QString::fromStdString(pdf.string()));
                return p;
            },
            [&](const std::string &name) {
                asked.push_back(name);
                return row.state;
            });
        EXPECT_EQ(printer.print(plainOrder()), row.printed);
        EXPECT_EQ(asked, std::vector<std::string>{""}) << "a file is no queue of the system";
        EXPECT_EQ(fs::exists(pdf), row.printed);
        if (row.printed) {
            EXPECT_TRUE(dialogs.boxes.empty());
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);
            EXPECT_EQ(dialogs.boxes[0].text, OfflineText);
        }
    }
}

namespace {

struct CommandResult
{
    bool ran = false;
    int exitCode = -1;
    std::string output;
};

CommandResult runCommand(const QString &program, const QStringList &args)
{
    QProcess p;
    // The printing system's commands answer in the station's language; the test reads English.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("LANG", "C");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {false, -1, (program + " did not start").toStdString()};
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        return {false, -1,
                (program + " " + args.join(' ') + " still ran after 60 s").toStdString()};
    }
    return {p.exitStatus() == QProcess::NormalExit, p.exitCode(), p.readAll().toStdString()};
}

// A queue of the test's own, removed whatever the test's end.
class TestQueue
{
public:
    explicit TestQueue(QString name)
        : name_(std::move(name))
    {
    }
    ~TestQueue() { runCommand("lpadmin", {"-x", name_}); }

private:
    QString name_;
};

} // namespace

// The printing system's own scheduler: a queue stopped with its own command is seen stopped,
// and the receipt meant for it is not handed over, so no job waits there unseen.
TEST(PagePrinterCupsTest, StoppedQueueIsReportedAndGetsNoJob)
{
    const CommandResult scheduler = runCommand("lpstat", {"-r"});
    if (!scheduler.ran || scheduler.output.find("is running") == std::string::npos)
        GTEST_SKIP() << "the printing system is not running (lpstat -r): " << scheduler.output;
    if (geteuid() != 0)
        GTEST_SKIP() << "adding a queue (lpadmin) needs root";

    const QString name = "kassa-test-stopped";
    runCommand("lpadmin", {"-x", name});
    const CommandResult added = runCommand("lpadmin", {"-p", name, "-E", "-v", "file:/dev/null"});
    ASSERT_TRUE(added.ran && added.exitCode == 0) << added.output;
    TestQueue removed(name);
    EXPECT_EQ(cupsPrintQueueState(name.toStdString()), PrintQueueState::Ready);
    const CommandResult stopped = runCommand("cupsdisable", {name});
    ASSERT_TRUE(stopped.ran && stopped.exitCode == 0) << stopped.output;

    EXPECT_EQ(cupsPrintQueueState(name.toStdString()), PrintQueueState::Stopped);
    EXPECT_EQ(cupsPrintQueueState(name.toStdString() + "/receipts"), PrintQueueState::Stopped)
        << "an instance is its queue's";
    EXPECT_EQ(cupsPrintQueueState("kassa-test-no-such-queue"), PrintQueueState::Unknown);

    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    ASSERT_FALSE(info.isNull()) << "the printer object knows the queue";
    Database db;
    Transaction read{db, TransactionParams::read()};
    RecordingDialogs dialogs;
    PageReceiptPrinter printer(read, dialogs, {}, {}, {}, [&] {
        return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    });
    EXPECT_FALSE(printer.print(plainOrder()));
    const CommandResult jobs = runCommand("lpstat", {"-o", name});
    EXPECT_TRUE(jobs.ran) << jobs.output;
    EXPECT_EQ(jobs.output, "") << "no job waits on the stopped queue";
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);
    EXPECT_EQ(dialogs.boxes[0].text, OfflineText);
}
