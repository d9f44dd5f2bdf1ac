// The till as a process never looks for Qt plugins in its own folder, which it writes and an
// operator may share: neither in the plugin-type folders there nor where a qt.conf there points.
#include "support/BuildPaths.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include "common/LocalFile.h"
#include "common/NetFile.h"
#include "db/Query.h"
#include "startup/DbPassword.h"

#include <QLibraryInfo>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kassa;
using kassa::test::TempFolder;
using kassa::test::TestDatabase;
namespace fs = std::filesystem;

namespace {

int64_t attachmentsOf(TestDatabase &t, pid_t pid)
{
    Transaction tr(t.db(), TransactionParams::read());
    Query q(tr,
            "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " + std::to_string(pid));
    q.open();
    return q.eof() ? 0 : q.field(0).asInt64();
}

// Each "checking directory path" line of Qt's plugin loader in `log`.
std::vector<std::string> searchedFolders(const std::string &log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("checking directory path") != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace

TEST(QtPluginPaths, TheTillNeverSearchesItsOwnFolderForPlugins)
{
    TestDatabase t;
    const TempFolder root;
    const fs::path folder = root.path() / "till";
    fs::create_directories(folder);
    fs::copy_file(kassa::test::built::program, folder / "kassa");
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    writeNetFile(folder, {"Local", t.params().database});
    writePswFile(folder / PswFileName, t.params().password);
    writeFileBytes(folder / "screen.txt", "WINDOW\r\n");
    // What someone with a hand in the folder would leave there for Qt to find.
    for (const char *type : {"platforms", "platformthemes", "styles", "imageformats"}) {
        fs::create_directories(folder / type);
        fs::create_directories(folder / "elsewhere" / type);
    }
    writeFileBytes(folder / "qt.conf",
                   "[Paths]\nPlugins=" + (folder / "elsewhere").string() + "\n");
    const fs::path log = root.path() / "stderr.txt";

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_DEBUG_PLUGINS", "1", 1);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        const std::string exe = (folder / "kassa").string();
        ::execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Attached to the database: the application object and the first screens are built by then.
    bool attached = false;
    for (int i = 0; i < 1500 && !attached; ++i) {
        attached = attachmentsOf(t, pid) > 0;
        if (!attached)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The widgets' style is looked for once the first screen is built: the last search of the
    // start, the one a folder of the till's own would most likely serve.
    const auto stylesSearched = [&] {
        return readFileBytes(log).value_or("").find("/styles\"") != std::string::npos;
    };
    bool styled = false;
    for (int i = 0; i < 500 && attached && !styled; ++i) {
        styled = stylesSearched();
        if (!styled)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string output = readFileBytes(log).value_or("");
    ASSERT_TRUE(attached) << "the till did not attach to its database within 30 s:\n" << output;
    ASSERT_TRUE(styled) << "the till did not look for its widgets' style within 10 s:\n" << output;

    const auto searched = searchedFolders(output);
    const std::string system = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    bool systemSearched = false;
    for (const std::string &line : searched) {
        systemSearched = systemSearched || line.find(system + "/platforms") != std::string::npos;
        EXPECT_EQ(line.find(root.path().string()), std::string::npos) << line;
    }
    EXPECT_TRUE(systemSearched) << "the loader's log names the system's folder";
}
