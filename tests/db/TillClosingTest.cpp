// The till's optional two-step closing (sql/till-closing.sql): what its three procedures do and
// refuse when the till's own role runs them, and the script applied again or before the till's
// user is made.
#include "db/DbError.h"
#include "db/Query.h"
#include "db/ScriptRunner.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <optional>

using namespace kassa;
using namespace kassa::test;

namespace {

// One statement in a transaction of its own, rolled back: "done", "no right" for the server's
// refusal, the message of a raised exception from "Заказ" to the end of its line, or whatever
// else the server said.
std::string outcome(Database &db, const std::string &sql)
{
    try {
        tryRolledBack(db, sql);
        return "done";
    } catch (const DbError &e) {
        if (e.hasCode(isc_no_priv))
            return "no right";
        const std::string text = e.what();
        const size_t from = text.find("Заказ ");
        if (!e.hasCode(isc_except) || from == std::string::npos)
            return text;
        return text.substr(from, text.find('\n', from) - from);
    }
}

// Every order and order line as text, NULL told apart from empty: what a step must not touch.
std::string ordersAndLines(Database &db)
{
    Transaction tr(db, TransactionParams::read());
    std::string out;
    for (const char *sql :
         {"SELECT KOD, STATUS, NUMBER_ZAKAZ, DATE_CLOSE, TIME_CLOSE, KASSA, SUMMA_NACENKA "
          "FROM ZAKAZ ORDER BY KOD",
          "SELECT KOD, KOD_ZAKAZ, KOLVO, CENA FROM ZAKAZ_STR ORDER BY KOD",
          "SELECT KOD_ZAKAZ, DATE_CLOSE, TIME_CLOSE, KASSA FROM KASSA_ZAKAZ_PRINTING "
          "ORDER BY KOD_ZAKAZ"}) {
        Query q(tr, sql);
        for (q.open(); !q.eof(); q.next()) {
            for (int i = 0; i < q.fieldCount(); ++i)
                out += (q.field(i).isNull() ? "NULL" : q.field(i).asText()) + " ";
            out += "\n";
        }
    }
    return out;
}

struct Finished
{
    std::optional<int64_t> number, shift, shiftClosed;
};

// A database with the closing script, the till's own user on it and that user's attachment.
class TillClosing : public ::testing::Test
{
protected:
    void SetUp() override { till.open(user.params()); }

    // A shift row, as the back office writes it.
    void addShift(int64_t kod, int status)
    {
        Transaction tr(t.db(), TransactionParams::write());
        Query q(tr, "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (:K, 1, :S)");
        q.setInt("K", kod);
        q.setInt("S", status);
        q.execute();
        tr.commit();
    }

    std::optional<int64_t> reserveNew(int64_t kod, int64_t shift, double summa,
                                      std::optional<double> kassa = {})
    {
        return reserveOrder(till, kod, shift, summa, kassa);
    }

    Finished finish(int64_t kod)
    {
        Transaction tr(till, TransactionParams::write());
        Query q(tr, "EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (:K)");
        q.setInt("K", kod);
        q.execute();
        Finished f{q["NUMBER_ZAKAZ"].optInt64(), q["KOD_SMENA"].optInt64(),
                   q["SHIFT_CLOSED"].optInt64()};
        tr.commit();
        return f;
    }

    std::optional<int64_t> withdraw(int64_t kod)
    {
        Transaction tr(till, TransactionParams::write());
        Query q(tr, "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (:K)");
        q.setInt("K", kod);
        q.execute();
        const auto number = q["NUMBER_ZAKAZ"].optInt64();
        tr.commit();
        return number;
    }

    TestDatabase t;
    TestTillUser user{t};
    Database till;
};

} // namespace

