// The whole program in a temporary folder against a fresh database, on the offscreen platform,
// with its boxes recorded and its modal screens driven by polling timers.
#pragma once

#include "app/Program.h"
#include "common/LocalFile.h"
#include "common/NetFile.h"
#include "common/TapGuard.h"
#include "db/Query.h"
#include "login/Unit_Vhod.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Klava.h"
#include "order/Unit_Main.h"
#include "order/Unit_P2.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "startup/Unit_Net.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kassa::test {

namespace fs = std::filesystem;

// The box of a start that could not open or load the database, as the cashier reads it.
inline const std::string DbOpenFailed = "Невозможно открыть базу данных ! Проверте настройки "
                                        "подключения к серверу и перезапустите программу !!!";

// Waits out the guard time after a modal screen closed, in which taps that come the window
// system's way are dropped; fails when it never ends.
inline void waitForTapGuard()
{
    QElapsedTimer waited;
    waited.start();
    while (tapGuardHolding() && waited.elapsed() < 5000)
        QTest::qWait(10);
    ASSERT_FALSE(tapGuardHolding()) << "taps still dropped 5 s after a screen closed";
}

class ProgramFixture : public ::testing::Test
{
protected:
    ProgramFixture()
    {
        folder = fs::temp_directory_path() /
                 ("kassa-prog-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
    }
    ~ProgramFixture() override { fs::remove_all(folder); }

    // Points the till at the test database, with the server's password in psw.txt.
    // `through` another way to the same database (a fault relay's), when given.
    void useDatabase(TestDatabase &t, const std::string &through = {})
    {
        writeNetFile(folder, {"Local", through.empty() ? t.params().database : through});
        writePswFile(folder / PswFileName, t.params().password);
        // The suites run again as the till's own user: every program there has only its rights.
        if (programsAsTillUser()) {
            useTillUser(t.tillUser());
            serverWaitsAlwaysOver(t);
        }
    }
    // The server's waits after refused logins and cards are over as soon as they start (their
    // refusals still counted), so that a screen's wait is its own clock's, in the test's hands.
    // The server's own waits are proven where the test says so (StaffChecksTest and the till
    // user's program tests).
    static void serverWaitsAlwaysOver(TestDatabase &t)
    {
        exec(t, "CREATE TRIGGER TEST_REFUSALS_PAST FOR KASSA_LOGIN_REFUSALS BEFORE INSERT AS "
                "BEGIN NEW.MOMENT = DATEADD(-1 HOUR TO NEW.MOMENT); END");
    }
    // The till connecting as `user` (DbUser.txt) with that user's password: only the rights a
    // till user has.
    void useTillUser(const TestTillUser &user)
    {
        writePswFile(folder / PswFileName, user.password());
        writeDbUser(folder, user.name());
    }

    // An open shift, the window layout and staff with working passwords.
    static void seedStaff(TestDatabase &t, bool openShift = true, bool windowLayout = true)
    {
        exec(t, "INSERT INTO SPISOK_MENU (KOD) VALUES (1)");
        exec(t, openShift ? "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)"
                          : "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 10)");
        if (windowLayout)
            exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('ff2')");
        exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON, NACENKA_ENABLED, NACENKA_NAME, "
                "NACENKA_PERCENT) VALUES (1, 'admin', 0, 0, NULL, 0)");
        exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON, NACENKA_ENABLED, NACENKA_NAME, "
                "NACENKA_PERCENT) VALUES (3, 'kassir', 2, 1, 'Зал', 10)");
        exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (5, 'gost', 4)");
        exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (6, 'promoted', 0)");
        fillStaffSecrets(t.db(), "table\tkod\tlogin\tpassword\tstatus\tcard\n"
                                 "PERSON\t1\tadmin\tadmin1\t0\t\n"
                                 "PERSON\t3\tkassir\tkassir1\t2\t\n"
                                 "PERSON\t5\tgost\tgost1\t4\t\n"
                                 "PERSON\t6\tpromoted\tpw1234\t2\t\n");
    }

    // Three dishes of menu 1; dish 101 sits in two cells of the window layout.
    static void seedMenu(TestDatabase &t)
    {
        exec(t, "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
                "SECTION, MAX_PERCENT) VALUES (1, 1, 101, 'Борщ', 12.25, '1', 1, 0)");
        exec(t, "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
                "SECTION, MAX_PERCENT) VALUES (2, 1, 102, 'Чай', 5.05, '1', 2, 0)");
        exec(t, "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
                "SECTION, MAX_PERCENT) VALUES (3, 1, 103, 'Хлеб', 2.0, '1', 0, 0)");
        for (const char *cell :
             {"('2anel1', 1, '101')", "('2anel2', 2, '102')", "('2anel3', 3, '101')",
              "('Panel1', 1, '101')", "('Panel2', 2, '102')"})
            exec(t, std::string("INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM, STRING_PARAM) "
                                "VALUES ") +
                        cell);
    }

    static void exec(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::write());
        Query(tr, sql).execute();
        tr.commit();
    }

    // MY_LOG as "K_LOGIN|NAME_PERSON|TEXT" lines in order.
    static std::vector<std::string> logLines(TestDatabase &t)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, "SELECT K_LOGIN, NAME_PERSON, ARM, TEXT FROM MY_LOG ORDER BY KOD");
        std::vector<std::string> lines;
        for (q.open(); !q.eof(); q.next())
            lines.push_back(q["K_LOGIN"].asText() + "|" + q["NAME_PERSON"].asText() + "|" +
                            q["TEXT"].asText());
        return lines;
    }

    // Runs the program; `whenShown` steps run in order, each once its widget is visible.
    struct Step
    {
        std::function<QWidget *(Program &)> widget;
        std::function<void(Program &)> action;
    };
    int runProgram(std::vector<Step> steps)
    {
        Program program(folder, dialogs);
        size_t next = 0;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (next >= steps.size())
                return;
            QWidget *w = steps[next].widget(program);
            // A step waits for its screen to be up and on top: no other modal screen over it.
            QWidget *modal = QApplication::activeModalWidget();
            if (w && w->isVisible() && (!modal || modal == w)) {
                // Run from a timer of its own: an action may open a modal screen, and Qt does
                // not fire a timer again while its own slot is still running.
                auto action = steps[next++].action;
                QTimer::singleShot(0, [&program, action] {
                    action(program);
                    // A step that failed an assertion stopped half way: the screen the next
                    // step waits for may never come, so the run ends here.
                    if (::testing::Test::HasFatalFailure() && !program.ending())
                        program.endProgram();
                });
            }
        });
        poll.start();
        // A run still going after `runLimitMs` is stuck: the test fails, naming the screen it
        // was waiting for and the one on top, and the program is ended.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            QWidget *top = QApplication::activeModalWidget();
            QWidget *awaited = next < steps.size() ? steps[next].widget(program) : nullptr;
            ADD_FAILURE() <<
                [&] {
                    std::string t;
                    for (const auto &b : dialogs.boxes)
                        t += b.text + " | ";
                    return t;
                }() << "the program is stuck after "
                          << runLimitMs << " ms, step " << next + 1 << " of " << steps.size()
                          << " waiting for "
                          << (awaited ? awaited->objectName().toStdString() : "its screen")
                          << "; top window: "
                          << (top ? top->objectName().toStdString() : std::string("none"));
            program.endProgram();
        });
        watchdog.start(runLimitMs);
        const int rc = program.run();
        EXPECT_EQ(next, steps.size()) << "not every scripted step was reached";
        return rc;
    }
    // How long one runProgram() may take; a test whose run waits out lock timeouts sets more.
    int runLimitMs = 120000;

    // Runs the program with `tick` called every few milliseconds, each time from a timer of its
    // own, to look at the screens and act like a person at the till. A program still running
    // after `limitMs` is stuck: the test fails and the program is ended.
    int runDriven(std::function<void(Program &)> tick, int limitMs = 20000)
    {
        Program program(folder, dialogs);
        QTimer poll;
        poll.setInterval(5);
        // Tied to `poll`, so that a tick still queued when this run ends never reaches the next.
        QObject::connect(&poll, &QTimer::timeout,
                         [&] { QTimer::singleShot(0, &poll, [&] { tick(program); }); });
        poll.start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            QWidget *top = QApplication::activeModalWidget();
            ADD_FAILURE() << "the program is stuck; top window: "
                          << (top ? top->objectName().toStdString() : std::string("none"));
            program.endProgram();
        });
        watchdog.start(limitMs);
        return program.run();
    }

    static Step atLogin(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Vhod.get()); },
                std::move(action)};
    }
    static Step atNetScreen(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Net.get()); },
                std::move(action)};
    }
    static Step atKeypad(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Klava.get()); },
                std::move(action)};
    }
    static Step atP2Screen(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_P2.get()); },
                std::move(action)};
    }
    static Step atMainScreen(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Main.get()); },
                std::move(action)};
    }
    // A step at any other screen the program owns: at(&Program::Form_Spisok, ...).
    template<typename Screen>
    static Step at(std::unique_ptr<Screen> Program::*screen, std::function<void(Program &)> action)
    {
        return {[screen](Program &p) { return static_cast<QWidget *>((p.*screen).get()); },
                std::move(action)};
    }
    // Refusals there are about their messages: the screens' clocks run an hour on at every
    // look, so the wait after each (LoginDelayTest) is always over.
    static void noWaitAfterRefusals(Program &p)
    {
        auto now = std::make_shared<LoginClock::time_point>();
        const auto clock = [now] { return *now += std::chrono::hours(1); };
        p.Form_Vhod->Delay->throttle.setClock(clock);
        p.Form_Clear->Delay->throttle.setClock(clock);
    }

    static void typeLogin(Program &p, const char *login, const char *password)
    {
        p.Form_Vhod->ELogin->setEditText(QString::fromUtf8(login));
        p.Form_Vhod->EPassword->setText(QString::fromUtf8(password));
        p.Form_Vhod->BitBtn1->click();
    }

    fs::path folder;
    RecordingDialogs dialogs;
};

} // namespace kassa::test
