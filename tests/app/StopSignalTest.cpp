// The till as a process: a polite stop from the system ends it the normal way, at the login
// and in the middle of a failed start, with the ending logged and exit status 0.
#include "common/LocalFile.h"
#include "common/NetFile.h"
#include "db/Query.h"
#include "startup/DbPassword.h"
#include "support/BuildPaths.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kassa;
using kassa::test::TestDatabase;
namespace fs = std::filesystem;

namespace {

void exec(TestDatabase &t, const std::string &sql)
{
    Transaction tr(t.db(), TransactionParams::write());
    Query(tr, sql).execute();
    tr.commit();
}

int64_t scalar(TestDatabase &t, const std::string &sql)
{
    Transaction tr(t.db(), TransactionParams::read());
    Query q(tr, sql);
    q.open();
    return q.eof() ? 0 : q.field(0).asInt64();
}

// The program and its registrar copied into a folder of their own: the program folder is where
// it finds its files and its single-instance marker.
class TillProcess
{
public:
    TillProcess(const TestDatabase &t, const std::string &name)
        : folder_(fs::temp_directory_path() / ("kassa-proc-" + std::to_string(getpid()) + name))
    {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(kassa::test::built::program, folder_ / "kassa");
        fs::copy_file(kassa::test::built::fprnPlugin, folder_ / "AddIn.FprnM45.so");
        writeNetFile(folder_, {"Local", t.params().database});
        writePswFile(folder_ / PswFileName, t.params().password);
        writeFileBytes(folder_ / "screen.txt", "WINDOW\r\n");
    }
    ~TillProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(folder_);
    }

    void start()
    {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Qt's painting log names each window it paints: the test learns from it that the
            // till stands in its screen or box, its event loop running.
            ::setenv("QT_LOGGING_RULES", "qt.widgets.painting=true", 1);
            const std::string err = paintLog().string();
            if (!::freopen(err.c_str(), "w", stderr))
                ::_exit(126);
            const std::string exe = (folder_ / "kassa").string();
            ::execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    pid_t pid() const { return pid_; }
    fs::path paintLog() const { return folder_ / "paint.log"; }

    // What the till wrote to its standard error besides the painting log: a sanitizer's report,
    // say.
    std::string otherOutput() const
    {
        std::ifstream in(paintLog());
        std::string other;
        for (std::string l; std::getline(in, l);)
            if (!l.starts_with("qt.widgets.painting: "))
                other += l + "\n";
        return other;
    }

    // Waits until the till has painted a window whose log line has `window` in it: it stands
    // in that window, its event loop running. False when none is painted within `limit`.
    bool waitPainted(const std::string &window, std::chrono::seconds limit) const
    {
        const std::string line = "qt.widgets.painting: Flushing ";
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(paintLog());
            for (std::string l; std::getline(in, l);)
                if (l.starts_with(line) && l.find(window) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The exit status, or nullopt when the process has not ended within `limit`.
    std::optional<int> waitExit(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

// Waits until the process has attached to the database: its stop handling is in place by then.
bool waitForAttachment(TestDatabase &t, pid_t pid)
{
    for (int i = 0; i < 1500; ++i) {
        if (scalar(t, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                          std::to_string(pid)) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void seed(TestDatabase &t)
{
    exec(t, "INSERT INTO SPISOK_MENU (KOD) VALUES (1)");
    exec(t, "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)");
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('ff2')");
    exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (1, 'admin', 0)");
    fillStaffSecrets(t.db(), "table\tkod\tlogin\tpassword\tstatus\tcard\n"
                             "PERSON\t1\tadmin\tadmin1\t0\t\n");
}

} // namespace

TEST(StopSignal, EndsTheTillTheNormalWay)
{
    struct Case
    {
        const char *name;
        int signal;
        const char *breakIt; // a start that fails after the connection opened, or none
        const char *window;  // where the till stands when the signal comes
    };
    const Case cases[] = {
        {"SIGTERM at the login", SIGTERM, nullptr, "kassa::TForm_Vhod("},
        {"SIGINT at the login", SIGINT, nullptr, "kassa::TForm_Vhod("},
        {"SIGHUP at the login", SIGHUP, nullptr, "kassa::TForm_Vhod("},
        {"SIGTERM over the box of a failed start", SIGTERM, "DROP TABLE SKIDKA_NAKOPL",
         "QMessageBox("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        seed(t);
        if (c.breakIt)
            exec(t, c.breakIt);
        TillProcess till(t, std::to_string(c.signal) + (c.breakIt ? "b" : ""));
        till.start();
        const pid_t pid = till.pid();
        ASSERT_TRUE(waitForAttachment(t, pid));
        // The signal comes once the till stands in its screen or box, not while it loads.
        ASSERT_TRUE(till.waitPainted(c.window, std::chrono::seconds(60)))
            << "the till showed no " << c.window << " within 60 s\n"
            << till.otherOutput();
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const auto status = till.waitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << "the till did not end";
        EXPECT_EQ(*status, 0) << till.otherOutput();
        EXPECT_EQ(scalar(t, "SELECT COUNT(*) FROM MY_LOG WHERE TEXT = 'Завершение работы' AND "
                            "K_LOGIN = '0'"),
                  1);
        EXPECT_EQ(scalar(t, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                                std::to_string(pid)),
                  0);
    }
}
