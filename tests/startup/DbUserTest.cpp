// The station's database user in DbUser.txt: the default, the names taken and refused, and the
// role that goes with a till user.
#include "startup/DbUser.h"
#include "common/LocalFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <optional>

using namespace kassa;

// Each case writes its bytes, or nothing, into a fresh folder. A name that is taken comes back in
// upper case. A refused name makes readDbUser throw LocalFileError; it never falls back to SYSDBA.
TEST(DbUser, ReadFromTheStationFolder)
{
    struct Case
    {
        const char *name;
        std::optional<std::string> bytes; // nullopt: no file
        std::optional<std::string> user;  // nullopt: refused
    };
    // A missing file, an empty file or a blank first line all give SYSDBA. Trailing blanks are
    // dropped, but a leading or inner blank is refused, as is a quote, a non-ASCII byte, or a
    // first character that is a digit or underscore. The length limit sits between 31 characters,
    // taken, and 32, refused.
    const Case cases[] = {
        {"no file", std::nullopt, "SYSDBA"},
        {"empty file", "", "SYSDBA"},
        {"empty first line", "\r\nKASSA\r\n", "SYSDBA"},
        {"upper case", "KASSA\r\n", "KASSA"},
        {"lower case is the same user", "kassa_1\r\n", "KASSA_1"},
        {"no line ending, trailing blanks", "Till$2 \t", "TILL$2"},
        {"only the first line counts", "kassa\r\nother\r\n", "KASSA"},
        {"31 characters", std::string(31, 'a'), std::string(31, 'A')},
        {"32 characters", std::string(32, 'a'), std::nullopt},
        {"quote", "KASSA\"; DROP", std::nullopt},
        {"blank inside", "KASSA X", std::nullopt},
        {"starts with a digit", "1KASSA", std::nullopt},
        {"starts with _", "_KASSA", std::nullopt},
        {"Cyrillic", "\xca\xe0\xf1\xf1\xe0", std::nullopt}, // "Касса" in code page 1251
        {"leading blank", " KASSA", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so no DbUser.txt is left over from an earlier case.
        kassa::test::TempFolder dir;
        if (c.bytes)
            writeFileBytes(dir.path() / DbUserFileName, *c.bytes);
        if (c.user)
            EXPECT_EQ(readDbUser(dir.path()), *c.user);
        else
            EXPECT_THROW(readDbUser(dir.path()), LocalFileError);
    }
}

TEST(DbUser, WrittenAsOneLineAndReadBack)
{
    kassa::test::TempFolder dir;
    // The lower-case name is stored upper-cased as one CR LF line, and it reads back the same.
    writeDbUser(dir.path(), "kassa");
    EXPECT_EQ(*readFileBytes(dir.path() / DbUserFileName), "KASSA\r\n");
    EXPECT_EQ(readDbUser(dir.path()), "KASSA");
    // Writing checks the name by the same rule as reading, and it refuses before touching the
    // file.
    EXPECT_THROW(writeDbUser(dir.path(), "a b"), LocalFileError);
    EXPECT_EQ(readDbUser(dir.path()), "KASSA") << "a refused name leaves the file as it was";
}

// A till user connects under its own name with the KASSA_TILL role. SYSDBA, whatever its case,
// gets no role at all.
TEST(DbUser, TillUsersConnectWithTheTillRole)
{
    struct Case
    {
        const char *user;
        const char *connectsAs;
        const char *role;
    };
    const Case cases[] = {
        {"SYSDBA", "SYSDBA", ""},
        {"sysdba", "SYSDBA", ""},
        {"KASSA", "KASSA", "KASSA_TILL"},
        {"kassa", "KASSA", "KASSA_TILL"},
    };
    for (const Case &c : cases) {
        ConnectParams p;
        // A leftover role shows that applyDbUser overwrites the role, clearing it for SYSDBA.
        p.role = "left over";
        applyDbUser(p, c.user);
        EXPECT_EQ(p.user, c.connectsAs) << c.user;
        EXPECT_EQ(p.role, c.role) << c.user;
    }
}
