// The program started whole in a temporary folder: local files, the marker, the database
// checks and the one exit path.
#include "startup/SingleInstance.h"
#include "startup/Unit_Base.h"

#include "db/DbError.h"
#include "support/BuildPaths.h"
#include "support/FaultRelay.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ibase.h>

using namespace kassa;
using namespace kassa::test;

// No Net.txt and no database beside the program: no default names a file the server could not
// open, and every start until the network screen writes Net.txt shows the same box, which says
// what is missing.
TEST_F(ProgramFixture, FirstStartsWithoutNetFileSayItIsMissing)
{
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        dialogs.boxes.clear();
        runProgram({atNetScreen([](Program &p) { p.Form_Net->reject(); })});
        EXPECT_FALSE(fs::exists(folder / "Net.txt"));
        EXPECT_EQ(*readFileBytes(folder / "screen.txt"), "FULL\r\n");
        // One box: the failure path's message, then the cause for the operator; no login, no
        // driver message.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, DbOpenFailed + "\n\nВ папке кассы " + folder.string() +
                                             " нет файла Net.txt: сервер и путь к базе данных "
                                             "задаются на экране настроек сети.");
    }
}

TEST_F(ProgramFixture, SecondCopyEndsAtOnceWithoutTouchingAnything)
{
    // A copy in another folder is another till's business.
    const fs::path elsewhere = folder / "other-till";
    fs::create_directories(elsewhere);
    SingleInstance otherTill(SingleInstanceName, elsewhere);
    ASSERT_FALSE(otherTill.otherCopyRunning());
    EXPECT_FALSE(SingleInstance(SingleInstanceName, folder).otherCopyRunning());

    SingleInstance first(SingleInstanceName, folder);
    ASSERT_FALSE(first.otherCopyRunning());
    EXPECT_EQ(runProgram({}), 0);
    EXPECT_FALSE(fs::exists(folder / "Net.txt"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ProgramFixture, WrongPasswordFileIsADatabaseFailure)
{
    TestDatabase t;
    useDatabase(t);
    writePswFile(folder / PswFileName, "not-the-password");
    runProgram({atNetScreen([](Program &p) { p.Form_Net->reject(); })});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.rfind(DbOpenFailed, 0), 0u);
    EXPECT_EQ(dialogs.boxes[0].text.find("not-the-password"), std::string::npos)
        << "the password is never shown";
}

// The server's host down or its port closed: the same box as for any failed attach, at once,
// then the network screen.
TEST_F(ProgramFixture, UnreachableServerIsReportedWithoutWaiting)
{
    TestDatabase t;
    seedStaff(t);
    FaultRelay relay;
    relay.cutNow();
    useDatabase(t, relay.through(t.params().database));
    bool netScreen = false;
    const auto from = std::chrono::steady_clock::now();
    runProgram({atNetScreen([&](Program &p) {
        netScreen = true;
        p.Form_Net->reject();
    })});
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(10));
    EXPECT_TRUE(netScreen);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.rfind(DbOpenFailed + "\n\n", 0), 0u) << dialogs.boxes[0].text;
}

// The link cut at each request of the start, from the attach to the login screen. A cut while
// loading ends the start with its box and a clean end; a cut after it shows the lost link
// before the login. None goes on in silence, crashes or hangs, and no box keeps another till
// waiting.
TEST_F(ProgramFixture, LinkCutAtEveryRequestOfTheStart)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    FaultRelay relay;
    useDatabase(t, relay.through(t.params().database));
    int atLogin = 0;
    auto start = [&] {
        atLogin = 0;
        return runDriven([&](Program &p) {
            QWidget *top = QApplication::activeModalWidget();
            if (p.Form_Net && p.Form_Net->isVisible() && top == p.Form_Net.get()) {
                p.Form_Net->reject();
            } else if (p.Form_Vhod && p.Form_Vhod->isVisible() && top == p.Form_Vhod.get()) {
                atLogin = relay.requests();
                p.endProgram();
            }
        });
    };
    const int first = relay.requests();
    ASSERT_EQ(start(), 0);
    ASSERT_GT(atLogin, first);
    const int perStart = atLogin - first;

    dialogs.onBox = [&](const RecordingDialogs::Box &box) {
        EXPECT_TRUE(otherTillCanLog(t)) << box.text;
    };
    // A request is a packet of the wire protocol, so a start sends the same ones every time,
    // however the client piles them into its writes: every one of them up to the login is a
    // cut point.
    int positions = 0;
    for (int n = 1; n <= perStart; ++n) {
        SCOPED_TRACE("cut at request " + std::to_string(n) + " of " + std::to_string(perStart));
        dialogs.boxes.clear();
        const int cutAt = relay.requests() + n;
        relay.cutAt(n, FaultRelay::Loss::Request);
        EXPECT_EQ(start(), 0);
        if (relay.cut())
            ++positions;
        relay.restore();
        if (atLogin == 0) {
            // Lost while loading: the start's own failure box, then the network screen.
            ASSERT_FALSE(dialogs.boxes.empty());
            EXPECT_EQ(dialogs.boxes[0].text.rfind(DbOpenFailed, 0), 0u) << dialogs.boxes[0].text;
        } else if (atLogin >= cutAt) {
            // Lost after everything was loaded: the login comes up, but not in silence.
            const auto texts = dialogs.texts();
            EXPECT_TRUE(std::ranges::any_of(texts, [](const std::string &text) {
                return text.starts_with(LinkLostText);
            })) << ::testing::PrintToString(texts);
        }
        if (HasFailure())
            break; // the first request that breaks a rule tells enough
    }
    dialogs.onBox = nullptr;
    std::printf("start: cut positions covered: %d of %d\n", positions, perStart);
    RecordProperty("positions", positions);
    if (!HasFailure()) {
        EXPECT_EQ(positions, perStart) << "requests of the start the table never cut at";
    }
}

