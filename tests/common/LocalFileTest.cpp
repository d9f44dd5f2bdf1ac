#include "common/LocalFile.h"

#include "support/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace kassa;
namespace fs = std::filesystem;

TEST(LocalFile, TextLinesAreCp1251WithCrLf)
{
    const fs::path file = fs::temp_directory_path() / ("kassa-lines-" + std::to_string(getpid()));
    EXPECT_EQ(readTextLines(file), std::nullopt);
    writeTextLines(file, {"Local", "localhost:/var/lib/kassa/ferlbase.fdb", "Касса №1"});
    const auto bytes = *readFileBytes(file);
    EXPECT_EQ(bytes, "Local\r\nlocalhost:/var/lib/kassa/ferlbase.fdb\r\n\xca\xe0\xf1\xf1\xe0 \xb9"
                     "1\r\n");
    const auto lines = *readTextLines(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Касса №1");
    writeFileBytes(file, "a\nb\r\nc");
    EXPECT_EQ(*readTextLines(file), (std::vector<std::string>{"a", "b", "c"}));
    fs::remove(file);
}

// The failures a station meets: a folder gone, a link where the till's own folder should be.
// Each names what failed and leaves nothing half-made behind.
TEST(LocalFile, FailuresNameTheFileAndLeaveNothingBehind)
{
    const kassa::test::TempFolder till;
    const kassa::test::TempFolder elsewhere;

    const fs::path lost = till.path() / "gone" / "psw.txt";
    try {
        replaceOwnFile(lost, "secret", true);
        ADD_FAILURE() << "written into a folder that does not exist";
    } catch (const std::system_error &e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find(lost.string()), std::string::npos) << e.what();
    }
    EXPECT_THROW(writeFileBytes(lost, "secret"), LocalFileError);
    EXPECT_FALSE(fs::exists(till.path() / "gone"));

    // A link in place of pending/ would have the till chmod and fill a folder of someone else's.
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0755), 0);
    fs::create_directory_symlink(elsewhere.path(), till.path() / "pending");
    EXPECT_THROW(makeOwnFolder(till.path() / "pending"), std::system_error);
    struct stat st = {};
    ASSERT_EQ(::stat(elsewhere.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    EXPECT_TRUE(makeOwnFolder(till.path() / "made"));
    EXPECT_FALSE(makeOwnFolder(till.path() / "made"));
    EXPECT_THROW(makeOwnFolder(till.path() / "gone" / "deeper"), std::system_error);

    // A file the till keeps open: a link in its place is refused, a file of its own is opened.
    fs::create_symlink(elsewhere.path() / "victim", till.path() / "Kassa.lock");
    EXPECT_LT(openOwnFile(till.path() / "Kassa.lock", O_RDWR | O_CREAT), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(elsewhere.path() / "victim"));
}

// What another user of the computer could have put in the till's folder, or may still change,
// is refused at every read, and a pipe in a file's place does not hold the reader.
TEST(LocalFile, FilesOthersCouldHavePutOrChangeAreRefused)
{
    const kassa::test::TempFolder till;
    const fs::path own = till.path() / "Net.txt";
    writeFileBytes(own, "Local\r\n");
    EXPECT_EQ(readFileBytes(own), "Local\r\n");

    const fs::path link = till.path() / "link.txt";
    fs::create_symlink(own, link);
    const fs::path pipe = till.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path shared = till.path() / "shared.txt";
    writeFileBytes(shared, "Local\r\n");
    fs::permissions(shared, fs::perms::group_write, fs::perm_options::add);
    const fs::path folder = till.path() / "folder.txt";
    fs::create_directory(folder);
    const fs::path foreign = till.path() / "foreign.txt";
    writeFileBytes(foreign, "Local\r\n");
    std::vector<fs::path> refused = {link, pipe, shared, folder};
    if (::geteuid() == 0) { // only root can give a file away
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        refused.push_back(foreign);
    }
    for (const fs::path &file : refused) {
        try {
            readFileBytes(file);
            ADD_FAILURE() << file << " was read";
        } catch (const LocalFileError &e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        EXPECT_THROW(readTextLines(file), LocalFileError) << file;
    }
}

// The till's own file is still refused in a folder where someone else could have moved it or
// will swap it: a folder of another user, or one others may write without the sticky bit.
TEST(LocalFile, OwnFilesInFoldersOthersControlAreRefused)
{
    const kassa::test::TempFolder till;
    struct Case
    {
        const char *what;
        fs::perms mode;
        bool foreignOwner; // only root can give a folder away
        bool refused;
    };
    using P = fs::perms;
    const Case cases[] = {
        {"the user's own folder", P::owner_all, false, false},
        {"readable by all",
         P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec, false,
         false},
        {"writable by the group", P::owner_all | P::group_all, false, true},
        {"writable by all, sticky", P::all | P::sticky_bit, false, false},
        {"writable by all", P::all, false, true},
        {"another user's", P::owner_all, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        if (c.foreignOwner && ::geteuid() != 0)
            continue;
        const fs::path folder = till.path() / std::to_string(n++);
        fs::create_directory(folder);
        writeFileBytes(folder / "Net.txt", "Local\r\n");
        fs::permissions(folder, c.mode);
        if (c.foreignOwner) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(foreignFolderReason(folder).has_value(), c.refused) << c.what;
        if (c.refused) {
            EXPECT_THROW(readFileBytes(folder / "Net.txt"), LocalFileError) << c.what;
        } else {
            EXPECT_EQ(readFileBytes(folder / "Net.txt"), "Local\r\n") << c.what;
        }
    }
    EXPECT_TRUE(foreignFolderReason(till.path() / "missing"));
    fs::create_symlink(till.path() / "0", till.path() / "link");
    EXPECT_TRUE(foreignFolderReason(till.path() / "link")) << "a link to a good folder";
}
