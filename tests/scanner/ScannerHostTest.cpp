// The scanner host over a fake driver: every read is handed over once and in order, driver
// errors show nothing, a driver that cannot start is not retried without end.
#include "scanner/DeviceScanners.h"
#include "scanner/EvdevKeymap.h"
#include "scanner/FakeScanner.h"
#include "scanner/LineReads.h"
#include "scanner/ScannerConfig.h"
#include "scanner/Unit_fmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <map>
#include <unistd.h>

using namespace kassa;

namespace {

void writeIni(const std::filesystem::path &dir, const std::string &text)
{
    std::ofstream(dir / ScannerIniName, std::ios::binary) << "[scanner]\n" << text;
}

// A host whose hand-over plays the scan field's handler: it takes the event and records the
// code.
struct Host
{
    explicit Host(bool startFails = false)
    {
        host = std::make_unique<TfmMain>(
            [this, startFails] {
                ++made;
                auto c = std::make_unique<FakeScannerControl>();
                c->startFails = startFails;
                fake = c.get();
                return c;
            },
            TfmMain::Hooks{[this](const std::string &code) {
                               host->takeEvent();
                               handed.push_back(code);
                           },
                           [this](const std::exception &e) { errors.push_back(e.what()); },
                           [this](const std::string &) { ++notices; }});
    }
    int made = 0;
    int notices = 0;
    FakeScannerControl *fake = nullptr;
    std::unique_ptr<TfmMain> host;
    std::vector<std::string> handed;
    std::vector<std::string> errors;
};

} // namespace

TEST(ScannerHost, EveryReadHandedOverOnceInOrder)
{
    for (int reads : {1, 2, 20}) {
        Host h;
        std::vector<std::string> expected;
        for (int i = 0; i < reads; ++i) {
            expected.push_back("46000000000" + std::to_string(10 + i));
            h.fake->read(expected.back());
        }
        // The timed polls of the interval find nothing left to hand over.
        h.host->poll();
        h.host->poll();
        EXPECT_EQ(h.handed, expected) << reads << " reads in one interval";
        EXPECT_TRUE(h.errors.empty());
        EXPECT_TRUE(h.host->polling());
    }
}

TEST(ScannerHost, PollErrorStopsTimedPollsAndLaterReadsStillArrive)
{
    Host h;
    // A driver error in the data event's own poll: that read is not handed over, timed polls
    // stop for the run, and every later read still arrives during its own event.
    h.fake->failMember("ScanData", -5, "нет данных");
    h.fake->read("111");
    EXPECT_TRUE(h.handed.empty());
    EXPECT_TRUE(h.errors.empty()) << "a driver error shows no box";
    EXPECT_FALSE(h.host->polling()) << "a driver error in a poll stops the timed polls";
    EXPECT_FALSE(h.host->Timer1.isActive());
    h.fake->failMember("ScanData", 0);
    // Later reads still arrive during their own events.
    h.fake->read("222");
    h.fake->read("333");
    EXPECT_EQ(h.handed, (std::vector<std::string>{"222", "333"}));
}

TEST(ScannerHost, DriverErrorsOutsidePollsShowNothing)
{
    Host h;
    h.fake->failMember("PostEventOperation2", -1, "сбой драйвера");
    h.fake->failMember("PortData", -2, "сбой порта");
    h.fake->read("555");
    h.fake->read("556");
    EXPECT_EQ(h.handed, (std::vector<std::string>{"555", "556"}));
    EXPECT_TRUE(h.errors.empty());
    EXPECT_TRUE(h.host->polling()) << "an error after the poll leaves polling on";
}

TEST(ScannerHost, OtherFailuresReachTheErrorBox)
{
    Host h;
    // Not a driver error: the hand-over itself failing, such as a full disk under the order.
    h.host = std::make_unique<TfmMain>(
        [&h] {
            auto c = std::make_unique<FakeScannerControl>();
            h.fake = c.get();
            return c;
        },
        TfmMain::Hooks{[](const std::string &) { throw std::runtime_error("диск полон"); },
                       [&h](const std::exception &e) { h.errors.push_back(e.what()); },
                       {}});
    h.fake->read("777");
    EXPECT_EQ(h.errors, (std::vector<std::string>{"диск полон"}));
}

