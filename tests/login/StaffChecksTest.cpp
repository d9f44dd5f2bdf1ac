// The staff checks on the real server: the same verdicts from the server's procedures (as the
// till's role, which cannot read a password or a card code) and from the staff table read in
// the till; the server's wait after refusals, per login, which no restart and no other login's
// success lifts; and unknown cards, which wait too.
#include "login/StaffChecks.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/StaffSource.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <gtest/gtest.h>

using namespace kassa;
using namespace kassa::test;
using namespace std::chrono_literals;

namespace {

void seed(TestDatabase &t)
{
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON, NACENKA_ENABLED, NACENKA_NAME, "
                 "NACENKA_PERCENT) VALUES (1, 'admin', 0, 1, 'Зал', 10)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (3, 'kassir', 2)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (4, 'Вася', 2)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (5, 'forged', 2)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (6, 'nopass', 1)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (7, 'damaged', 1)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (8, 'admin', 0)");
    fillStaffSecrets(t.db(), "table\tkod\tlogin\tpassword\tstatus\tcard\n"
                             "PERSON\t1\tadmin\tadmin1\t0\t2000001\n"
                             "PERSON\t3\tkassir\tkassir1\t2\t2000003\n"
                             "PERSON\t4\tВася\tпароль\t2\t\n"
                             "PERSON\t5\tforged\tf1\t2\t2000005\n"
                             "PERSON\t6\tnopass\tVhna_Yugwg.DZrhjzgtGanepDmkc\t1\t\n"
                             "PERSON\t8\tadmin\tsecond-row\t0\t\n");
    // Raised behind the back office, its check value left as it was.
    exec(t.db(), "UPDATE PERSON SET STATUS_PERSON = 0 WHERE KOD = 5");
    exec(t.db(), "UPDATE PERSON SET PASSW = 'short' WHERE KOD = 7");
}

// A connection and the checks a till makes on it, as the program makes them.
struct Till
{
    explicit Till(const ConnectParams &params)
    {
        db.open(params);
        source = databaseStaffSource(read);
        checks = makeStaffChecks(source, db, read, 5);
    }
    Database db;
    Transaction read{db, TransactionParams::read()};
    StaffSource source = StaffSource::Table;
    std::unique_ptr<StaffChecks> checks;
};

// Every wait the server keeps is over, its refusals still counted.
void endWaits(TestDatabase &t)
{
    exec(t.db(), "UPDATE KASSA_LOGIN_REFUSALS SET MOMENT = DATEADD(-1 MINUTE TO MOMENT)");
}

} // namespace

TEST(StaffChecks, BothSourcesGiveTheSameVerdicts)
{
    TestDatabase plain;
    seed(plain);
    TestDatabase scripted;
    seed(scripted);
    Till table(plain.params());
    Till server(scripted.tillUser().params());
    ASSERT_EQ(table.source, StaffSource::Table);
    ASSERT_EQ(server.source, StaffSource::ServerChecks);

    struct Case
    {
        const char *login;
        const char *password;
        LoginOutcome outcome;
        int64_t kod; // of the person returned, 0 for none
    };
    const Case cases[] = {
        {"admin", "admin1", LoginOutcome::Accepted, 1},
        {"kassir", "kassir1", LoginOutcome::Accepted, 3},
        {"Вася", "пароль", LoginOutcome::Accepted, 4},
        {"nopass", "", LoginOutcome::Accepted, 6},
        {"forged", "f1", LoginOutcome::StatusTampered, 5},
        {"damaged", "x", LoginOutcome::DamagedPassword, 0},
        {"kassir", "kassir", LoginOutcome::WrongPassword, 0},
        {"kassir", "kassir1 ", LoginOutcome::WrongPassword, 0},
        {"kassir", "", LoginOutcome::WrongPassword, 0},
        {"kassir", "kassir1€", LoginOutcome::WrongPassword, 0},
        {"admin", "second-row", LoginOutcome::WrongPassword, 0},
        {"Kassir", "kassir1", LoginOutcome::NoSuchUser, 0},
        {"kassir ", "kassir1", LoginOutcome::NoSuchUser, 0},
        {"ghost", "x", LoginOutcome::NoSuchUser, 0},
        {"€uro", "x", LoginOutcome::NoSuchUser, 0},
        {"a-login-longer-than-twenty", "x", LoginOutcome::NoSuchUser, 0},
    };
    for (Till *till : {&table, &server}) {
        const char *which = till == &table ? "table" : "server";
        for (const Case &c : cases) {
            endWaits(scripted);
            const StaffVerdict v = till->checks->byPassword(c.login, c.password);
            EXPECT_EQ(v.outcome, c.outcome) << which << ": " << c.login << " / " << c.password;
            EXPECT_EQ(v.person ? v.person->kod : 0, c.kod) << which << ": " << c.login;
            if (v.person) {
                EXPECT_TRUE(v.person->passw.empty()) << which << ": a password came back";
            }
        }
        const StaffVerdict admin = till->checks->byPassword("admin", "admin1");
        ASSERT_TRUE(admin.person);
        EXPECT_EQ(admin.person->login, "admin");
        EXPECT_EQ(admin.person->status, 0);
        EXPECT_EQ(admin.person->nacenkaEnabled, 1);
        EXPECT_EQ(admin.person->nacenkaName, "Зал");
        EXPECT_EQ(admin.person->nacenkaPercent, 10);

        EXPECT_EQ(till->checks->byCard("2000003").person->kod, 3) << which;
        EXPECT_EQ(till->checks->byCard("2000005").outcome, LoginOutcome::StatusTampered) << which;
        EXPECT_EQ(till->checks->byCard("2000003 ").outcome, LoginOutcome::UnknownCard) << which;
        endWaits(scripted);
        EXPECT_EQ(till->checks->byCard("").outcome, LoginOutcome::UnknownCard) << which;
        endWaits(scripted);
        EXPECT_EQ(till->checks->byCard("№").outcome, LoginOutcome::UnknownCard) << which;
        endWaits(scripted);
    }
}