TEST_F(ProgramFixture, DatabaseTooNewIsRefusedAndTheProgramEnds)
{
    TestDatabase t;
    seedStaff(t);
    exec(t, "INSERT INTO MY_VERSION (NUMBER_VER, NAME_VER) VALUES (60, '3.0 Весна')");
    useDatabase(t);
    runProgram({});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.rfind("Двнная программа устарела и не может работать с базой "
                                          "данных программы \"Ferlinda\" версии \"3.0 Весна\" "
                                          "или выше. Обновите программу.",
                                          0),
              0u)
        << dialogs.boxes[0].text;
    EXPECT_EQ(logLines(t), std::vector<std::string>{"0||Завершение работы"});
}

TEST_F(ProgramFixture, MissingDriverIsReportedAndStartUpGoesOn)
{
    TestDatabase t;
    seedStaff(t);
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal')");
    useDatabase(t);
    runProgram({atLogin([](Program &p) {
        EXPECT_TRUE(p.settings.fiskal);
        EXPECT_FALSE(p.flags.FiscalOn);
        p.Form_Vhod->BitBtn2->click();
    })});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);
    EXPECT_EQ(dialogs.boxes[0].text.rfind("Программа не обнаружила в системе", 0), 0u);
    EXPECT_TRUE(dialogs.boxes[0].text.ends_with("Подробности в инструкции"));
    // Cancelling the login ends the program with the closing entry of nobody.
    EXPECT_EQ(logLines(t), std::vector<std::string>{"0||Завершение работы"});
}