TEST(ScannerHost, DriverThatCannotStartIsTriedTwiceOnly)
{
    Host h(true);
    EXPECT_EQ(h.made, 2);
    EXPECT_EQ(h.notices, 2);
    EXPECT_FALSE(h.host->hasScanner());
    EXPECT_FALSE(h.host->Timer1.isActive());
    h.host->poll(); // nothing to poll, nothing retried
    EXPECT_EQ(h.made, 2);
}

TEST(ScannerHost, NoScannerConfigured)
{
    int made = 0;
    TfmMain host(
        [&made]() -> std::unique_ptr<ScannerControl> {
            ++made;
            return nullptr;
        },
        {});
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(host.hasScanner());
    EXPECT_FALSE(host.Timer1.isActive());
}

TEST(ScannerReads, LinesAndKeys)
{
    LineReads lines;
    EXPECT_EQ(lines.feed("46000"), std::vector<std::string>{});
    EXPECT_EQ(lines.feed("00017\r\n 123 \n\n77"), (std::vector<std::string>{"4600000017", "123"}));
    EXPECT_EQ(lines.feed("\r"), std::vector<std::string>{"77"});

    struct Row
    {
        int code;
        bool shift;
        char expected;
    };
    for (const Row &r : std::initializer_list<Row>{{KEY_1, false, '1'},
                                                   {KEY_0, false, '0'},
                                                   {KEY_KP7, false, '7'},
                                                   {KEY_A, true, 'A'},
                                                   {KEY_Q, false, 'q'},
                                                   {KEY_SEMICOLON, true, ':'},
                                                   {KEY_SLASH, true, '?'},
                                                   {KEY_5, true, '%'},
                                                   {KEY_LEFTCTRL, false, 0}})
        EXPECT_EQ(usLayoutChar(r.code, r.shift), r.expected) << r.code;

    // A card's track with shift for "%" and "?", Enter ending it; releases type nothing.
    EvdevKeyReads keys;
    std::optional<std::string> done;
    auto press = [&](int code) {
        for (int value : {1, 0})
            if (auto r = keys.feed(EV_KEY, code, value))
                done = r;
    };
    keys.feed(EV_KEY, KEY_LEFTSHIFT, 1);
    press(KEY_5);
    keys.feed(EV_KEY, KEY_LEFTSHIFT, 0);
    press(KEY_7);
    press(KEY_7);
    keys.feed(EV_MSC, 4, 458792);
    keys.feed(EV_KEY, KEY_RIGHTSHIFT, 1);
    press(KEY_SLASH);
    keys.feed(EV_KEY, KEY_RIGHTSHIFT, 0);
    EXPECT_FALSE(done);
    press(KEY_ENTER);
    EXPECT_EQ(done, std::optional<std::string>("%77?"));
}

TEST(ScannerReads, IniFile)
{
    const auto keys = parseScannerIni("; comment\n[scanner]\nType = fifo ; the pipe\r\n"
                                      "device=scanner.fifo\nbroken line\n");
    EXPECT_EQ(keys.at("type"), "fifo");
    EXPECT_EQ(keys.at("device"), "scanner.fifo");
    EXPECT_EQ(keys.size(), 2u);
}

TEST(ScannerDevices, NamedPipeAndMissingDevices)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kassa-fifo-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    writeIni(dir, "type=fifo\ndevice=scanner.fifo\n");
    std::unique_ptr<ScannerControl> control = makeConfiguredScanner(dir);
    ASSERT_TRUE(control);
    std::vector<std::string> reads;
    control->OnDataEvent = [&](int n) {
        control->setEventNumber(n);
        reads.push_back(control->ScanData());
    };
    std::string error;
    ASSERT_TRUE(control->start(error)) << error;
    EXPECT_TRUE(control->DeviceEnabled());
    for (const char *chunk : {"4600000000017\n46000", "00000024\r\n"}) {
        // A writer that comes and goes is no end of the pipe for the till.
        const int fd = ::open((dir / "scanner.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, chunk, std::strlen(chunk)), static_cast<ssize_t>(std::strlen(chunk)));
        ::close(fd);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"4600000000017", "4600000000024"}));

    // Devices that are not there: the reason, no crash.
    writeIni(dir, "type=evdev\ndevice=" + (dir / "no-such-event-kbd").string() + "\n");
    error.clear();
    EXPECT_FALSE(makeConfiguredScanner(dir)->start(error));
    EXPECT_NE(error.find("no-such-event-kbd"), std::string::npos) << error;
    writeIni(dir, "type=serial\ndevice=" + (dir / "ttyNONE").string() + "\n");
    error.clear();
    EXPECT_FALSE(makeConfiguredScanner(dir)->start(error));
    EXPECT_FALSE(error.empty());
    writeIni(dir, "type=magic\n");
    EXPECT_THROW(makeConfiguredScanner(dir), std::runtime_error);
    std::filesystem::remove(dir / ScannerIniName);
    EXPECT_EQ(makeConfiguredScanner(dir), nullptr) << "no file, no scanner";
    control.reset();
    std::filesystem::remove_all(dir);
}