TEST(StaffChecks, TheServerMakesEachLoginWaitAfterRefusals)
{
    TestDatabase t;
    seed(t);
    auto till = std::make_unique<Till>(t.tillUser().params());

    StaffVerdict v = till->checks->byPassword("admin", "guess");
    EXPECT_EQ(v.outcome, LoginOutcome::WrongPassword);
    EXPECT_EQ(v.wait, 1000ms);
    // Someone's own login between two guesses lifts nothing.
    EXPECT_EQ(till->checks->byPassword("kassir", "kassir1").outcome, LoginOutcome::Accepted);
    // Nor does a restart of the till.
    till = std::make_unique<Till>(t.tillUser().params());
    v = till->checks->byPassword("admin", "admin1");
    EXPECT_EQ(v.outcome, LoginOutcome::Waiting) << "the right password was tried during the wait";
    EXPECT_GT(v.wait, 0ms);
    EXPECT_LE(v.wait, 1001ms);
    // Another login has a wait of its own.
    EXPECT_EQ(till->checks->byPassword("kassir", "kassir1").outcome, LoginOutcome::Accepted);

    // Each refusal doubles the wait, up to half a minute.
    std::vector<int64_t> waits;
    for (int i = 0; i < 7; ++i) {
        endWaits(t);
        waits.push_back(till->checks->byPassword("admin", "guess").wait.count());
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // A success once the wait is over starts the count again.
    endWaits(t);
    EXPECT_EQ(till->checks->byPassword("admin", "admin1").outcome, LoginOutcome::Accepted);
    EXPECT_EQ(till->checks->byPassword("admin", "guess").wait, 1000ms);
}

TEST(StaffChecks, UnknownCardsMakeTheComputersCardsWait)
{
    TestDatabase t;
    seed(t);
    Till till(t.tillUser().params());
    StaffVerdict v = till.checks->byCard("9999999");
    EXPECT_EQ(v.outcome, LoginOutcome::UnknownCard);
    EXPECT_EQ(v.wait, 1000ms);
    EXPECT_EQ(till.checks->byCard("2000003").outcome, LoginOutcome::Waiting);
    // Typed logins are not held up by the cards' wait.
    EXPECT_EQ(till.checks->byPassword("kassir", "kassir1").outcome, LoginOutcome::Accepted);
    endWaits(t);
    EXPECT_EQ(till.checks->byCard("2000003").outcome, LoginOutcome::Accepted);
    EXPECT_EQ(till.checks->byCard("9999999").wait, 2000ms) << "a known card reset the count";
}

// Two tills refused the same login at the same moment: neither waits for the other, and both
// refusals count.
TEST(StaffChecks, TwoTillsRefusedAtOnceAreBothCounted)
{
    TestDatabase t;
    seed(t);
    Till a(t.tillUser().params());
    Till b(t.tillUser().params());
    {
        // Till a's refusal written, not yet committed, while b's is checked.
        Transaction pending(a.db, TransactionParams::rowWrite(5));
        Query q(pending, "SELECT WAIT_MS FROM KASSA_STAFF_LOGIN ('admin', 'guess')");
        q.open();
        EXPECT_EQ(q.field(0).asInt64(), 1000);
        EXPECT_EQ(b.checks->byPassword("admin", "guess").wait, 1000ms);
        q.close();
        pending.commit();
    }
    endWaits(t);
    EXPECT_EQ(b.checks->byPassword("admin", "guess").wait, 4000ms);
}
