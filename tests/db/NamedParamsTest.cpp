/*
 * Checks toPositional, which turns :NAME markers in SQL into ? placeholders. It lists the names in
 * marker order, upper-cased, with one entry for each marker, so a repeated name appears each time.
 */
#include "db/NamedParams.h"

#include <gtest/gtest.h>

using namespace kassa;

TEST(NamedParams, MarkersBecomePositional)
{
    struct Case
    {
        const char *name;
        const char *sql;
        const char *expected;
        std::vector<std::string> names;
    };
    // Colons inside quoted strings, double-quoted names and both kinds of comment are left alone.
    // So is a colon followed by a digit rather than a name.
    const Case cases[] = {
        {"plain",
         "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT)\nVALUES (:KL, :NP, :AR, :TX)",
         "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT)\nVALUES (?, ?, ?, ?)",
         {"KL", "NP", "AR", "TX"}},
        {"repeated and lower case",
         "SELECT 1 FROM T WHERE A = :n OR B = :N",
         "SELECT 1 FROM T WHERE A = ? OR B = ?",
         {"N", "N"}},
        {"inside literals and comments",
         "SELECT ':X', \":Y\" FROM T -- :Z\n/* :W */ WHERE A=:A1",
         "SELECT ':X', \":Y\" FROM T -- :Z\n/* :W */ WHERE A=?",
         {"A1"}},
        {"no name after colon",
         "SELECT '10:30' FROM T WHERE A = :1",
         "SELECT '10:30' FROM T WHERE A = :1",
         {}},
    };
    for (const auto &c : cases) {
        const auto p = toPositional(c.sql);
        EXPECT_EQ(p.sql, c.expected) << c.name;
        EXPECT_EQ(p.names, c.names) << c.name;
    }
}
