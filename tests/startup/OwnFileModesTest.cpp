// Every file and folder the till writes in its folder is its user's alone, whatever the umask and
// whatever was there before: a stale temporary left open to all, a link planted in its place, an
// older file readable by everyone.
#include "closing/DurableFile.h"
#include "closing/PendingOrders.h"
#include "common/LocalFile.h"
#include "common/LocalSettings.h"
#include "common/NetFile.h"
#include "order/OrderTables.h"
#include "receipts/PrtZakaz.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "startup/OperatorPin.h"
#include "startup/SingleInstance.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// The umask for one test, the old one back at its end.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : saved_(::umask(mask))
    {
    }
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

struct Stat
{
    bool exists = false;
    bool link = false;
    mode_t mode = 0;
    uid_t owner = 0;
    off_t size = 0;
};

Stat lstatOf(const fs::path &path)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {true, S_ISLNK(st.st_mode), st.st_mode & 07777, st.st_uid, st.st_size};
}

// Creates `path` with exactly `mode` and some bytes.
void plantFile(const fs::path &path, mode_t mode, const std::string &bytes = "old\n")
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

PendingOrder someOrder()
{
    PendingOrder order;
    order.zakaz.KOD = 41;
    order.zakaz.SUMMA = 120;
    order.LogText = "Закрыт заказ";
    order.userLogin = "kassir";
    return order;
}

// One kind of file the till writes, through the till's own code. `file` is relative to the
// till's folder; `folder` a folder it makes, when it makes one.
struct Writer
{
    const char *name;
    fs::path file;
    fs::path folder;
    std::function<void(const fs::path &programFolder)> write;
    // Keeps whatever the writer leaves open (a lock, open tables) alive until the check.
    std::function<std::shared_ptr<void>(const fs::path &programFolder)> hold;
    // Replaced through a temporary; the others are written in place.
    bool replaced = true;
    // The single-instance marker holds nothing, only its lock.
    bool empty = false;
};

std::vector<Writer> writers()
{
    const auto none = [](const fs::path &) { return std::shared_ptr<void>(); };
    const auto orderTables = [](const fs::path &f) {
        return std::shared_ptr<void>(std::make_shared<OrderTables>(f));
    };
    return {
        {"Net.txt",
         NetFileName,
         {},
         [](const fs::path &f) {
             writeNetFile(f, {"Net-IP", "10.0.0.5:/db/ferlbase.fdb"});
         },
         none},
        {"psw.txt",
         PswFileName,
         {},
         [](const fs::path &f) { writePswFile(f / PswFileName, "masterkey"); },
         none},
        {"DbUser.txt",
         DbUserFileName,
         {},
         [](const fs::path &f) { writeDbUser(f, "kassa_till"); },
         none},
        {"OperatorPin.txt",
         OperatorPinFileName,
         {},
         [](const fs::path &f) { writeOperatorPin(f, "482916"); },
         none},
        {"screen.txt",
         ScreenFileName,
         {},
         [](const fs::path &f) { writeScreenFull(f, false); },
         none},
        {"KassaPrt.txt",
         KassaPrtFileName,
         {},
         [](const fs::path &f) { writePrintsThroughServer(f, true); },
         none},
        {"PrtZakaz.txt",
         PrtZakazFileName,
         {},
         [](const fs::path &f) {
             replaceFileAtomically(f / PrtZakazFileName, "Заказ 41\r\n", false);
         },
         none},
        {"pending record", pendingFile({}, 41), pendingFolder({}),
         [](const fs::path &f) { writePending(f, someOrder()); }, none},
        {"Kassa.dbf", KassaDbfName, {}, [](const fs::path &) {}, orderTables, false},
        {"Menu.dbf", MenuDbfName, {}, [](const fs::path &) {}, orderTables, false},
        {"Menu2.dbf", Menu2DbfName, {}, [](const fs::path &) {}, orderTables, false},
        {"single-instance marker",
         std::string(SingleInstanceName) + ".lock",
         {},
         [](const fs::path &) {},
         [](const fs::path &f) {
             return std::shared_ptr<void>(std::make_shared<SingleInstance>(SingleInstanceName, f));
         },
         false,
         true},
    };
}

