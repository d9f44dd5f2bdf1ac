// The dBase table file: the empty image, where each field sits in a record, the limits of the
// fields and code page 866.
#include "order/DbfTable.h"
#include "order/Cp866Names.h"

#include "db/Codepage.h"

#include "support/TempFolder.h"
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <iterator>
#include <limits>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Turns hex text into bytes. Any character that is not a hex digit, such as the spaces and line
// breaks of the image below, is skipped, so the image can be laid out in rows. Each pair of digits
// makes one byte. `c | 0x20` lowers an ASCII letter so 'A'..'F' and 'a'..'f' both map to 10..15. A
// lone trailing digit is dropped.
std::string fromHex(std::string_view hex)
{
    std::string bytes;
    int high = -1;
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return bytes;
}

// Writes bytes as lowercase hex, sixteen to a line, so a failed comparison of two images shows up
// as a readable row-by-row diff.
std::string toHex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
        hex += (i % 16 == 15) ? '\n' : ' ';
    }
    return hex;
}

std::string fileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void putFileBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The empty table worked out from the published layout: header, KOD N 20, NAME C 150,
// CENA F 20.4, KOLVO F 20.4, PERCENT N 5, S_KOD C 50, SECTION N 2, PERCENT2 N 5, 0x0D, 0x1A.
const std::string EmptyImageHex = R"(
03 6e 07 03 00 00 00 00 21 01 11 01 00 00 00 00
00 00 00 00 00 00 00 00 00 00 00 00 00 26 00 00
4b 4f 44 00 00 00 00 00 00 00 00 4e 00 00 00 00
14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
4e 41 4d 45 00 00 00 00 00 00 00 43 00 00 00 00
96 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
43 45 4e 41 00 00 00 00 00 00 00 46 00 00 00 00
14 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00
4b 4f 4c 56 4f 00 00 00 00 00 00 46 00 00 00 00
14 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00
50 45 52 43 45 4e 54 00 00 00 00 4e 00 00 00 00
05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
53 5f 4b 4f 44 00 00 00 00 00 00 43 00 00 00 00
32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
53 45 43 54 49 4f 4e 00 00 00 00 4e 00 00 00 00
02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
50 45 52 43 45 4e 54 32 00 00 00 4e 00 00 00 00
05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0d 1a
)";

// Right-aligns text in a field of the given width in bytes, the way numeric fields sit in a
// record. The width must not be less than the text's size.
std::string right(const std::string &text, std::size_t width)
{
    return std::string(width - text.size(), ' ') + text;
}

// Left-aligns text and pads it with spaces, the way character fields sit in a record.
std::string left(const std::string &text, std::size_t width)
{
    return text + std::string(width - text.size(), ' ');
}

// A line with every field filled except PERCENT, which is left blank with std::nullopt. Its fields
// follow the record order KOD, NAME, CENA, KOLVO, PERCENT, S_KOD, SECTION, PERCENT2.
DbfLine borsch()
{
    return {42, "Борщ", 12.5, 1.5, std::nullopt, "4601234567890", 3, 10};
}

// Each test starts from a freshly written empty table. folder_ is declared before file_, so the
// folder's path is ready when file_ is initialised.
class DbfFile : public ::testing::Test
{
protected:
    void SetUp() override { writeEmptyDbf(file_); }

    TempFolder folder_;
    fs::path file_ = folder_.path() / "Kassa.dbf";
};

} // namespace

TEST(DbfImage, EmptyTableIsByteExactAndOverwritesAnOldFile)
{
    const std::string expected = fromHex(EmptyImageHex);
    // 290 bytes are the 289-byte header (a 32-byte head, 32 bytes for each of the 8 fields, then
    // 0x0D) and the 0x1A end mark.
    ASSERT_EQ(expected.size(), 290u);
    const auto &image = EmptyDbfImage();
    EXPECT_EQ(toHex({reinterpret_cast<const char *>(image.data()), image.size()}), toHex(expected));

    TempFolder folder;
    const fs::path file = folder.path() / "Menu.dbf";
    // The old content is longer than the image, so the check below proves the file is truncated
    // rather than partly overwritten.
    putFileBytes(file, std::string(5000, 'x'));
    writeEmptyDbf(file);
    EXPECT_EQ(toHex(fileBytes(file)), toHex(expected));
}

