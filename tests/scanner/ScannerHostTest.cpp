// The scanner host over a fake driver: every read is handed over once and in order, driver
// errors show nothing, a driver that cannot start is not retried without end.
#include "scanner/EvdevKeymap.h"
#include "scanner/FakeScaner.h"
#include "scanner/LineReads.h"
#include "scanner/ScannerConfig.h"
#include "scanner/Unit_fmMain.h"

#include <QCoreApplication>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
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
                auto c = std::make_unique<FakeScanerControl>();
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
    FakeScanerControl *fake = nullptr;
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
            auto c = std::make_unique<FakeScanerControl>();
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
        [&made]() -> std::unique_ptr<ScanerControl> {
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
    std::unique_ptr<ScanerControl> control = makeConfiguredScaner(dir);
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
    EXPECT_FALSE(makeConfiguredScaner(dir)->start(error));
    EXPECT_NE(error.find("no-such-event-kbd"), std::string::npos) << error;
    writeIni(dir, "type=serial\ndevice=" + (dir / "ttyNONE").string() + "\n");
    error.clear();
    EXPECT_FALSE(makeConfiguredScaner(dir)->start(error));
    EXPECT_FALSE(error.empty());
    writeIni(dir, "type=magic\n");
    EXPECT_THROW(makeConfiguredScaner(dir), std::runtime_error);
    std::filesystem::remove(dir / ScannerIniName);
    EXPECT_EQ(makeConfiguredScaner(dir), nullptr) << "no file, no scanner";
    control.reset();
    std::filesystem::remove_all(dir);
}
