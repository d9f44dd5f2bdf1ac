// The wait after refused passwords at the login screen and at the supervised reset, on the
// running program against the real server, with the screens' clocks moved by the test: OK stays
// dead until the wait is over, the wait grows and a success starts it again, and every refusal
// is in the event log with the login tried, never the password.
#include "order/Unit_Clear.h"
#include "support/ProgramFixture.h"

#include <QTest>
#include <algorithm>
#include <chrono>

using namespace kassa;
using namespace kassa::test;
using namespace std::chrono_literals;

namespace {

void press(Program &p, int cell)
{
    p.Form_Main->PressDishButton(cell);
    p.Form_Main->ReleaseDishButton(cell);
}

// A screen's wait, its clock in the test's hands.
struct MovedClock
{
    LoginClock::time_point now{};
    void attach(LoginDelay &delay)
    {
        delay.throttle.setClock([this] { return now; });
    }
};

bool anyLineHas(const std::vector<std::string> &lines, const std::string &what)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(what) != std::string::npos; });
}

} // namespace

TEST_F(ProgramFixture, RefusedLoginsWaitLongerEachTimeAndAreLogged)
{
    TestDatabase t;
    seedStaff(t);
    useDatabase(t);
    dialogs.answers = {true}; // the exit question
    MovedClock clock;
    runProgram({
        atLogin([&](Program &p) {
            TForm_Vhod &v = *p.Form_Vhod;
            clock.attach(*v.Delay);
            EXPECT_TRUE(v.BitBtn1->isEnabled());
            typeLogin(p, "kassir", "Guess-1");
            EXPECT_FALSE(v.BitBtn1->isEnabled()) << "OK usable at once after a refusal";

            // While the wait lasts neither OK nor Enter (the same steps) checks anything, not
            // even the right password.
            const size_t boxes = dialogs.boxes.size();
            typeLogin(p, "kassir", "kassir1");
            v.BitBtn1Click();
            EXPECT_EQ(dialogs.boxes.size(), boxes);
            EXPECT_TRUE(v.isVisible());

            clock.now += 999ms;
            v.Delay->refresh();
            EXPECT_FALSE(v.BitBtn1->isEnabled());
            // The screen's own timer gives OK back once its clock has passed the wait.
            clock.now += 1ms;
            EXPECT_TRUE(QTest::qWaitFor([&] { return v.BitBtn1->isEnabled(); }, 3000))
                << "OK not enabled again by the screen after the wait";

            typeLogin(p, "Nobody", "Guess-2");
            EXPECT_EQ(v.Delay->throttle.remaining(), 2000ms) << "the second wait is longer";
            clock.now += 2000ms;
            v.Delay->refresh();
            typeLogin(p, "kassir", "kassir1");
        }),
        atMainScreen([&](Program &p) {
            EXPECT_EQ(p.login.CurrentUserName, "kassir");
            EXPECT_EQ(p.Form_Vhod->Delay->throttle.failures(), 0) << "a success starts again";
            p.Form_Main->parts.Btn_Exit->click();
        }),
    });
    const auto texts = dialogs.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Неверный пароль!!"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Нет такого пользователя !"), 1);
    const auto log = logLines(t);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "0||Вход в программу: отказ, логин << kassir >>, неверный пароль");
    EXPECT_EQ(log[1], "0||Вход в программу: отказ, логин << Nobody >>, нет такого пользователя");
    EXPECT_EQ(log[2], "3|kassir|Открытие программы \"Касса\". Пользователь << kassir >>");
    EXPECT_FALSE(anyLineHas(log, "Guess")) << "a password in the event log";
}

// The supervisor's password at a cashier's reset: the same wait, kept across showings of the
// screen, and the same log entries under the cashier who is logged in.
TEST_F(ProgramFixture, RefusedSupervisorPasswordsAtTheResetWaitAndAreLogged)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    MovedClock clock;
    auto atClear = [](std::function<void(Program &)> action) -> Step {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Clear.get()); },
                std::move(action)};
    };
    auto type = [](Program &p, const char *login, const char *password) {
        p.Form_Clear->ELogin->setText(QString::fromUtf8(login));
        p.Form_Clear->EPassword->setText(QString::fromUtf8(password));
        p.Form_Clear->BitBtn1->click();
    };
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        atMainScreen([](Program &p) {
            press(p, 1);
            p.Form_Main->parts.BtnCancel->click(); // a cashier's reset asks for a supervisor
        }),
        atClear([&](Program &p) {
            TForm_Clear &c = *p.Form_Clear;
            clock.attach(*c.Delay);
            type(p, "admin", "Guess-1");
            EXPECT_FALSE(c.BitBtn1->isEnabled());
            type(p, "admin", "admin1");
            c.BitBtn1Click();
            EXPECT_TRUE(c.isVisible()) << "the right password taken during the wait";
            c.BitBtn2->click(); // given up: the wait stays with the screen
        }),
        atMainScreen([](Program &p) {
            EXPECT_TRUE(p.order->isOpen());
            p.Form_Main->parts.BtnCancel->click();
        }),
        atClear([&](Program &p) {
            TForm_Clear &c = *p.Form_Clear;
            EXPECT_FALSE(c.BitBtn1->isEnabled()) << "a new showing lifted the wait";
            clock.now += 1000ms;
            c.Delay->refresh();
            type(p, "admin", "Guess-2");
            EXPECT_EQ(c.Delay->throttle.remaining(), 2000ms);
            clock.now += 2000ms;
            c.Delay->refresh();
            type(p, "admin", "admin1");
            EXPECT_FALSE(c.isVisible()) << "the supervisor's password not taken after the wait";
        }),
        atMainScreen([](Program &p) {
            EXPECT_FALSE(p.order->isOpen()) << "the reset confirmed";
            EXPECT_EQ(p.Form_Clear->Delay->throttle.failures(), 0) << "a success starts again";
            p.endProgram();
        }),
    });
    const auto log = logLines(t);
    const std::vector<std::string> refusals = {
        "3|kassir|Сброс заказа: отказ, логин << admin >>, неверный пароль",
        "3|kassir|Сброс заказа: отказ, логин << admin >>, неверный пароль"};
    std::vector<std::string> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [](const std::string &l) { return l.find("отказ") != std::string::npos; });
    EXPECT_EQ(found, refusals);
    EXPECT_FALSE(anyLineHas(log, "Guess")) << "a password in the event log";
    const auto texts = dialogs.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Неверный пароль!"), 2);
}
