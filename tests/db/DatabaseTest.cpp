// The database layer against the real server.
#include "db/Codepage.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::TestDatabase;

namespace {

// Runs a one-value query such as a COUNT and reads column 0 of the first row. It closes the query
// again so the same Query can be opened on the next call.
int64_t countRows(Query &q)
{
    q.open();
    const int64_t n = q.field(0).asInt64();
    q.close();
    return n;
}

} // namespace

TEST(Database, WriteVisibleToReadOnlyAfterCommit)
{
    TestDatabase t;
    Transaction read(t.db(), TransactionParams::read());
    Transaction write(t.db(), TransactionParams::write());
    // The count runs in the read-only transaction, so it shows only what the write transaction has
    // committed.
    Query count(read, "SELECT COUNT(*) FROM MY_PARAM WHERE NAME_PARAM = :N");
    count.setText("N", "ff2");
    Query insert(write, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES (:N)");
    insert.setText("N", "ff2");

    write.start();
    insert.execute();
    // The insert is not yet committed, so the read transaction still counts zero.
    EXPECT_EQ(countRows(count), 0);
    write.commit();
    // Commit ends the transaction, which is why the next round calls start again.
    EXPECT_FALSE(write.active());
    EXPECT_EQ(countRows(count), 1);

    write.start();
    insert.execute();
    insert.execute();
    // Rollback discards both inserts, leaving only the one committed row.
    write.rollback();
    EXPECT_EQ(countRows(count), 1);

    // An active transaction is rolled back when its object goes away.
    {
        Transaction scoped(t.db(), TransactionParams::write());
        Query again(scoped, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('ff2')");
        // No start is called here: execute starts the transaction itself, as active() then shows.
        again.execute();
        EXPECT_TRUE(scoped.active());
    }
    EXPECT_EQ(countRows(count), 1);
}

TEST(Database, ValuesRoundTrip)
{
    TestDatabase t(false);
    Transaction tr(t.db(), TransactionParams::write());
    Query(tr, "CREATE TABLE V (T VARCHAR(100), C CHAR(3), I INTEGER, S SMALLINT, B BIGINT, "
              "D DOUBLE PRECISION, N NUMERIC(9,2), DT DATE, TM TIME, TS TIMESTAMP, "
              "M BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE BINARY, R VARCHAR(20))")
        .execute();
    tr.commit();

    const std::string memo = "Строка 1\r\nСтрока 2 — с тире";
    // Since 7 is odd, i * 7 modulo 256 runs through every byte value, zero included, in each
    // 256-byte stretch of the blob.
    std::string binary(70000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    // This holds a zero byte and a byte that strict cp1251 decoding refuses. setBytes and asBytes
    // must carry them raw, with no codepage conversion.
    const std::string scrambled("\x00\x98\xff\x01", 4);

    Query ins(tr, "INSERT INTO V VALUES (:T, :C, :I, :S, :B, :D, :N, :DT, :TM, :TS, :M, :BB, :R)");
    ins.setText("T", "Котлета «По-киевски» ёЁ");
    ins.setText("C", "Y");
    // The lowest 32-bit integer, at the edge of the INTEGER column's range.
    ins.setInt("I", -2147483648LL);
    ins.setText("S", "12"); // text is converted by the server, as for the event log
    // 2^53 + 1 has no exact double, so reading it back intact shows the BIGINT value never passes
    // through floating point.
    ins.setInt("B", 9007199254740993LL);
    ins.setDouble("D", 12.35);
    ins.setDouble("N", 45.5);
    ins.setDate("DT", {2026, 12, 31});
    ins.setTime("TM", {23, 59, 58, 1234});
    ins.setTimestamp("TS", {{1899, 12, 31}, {0, 0, 0, 0}});
    ins.setMemo("M", memo);
    ins.setBlob("BB", binary);
    ins.setBytes("R", scrambled);
    ins.execute();
    // The second row binds NULL to every parameter of the same statement.
    for (const char *name : {"T", "C", "I", "S", "B", "D", "N", "DT", "TM", "TS", "M", "BB", "R"})
        ins.setNull(name);
    ins.execute();
    tr.commit();

    // NULLS LAST puts the filled row first and the all-NULL row second.
    Query sel(tr, "SELECT * FROM V ORDER BY T NULLS LAST");
    sel.open();
    ASSERT_FALSE(sel.eof());
    EXPECT_EQ(sel["T"].asText(), "Котлета «По-киевски» ёЁ");
    // The lower-case name still finds column C, so lookup by name ignores case. The CHAR(3) value
    // comes back padded with spaces to its length.
    EXPECT_EQ(sel["c"].asText(), "Y  ");
    EXPECT_EQ(sel["I"].asInt64(), -2147483648LL);
    EXPECT_EQ(sel["S"].asInt(), 12);
    EXPECT_EQ(sel["B"].asInt64(), 9007199254740993LL);
    EXPECT_EQ(sel["D"].asDouble(), 12.35);
    EXPECT_DOUBLE_EQ(sel["N"].asDouble(), 45.5);
    EXPECT_EQ(sel["DT"].asDate(), (DbDate{2026, 12, 31}));
    // asText formats a date as day.month.year.
    EXPECT_EQ(sel["DT"].asText(), "31.12.2026");
    EXPECT_EQ(sel["TM"].asTime(), (DbTime{23, 59, 58, 1234}));
    EXPECT_EQ(sel["TS"].asTimestamp(), (DbTimestamp{{1899, 12, 31}, {0, 0, 0, 0}}));
    EXPECT_EQ(sel["M"].asText(), memo);
    EXPECT_EQ(sel["BB"].asBytes(), binary);
    EXPECT_EQ(sel["R"].asBytes(), scrambled);
    EXPECT_FALSE(sel["R"].isNull());

    sel.next();
    ASSERT_FALSE(sel.eof());
    for (int i = 0; i < sel.fieldCount(); ++i)
        EXPECT_TRUE(sel.field(i).isNull()) << sel.field(i).name();
    // NULL fields read as empty text, as zero, or as an empty optional, and none of these reads
    // throws.
    EXPECT_EQ(sel["T"].asText(), "");
    EXPECT_EQ(sel["I"].asInt64(), 0);
    EXPECT_EQ(sel["D"].optDouble(), std::nullopt);

    sel.next();
    EXPECT_TRUE(sel.eof());
    sel.close();
    tr.commit();
}

TEST(Database, TextThat1251CannotHoldIsRefusedBeforeTheServer)
{
    TestDatabase t;
    Transaction tr(t.db(), TransactionParams::write());
    Query ins(tr, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM) VALUES ('x', :S)");
    // The error comes from setText at binding time, so nothing reaches the server.
    EXPECT_THROW(ins.setText("S", "Кофе ☕"), CodepageError);
}

TEST(Database, GeneratorAndProcedureOutputs)
{
    TestDatabase t;
    Transaction read(t.db(), TransactionParams::read());
    Transaction write(t.db(), TransactionParams::write());
    Query gen(read, "SELECT GEN_ID(MY_GEN, 1) FROM RDB$DATABASE");
    gen.open();
    const int64_t first = gen["GEN_ID"].asInt64();
    // Opening the open query again re-runs it, so the generator has moved on by one.
    gen.open();
    EXPECT_EQ(gen["GEN_ID"].asInt64(), first + 1);
    gen.close();

    Query proc(write, "EXECUTE PROCEDURE MYDATETIME");
    write.start();
    proc.execute();
    // After execute, a procedure's output parameters are read by name, like the fields of a row.
    const DbTimestamp now = proc["MYTIME"].asTimestamp();
    EXPECT_GE(now.date.year, 2024);
    write.rollback();
}

TEST(Database, ServerErrorsCarryTheServersMessage)
{
    TestDatabase t;
    Transaction tr(t.db(), TransactionParams::write());
    try {
        Query(tr, "SELECT NO_SUCH_COLUMN FROM MY_PARAM").open();
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_COLUMN"), std::string::npos) << e.what();
    }
    try {
        Query p(tr, "EXECUTE PROCEDURE CLOSE_ZAKAZ :K, 5, 0");
        p.setInt("K", 424242);
        p.execute();
        FAIL() << "no error";
    } catch (const DbError &e) {
        // The procedure's own Russian message arrives intact.
        EXPECT_NE(std::string(e.what()).find("не найден"), std::string::npos) << e.what();
    }
    Query missing(tr, "SELECT KOD FROM MY_PARAM WHERE NAME_PARAM = :N");
    EXPECT_THROW(missing.open(), DbError); // :N never set
}

TEST(Database, OtherAttachmentSeesOnlyCommittedWork)
{
    TestDatabase t;
    Database other;
    t.openOther(other);
    Transaction otherRead(other, TransactionParams::read());
    Query count(otherRead, "SELECT COUNT(*) FROM MY_LOG");
    Transaction write(t.db(), TransactionParams::write());
    Query ins(write,
              "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES (0, '', 'a', 'b')");
    ins.execute();
    // The other attachment reads through its own transaction and sees nothing until the write is
    // committed.
    EXPECT_EQ(countRows(count), 0);
    write.commit();
    EXPECT_EQ(countRows(count), 1);
}