namespace {

// Counts the read notifications the event loop delivers: a device that keeps waking the till
// after it went away shows here.
struct ReadWakeups : QObject
{
    ReadWakeups() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReadWakeups() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::SockAct)
            ++count;
        return false;
    }
    int count = 0;
};

// Event-loop turns until `done`; the limit only guards against a hang.
template<typename Pred> bool turnUntil(Pred done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents();
        ::usleep(1000);
    }
    return true;
}

void turns(int n)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}

void writeAll(int fd, std::string_view bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A pseudo-terminal standing in for a serial scanner; closing its master side is pulling the
// cable.
struct Pty
{
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::ptsname(master);
    }
    ~Pty() { unplug(); }
    void unplug()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    int master = -1;
    std::string slave;
};

// The till's folder with a link that always names the scanner's current port, as a udev rule's
// stable name does.
struct PortLink
{
    PortLink()
        : dir(std::filesystem::temp_directory_path() /
              ("kassa-serial-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir);
    }
    ~PortLink() { std::filesystem::remove_all(dir); }
    void pointAt(const std::string &target)
    {
        std::filesystem::remove(path());
        std::filesystem::create_symlink(target, path());
    }
    std::filesystem::path path() const { return dir / "ttyScanner"; }
    std::filesystem::path dir;
};

// The host over a serial scanner, its hand-over recording the codes; `box` runs inside the
// hand-over as a message box would.
struct SerialHost
{
    explicit SerialHost(const std::filesystem::path &port)
    {
        host = std::make_unique<TfmMain>(
            [port] { return std::make_unique<SerialScannerControl>(port.string(), 9600); },
            TfmMain::Hooks{[this](const std::string &code) {
                               host->takeEvent();
                               handed.push_back(code);
                               if (box)
                                   std::exchange(box, {})();
                           },
                           [this](const std::exception &e) { errors.push_back(e.what()); },
                           [this](const std::string &text) { notices.push_back(text); }});
    }
    bool open() { return host->ScanerX && host->ScanerX->DeviceEnabled(); }
    std::unique_ptr<TfmMain> host;
    std::function<void()> box;
    std::vector<std::string> handed;
    std::vector<std::string> errors;
    std::vector<std::string> notices;
};

} // namespace

TEST(ScannerDevices, SerialScannerPulledOutIsClosedAndOpenedAgainWhenBack)
{
    Pty first;
    ASSERT_FALSE(first.slave.empty());
    PortLink link;
    link.pointAt(first.slave);
    SerialHost h(link.path());
    ASSERT_TRUE(h.open()) << (h.notices.empty() ? "" : h.notices.front());
    writeAll(first.master, "4600000000017\r");
    ASSERT_TRUE(turnUntil([&] { return !h.handed.empty(); }));

    // Pulled out: the port hangs up. It is closed within a few turns and wakes the till no more.
    ReadWakeups wakeups;
    first.unplug();
    ASSERT_TRUE(turnUntil([&] { return wakeups.count > 0; }));
    turns(5);
    EXPECT_FALSE(h.open()) << "a hung-up port stays open";
    const int afterClose = wakeups.count;
    turns(200);
    EXPECT_LE(wakeups.count - afterClose, 2) << "a hung-up port keeps waking the till";
    EXPECT_LE(wakeups.count, 10);

    // Not back yet: the poll leaves it closed and says nothing.
    h.host->poll();
    EXPECT_FALSE(h.open());
    // Back, on another port behind the same name: the next poll opens it.
    Pty second;
    link.pointAt(second.slave);
    h.host->poll();
    ASSERT_TRUE(h.open());
    writeAll(second.master, "4600000000024\r");
    ASSERT_TRUE(turnUntil([&] { return h.handed.size() == 2; }));
    EXPECT_EQ(h.handed, (std::vector<std::string>{"4600000000017", "4600000000024"}));
    EXPECT_TRUE(h.errors.empty());
    EXPECT_TRUE(h.notices.empty());
    EXPECT_TRUE(h.host->polling());
}