TEST_F(ProgramFixture, DriverBesideTheProgramEnablesFiscalPrinting)
{
    TestDatabase t;
    seedStaff(t);
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal')");
    useDatabase(t);
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    runProgram({
        atLogin([](Program &p) {
            EXPECT_TRUE(p.flags.FiscalOn);
            ASSERT_NE(p.FiscalDriver, nullptr);
            EXPECT_FALSE(p.Form_Base->Timer1.isActive()) << "keep-alive starts with the login";
            typeLogin(p, "admin", "admin1");
        }),
        atMainScreen([](Program &p) {
            EXPECT_TRUE(p.Form_Base->Timer1.isActive());
            EXPECT_EQ(p.Form_Base->Timer1.interval(), 120000);
            EXPECT_TRUE(p.login.AdminControlsEnabled);
            EXPECT_TRUE(p.Form_Main->parts.Btn_X->isEnabled());
            p.endProgram();
        }),
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().front();
    EXPECT_EQ(logLines(t).back(), "1|admin|Завершение работы");
}

// A start that fails after the connection opened: the cause, the connection-failure path, and
// an ending that is logged and releases everything, never a hang or an abort. At every box no
// other till waits for us.
TEST_F(ProgramFixture, LoadingFailuresEndTheProgramCleanly)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> breakIt;
        const char *causeHas;
    };
    const Case cases[] = {
        {"picture that is not a bitmap",
         {"UPDATE MY_PARAM SET IMAGE_PARAM = 'not a picture' WHERE NAME_PARAM = '2anel1'"},
         "BMP"},
        {"missing table", {"DROP TABLE SKIDKA_NAKOPL"}, "SKIDKA_NAKOPL"},
        {"section out of range", {"UPDATE MENU_STR SET SECTION = 100 WHERE KOD = 1"}, ""},
        {"name code page 866 cannot hold",
         {"UPDATE MENU_STR SET NAME = 'Кофе ± сахар' WHERE KOD = 2"},
         "«Кофе ± сахар»"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        seedStaff(t);
        seedMenu(t);
        for (const auto &sql : c.breakIt)
            exec(t, sql);
        useDatabase(t);
        dialogs.boxes.clear();
        int boxesChecked = 0;
        dialogs.onBox = [&](const RecordingDialogs::Box &) {
            EXPECT_TRUE(otherTillCanLog(t));
            ++boxesChecked;
        };
        // The network screen ends it; a start that reached the login would be the fault.
        const Step netScreenOrLogin{[](Program &p) -> QWidget * {
                                        if (p.Form_Vhod && p.Form_Vhod->isVisible())
                                            return p.Form_Vhod.get();
                                        return p.Form_Net.get();
                                    },
                                    [](Program &p) {
                                        if (p.Form_Vhod->isVisible()) {
                                            ADD_FAILURE() << "the start went on to the login";
                                            p.endProgram();
                                        } else {
                                            p.Form_Net->reject();
                                        }
                                    }};
        EXPECT_EQ(runProgram({netScreenOrLogin}), 0);
        dialogs.onBox = nullptr;
        ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.texts());
        EXPECT_EQ(boxesChecked, 1);
        EXPECT_EQ(dialogs.boxes[0].text.rfind(DbOpenFailed, 0), 0u);
        EXPECT_NE(dialogs.boxes[0].text.find(c.causeHas), std::string::npos)
            << dialogs.boxes[0].text;
        EXPECT_EQ(logLines(t), std::vector<std::string>{"0||Завершение работы"});
        EXPECT_TRUE(otherTillCanLog(t));
    }
}

// Values the back office may leave in the menu and the settings: NULLs, numbers out of any
// sensible range, over-long texts, text where a number is expected. The start either takes
// them (a default where there is none) and reaches the login, or refuses with its box and ends
// cleanly; it never crashes, hangs or goes on with a half-loaded menu.
TEST_F(ProgramFixture, ServerValuesTakenOrRefused)
{
    const char *const cases[] = {
        "UPDATE MENU_STR SET NAME = NULL WHERE KOD = 1",
        "UPDATE MENU_STR SET CENA = NULL WHERE KOD = 1",
        "UPDATE MENU_STR SET CENA = 1e300 WHERE KOD = 1",
        "UPDATE MENU_STR SET CENA = -0.005 WHERE KOD = 2",
        "UPDATE MENU_STR SET SECTION = NULL, MAX_PERCENT = NULL WHERE KOD = 1",
        "UPDATE MENU_STR SET SECTION = -32768, MAX_PERCENT = 32767 WHERE KOD = 1",
        "UPDATE MENU_STR SET S_KOD = '12345678901234567890123456789012345678901234567890' "
        "WHERE KOD = 1",
        "UPDATE MENU_STR SET KOD_BLUDO_CALC_PROGRAM = 9223372036854775807 WHERE KOD = 3",
        "UPDATE MY_PARAM SET STRING_PARAM = 'abc' WHERE NAME_PARAM = '2anel1'",
        "UPDATE MY_PARAM SET STRING_PARAM = NULL, INTEGER_PARAM = NULL WHERE NAME_PARAM = "
        "'2anel2'",
        "UPDATE MY_PARAM SET INTEGER_PARAM = -2147483648 WHERE NAME_PARAM = '2anel3'",
        "UPDATE PERSON SET LOGIN = NULL WHERE KOD = 5",
    };
    for (const char *sql : cases) {
        SCOPED_TRACE(sql);
        TestDatabase t;
        seedStaff(t);
        seedMenu(t);
        exec(t, sql);
        useDatabase(t);
        dialogs.boxes.clear();
        dialogs.onBox = [&](const RecordingDialogs::Box &box) {
            EXPECT_TRUE(otherTillCanLog(t)) << box.text;
        };
        bool reachedLogin = false;
        const Step loginOrNetScreen{[](Program &p) -> QWidget * {
                                        if (p.Form_Vhod && p.Form_Vhod->isVisible())
                                            return p.Form_Vhod.get();
                                        return p.Form_Net.get();
                                    },
                                    [&](Program &p) {
                                        reachedLogin = p.Form_Vhod->isVisible();
                                        if (reachedLogin)
                                            p.endProgram();
                                        else
                                            p.Form_Net->reject();
                                    }};
        EXPECT_EQ(runProgram({loginOrNetScreen}), 0);
        dialogs.onBox = nullptr;
        if (!reachedLogin) {
            // Refused: said once, with the cause, and the ending logged.
            ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.texts());
            EXPECT_EQ(dialogs.boxes[0].text.rfind(DbOpenFailed, 0), 0u);
            EXPECT_GT(dialogs.boxes[0].text.size(), std::string(DbOpenFailed).size() + 2)
                << "a refusal without its cause";
        }
        EXPECT_EQ(logLines(t).back(), "0||Завершение работы");
        EXPECT_TRUE(otherTillCanLog(t));
    }
}

