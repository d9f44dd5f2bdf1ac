// How long the till's writes wait for another till's lock, as the station's MY_PARAM row
// `LockTimeout` sets it, through the whole program: the wait its write transaction is started
// with, as the server reports it; a dish press and a closing that meet a held lock end in their
// box within that wait, holding nothing; and the till goes on once the other till lets go.
#include "db/Query.h"
#include "order/DishCell.h"
#include "payment/Unit_Sdacha.h"
#include "startup/Unit_Base.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <ibase.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace kassa;
using namespace kassa::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// MON$LOCK_TIMEOUT of a write transaction of another attachment, when one is running: the
// seconds it waits for a lock, -1 without limit, 0 not at all.
std::optional<int64_t> writeLockTimeoutOfAnother(Database &db)
{
    // A transaction of its own each time: the monitoring tables are one snapshot per
    // transaction.
    Transaction look(db, TransactionParams::read());
    Query q(look, "SELECT MON$LOCK_TIMEOUT FROM MON$TRANSACTIONS "
                  "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$READ_ONLY = 0");
    q.open();
    if (q.eof())
        return std::nullopt;
    return q.field(0).asInt64();
}

// Another till holding a table for protected write, on a thread of its own: while the till
// under test waits for that lock its only thread is blocked, so nothing else could let go.
// Past HoldLimit it lets go by itself, so that a till waiting without limit fails the test
// instead of hanging it. While it holds, it notes the wait of the first write transaction
// another attachment runs: the till's, for nothing else writes then.
class OtherTill
{
public:
    enum class LetGo
    {
        WhenTold,
        OnceTheTillWaits, // as soon as it has seen the till's write transaction
    };
    static constexpr auto HoldLimit = 25s;

    OtherTill(const TestDatabase &t, const std::string &table, LetGo when = LetGo::WhenTold)
    {
        thread_ = std::thread([this, &t, table, when] { run(t, table, when); });
        std::unique_lock lock(m_);
        changed_.wait(lock, [this] { return holding_ || done_; });
        EXPECT_TRUE(holding_) << "the other till could not take " << table << ": " << failure_;
    }
    ~OtherTill() { stop(); }
    OtherTill(const OtherTill &) = delete;
    OtherTill &operator=(const OtherTill &) = delete;

    void letGo()
    {
        stop();
        EXPECT_EQ(failure_, "");
    }
    // It had to let go by itself: the till was still waiting after HoldLimit.
    bool heldTooLong() const
    {
        std::lock_guard lock(m_);
        return outlasted_;
    }
    std::optional<int64_t> seenLockTimeout() const
    {
        std::lock_guard lock(m_);
        return seen_;
    }

private:
    void stop()
    {
        {
            std::lock_guard lock(m_);
            told_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void run(const TestDatabase &t, const std::string &table, LetGo when)
    {
        try {
            Database db;
            t.openOther(db);
            Transaction hold(db, TransactionParams{{isc_tpb_version3, isc_tpb_write,
                                                    isc_tpb_consistency, isc_tpb_nowait}});
            hold.startReserving({table});
            const auto until = Clock::now() + HoldLimit;
            std::unique_lock lock(m_);
            holding_ = true;
            changed_.notify_all();
            while (!told_) {
                if (Clock::now() >= until) {
                    outlasted_ = true;
                    break;
                }
                if (!seen_) {
                    lock.unlock();
                    const std::optional<int64_t> seen = writeLockTimeoutOfAnother(db);
                    lock.lock();
                    seen_ = seen;
                    if (seen_ && when == LetGo::OnceTheTillWaits)
                        break;
                }
                changed_.wait_for(lock, 50ms);
            }
            lock.unlock();
            hold.rollback();
        } catch (const std::exception &e) {
            std::lock_guard lock(m_);
            failure_ = e.what();
        }
        std::lock_guard lock(m_);
        done_ = true;
        changed_.notify_all();
    }

    mutable std::mutex m_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool told_ = false;
    bool done_ = false;
    bool outlasted_ = false;
    std::optional<int64_t> seen_;
    std::string failure_;
    std::thread thread_;
};

class LockTimeoutTest : public ProgramFixture
{
protected:
    static void setLockTimeout(TestDatabase &t, int seconds)
    {
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('LockTimeout', " +
                    std::to_string(seconds) + ")");
    }
    // The registrar emulator beside the program, its fiscal shift open, and `fiskal` set.
    void useRegistrar(TestDatabase &t)
    {
        fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
        std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal')");
    }
    size_t receiptsPrinted() const
    {
        std::ifstream in(folder / "fprn-journal.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string journal = text.str();
        size_t receipts = 0;
        for (size_t at = journal.find("ИТОГ"); at != std::string::npos;
             at = journal.find("ИТОГ", at + 1))
            ++receipts;
        return receipts;
    }
    static int count(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, sql);
        q.open();
        return static_cast<int>(q.field(0).asInt64());
    }

    // The steps in order, each once its screen is up with nothing modal over it. A program
    // still running after `limitMs` fails the test and is ended.
    void runSteps(std::vector<Step> steps, int limitMs = 40000)
    {
        size_t next = 0;
        runDriven(
            [&](Program &p) {
                if (next >= steps.size())
                    return;
                QWidget *w = steps[next].widget(p);
                QWidget *modal = QApplication::activeModalWidget();
                if (w && w->isVisible() && (!modal || modal == w))
                    steps[next++].action(p);
            },
            limitMs);
        EXPECT_EQ(next, steps.size()) << "not every scripted step was reached";
    }
    Step logIn()
    {
        return atLogin([this](Program &p) {
            running = &p;
            typeLogin(p, "admin", "admin1");
        });
    }
    static Step atPayment(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Sdacha.get()); },
                std::move(action)};
    }
    // A press on the dish cell itself, so that it runs as the program wires it, its failures
    // shown by the program's own guard.
    static void pressDish(Program &p, int cell)
    {
        QWidget *c = p.Form_Main->pages.cell(cell);
        waitForTapGuard(); // a tap right after a screen or box closed is dropped
        QTest::mousePress(c, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(3, 3));
    }

    // No box while this till holds the write transaction; `more` checks what else must hold.
    void boxesHoldNothing(std::function<void(const RecordingDialogs::Box &)> more = {})
    {
        dialogs.onBox = [this, more](const RecordingDialogs::Box &box) {
            boxAfter = Clock::now() - pressed;
            if (running && running->Form_Base) {
                EXPECT_FALSE(running->Form_Base->TransactionWrite.active()) << box.text;
            }
            if (more)
                more(box);
        };
    }

    Program *running = nullptr;
    // When the press that is timed was made, and how long after it the last box came.
    Clock::time_point pressed;
    std::optional<Clock::duration> boxAfter;
};