TEST(ScannerDevices, SerialReadDuringABoxIsHandedOverWhenItCloses)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    PortLink link;
    link.pointAt(pty.slave);
    SerialHost h(link.path());
    ASSERT_TRUE(h.open());
    ReadWakeups wakeups;
    // The first code's hand-over opens a box; the next scan comes while it is up. The second
    // code of the first read comes before it all the same.
    std::vector<std::string> seenInBox;
    h.box = [&] {
        const int before = wakeups.count;
        writeAll(pty.master, "4600000000031\r");
        ASSERT_TRUE(turnUntil([&] { return wakeups.count > before; }));
        turns(20);
        seenInBox = h.handed;
    };
    writeAll(pty.master, "4600000000017\r4600000000024\n");
    ASSERT_TRUE(turnUntil([&] { return h.handed.size() >= 3; }))
        << "the code read during the box waits for the next scan";
    EXPECT_EQ(seenInBox, std::vector<std::string>{"4600000000017"})
        << "a code is handed over while the box of the one before is up";
    const std::vector<std::string> all{"4600000000017", "4600000000024", "4600000000031"};
    EXPECT_EQ(h.handed, all);
    h.host->poll();
    turns(20);
    EXPECT_EQ(h.handed, all);
}

namespace {

// Raw events as the kernel gives them, written to a pipe in place of the input device.
struct Events
{
    Events &add(int type, int code, int value)
    {
        input_event ev{};
        ev.type = static_cast<__u16>(type);
        ev.code = static_cast<__u16>(code);
        ev.value = value;
        bytes.append(reinterpret_cast<const char *>(&ev), sizeof ev);
        return *this;
    }
    Events &report() { return add(EV_SYN, SYN_REPORT, 0); }
    Events &dropped() { return add(EV_SYN, SYN_DROPPED, 0); }
    // One key pressed and released, each a packet of its own with the scan code a keyboard
    // sends before it.
    Events &key(int code, int value)
    {
        return add(EV_MSC, MSC_SCAN, 458752 + code).add(EV_KEY, code, value).report();
    }
    Events &tap(int code) { return key(code, 1).key(code, 0); }
    // Digits and "\n" typed as a scanner types them.
    Events &type(std::string_view text)
    {
        static const std::map<char, int> codes{
            {'0', KEY_0}, {'1', KEY_1}, {'2', KEY_2}, {'3', KEY_3}, {'4', KEY_4},     {'5', KEY_5},
            {'6', KEY_6}, {'7', KEY_7}, {'8', KEY_8}, {'9', KEY_9}, {'\n', KEY_ENTER}};
        for (char c : text)
            tap(codes.at(c));
        return *this;
    }
    std::string bytes;
};

// The evdev backend reading pipes: each opening takes the next pipe the test made.
class PipeEvdevControl : public EvdevScannerControl
{
public:
    PipeEvdevControl()
        : EvdevScannerControl("pipe-event-kbd")
    {
    }
    // A new device behind the control; returns the end the test writes events to.
    int plugIn()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        readEnds_.push_back(fds[0]);
        return fds[1];
    }
    ~PipeEvdevControl() override
    {
        for (int fd : readEnds_)
            ::close(fd);
    }

protected:
    int openDevice() override
    {
        if (readEnds_.empty()) {
            errno = ENODEV;
            return -1;
        }
        const int fd = readEnds_.front();
        readEnds_.erase(readEnds_.begin());
        return fd;
    }

private:
    std::vector<int> readEnds_;
};