// Local files that cannot be read or made: the box with the cause, then the missing file's
// default, the network screen, or a clean end; never an abort without a word.
TEST_F(ProgramFixture, BrokenLocalFilesAreReportedAndTheirDefaultsStand)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    // 0x98 is no character of code page 1251; UTF-8's "И" carries it.
    const std::string notCp1251 = "\x98\r\n";
    useDatabase(t);
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    writeFileBytes(folder / "KassaPrt.txt", "1" + notCp1251);
    writeFileBytes(folder / "MyPrtPar.txt", "Параметры\r\n20\r\n20\r\n100\r\n100\r\n7\r\n0\r\n"
                                            "\xd0\x98\r\n6\r\n");
    runProgram({atLogin([](Program &p) {
        EXPECT_EQ(p.printPage, PrintPageParams{});
        p.Form_Vhod->BitBtn2->click();
    })});
    ASSERT_EQ(dialogs.boxes.size(), 2u) << ::testing::PrintToString(dialogs.texts());
    for (const auto &box : dialogs.boxes)
        EXPECT_EQ(box.kind, RecordingDialogs::Box::Error);
    EXPECT_NE(dialogs.boxes[0].text.find("MyPrtPar.txt"), std::string::npos);
    EXPECT_NE(dialogs.boxes[1].text.find("KassaPrt.txt"), std::string::npos);
    EXPECT_EQ(logLines(t), std::vector<std::string>{"0||Завершение работы"});
}

TEST_F(ProgramFixture, UnwritableOrderTableEndsTheStartWithItsCause)
{
    TestDatabase t;
    seedStaff(t);
    useDatabase(t);
    fs::create_directories(folder / "Kassa.dbf"); // no file can be made there, even by root
    EXPECT_EQ(runProgram({}), 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("Kassa.dbf"), std::string::npos) << dialogs.boxes[0].text;
    EXPECT_TRUE(logLines(t).empty()) << "the connection was never opened";
}

TEST_F(ProgramFixture, UnreadableNetFileIsShownOnTheNetworkScreen)
{
    writeFileBytes(folder / "Net.txt", "Local\r\nlocalhost:/x/\x98.fdb\r\n");
    bool netScreenShown = false;
    runProgram({atNetScreen([&](Program &p) {
        netScreenShown = true;
        p.Form_Net->reject();
    })});
    EXPECT_TRUE(netScreenShown);
    ASSERT_EQ(dialogs.boxes.size(), 2u) << ::testing::PrintToString(dialogs.texts());
    EXPECT_EQ(dialogs.boxes[0].text.rfind(DbOpenFailed, 0), 0u);
    EXPECT_NE(dialogs.boxes[0].text.find("Net.txt"), std::string::npos);
    EXPECT_NE(dialogs.boxes[1].text.find("Net.txt"), std::string::npos);
}

// Menu names with the marks back offices write: the till starts, the local table holds their
// nearest form, and the screen and the log show the name as the server holds it.
TEST_F(ProgramFixture, TypographicMarksInDishNamesDoNotStopTheTill)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    exec(t, "UPDATE MENU_STR SET NAME = 'Салат «Весна» – №2' WHERE KOD = 2");
    useDatabase(t);
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) {
            p.Form_Main->PressDishButton(2);
            p.Form_Main->ReleaseDishButton(2);
            const auto lines = p.order->tables.TKassa.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].NAME, "Салат «Весна» – №2");
            p.endProgram();
        }),
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.texts());
    const auto log = logLines(t);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string &l) {
                               return l.find("Салат «Весна» – №2") != std::string::npos;
                           }),
              log.end())
        << ::testing::PrintToString(log);
}
