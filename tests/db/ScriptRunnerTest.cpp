/*
 * Checks that splitScript cuts a script at its current terminator, ignoring terminators inside
 * comments and quotes. SET TERM changes the terminator, and COMMIT yields no statement.
 */
#include "db/ScriptRunner.h"

#include <gtest/gtest.h>

using namespace kassa;

TEST(ScriptRunner, SplitsOnTheCurrentTerminator)
{
    const auto statements = splitScript(R"(-- header; with a semicolon
CREATE TABLE T (A VARCHAR(10)); /* a; comment */
INSERT INTO T VALUES ('a;b');
SET TERM ^ ;
CREATE PROCEDURE P AS
BEGIN
  INSERT INTO T VALUES ('x'); -- inner; terminator
END^
SET TERM ; ^
COMMIT;
INSERT INTO T VALUES ('last')
)");
    // Comments before a statement stay with it, terminators are stripped, and a last statement
    // without one is still returned.
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements[0], "-- header; with a semicolon\nCREATE TABLE T (A VARCHAR(10))");
    EXPECT_EQ(statements[1], "/* a; comment */\nINSERT INTO T VALUES ('a;b')");
    EXPECT_NE(statements[2].find("INSERT INTO T VALUES ('x'); -- inner; terminator\nEND"),
              std::string::npos);
    EXPECT_EQ(statements[3], "INSERT INTO T VALUES ('last')");
}