TEST_F(DbfFile, RecordLayoutAndCountFollowTheFormat)
{
    DbfTable table(file_, DbfAccess::ReadWrite);
    table.append(borsch());
    table.append({7, "Чай", 0.99, std::nullopt, -9999, "", -9, 0});
    // INT64_MIN is written as -9223372036854775807 - 1 because the literal 9223372036854775808
    // does not fit in a signed 64-bit type. 999999999999999.0 has 15 integer digits; with the
    // point and four decimals it takes exactly 20 characters.
    table.append({-9223372036854775807 - 1, " Хлеб", 999999999999999.0, 0.0001, 99999, "", 99, 5});
    table.markDeleted(1);

    const std::string bytes = fileBytes(file_);
    // Each record is 273 bytes: one delete-flag byte plus 20+150+20+20+5+50+2+5 field bytes. Three
    // records give 289 + 819 + 1 = 1109 bytes, with the 0x1A mark moved to the end.
    ASSERT_EQ(bytes.size(), 289u + 3 * 273 + 1);
    EXPECT_EQ(bytes.back(), '\x1a');
    // Only the record count at bytes 4..7 of the header changes.
    std::string header = bytes.substr(0, 289);
    EXPECT_EQ(header.substr(4, 4), std::string("\x03\x00\x00\x00", 4));
    header.replace(4, 4, std::string(4, '\0'));
    EXPECT_EQ(header, fromHex(EmptyImageHex).substr(0, 289));

    // A live record starts with a space. CENA and KOLVO carry four decimals, so 12.5 becomes
    // "12.5000". The blank PERCENT is five spaces. The name is stored as its code page 866 bytes,
    // padded to 150.
    const std::string first = " " + right("42", 20) + left("\x81\xae\xe0\xe9", 150) +
                              right("12.5000", 20) + right("1.5000", 20) + right("", 5) +
                              left("4601234567890", 50) + right("3", 2) + right("10", 5);
    EXPECT_EQ(bytes.substr(289, 273), first);
    // The deleted record starts with '*'. Its blank KOLVO fills all 20 characters with spaces, and
    // 0.99 becomes "0.9900".
    const std::string second = "*" + right("7", 20) + left("\x97\xa0\xa9", 150) +
                               right("0.9900", 20) + right("", 20) + right("-9999", 5) +
                               left("", 50) + right("-9", 2) + right("0", 5);
    EXPECT_EQ(bytes.substr(289 + 273, 273), second);

    // A second open of the file reads every field back, blanks included.
    DbfTable again(file_, DbfAccess::ReadOnly);
    // physicalCount counts deleted records too, so it is 3 with record 1 marked.
    ASSERT_EQ(again.physicalCount(), 3u);
    EXPECT_EQ(again.read(0), borsch());
    EXPECT_TRUE(again.isDeleted(1));
    EXPECT_EQ(again.read(1), (DbfLine{7, "Чай", 0.99, std::nullopt, -9999, "", -9, 0}));
    EXPECT_EQ(again.read(2), (DbfLine{-9223372036854775807 - 1, " Хлеб", 999999999999999.0, 0.0001,
                                      99999, "", 99, 5}));
}

// Each case is the only change made to borsch(). It is tried through both append and write(0).
// Each must throw a DbfError naming the field and leave the file's bytes as they were.
TEST_F(DbfFile, ValueThatDoesNotFitItsFieldIsRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char *name;
        std::function<void(DbfLine &)> change;
        const char *field;
    };
    // The limits follow from the field widths. 1e15 needs 16 digits plus ".0000", which is 21
    // characters against CENA's 20. -1e14 needs a sign, 15 digits and ".0000", also 21. SECTION N
    // 2 holds 99 and -9 but not 100 or -10. PERCENT N 5 holds -9999 but not -10000. NAME and S_KOD
    // overflow by one character.
    const std::vector<Case> cases = {
        {"price of 16 digits", [](DbfLine &l) { l.CENA = 1e15; }, "CENA"},
        {"negative quantity of 15 digits", [](DbfLine &l) { l.KOLVO = -1e14; }, "KOLVO"},
        {"price not a number", [](DbfLine &l) { l.CENA = std::nan(""); }, "CENA"},
        {"infinite quantity", [](DbfLine &l) { l.KOLVO = std::numeric_limits<double>::infinity(); },
         "KOLVO"},
        {"section 100", [](DbfLine &l) { l.SECTION = 100; }, "SECTION"},
        {"section -10", [](DbfLine &l) { l.SECTION = -10; }, "SECTION"},
        {"percent -10000", [](DbfLine &l) { l.PERCENT = -10000; }, "PERCENT"},
        {"max percent 100000", [](DbfLine &l) { l.PERCENT2 = 100000; }, "PERCENT2"},
        {"name of 151 characters",
         [](DbfLine &l) {
             l.NAME.clear();
             for (int i = 0; i < 151; ++i)
                 l.NAME += "ж";
         },
         "NAME"},
        {"scan code of 51 characters", [](DbfLine &l) { l.S_KOD = std::string(51, '1'); }, "S_KOD"},
    };
    DbfTable table(file_, DbfAccess::ReadWrite);
    table.append(borsch());
    const std::string before = fileBytes(file_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DbfLine line = borsch();
        c.change(line);
        for (const auto &attempt : std::vector<std::function<void()>>{
                 [&] { table.append(line); }, [&] { table.write(0, line); }}) {
            try {
                attempt();
                ADD_FAILURE() << "accepted";
            } catch (const DbfError &e) {
                EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
            }
        }
        // Checked after every case, so a partial write by either attempt shows here.
        EXPECT_EQ(fileBytes(file_), before);
    }
}