// An evdev control with its reads recorded; `box` runs inside a read's data event.
struct EvdevReads
{
    EvdevReads()
    {
        device = control.plugIn();
        control.OnDataEvent = [this](int n) {
            control.setEventNumber(n);
            reads.push_back(control.ScanData());
            if (box)
                std::exchange(box, {})();
        };
    }
    ~EvdevReads()
    {
        if (device >= 0)
            ::close(device);
    }
    void send(const Events &e)
    {
        writeAll(device, e.bytes);
        turns(20);
    }
    PipeEvdevControl control;
    int device = -1;
    std::function<void()> box;
    std::vector<std::string> reads;
};

} // namespace

TEST(ScannerDevices, EvdevEventsThatComeDuringABoxAreReadOnce)
{
    struct Row
    {
        const char *name;
        std::string earlier; // read from the device before, ending no code
        std::string first;   // read next; its code's hand-over opens a box
        std::string inBox;   // comes while the box is up
        std::string after;   // comes once the box is closed
        std::vector<std::string> expected;
    };
    for (const Row &r : std::vector<Row>{
             {"the next code whole", "", "123\n", "456\n", "", {"123", "456"}},
             {"the next code begun before the box", "", "123\n45", "6\n", "", {"123", "456"}},
             {"the next code ended after the box", "", "123\n", "45", "6\n", {"123", "456"}},
             {"two codes in the first read", "", "123\n45\n", "6\n", "", {"123", "45", "6"}},
             {"the first code over two device reads", "12", "3\n", "45\n", "", {"123", "45"}},
         }) {
        EvdevReads d;
        std::string error;
        ASSERT_TRUE(d.control.start(error)) << error;
        d.box = [&] { d.send(Events().type(r.inBox)); };
        d.send(Events().type(r.earlier));
        d.send(Events().type(r.first));
        d.send(Events().type(r.after));
        EXPECT_EQ(d.reads, r.expected) << r.name;
    }
}

TEST(ScannerDevices, EvdevReadCutByAnOverflowIsDropped)
{
    // The kernel's buffer overflowed: it threw away the events we had not read yet and put
    // SYN_DROPPED before the newest ones. Whatever is left of that code is no code.
    struct Row
    {
        const char *name;
        Events events;
        std::vector<std::string> expected;
    };
    for (const Row &r : std::vector<Row>{
             {"cut in the middle",
              Events().type("4600").dropped().key(KEY_0, 1).report().type("0017\n99\n"),
              {"99"}},
             {"cut just before its Enter",
              Events().type("4600000000").dropped().report().type("017\n").type("99\n"),
              {"99"}},
             {"its Enter in the packet the overflow broke",
              Events().type("4600").dropped().key(KEY_ENTER, 1).key(KEY_ENTER, 0).type("99\n"),
              {"99"}},
             {"shift held when it was cut",
              Events().type("12").key(KEY_LEFTSHIFT, 1).dropped().report().type("3\n").type("45\n"),
              {"45"}},
             {"codes before it are kept",
              Events().type("11\n22").dropped().type("\n33\n"),
              {"11", "33"}},
         }) {
        EvdevReads d;
        std::string error;
        ASSERT_TRUE(d.control.start(error)) << error;
        d.send(r.events);
        EXPECT_EQ(d.reads, r.expected) << r.name;
    }
}

TEST(ScannerDevices, EvdevDeviceOpenedAgainStartsAfresh)
{
    EvdevReads d;
    std::string error;
    ASSERT_TRUE(d.control.start(error)) << error;
    // Pulled out halfway through a code with shift down, half an event still in the pipe.
    Events half = Events().type("12").key(KEY_LEFTSHIFT, 1);
    half.bytes += Events().tap(KEY_5).bytes.substr(0, sizeof(input_event) / 2);
    d.send(half);
    ::close(std::exchange(d.device, d.control.plugIn()));
    turns(20);
    EXPECT_FALSE(d.control.DeviceEnabled());
    d.control.keepDeviceOpen();
    ASSERT_TRUE(d.control.DeviceEnabled());
    d.send(Events().type("3\n"));
    EXPECT_EQ(d.reads, std::vector<std::string>{"3"});
}
