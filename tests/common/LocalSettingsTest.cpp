// Local settings files and the checks of the network settings screen, without widgets.
#include "common/LocalSettings.h"
#include "common/LocalFile.h"
#include "startup/NetPathRules.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

class LocalSettings : public ::testing::Test
{
protected:
    // A Cyrillic folder name shows that paths reach the files in code page 1251.
    fs::path folder = fs::temp_directory_path() /
                      ("kassa-Касса-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LocalSettings() { fs::create_directories(folder); }
    ~LocalSettings() override { fs::remove_all(folder); }

    std::string bytes(const char *name) { return readFileBytes(folder / name).value_or("<none>"); }
};

} // namespace

// With no print parameters file, readPrintPageParams gives a default-constructed PrintPageParams.
TEST_F(LocalSettings, PrintPageParams)
{
    EXPECT_EQ(readPrintPageParams(folder), PrintPageParams{}) << "no file: built-in defaults";

    // One print parameters file and the values expected from it; the first line of each file is
    // never read into a field.
    struct Row
    {
        const char *name;
        const char *file;
        PrintPageParams expected;
    };
    // In file order the lines give left margin, top margin, width, height, line pitch, rule, font
    // and text height. The rows show the ranges taken: left 0 to 100, top 0 to 143, width and
    // height 1 to 100, pitch up to 297, text height from 1. Each refused or unreadable line keeps
    // its own default, for example 105, 144, 0, 101, 0 and -2 give 10, 10, 100, 100, 7 and 6. Only
    // a bare "1" turns the rule on, so " 1" leaves it off. Bare LF line ends and a missing final
    // line end read the same as CR LF.
    const Row rows[] = {
        {"full file",
         "any text\r\n5\r\n8\r\n90\r\n95\r\n6\r\n1\r\nCourier New\r\n4\r\n",
         {5, 8, 90, 95, 6, true, "Courier New", 4}},
        {"three lines keep the rest",
         "x\r\n15\r\n20\r\n",
         {15, 20, 100, 100, 7, false, "Arial", 6}},
        {"not an integer keeps that line's default",
         "x\r\n12\r\n1,5\r\n80\r\n\r\n7mm\r\n0\r\n",
         {12, 10, 80, 100, 7, false, "Arial", 6}},
        {"out of range keeps that line's default",
         "x\r\n105\r\n144\r\n0\r\n101\r\n0\r\n0\r\nArial\r\n-2\r\n",
         {10, 10, 100, 100, 7, false, "Arial", 6}},
        {"the ends of the ranges are taken",
         "x\r\n100\r\n143\r\n1\r\n1\r\n297\r\n0\r\nArial\r\n1\r\n",
         {100, 143, 1, 1, 297, false, "Arial", 1}},
        {"rule needs a leading 1, font taken whole",
         "\n0\n0\n100\n100\n7\n 1\nTimes New Roman\n9",
         {0, 0, 100, 100, 7, false, "Times New Roman", 9}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the same file, so no row reads what the row before it left.
        writeFileBytes(folder / PrintParamsFileName, row.file);
        const PrintPageParams p = readPrintPageParams(folder);
        // One expectation per field, so a failure names the field that was read wrongly.
        EXPECT_EQ(p.leftMarginMm, row.expected.leftMarginMm);
        EXPECT_EQ(p.topMarginMm, row.expected.topMarginMm);
        EXPECT_EQ(p.widthPercent, row.expected.widthPercent);
        EXPECT_EQ(p.heightPercent, row.expected.heightPercent);
        EXPECT_EQ(p.linePitchMm, row.expected.linePitchMm);
        EXPECT_EQ(p.ruleUnderLines, row.expected.ruleUnderLines);
        EXPECT_EQ(p.fontName, row.expected.fontName);
        EXPECT_EQ(p.textHeightMm, row.expected.textHeightMm);
    }
}

// ensureScreenFile returns true only when it makes the file, and then writes "FULL".
TEST_F(LocalSettings, ScreenFileIsCreatedFullAndComparedExactly)
{
    EXPECT_TRUE(ensureScreenFile(folder));
    EXPECT_EQ(bytes(ScreenFileName), "FULL\r\n");
    EXPECT_TRUE(readScreenFull(folder));

    writeFileBytes(folder / ScreenFileName, "full\r\n");
    // readScreenFull compares the line exactly, so anything but "FULL" is window mode.
    EXPECT_FALSE(readScreenFull(folder)) << "lower case is window mode";
    EXPECT_FALSE(ensureScreenFile(folder)) << "an existing file is left alone";
    EXPECT_EQ(bytes(ScreenFileName), "full\r\n");

    // writeScreenFull overwrites the existing file, and false writes "WINDOW".
    writeScreenFull(folder, false);
    EXPECT_EQ(bytes(ScreenFileName), "WINDOW\r\n");
    EXPECT_FALSE(readScreenFull(folder));
}

// A missing file means the program prints itself. Only an exact "1" line means printing through
// the server, so a trailing space reads as false.
TEST_F(LocalSettings, KassaPrtAndHideNet)
{
    EXPECT_FALSE(readPrintsThroughServer(folder)) << "no file: the program prints itself";
    writePrintsThroughServer(folder, true);
    EXPECT_EQ(bytes(KassaPrtFileName), "1\r\n");
    EXPECT_TRUE(readPrintsThroughServer(folder));
    writePrintsThroughServer(folder, false);
    EXPECT_EQ(bytes(KassaPrtFileName), "0\r\n");
    EXPECT_FALSE(readPrintsThroughServer(folder));
    writeFileBytes(folder / KassaPrtFileName, "1 \r\n");
    EXPECT_FALSE(readPrintsThroughServer(folder));

    // Only the file's presence counts; an empty file is enough.
    EXPECT_FALSE(hideNetFileExists(folder));
    writeFileBytes(folder / HideNetFileName, "");
    EXPECT_TRUE(hideNetFileExists(folder));
}

// ensureNetFile writes the Net file only when ferlbase.fdb exists beside the program as a file,
// and returns false when it writes nothing.
TEST_F(LocalSettings, NetFileCreatedForTheDatabaseBesideTheProgram)
{
    // Without the database file nothing names it: a station folder holds no database.
    EXPECT_FALSE(ensureNetFile(folder));
    EXPECT_FALSE(fs::exists(folder / NetFileName));
    fs::create_directory(folder / "ferlbase.fdb");
    EXPECT_FALSE(ensureNetFile(folder)) << "a folder in the database's place";
    fs::remove(folder / "ferlbase.fdb");

    writeFileBytes(folder / "ferlbase.fdb", "");
    EXPECT_TRUE(ensureNetFile(folder));
    // The path in the file is in code page 1251, so the expected bytes are the folder path with
    // its Cyrillic part swapped for the bytes the file is expected to hold.
    std::string folderCp1251 = folder.string();
    folderCp1251.replace(folderCp1251.find("Касса"), std::string("Касса").size(),
                         "\xca\xe0\xf1\xf1\xe0");
    EXPECT_EQ(bytes(NetFileName), "Local\r\nlocalhost:" + folderCp1251 + "/ferlbase.fdb\r\n");

    // Once a Net file exists, ensureNetFile leaves it as it is, and the mode that was written
    // stays.
    writeNetFile(folder, {"Net-IP", "10.0.0.1:c:\\base\\ferlbase.fdb"});
    EXPECT_FALSE(ensureNetFile(folder));
    EXPECT_EQ(readNetFile(folder)->mode, "Net-IP");
}

// The exists callback answers from a fixed set of paths, so the local checks here need no files on
// disk.
TEST(NetPathRules, OkChecks)
{
    const std::set<std::string> existing = {"c:\\base.fdb", "/srv/kassa/ferlbase.fdb"};
    const auto exists = [&](const fs::path &p) { return existing.count(p.string()) > 0; };
    const std::array<std::string, 4> ip = {"192", "168", "0", "10"};

    // A row with a null message must be accepted and produce the given second line. A row with a
    // message must be refused with that text, with focus on the field named.
    struct Row
    {
        const char *name;
        NetFormValues values;
        const char *message;            // nullptr: accepted
        NetField focus;                 // on refusal
        const char *netLine2 = nullptr; // when accepted
    };
    // Local paths of 14 characters or fewer are refused, counting characters and not bytes. Server
    // paths must end in ferlbase.fdb in any case and start at a drive or at the root, so network
    // names, relative paths and 14-character paths are refused. An address part must have one to
    // three digits, with no range check, so 300 is accepted. All lengths are checked before any
    // digits, and the address before the path.
    const Row rows[] = {
        {"local path of 11 characters refused though the file exists",
         {false, "c:\\base.fdb", ip},
         "Укажите путь к базе данных !!!",
         NetField::Path},
        {"local path of exactly 14 characters refused",
         {false, "/srv/ferlb.fdb", ip},
         "Укажите путь к базе данных !!!",
         NetField::Path},
        {"14 Cyrillic characters are 14, not 28",
         {false, "/срв/кассабаза", ip},
         "Укажите путь к базе данных !!!",
         NetField::Path},
        {"local file missing",
         {false, "/srv/kassa/ferlbase2.fdb", ip},
         "По указанному пути файл не найден !!!",
         NetField::Path},
        {"local accepted, address fields ignored",
         {false, "/srv/kassa/ferlbase.fdb", {}},
         nullptr,
         NetField::Path,
         "localhost:/srv/kassa/ferlbase.fdb"},
        {"address part 300 accepted",
         {true, "c:\\Program Files\\Ferlinda\\ferlbase.fdb", {"300", "1", "22", "0"}},
         nullptr,
         NetField::Path,
         "300.1.22.0:c:\\Program Files\\Ferlinda\\ferlbase.fdb"},
        {"lower-case file name on a server drive",
         {true, "d:\\data\\ferlbase.fdb", ip},
         nullptr,
         NetField::Path,
         "192.168.0.10:d:\\data\\ferlbase.fdb"},
        {"mixed case accepted as written",
         {true, "D:\\Data\\FerlBase.FDB", ip},
         nullptr,
         NetField::Path,
         "192.168.0.10:D:\\Data\\FerlBase.FDB"},
        {"ferlbase2.fdb refused",
         {true, "d:\\data\\ferlbase2.fdb", ip},
         "Путь к базе данных указан неверно !",
         NetField::Path},
        {"Linux absolute server path accepted",
         {true, "/var/lib/kassa/ferlbase.fdb", ip},
         nullptr,
         NetField::Path,
         "192.168.0.10:/var/lib/kassa/ferlbase.fdb"},
        {"relative Linux path refused",
         {true, "var/lib/kassa/ferlbase.fdb", ip},
         "Путь к базе данных указан неверно !",
         NetField::Path},
        {"network drive name refused",
         {true, "\\\\srv\\base\\ferlbase.fdb", ip},
         "Путь к базе данных указан неверно !",
         NetField::Path},
        {"server path of 14 characters refused",
         {true, "/aferlbase.fdb", ip},
         "Путь к базе данных указан неверно !",
         NetField::Path},
        {"empty first address part",
         {true, "/var/lib/kassa/ferlbase.fdb", {"", "1", "1", "1"}},
         "В поле должно быть не менее одной и не более трёх цифр",
         NetField::Ip1},
        {"four characters in the third part",
         {true, "/var/lib/kassa/ferlbase.fdb", {"10", "0", "1234", "1"}},
         "В поле должно быть не менее одной и не более трёх цифр",
         NetField::Ip3},
        {"lengths of all parts come before digits: letter in part 1, part 4 too long",
         {true, "/var/lib/kassa/ferlbase.fdb", {"1a", "0", "0", "1000"}},
         "В поле должно быть не менее одной и не более трёх цифр",
         NetField::Ip4},
        {"letter in the fourth part",
         {true, "/var/lib/kassa/ferlbase.fdb", {"10", "0", "0", "x"}},
         "В поле должно быть не менее одной и не более трёх цифр",
         NetField::Ip4},
        {"Cyrillic letter counts as one character, not a digit",
         {true, "/var/lib/kassa/ferlbase.fdb", {"10", "з", "0", "1"}},
         "В поле должно быть не менее одной и не более трёх цифр",
         NetField::Ip2},
        {"address checked before the path",
         {true, "x", {"10", "0", "0", ""}},
         "В поле должно быть не менее одной и не более трёх цифр",
         NetField::Ip4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const NetCheckResult r = checkNetForm(row.values, exists);
        if (row.message) {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.message, row.message);
            EXPECT_EQ(r.focus, row.focus);
        } else {
            // ASSERT stops the row before settings is dereferenced on an unexpected refusal.
            ASSERT_TRUE(r.ok()) << r.message;
            EXPECT_EQ(r.settings->mode, row.values.network ? "Net-IP" : "Local");
            // The second Net line is "localhost:" plus the path in local mode, or the four parts
            // joined by dots, a colon and the path in network mode.
            EXPECT_EQ(r.settings->database, row.netLine2);
        }
    }
}

// Without a callback the local check looks at the disk, and a folder named like the database
// counts as no file.
TEST(NetPathRules, LocalModeLooksAtTheDisk)
{
    const fs::path dir = fs::temp_directory_path() / ("kassa-netrules-" + std::to_string(getpid()));
    fs::create_directories(dir / "ferlbase.fdb.d");
    writeFileBytes(dir / "ferlbase.fdb", "");
    EXPECT_TRUE(checkNetForm({false, (dir / "ferlbase.fdb").string(), {}}).ok());
    EXPECT_EQ(checkNetForm({false, (dir / "ferlbase.fdb.d").string(), {}}).message,
              "По указанному пути файл не найден !!!")
        << "a folder is not a database file";
    fs::remove_all(dir);
}

// The mode is matched without regard to case. The path is what follows the first colon, and a
// Net-IP address is split into its four parts. An unknown mode or empty lines give no values.
TEST(NetPathRules, NetFileShownOnTheScreen)
{
    const auto local = netFormValuesFromFile({"LOCAL", "localhost:/var/lib/kassa/ferlbase.fdb"});
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->network);
    EXPECT_EQ(local->path, "/var/lib/kassa/ferlbase.fdb");

    const auto windows = netFormValuesFromFile({"local", "localhost:c:\\Ferlinda\\ferlbase.fdb"});
    ASSERT_TRUE(windows) << "the mode is read without regard to case";
    EXPECT_EQ(windows->path, "c:\\Ferlinda\\ferlbase.fdb") << "only the first colon goes";

    const auto net = netFormValuesFromFile({"Net-IP", "192.168.1.20:c:\\Base\\ferlbase.fdb"});
    ASSERT_TRUE(net);
    EXPECT_TRUE(net->network);
    EXPECT_EQ(net->ip, (std::array<std::string, 4>{"192", "168", "1", "20"}));
    EXPECT_EQ(net->path, "c:\\Base\\ferlbase.fdb");

    EXPECT_FALSE(netFormValuesFromFile({"Remote", "10.0.0.1:/srv/ferlbase.fdb"}));
    EXPECT_FALSE(netFormValuesFromFile({"", ""}));
}