// Each step acts only on an order waiting for it and names the order it refuses; the till's role
// reaches the orders only through the steps.
TEST_F(TillClosing, StepsRefuseOrdersNotWaitingForThemAndTheRoleWritesNoOrderDirectly)
{
    addShift(7, 1);
    ASSERT_EQ(reserveNew(4, 7, 10.0), 1);
    exec(t.db(), "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (1, 7, 1, 5)");
    exec(t.db(), "INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA) VALUES (1, 1, 5)");
    exec(t.db(), "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (2, 7, 1, 6)");
    exec(t.db(), "INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA) VALUES (2, 1, 6)");
    exec(t.db(), "EXECUTE PROCEDURE CLOSE_ZAKAZ (2, 5, 0)");
    // Numbered, yet STATUS 1: a number from elsewhere is never taken again.
    exec(t.db(),
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA, NUMBER_ZAKAZ) VALUES (3, 7, 1, 7, 42)");

    struct Case
    {
        const char *sql;
        const char *outcome;
    };
    const Case cases[] = {
        {"EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (1)", "done"},
        {"EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (2)", "Заказ 2 не ожидает номера"},
        {"EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (3)", "Заказ 3 не ожидает номера"},
        {"EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (4)", "Заказ 4 не ожидает номера"},
        {"EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (99)", "Заказ 99 не ожидает номера"},
        {"EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (4)", "done"},
        {"EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (1)", "Заказ 1 не ожидает чека"},
        {"EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (2)", "Заказ 2 не ожидает чека"},
        {"EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (3)", "Заказ 3 не ожидает чека"},
        {"EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (99)", "Заказ 99 не ожидает чека"},
        {"EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (4)", "done"},
        // What the steps do, the role may not do by itself.
        {"UPDATE ZAKAZ SET STATUS = 5 WHERE KOD = 4", "no right"},
        {"UPDATE ZAKAZ SET DATE_CLOSE = CURRENT_DATE, TIME_CLOSE = CURRENT_TIME WHERE KOD = 4",
         "no right"},
        {"DELETE FROM ZAKAZ WHERE KOD = 4", "no right"},
        {"DELETE FROM ZAKAZ_STR WHERE KOD_ZAKAZ = 4", "no right"},
        {"SELECT * FROM KASSA_ZAKAZ_PRINTING", "no right"},
        {"INSERT INTO KASSA_ZAKAZ_PRINTING (KOD_ZAKAZ) VALUES (1)", "no right"},
        {"UPDATE KASSA_ZAKAZ_PRINTING SET DATE_CLOSE = CURRENT_DATE", "no right"},
        {"DELETE FROM KASSA_ZAKAZ_PRINTING", "no right"},
        {"ALTER PROCEDURE KASSA_WITHDRAW_ZAKAZ (KOD_ZAKAZA INTEGER) AS BEGIN END", "no right"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome(till, c.sql), c.outcome) << c.sql;

    // Withdrawing an order not waiting for its receipt, committed: nothing of it goes.
    const std::string before = ordersAndLines(t.db());
    for (int64_t kod : {1, 2, 3, 99})
        EXPECT_FALSE(withdraw(kod).has_value()) << kod;
    EXPECT_EQ(ordersAndLines(t.db()), before);
}

// While its receipt prints, a numbered order looks closed to no plain query; finished, it
// carries the moment and KASSA it was numbered with, however late the finish comes.
TEST_F(TillClosing, FinishRestoresTheKeptMomentAndKassa)
{
    addShift(7, 1);
    ASSERT_EQ(reserveNew(1, 7, 150.0, 140.0), 1);
    ASSERT_EQ(reserveNew(2, 7, 80.0), 2);

    {
        Transaction tr(t.db(), TransactionParams::read());
        Query order(tr, "SELECT STATUS, NUMBER_ZAKAZ, DATE_CLOSE, TIME_CLOSE, KASSA "
                        "FROM ZAKAZ WHERE KOD = 1");
        order.open();
        EXPECT_EQ(order["STATUS"].asInt(), 2);
        EXPECT_EQ(order["NUMBER_ZAKAZ"].optInt64(), 1);
        EXPECT_TRUE(order["DATE_CLOSE"].isNull());
        EXPECT_TRUE(order["TIME_CLOSE"].isNull());
        EXPECT_TRUE(order["KASSA"].isNull());
        // The close moment CLOSE_ZAKAZ gave, and the KASSA the till wrote, kept aside.
        Query kept(tr, "SELECT KASSA, DATEDIFF(SECOND FROM DATE_CLOSE + TIME_CLOSE "
                       "TO CURRENT_TIMESTAMP) AGE FROM KASSA_ZAKAZ_PRINTING WHERE KOD_ZAKAZ = 1");
        kept.open();
        ASSERT_FALSE(kept.eof());
        EXPECT_EQ(kept["KASSA"].optDouble(), 140.0);
        EXPECT_GE(kept["AGE"].asInt64(), 0);
        EXPECT_LE(kept["AGE"].asInt64(), 120);
    }

    // Numbered before midnight, finished after it; the second without a kept KASSA.
    {
        Transaction tr(t.db(), TransactionParams::write());
        Query q(tr, "UPDATE KASSA_ZAKAZ_PRINTING SET DATE_CLOSE = :D, TIME_CLOSE = :T");
        q.setDate("D", DbDate{2026, 3, 14});
        q.setTime("T", DbTime{23, 59, 58, 0});
        q.execute();
        q.setSql("UPDATE KASSA_ZAKAZ_PRINTING SET KASSA = NULL WHERE KOD_ZAKAZ = 2");
        q.execute();
        tr.commit();
    }
    const struct
    {
        int64_t kod, number;
        double kassa;
    } cases[] = {{1, 1, 140.0}, {2, 2, 80.0}};
    for (const auto &c : cases) {
        const Finished f = finish(c.kod);
        EXPECT_EQ(f.number, c.number);
        EXPECT_EQ(f.shift, 7);
        EXPECT_EQ(f.shiftClosed, 0);
        Transaction tr(t.db(), TransactionParams::read());
        Query order(tr, "SELECT STATUS, DATE_CLOSE, TIME_CLOSE, KASSA FROM ZAKAZ WHERE KOD = :K");
        order.setInt("K", c.kod);
        order.open();
        EXPECT_EQ(order["STATUS"].asInt(), 5) << c.kod;
        EXPECT_EQ(order["DATE_CLOSE"].asDate(), (DbDate{2026, 3, 14})) << c.kod;
        EXPECT_EQ(order["TIME_CLOSE"].asTime(), (DbTime{23, 59, 58, 0})) << c.kod;
        EXPECT_EQ(order["KASSA"].optDouble(), c.kassa) << c.kod;
        Query kept(tr, "SELECT COUNT(*) FROM KASSA_ZAKAZ_PRINTING WHERE KOD_ZAKAZ = :K");
        kept.setInt("K", c.kod);
        kept.open();
        EXPECT_EQ(kept.field(0).asInt64(), 0) << c.kod;
    }
    EXPECT_EQ(outcome(till, "EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (1)"), "Заказ 1 не ожидает чека");
}

// A shift is open while its row has a STATUS below 10, as the till counts it at login; the
// finish says when the sale's shift closed while its receipt printed.
TEST_F(TillClosing, FinishReportsWhetherTheShiftIsStillOpen)
{
    const struct
    {
        int64_t shift;
        std::optional<int> statusAtFinish; // none: the shift's row is gone
        int64_t closed;
    } cases[] = {{11, 1, 0}, {12, 9, 0}, {13, 10, 1}, {14, 12, 1}, {15, std::nullopt, 1}};
    int64_t kod = 100;
    for (const auto &c : cases) {
        addShift(c.shift, 1);
        ASSERT_EQ(reserveNew(++kod, c.shift, 1.0), 1);
        Transaction tr(t.db(), TransactionParams::write());
        Query q(tr, c.statusAtFinish ? "UPDATE SMENA SET STATUS = :S WHERE KOD = :K"
                                     : "DELETE FROM SMENA WHERE KOD = :K");
        q.setInt("K", c.shift);
        if (c.statusAtFinish)
            q.setInt("S", *c.statusAtFinish);
        q.execute();
        tr.commit();
        const Finished f = finish(kod);
        EXPECT_EQ(f.number, 1) << c.shift;
        EXPECT_EQ(f.shift, c.shift);
        EXPECT_EQ(f.shiftClosed, c.closed) << c.shift;
    }
}

// A withdrawn order goes with its lines and its kept moment; its number is never given again.
TEST_F(TillClosing, WithdrawnNumberStaysAGap)
{
    addShift(7, 1);
    ASSERT_EQ(reserveNew(1, 7, 10.0), 1);
    finish(1);
    ASSERT_EQ(reserveNew(2, 7, 20.0), 2);
    EXPECT_EQ(withdraw(2), 2);
    EXPECT_FALSE(withdraw(2).has_value()) << "withdrawn twice";
    EXPECT_EQ(reserveNew(3, 7, 30.0), 3);
    EXPECT_EQ(finish(3).number, 3);

    Transaction tr(t.db(), TransactionParams::read());
    Query q(tr, "SELECT LIST(KOD) FROM (SELECT KOD FROM ZAKAZ ORDER BY KOD)");
    q.open();
    EXPECT_EQ(q.field(0).asText(), "1,3");
    q.setSql("SELECT LIST(KOD_ZAKAZ) FROM (SELECT KOD_ZAKAZ FROM ZAKAZ_STR ORDER BY KOD)");
    q.open();
    EXPECT_EQ(q.field(0).asText(), "1,3");
    q.setSql("SELECT COUNT(*) FROM KASSA_ZAKAZ_PRINTING");
    q.open();
    EXPECT_EQ(q.field(0).asInt64(), 0);
}

// A back office's database has none of it; the script goes on after the till's user was made,
// and a second run keeps a sale that is printing right now and the role's rights.
TEST(TillClosingScript, RunsAfterTheTillUserAndAgain)
{
    TestDatabase t(ClosingScript::Absent);
    auto objects = [&t] {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr,
                "SELECT (SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME IN "
                "('KASSA_RESERVE_ZAKAZ', 'KASSA_FINISH_ZAKAZ', 'KASSA_WITHDRAW_ZAKAZ')) + "
                "(SELECT COUNT(*) FROM RDB$RELATIONS "
                "WHERE RDB$RELATION_NAME = 'KASSA_ZAKAZ_PRINTING') + "
                "(SELECT COUNT(*) FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_KASSA_ZAKAZ') "
                "FROM RDB$DATABASE");
        q.open();
        return q.field(0).asInt64();
    };
    EXPECT_EQ(objects(), 0);
    TestTillUser user(t);
    Database till;
    till.open(user.params());
    EXPECT_NE(outcome(till, "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (1)"), "done");

    runScript(t.db(), readSqlFile("till-closing.sql"));
    EXPECT_EQ(objects(), 5);
    exec(t.db(), "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)");
    {
        Transaction tr(till, TransactionParams::write());
        Query(tr, "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (1, 7, 1, 3)")
            .execute();
        Query(tr, "EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (1)").execute();
        tr.commit();
    }

    runScript(t.db(), readSqlFile("till-closing.sql"));
    EXPECT_EQ(objects(), 5);
    Transaction tr(till, TransactionParams::write());
    Query finish(tr, "EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (1)");
    ASSERT_NO_THROW(finish.execute());
    EXPECT_EQ(finish["NUMBER_ZAKAZ"].optInt64(), 1);
    tr.commit();
}