TEST_F(DbfFile, CyrillicTextRoundTripsThroughCodePage866)
{
    // Every Cyrillic letter, ё and Ё among them, and the signs a dish name has, up to the full
    // width of the field.
    const std::string alphabet =
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"
        "№ -\"'.,()%/";
    std::vector<std::string> characters;
    // Splits the UTF-8 text into characters by lead byte. Below 0x80 is one byte, below 0xE0 two
    // (the Cyrillic letters), otherwise three (№). That gives 66 letters plus 11 signs, 77
    // characters.
    for (std::size_t i = 0; i < alphabet.size();) {
        const auto lead = static_cast<unsigned char>(alphabet[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        characters.push_back(alphabet.substr(i, n));
        i += n;
    }
    // Cycles the 77 characters up to 150 characters. Index 0 is А, index 6 is Ё and index 66 is №.
    // The last, index 149, is 149 % 77 = 72, the comma.
    std::string longName;
    for (std::size_t i = 0; i < 150; ++i)
        longName += characters[i % characters.size()];

    DbfTable table(file_, DbfAccess::ReadWrite);
    const DbfLine line{1, longName, 100, 1, std::nullopt, "Код-Ёж", 1, 0};
    table.append(line);
    // The name begins 21 bytes into the first record, after the flag byte and the 20-byte KOD.
    const std::string name = fileBytes(file_).substr(289 + 21, 150);
    EXPECT_EQ(static_cast<unsigned char>(name[0]), 0x80);  // А
    EXPECT_EQ(static_cast<unsigned char>(name[6]), 0xf0);  // Ё
    EXPECT_EQ(static_cast<unsigned char>(name[66]), 0xfc); // №
    EXPECT_EQ(name[149], ',');                             // the 150th character
    EXPECT_EQ(DbfTable(file_, DbfAccess::ReadOnly).read(0), line);
}

// Marks a back office writes into menu names: the file holds their nearest form, while every
// reader of the table gets the name as given, also after a rewrite and from another table on
// the same file.
TEST_F(DbfFile, TypographicMarksAreStoredInTheirNearestFormAndReadAsGiven)
{
    const struct
    {
        const char *given;
        const char *stored; // as UTF-8 of what the file's code page 866 bytes say
    } cases[] = {
        {"Салат «Весна»", "Салат \"Весна\""},
        {"Суп – дня — с хлебом", "Суп - дня - с хлебом"},
        {"„Кофе“ ‘по-турецки’", "\"Кофе\" 'по-турецки'"},
        {"Комплекс №2", "Комплекс №2"},
        {"Чай…", "Чай..."},
        // Marks code page 866 holds, beside ones it does not, in one name.
        {"Чай 90° – «Ёлка» №1", "Чай 90° - \"Ёлка\" №1"},
        {"Plain", "Plain"},
    };
    // Each case appends one more record. The bytes at its index, decoded on their own, give the
    // stored form. Both this table and a freshly opened one return the name as given.
    DbfTable table(file_, DbfAccess::ReadWrite);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(nearestCp866Form(c.given), c.stored);
        DbfLine line = borsch();
        line.NAME = c.given;
        const uint32_t at = table.append(line);
        const std::string record = fileBytes(file_).substr(289 + at * 273, 273);
        EXPECT_EQ(decodeDbfRecord(record).NAME, c.stored);
        EXPECT_EQ(table.read(at).NAME, c.given);
        EXPECT_EQ(DbfTable(file_, DbfAccess::ReadOnly).read(at).NAME, c.given);
    }
    // A rewrite with a plain name forgets the given one.
    DbfLine plain = borsch();
    // Record 0 is rewritten with the plain borsch() name. The name given earlier must not come
    // back for it.
    table.write(0, plain);
    EXPECT_EQ(table.read(0).NAME, plain.NAME);
    // Emptying the file drops the given names, so the record appended at index 0 reads back with
    // the plain name.
    writeEmptyDbf(file_);
    table.append(plain);
    EXPECT_EQ(table.read(0).NAME, plain.NAME) << "an emptied table remembers no names";
}

TEST_F(DbfFile, CharacterThatCodePage866CannotHoldIsAClearErrorAndNothingIsWritten)
{
    DbfTable table(file_, DbfAccess::ReadWrite);
    table.append(borsch());
    const std::string before = fileBytes(file_);
    DbfLine quoted = borsch();
    quoted.NAME = "Кофе ± сахар";
    DbfLine euro = borsch();
    euro.S_KOD = "12€";
    // Each pair of line and field holds a character outside code page 866. The CodepageError must
    // name both the field and the character, through both append and write(0).
    for (const auto &[line, field, ch] :
         {std::tuple{quoted, "NAME", "±"}, std::tuple{euro, "S_KOD", "€"}}) {
        for (const auto &attempt : std::vector<std::function<void()>>{
                 [&] { table.append(line); }, [&] { table.write(0, line); }}) {
            try {
                attempt();
                ADD_FAILURE() << field << " accepted";
            } catch (const CodepageError &e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(field), std::string::npos) << message;
                EXPECT_NE(message.find(ch), std::string::npos) << message;
            }
        }
    }
    EXPECT_EQ(fileBytes(file_), before);
    // The in-memory record is unchanged as well as the file.
    EXPECT_EQ(table.read(0), borsch());
}