// The wait the till's write transaction is started with, as the server sees it while a dish
// press's log entry waits for another till: the station's row, or the default without one. A
// row of 0 must not turn into "no limit" (what a wait of 0 means to the transaction).
TEST_F(LockTimeoutTest, TheTillsWritesWaitAsLongAsTheStationsRowSays)
{
    struct Case
    {
        const char *name;
        std::optional<int> row;
        int64_t wait;
    };
    const Case cases[] = {
        {"the station's row", 7, 7},
        {"no row: the default", std::nullopt, DefaultWriteLockTimeoutSeconds},
        {"a row of 0 keeps the default", 0, DefaultWriteLockTimeoutSeconds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
        dialogs.boxes.clear();
        TestDatabase t;
        seedStaff(t);
        seedMenu(t);
        if (c.row)
            setLockTimeout(t, *c.row);
        useDatabase(t);
        boxesHoldNothing();
        std::optional<OtherTill> other;
        runSteps({
            logIn(),
            atMainScreen([&](Program &p) {
                dialogs.boxes.clear(); // the start's own, about the missing registrar driver
                other.emplace(t, "MY_LOG", OtherTill::LetGo::OnceTheTillWaits);
                pressDish(p, 1); // returns once the other till has let go
                other->letGo();
                EXPECT_TRUE(p.order->isOpen());
                p.endProgram();
            }),
        });
        ASSERT_TRUE(other);
        EXPECT_EQ(other->seenLockTimeout(), c.wait);
        EXPECT_FALSE(other->heldTooLong()) << "the till's write was never seen waiting";
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().front();
        const auto log = logLines(t);
        EXPECT_NE(std::find(log.begin(), log.end(), "1|admin|Борщ, кол-во: 1, сумма: 12,25"),
                  log.end());
    }
}

// A dish press whose log entry meets another till's lock on MY_LOG: the general error box in
// the cashier's words, once the station's wait has passed and with nothing held; the press
// opened no order. Once the other till lets go, the next press opens the order and logs it.
TEST_F(LockTimeoutTest, DishPressMeetingAHeldLogShowsTheBusyBoxAndTheTillGoesOn)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    setLockTimeout(t, 2);
    useDatabase(t);
    std::optional<OtherTill> other;
    boxesHoldNothing();
    runSteps({
        logIn(),
        atMainScreen([&](Program &p) {
            dialogs.boxes.clear(); // the start's own, about the missing registrar driver
            other.emplace(t, "MY_LOG");
            pressed = Clock::now();
            pressDish(p, 1);
            EXPECT_EQ(other->seenLockTimeout(), 2);
            EXPECT_FALSE(other->heldTooLong()) << "the press outwaited the other till";
            other->letGo();
            if (dialogs.boxes.size() != 1u) {
                ADD_FAILURE() << "boxes: " << ::testing::PrintToString(dialogs.texts());
                p.endProgram();
                return;
            }
            const RecordingDialogs::Box &box = dialogs.boxes.front();
            EXPECT_EQ(box.kind, RecordingDialogs::Box::Error);
            EXPECT_EQ(box.text.rfind(LockBusyText, 0), 0u) << box.text;
            ASSERT_TRUE(boxAfter);
            EXPECT_GE(*boxAfter, 500ms) << "the press gave up without waiting for the other till";
            EXPECT_LT(*boxAfter, 20s);
            EXPECT_FALSE(p.order->isOpen());
            EXPECT_TRUE(p.order->tables.TKassa.lines().empty());

            pressDish(p, 1);
            EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.texts().back();
            EXPECT_TRUE(p.order->isOpen());
            EXPECT_EQ(p.order->tables.TKassa.lines().size(), 1u);

            // With the order open, a refused entry leaves the order as it was: the cashier
            // repeats the press as the box says and gets one more portion, not two.
            const auto quantity = [&p] {
                const auto lines = p.order->tables.TKassa.lines();
                return lines.empty() ? 0.0 : lines.front().KOLVO.value_or(0);
            };
            other.emplace(t, "MY_LOG");
            pressDish(p, 1);
            other->letGo();
            EXPECT_EQ(dialogs.boxes.size(), 2u);
            EXPECT_EQ(quantity(), 1.0) << "the refused press changed the order";
            pressDish(p, 1);
            EXPECT_EQ(quantity(), 2.0);
            p.endProgram();
        }),
    });
    const auto log = logLines(t);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "1|admin|Открытие программы \"Касса\". Пользователь << admin >>",
                       "1|admin|Открыт новый заказ", "1|admin|Борщ, кол-во: 1, сумма: 12,25",
                       "1|admin|Борщ, кол-во: 2, сумма: 24,50", "1|admin|Завершение работы"}));
}