enum class Before
{
    Nothing,
    StaleTemporary,  // a .tmp left open to everyone
    LinkedTemporary, // a .tmp that is a link to a file elsewhere
    OldOpenFile,     // the file itself, readable by everyone
    LinkedFile,      // the file itself a link to a file elsewhere
    OldOpenFolder,   // the folder the till makes, open to everyone
};

} // namespace

TEST(OwnFileModes, EveryFileTheTillWritesIsItsUsersAloneWhateverTheUmask)
{
    const Umask open(0);
    const std::pair<Before, const char *> befores[] = {
        {Before::Nothing, "nothing before"},
        {Before::StaleTemporary, "a stale 0666 temporary"},
        {Before::LinkedTemporary, "a temporary linked elsewhere"},
        {Before::OldOpenFile, "an old 0644 file"},
        {Before::LinkedFile, "the file linked elsewhere"},
        {Before::OldOpenFolder, "an old 0777 folder"},
    };
    for (const Writer &w : writers()) {
        for (const auto &[before, title] : befores) {
            SCOPED_TRACE(std::string(w.name) + ", " + title);
            if (before == Before::OldOpenFolder && w.folder.empty())
                continue;
            // A file written in place refuses a link (the test below); a temporary it has none.
            const bool replacedOnly = before == Before::StaleTemporary ||
                                      before == Before::LinkedTemporary ||
                                      before == Before::LinkedFile;
            if (replacedOnly && !w.replaced)
                continue;
            const TempFolder till;
            const TempFolder elsewhere;
            const fs::path file = till.path() / w.file;
            fs::path temp = file;
            temp += ".tmp";
            const fs::path victim = elsewhere.path() / "victim";
            plantFile(victim, 0644, "not the till's\n");
            if (!w.folder.empty() && before != Before::Nothing) {
                ASSERT_EQ(::mkdir((till.path() / w.folder).c_str(), 0777), 0);
                ASSERT_EQ(::chmod((till.path() / w.folder).c_str(), 0777), 0);
            }
            if (before == Before::StaleTemporary)
                plantFile(temp, 0666);
            if (before == Before::LinkedTemporary)
                fs::create_symlink(victim, temp);
            if (before == Before::OldOpenFile)
                plantFile(file, 0644);
            if (before == Before::LinkedFile)
                fs::create_symlink(victim, file);

            w.write(till.path());
            const auto held = w.hold(till.path());

            const Stat st = lstatOf(file);
            ASSERT_TRUE(st.exists);
            EXPECT_FALSE(st.link);
            EXPECT_EQ(st.mode, 0600u) << std::oct << st.mode;
            EXPECT_EQ(st.owner, ::geteuid());
            if (!w.empty) {
                EXPECT_GT(st.size, 0);
            }
            if (!w.folder.empty()) {
                const Stat folder = lstatOf(till.path() / w.folder);
                EXPECT_EQ(folder.mode, 0700u) << std::oct << folder.mode;
                EXPECT_EQ(folder.owner, ::geteuid());
            }
            EXPECT_FALSE(lstatOf(temp).exists) << "no temporary left behind";
            const Stat v = lstatOf(victim);
            EXPECT_EQ(v.mode, 0644u) << "a file elsewhere is never written through a link";
            EXPECT_EQ(readFileBytes(victim), "not the till's\n");
        }
    }
}

// The order tables are emptied in place, where a link in their place would have the till empty
// any file it can write.
TEST(OwnFileModes, OrderTableInPlaceOfALinkIsRefused)
{
    const TempFolder till;
    const TempFolder elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    plantFile(victim, 0644, "not the till's\n");
    fs::create_symlink(victim, till.path() / KassaDbfName);
    EXPECT_THROW(OrderTables tables(till.path()), std::system_error);
    EXPECT_EQ(readFileBytes(victim), "not the till's\n");
    EXPECT_EQ(lstatOf(victim).mode, 0644u);
}
