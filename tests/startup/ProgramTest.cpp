// The program started whole in a temporary folder: local files, the marker, the database
// checks and the one exit path.
#include "startup/SingleInstance.h"
#include "startup/Unit_Base.h"

#include "support/ProgramFixture.h"
#include <QPushButton>

using namespace kassa;
using namespace kassa::test;

namespace {
// The fixed message of the failed-database path. Tests compare it whole against the last box of a
// failed start.
const std::string DbOpenFailed = "Невозможно открыть базу данных ! Проверте настройки "
                                 "подключения к серверу и перезапустите программу !!!";
}

// Rejecting the network screen keeps the default settings. The start then goes on to a database
// file that does not exist and fails there.
TEST_F(ProgramFixture, FirstStartCreatesLocalFilesAndReportsAnUnreachableDatabase)
{
    // No Net.txt: the default points at a database in the program folder, which is not there.
    runProgram({atNetScreen([](Program &p) { p.Form_Net->reject(); })});
    // Net.txt holds two CRLF-ended lines: the connection kind, then host and database path joined
    // by a colon.
    EXPECT_EQ(*readFileBytes(folder / "Net.txt"),
              "Local\r\nlocalhost:" + (folder / "ferlbase.fdb").string() + "\r\n");
    EXPECT_EQ(*readFileBytes(folder / "screen.txt"), "FULL\r\n");
    // The cause for the operator, then the failure path's message; no login, no driver message.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);
    EXPECT_FALSE(dialogs.boxes[0].text.empty());
    EXPECT_EQ(dialogs.boxes[1].text, DbOpenFailed);
}

// A SingleInstance held by the test stands for the running copy. runProgram must then return 0
// before it writes any local file or shows any box.
TEST_F(ProgramFixture, SecondCopyEndsAtOnceWithoutTouchingAnything)
{
    SingleInstance first;
    // The test's own instance must see no other copy, or the checks below would prove nothing.
    ASSERT_FALSE(first.otherCopyRunning());
    EXPECT_EQ(runProgram({}), 0);
    EXPECT_FALSE(fs::exists(folder / "Net.txt"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ProgramFixture, WrongPasswordFileIsADatabaseFailure)
{
    TestDatabase t;
    useDatabase(t);
    // This psw.txt holds a password the server does not accept. Opening fails like any other
    // database failure: the cause first, then DbOpenFailed.
    writePswFile(folder / PswFileName, "not-the-password");
    runProgram({atNetScreen([](Program &p) { p.Form_Net->reject(); })});
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, DbOpenFailed);
    EXPECT_EQ(dialogs.boxes[0].text.find("not-the-password"), std::string::npos)
        << "the password is never shown";
}

TEST_F(ProgramFixture, DatabaseTooNewIsRefusedAndTheProgramEnds)
{
    TestDatabase t;
    seedStaff(t);
    // This version row is one the program refuses. Only one box is shown and the start stops
    // before any login.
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
    // Log lines join the user's code, login and text with bars. Code 0 with an empty login is the
    // closing entry of nobody.
    EXPECT_EQ(logLines(t), std::vector<std::string>{"0||Завершение работы"});
}

TEST_F(ProgramFixture, MissingDriverIsReportedAndStartUpGoesOn)
{
    TestDatabase t;
    seedStaff(t);
    // The 'fiskal' row turns on settings.fiskal. With no driver file beside the program, FiscalOn
    // stays false.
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
    // The driver is copied into the program folder under the file name the program loads. That
    // alone turns FiscalOn on at the login screen.
    fs::copy_file(KASSA_FPRN_PLUGIN, folder / "AddIn.FprnM45.so");
    runProgram({
        atLogin([](Program &p) {
            EXPECT_TRUE(p.flags.FiscalOn);
            ASSERT_NE(p.Form_Base->FiscalDriver, nullptr);
            EXPECT_FALSE(p.Form_Base->Timer1.isActive()) << "keep-alive starts with the login";
            typeLogin(p, "admin", "admin1");
        }),
        atMainScreen([](Program &p) {
            EXPECT_TRUE(p.Form_Base->Timer1.isActive());
            // The keep-alive timer fires every 120000 ms, that is two minutes, once the admin has
            // logged in.
            EXPECT_EQ(p.Form_Base->Timer1.interval(), 120000);
            EXPECT_TRUE(p.login.AdminControlsEnabled);
            EXPECT_TRUE(p.Form_Main->parts.Btn_X->isEnabled());
            p.endProgram();
        }),
    });
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().front();
    EXPECT_EQ(logLines(t).back(), "1|admin|Завершение работы");
}