// "Чек" while another till holds ZAKAZ: every attempt of the closing waits the station's wait
// and gives up, so the box comes in bounded time, with nothing held, nothing printed and
// nothing stored, the order still on the screen. Once the other till lets go, "Чек" stores the
// order once and prints one receipt.
TEST_F(LockTimeoutTest, ClosingMeetingAHeldOrderTableGivesUpThenClosesOnceLetGo)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    setLockTimeout(t, 2);
    useRegistrar(t);
    useDatabase(t);
    std::optional<OtherTill> other;
    boxesHoldNothing([&t](const RecordingDialogs::Box &box) {
        // The other till holds ZAKAZ; the log is what this till would keep from the rest.
        EXPECT_TRUE(otherTillCanLog(t)) << "behind the box " << box.text;
    });
    runSteps({
        logIn(),
        atMainScreen([&](Program &p) {
            pressDish(p, 1);
            other.emplace(t, "ZAKAZ");
            p.Form_Main->parts.BtnKassa->click();
        }),
        atPayment([&](Program &p) {
            pressed = Clock::now();
            p.Form_Sdacha->Btn_Close->click();
            EXPECT_FALSE(other->heldTooLong()) << "the closing outwaited the other till";
            other->letGo();
            EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 0);
            EXPECT_EQ(receiptsPrinted(), 0u);
            ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.texts());
            EXPECT_EQ(dialogs.boxes.front().text.rfind("Заказ не закрыт", 0), 0u)
                << dialogs.boxes.front().text;
            // Three attempts of the station's 2 s each: not at once, and far from the 90 s of
            // three default waits.
            ASSERT_TRUE(boxAfter);
            EXPECT_GE(*boxAfter, 1s) << "the closing gave up without waiting for the other till";
            EXPECT_LT(*boxAfter, 20s);
        }),
        atMainScreen([&](Program &p) {
            EXPECT_TRUE(p.order->isOpen()) << "the order stays on the screen";
            EXPECT_EQ(p.order->tables.TKassa.lines().size(), 1u);
            p.Form_Main->parts.BtnKassa->click();
        }),
        atPayment([](Program &p) { p.Form_Sdacha->Btn_Close->click(); }),
        atMainScreen([](Program &p) {
            EXPECT_FALSE(p.order->isOpen());
            p.endProgram();
        }),
    });
    EXPECT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.texts());
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 1);
    EXPECT_EQ(receiptsPrinted(), 1u);
    const auto log = logLines(t);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) {
                                return l.find("Текущий заказ закрыт") != std::string::npos;
                            }),
              1);
}

} // namespace
