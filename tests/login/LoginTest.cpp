// The login screen on the running program against the real server.
#include "support/ProgramFixture.h"

#include <QCheckBox>
#include <QTest>
#include <chrono>
#include <memory>

using namespace kassa;
using namespace kassa::test;

TEST_F(ProgramFixture, RefusalsThenLoginThenExit)
{
    TestDatabase t;
    seedStaff(t);
    useDatabase(t);
    dialogs.answers = {true}; // the exit question
    runProgram({
        atLogin([](Program &p) {
            // Only statuses below 4 are offered.
            QStringList offered;
            for (int i = 0; i < p.Form_Vhod->ELogin->count(); ++i)
                offered << p.Form_Vhod->ELogin->itemText(i);
            EXPECT_EQ(offered, (QStringList{"admin", "kassir", "promoted"}));
            noWaitAfterRefusals(p);
            typeLogin(p, "", "x");
            typeLogin(p, "Kassir", "kassir1");
            typeLogin(p, "kassir", "wrong");
            typeLogin(p, "kassir", "");
            EXPECT_TRUE(p.Form_Vhod->isVisible());
            typeLogin(p, "kassir", "kassir1");
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(p.login.CurrentUserKod, 3);
            EXPECT_EQ(p.login.CurrentUserName, "kassir");
            EXPECT_EQ(p.login.CurrentUserStatus, 2);
            EXPECT_EQ(p.login.CurrentShiftKod, 7);
            EXPECT_EQ(p.login.CurrentMenuKod, 1);
            EXPECT_EQ(p.login.UserMarkupName, "Зал");
            EXPECT_EQ(p.login.UserMarkupPercent, 10);
            EXPECT_FALSE(p.login.AdminControlsEnabled);
            EXPECT_FALSE(p.flags.UseP2Layout);
            EXPECT_TRUE(p.flags.ScreenShown);
            p.Form_Main->parts.Btn_Exit->click();
        }),
    });
    std::vector<std::string> expected = {"Введите логин !", "Нет такого пользователя !",
                                         "Неверный пароль!!", "Неверный пароль!!",
                                         "Вы действительно собираетесь выйти из программы ?"};
    auto texts = dialogs.texts();
    // The driver message (no driver library in the folder) comes first.
    ASSERT_GE(texts.size(), 1u);
    texts.erase(texts.begin());
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(logLines(t),
              (std::vector<std::string>{
                  "0||Вход в программу: отказ, логин << Kassir >>, нет такого пользователя",
                  "0||Вход в программу: отказ, логин << kassir >>, неверный пароль",
                  "0||Вход в программу: отказ, логин << kassir >>, неверный пароль",
                  "3|kassir|Открытие программы \"Касса\". Пользователь << kassir >>",
                  "3|kassir|Завершение работы"}));
}

TEST_F(ProgramFixture, RefusalsThatEndTheProgram)
{
    struct Case
    {
        const char *name;
        bool openShift;
        const char *login, *password;
        const char *message;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"no open shift",
         false,
         "kassir",
         "kassir1",
         "На сервере не открыта смена ! Вход в программу невозможен !",
         {"0||Завершение работы"}},
        {"status raised behind the back office",
         true,
         "promoted",
         "pw1234",
         "Попытка несанкционированой смены статуса пользователя !",
         {"0||Вход в программу: отказ, логин << promoted >>, статус пользователя изменён в "
          "обход программы",
          "0||Завершение работы"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        seedStaff(t, c.openShift);
        useDatabase(t);
        dialogs.boxes.clear();
        runProgram({atLogin([&](Program &p) { typeLogin(p, c.login, c.password); })});
        EXPECT_EQ(dialogs.texts().back(), c.message);
        EXPECT_EQ(logLines(t), c.log);
    }
}

TEST_F(ProgramFixture, ChangingDisplayModeRewritesScreenFileAndEnds)
{
    TestDatabase t;
    seedStaff(t);
    useDatabase(t);
    runProgram({atLogin([](Program &p) {
        EXPECT_TRUE(p.Form_Vhod->CheckBox1->isChecked()); // screen.txt created with FULL
        p.Form_Vhod->CheckBox1->setChecked(false);
        typeLogin(p, "", "");
    })});
    EXPECT_EQ(*readFileBytes(folder / "screen.txt"), "WINDOW\r\n");
    EXPECT_EQ(dialogs.texts().back(),
              "Изменён режим вывода программы на экран монитора, программу необходимо "
              "перезагрузить !!!");
}

// Logins are case-sensitive: a login typed in other letter case is not matched to the listed
// one, neither by the list's completion nor by Enter, and is not added to the list.
TEST_F(ProgramFixture, TypedLoginKeepsItsCase)
{
    TestDatabase t;
    seedStaff(t);
    useDatabase(t);
    dialogs.answers = {true}; // the exit question
    runProgram({
        atLogin([&](Program &p) {
            TForm_Vhod &v = *p.Form_Vhod;
            noWaitAfterRefusals(p);
            QLineEdit *typed = v.ELogin->lineEdit();
            v.activateWindow();
            typed->setFocus();
            QTest::keyClicks(typed, "Kassir");
            v.EPassword->setText("kassir1");
            QTest::keyClick(typed, Qt::Key_Return);
            EXPECT_EQ(v.ELogin->currentText(), "Kassir");
            EXPECT_EQ(v.ELogin->count(), 3) << "nothing added to the list";
            if (v.isVisible() && dialogs.boxes.size() <= 1)
                v.BitBtn1->click(); // when Enter did not press OK itself
            EXPECT_EQ(dialogs.texts().back(), "Нет такого пользователя !");
            EXPECT_TRUE(v.isVisible()) << "nobody logged in";
            typeLogin(p, "admin", "admin1");
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(p.login.CurrentUserName, "admin");
            p.Form_Main->parts.Btn_Exit->click();
        }),
    });
}