TEST_F(DbfFile, FileOfAnotherLayoutIsNotOpened)
{
    const std::string good = fromHex(EmptyImageHex);
    struct Case
    {
        const char *name;
        std::function<void(std::string &)> damage;
    };
    // Each case breaks one part of a good empty image. The record count is at byte 4 and the
    // record length at bytes 10..11. Field descriptors start at 32, 32 bytes apiece, so KOLVO's is
    // at 32 + 3 * 32 = 128, with its length byte 16 bytes in.
    const std::vector<Case> cases = {
        {"shorter than the header", [](std::string &b) { b.resize(100); }},
        {"version 0x30", [](std::string &b) { b[0] = 0x30; }},
        {"record length 272", [](std::string &b) { b[10] = 0x10; }},
        {"KOLVO of 19 characters", [](std::string &b) { b[32 * 4 + 16] = 19; }},
        {"two records announced, none there", [](std::string &b) { b[4] = 2; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        putFileBytes(file_, bytes);
        EXPECT_THROW(DbfTable(file_, DbfAccess::ReadWrite), DbfError);
    }
    // A missing file is reported as a system error, not as a DbfError.
    EXPECT_THROW(DbfTable(folder_.path() / "missing.dbf", DbfAccess::ReadOnly), std::system_error);
}

// Tables open on one file share what they hold, however the path is spelt and whichever opened
// it first, and every change is on disk at once for a reader outside the program.
TEST_F(DbfFile, TablesOnOneFileShareItsImageAndWriteThrough)
{
    {
        DbfTable reader(file_, DbfAccess::ReadOnly);
        // The "." in the path is a different spelling of the same file, so this writer and the
        // reader share one image.
        DbfTable writer(folder_.path() / "." / "Kassa.dbf", DbfAccess::ReadWrite);
        const DbfLine tea{7, "Чай", 0.99, 1.0, std::nullopt, "", 1, 0};
        writer.append(borsch());
        // The test expects appendMany to return the index of the first record it adds, here 1
        // after borsch() at 0.
        EXPECT_EQ(writer.appendMany(std::vector{tea, tea}), 1u);
        writer.writeKolvo(1, 2.5);
        writer.markDeleted(2);

        ASSERT_EQ(reader.physicalCount(), 3u);
        EXPECT_EQ(reader.liveCount(), 2u);
        EXPECT_EQ(reader.read(1).KOLVO, 2.5);
        EXPECT_EQ(reader.readKod(1), 7);
        EXPECT_TRUE(reader.isDeleted(2));
        const std::string bytes = fileBytes(file_);
        ASSERT_EQ(bytes.size(), 289u + 3 * 273 + 1);
        EXPECT_EQ(bytes.substr(4, 4), std::string("\x03\x00\x00\x00", 4));
        // KOLVO of record 1 begins 191 bytes into it: flag 1 + KOD 20 + NAME 150 + CENA 20.
        EXPECT_EQ(bytes.substr(289 + 273 + 191, 20), right("2.5000", 20));
        EXPECT_EQ(bytes.substr(289, 3 * 273), reader.readRaw(0, 3));
        EXPECT_EQ(bytes.back(), '\x1a');

        // Rewriting the file empties every table open on it.
        writeEmptyDbf(file_);
        // The reader sees the emptied file at once. Index 0 no longer exists, so reading it
        // throws.
        EXPECT_EQ(reader.physicalCount(), 0u);
        EXPECT_THROW(reader.read(0), DbfError);
        writer.append(tea);
        EXPECT_EQ(reader.read(0), tea);
        EXPECT_EQ(fileBytes(file_).size(), 289u + 273 + 1);
    }
    // With every table closed, the next one reads the file again.
    putFileBytes(file_, fromHex(EmptyImageHex));
    EXPECT_EQ(DbfTable(file_, DbfAccess::ReadOnly).physicalCount(), 0u);
}
