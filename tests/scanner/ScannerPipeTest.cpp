// The scanner's named pipe types at the till (a staff card read from it logs that person in), so
// only a pipe of the till's own user, in the till's folder, that nobody else may write, is read.
#include "scanner/ScannerConfig.h"
#include "scanner/Unit_fmMain.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

void writeIni(const fs::path &dir, const std::string &device)
{
    std::ofstream(dir / ScannerIniName, std::ios::binary)
        << "[scanner]\ntype=fifo\ndevice=" << device << "\n";
}

// The till's scanner host over the folder's scanner.ini, recording what it hands over and says.
struct TillScanner
{
    explicit TillScanner(const fs::path &folder)
    {
        host = std::make_unique<TfmMain>(
            [folder] { return makeConfiguredScanner(folder); },
            TfmMain::Hooks{[this](const std::string &code) {
                               host->takeEvent();
                               handed.push_back(code);
                           },
                           [this](const std::exception &e) { errors.push_back(e.what()); },
                           [this](const std::string &text) { notices.push_back(text); }});
    }
    std::unique_ptr<TfmMain> host;
    std::vector<std::string> handed;
    std::vector<std::string> errors;
    std::vector<std::string> notices;
};

// True when a process has the pipe open for reading: a writer's non-blocking open fails with
// ENXIO otherwise.
bool someoneReads(const fs::path &pipe)
{
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void makePipe(const fs::path &path, mode_t mode)
{
    ASSERT_EQ(::mkfifo(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::optional<uid_t> otherUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd *nobody = ::getpwnam("nobody");
    return nobody ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
}

} // namespace

TEST(ScannerPipe, OnlyThePipeOfTheTillsOwnUserThatNobodyElseWritesIsRead)
{
    struct Case
    {
        const char *name;
        std::string device; // as scanner.ini names it
        // Prepares the folder; the pipe's path is that of the device in the folder.
        std::function<void(const fs::path &folder, const fs::path &elsewhere)> plant;
        const char *refusal; // part of the notice, nullptr: the pipe is read
        bool needsOtherUser = false;
    };
    const std::vector<Case> cases = {
        {"made by the till", "scanner.fifo", [](const fs::path &, const fs::path &) {}, nullptr},
        {"the till's own 0600 pipe", "scanner.fifo",
         [](const fs::path &f, const fs::path &) { makePipe(f / "scanner.fifo", 0600); }, nullptr},
        {"open to everyone", "scanner.fifo",
         [](const fs::path &f, const fs::path &) { makePipe(f / "scanner.fifo", 0666); }, "0666"},
        {"group may write", "scanner.fifo",
         [](const fs::path &f, const fs::path &) { makePipe(f / "scanner.fifo", 0620); }, "0620"},
        {"a link to a pipe elsewhere", "scanner.fifo",
         [](const fs::path &f, const fs::path &e) {
             makePipe(e / "real.fifo", 0600);
             fs::create_symlink(e / "real.fifo", f / "scanner.fifo");
         },
         "ссылкой"},
        {"a plain file", "scanner.fifo",
         [](const fs::path &f, const fs::path &) {
             std::ofstream(f / "scanner.fifo") << "7700000011\n";
         },
         "не именованный канал"},
        {"another user's pipe", "scanner.fifo",
         [](const fs::path &f, const fs::path &) {
             makePipe(f / "scanner.fifo", 0600);
             ASSERT_EQ(::chown((f / "scanner.fifo").c_str(), *otherUser(), -1), 0);
         },
         "другому пользователю", true},
        {"outside the folder by an absolute path", "", // filled in below
         [](const fs::path &, const fs::path &e) { makePipe(e / "scanner.fifo", 0600); },
         "должен быть в папке кассы"},
        {"outside the folder by ..", "../scanner.fifo", [](const fs::path &, const fs::path &) {},
         "должен быть в папке кассы"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && !otherUser()) {
            // Only root can give a file to another user.
            std::cout << "skipped \"" << c.name << "\": the tests do not run as root\n";
            continue;
        }
        const TempFolder root;
        const fs::path folder = root.path() / "till";
        const fs::path elsewhere = root.path() / "elsewhere";
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
        const std::string device =
            c.device.empty() ? (elsewhere / "scanner.fifo").string() : c.device;
        const fs::path pipe = (folder / device).lexically_normal();
        writeIni(folder, device);
        c.plant(folder, elsewhere);

        const mode_t saved = ::umask(0);
        TillScanner till(folder);
        ::umask(saved);

        if (!c.refusal) {
            ASSERT_TRUE(till.host->hasScanner())
                << (till.notices.empty() ? "" : till.notices.front());
            struct stat st = {};
            ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << (st.st_mode & 07777);
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_TRUE(someoneReads(pipe));
            EXPECT_TRUE(till.notices.empty());
            continue;
        }
        EXPECT_FALSE(till.host->hasScanner());
        ASSERT_FALSE(till.notices.empty());
        const std::string &notice = till.notices.front();
        EXPECT_EQ(notice.rfind("Сканер не запущен: ", 0), 0u) << notice;
        EXPECT_NE(notice.find(c.refusal), std::string::npos) << notice;
        EXPECT_TRUE(till.errors.empty());
        // Whatever is there, the till does not hold it open: a card code written into it
        // reaches nobody.
        if (fs::exists(fs::symlink_status(pipe)) && fs::is_fifo(pipe)) {
            EXPECT_FALSE(someoneReads(pipe));
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(till.handed.empty());
    }
}
