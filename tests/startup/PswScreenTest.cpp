// The database password screen with real widgets: its checks and the psw.txt it writes.
#include "common/LocalFile.h"
#include "startup/DbPassword.h"
#include "startup/OperatorPin.h"
#include "startup/Unit_Psw.h"
#include "support/RecordingDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

// The longest password kassa-util till-user sets, and one character more.
const std::string Chars64 = "Abc123xy" + std::string(56, 'z');
// Chars64 is exactly 64 characters, the upper bound. Chars65 is one over it.
const std::string Chars65 = Chars64 + "z";

const char *const RestartText =
    "Для того чтоб изменения вступили в силу, необходимо перезапустить программу !";

// Each test gets its own folder, named by process id and test name, so parallel runs never share a
// psw.txt.
class PswScreen : public ::testing::Test
{
protected:
    fs::path folder = fs::temp_directory_path() /
                      ("kassa-pswscreen-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path pswFile = folder / "psw.txt";
    test::RecordingDialogs dialogs;
    // Each entry is the number of boxes already shown when the screen asked the program to end. It
    // tells which message the end followed.
    std::vector<size_t> endedAfterBoxes;
    // Members initialise in declaration order, so dialogs and endedAfterBoxes exist before psw is
    // built with references to them.
    TForm_Psw psw{folder, dialogs, [this] { endedAfterBoxes.push_back(dialogs.boxes.size()); }};

    PswScreen() { fs::create_directories(folder); }
    ~PswScreen() override { fs::remove_all(folder); }

    // value() throws if psw.txt was never written, so a missing file fails the test rather than
    // reading as an empty password.
    std::string savedPassword() { return decodePswFile(readFileBytes(pswFile).value()); }
};

} // namespace

TEST_F(PswScreen, PasswordFieldsOnlyForOwnPassword)
{
    EXPECT_EQ(psw.windowTitle(), "Системный пароль доступа к базе данных");
    // The warning sends the operator to the command that sets the till user's password on the
    // server, as root, not to the server's own tool as its administrator.
    const QString warning = psw.Label1->text();
    EXPECT_TRUE(warning.contains("kassa-util till-user")) << warning.toStdString();
    // None of these words may appear in the warning; each is named in the failure message.
    for (const char *stale : {"gsec", "SYSDBA", "Program Files"})
        EXPECT_FALSE(warning.contains(stale)) << stale;
    // The default radio button starts checked, with the own-password fields hidden. Clicking
    // RB_Own shows all four, and going back hides them again.
    EXPECT_TRUE(psw.RB_Default->isChecked());
    EXPECT_TRUE(psw.EPsw->isHidden());
    EXPECT_TRUE(psw.Label2->isHidden());
    psw.RB_Own->click();
    for (QWidget *w :
         {(QWidget *)psw.Label3, (QWidget *)psw.EPsw, (QWidget *)psw.Label2, (QWidget *)psw.EPsw2})
        EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(psw.EPsw->echoMode(), QLineEdit::Password);
    psw.RB_Default->click();
    EXPECT_TRUE(psw.EPsw2->isHidden());
}

TEST_F(PswScreen, OwnPasswordRefusals)
{
    struct Row
    {
        const char *name;
        const char *password;
        const char *confirmation;
        const char *message;
    };
    // The last row is 8 characters but 14 UTF-8 bytes. Either way it is inside 6 to 64, so only
    // the character rule can refuse it.
    const Row rows[] = {
        {"empty", "", "abc123", "Вы не ввели пароль !!!"},
        {"mismatch", "abc123", "abc124", "Пароль и подтверждение пароля не совпадают !!!"},
        {"5 characters", "abc12", "abc12",
         "Длина пароля должна быть не меньше 6 и не больше 64 символов !!!"},
        {"65 characters", Chars65.c_str(), Chars65.c_str(),
         "Длина пароля должна быть не меньше 6 и не больше 64 символов !!!"},
        {"space", "abc 123", "abc 123",
         "Пароль должен состоять только из латинских букв и цифр без пробелов !!!"},
        {"Cyrillic letter", "abcд123", "abcд123",
         "Пароль должен состоять только из латинских букв и цифр без пробелов !!!"},
        {"8 Cyrillic letters are 8 characters", "пароль12", "пароль12",
         "Пароль должен состоять только из латинских букв и цифр без пробелов !!!"},
    };
    psw.RB_Own->click();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dialogs.boxes.clear();
        psw.EPsw->setText(QString::fromUtf8(row.password));
        psw.EPsw2->setText(QString::fromUtf8(row.confirmation));
        // Focus starts in the confirmation field. The check after the click then shows the screen
        // moved it back to the password field.
        psw.EPsw2->setFocus();
        psw.BitBtn1->click();
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{row.message});
        EXPECT_EQ(psw.focusWidget(), psw.EPsw);
        // Only when the password is empty is the confirmation left as typed. Every other refusal
        // clears both fields.
        const bool emptyCase = *row.password == '\0';
        EXPECT_TRUE(psw.EPsw->text().isEmpty());
        EXPECT_EQ(psw.EPsw2->text().isEmpty(), !emptyCase) << "both fields emptied after 2 to 4";
    }
    // No refusal writes psw.txt or ends the program.
    EXPECT_FALSE(fs::exists(pswFile));
    EXPECT_TRUE(endedAfterBoxes.empty());
}

TEST_F(PswScreen, OwnPasswordSavedScrambledThenProgramEnds)
{
    psw.RB_Own->click();
    // Each successful save adds exactly one entry to endedAfterBoxes, so the two counts must stay
    // equal.
    int saves = 0;
    // The shortest and the longest, and one of the 11 characters kassa-util till-user took.
    for (const char *password : {"a1B2c3", "Abc123xy456", Chars64.c_str()}) {
        SCOPED_TRACE(password);
        dialogs.boxes.clear();
        psw.EPsw->setText(password);
        psw.EPsw2->setText(password);
        psw.BitBtn1->click();
        ++saves;
        // The saved file is 15 bytes plus one per password character. For example, "a1B2c3" gives
        // 21 bytes and Chars64 gives 79.
        EXPECT_EQ(readFileBytes(pswFile)->size(), 15 + std::strlen(password));
        // decodePswFile undoes the scrambling, so the round trip must give back the typed text
        // exactly.
        EXPECT_EQ(savedPassword(), password);
        EXPECT_EQ(psw.result(), QDialog::Accepted);
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{RestartText});
        EXPECT_EQ(endedAfterBoxes.size(), size_t(saves));
        // boxes is cleared each pass, so 1 means the end came right after the restart message.
        EXPECT_EQ(endedAfterBoxes.back(), 1u) << "ended after the restart message";
    }
}

TEST_F(PswScreen, DefaultPasswordAfterConfirmation)
{
    writePswFile(pswFile, "own12345");
    const std::string before = *readFileBytes(pswFile);

    // Answers are consumed in order by confirmation boxes. false stands for Cancel.
    dialogs.answers = {false};
    psw.BitBtn1->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, test::RecordingDialogs::Box::Confirm);
    EXPECT_EQ(dialogs.boxes[0].title, "Смена системного пароля");
    EXPECT_EQ(dialogs.boxes[0].text, "Вы действительно желаете чтобы программа обращалась к базе "
                                     "данных с системным паролем по умолчанию ?");
    EXPECT_EQ(*readFileBytes(pswFile), before) << "Cancel writes nothing";
    EXPECT_TRUE(endedAfterBoxes.empty());

    dialogs.boxes.clear();
    dialogs.answers = {true};
    psw.BitBtn1->click();
    // The default is stored through the same scrambled file format rather than by removing the
    // file.
    EXPECT_EQ(savedPassword(), "quillstar") << "the default is written, the file not deleted";
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, RestartText);
    // The end comes after two boxes: the confirmation and then the restart message.
    EXPECT_EQ(endedAfterBoxes, std::vector<size_t>{2});
}

TEST_F(PswScreen, CancelForgetsTypedPassword)
{
    psw.RB_Own->click();
    psw.EPsw->setText("secret1");
    psw.EPsw2->setText("secret1");
    psw.BitBtn2->click();
    EXPECT_EQ(psw.result(), QDialog::Rejected);
    EXPECT_TRUE(psw.EPsw->text().isEmpty());
    EXPECT_FALSE(fs::exists(pswFile));
    EXPECT_TRUE(dialogs.boxes.empty());
}

// With an operator PIN set, the screen opens only for the right PIN; a wrong or cancelled one
// leaves psw.txt as it was. Without a PIN it opens as always, nothing asked.
TEST_F(PswScreen, OpensOnlyPastTheOperatorPin)
{
    // answer is what askPin returns, and std::nullopt stands for a cancelled PIN box. In the
    // no-PIN case the answer is never read, which asked checks.
    struct Case
    {
        const char *name;
        bool pinSet;
        std::optional<std::string> answer;
        bool opens;
    };
    const Case cases[] = {
        {"no PIN", false, "never asked", true},
        {"right PIN", true, "7531", true},
        {"wrong PIN", true, "1357", false},
        {"cancelled", true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The PIN file of the previous case is removed, so each case starts only with what it
        // writes.
        fs::remove(folder / std::string(OperatorPinFileName));
        writePswFile(pswFile, "before1");
        if (c.pinSet)
            writeFileBytes(folder / std::string(OperatorPinFileName),
                           hashPin("7531", 1000) + "\r\n");
        dialogs.boxes.clear();
        endedAfterBoxes.clear();
        // Each case without the wait a wrong PIN before it started (the wait: OperatorPinTest).
        psw.pinWait.succeeded();
        int asked = 0;
        // askPin is replaced, so no real PIN box opens. The counter shows whether the screen asked
        // at all.
        psw.askPin = [&] {
            ++asked;
            return c.answer;
        };
        bool shown = false;
        auto guard = std::make_unique<QObject>(); // drops the action of a screen never shown
        // The timer fires once exec's event loop runs. It then acts as the operator: it records
        // whether the screen is shown and saves a new own password.
        QTimer::singleShot(0, guard.get(), [&] {
            shown = psw.isVisible();
            psw.RB_Own->click();
            psw.EPsw->setText("after12");
            psw.EPsw2->setText("after12");
            psw.BitBtn1->click();
        });
        psw.exec();
        // Destroying the guard drops the queued action when exec returned without a loop. A later
        // case can then never run it with this case's references.
        guard.reset();
        EXPECT_EQ(asked, c.pinSet ? 1 : 0);
        EXPECT_EQ(shown, c.opens);
        // psw.txt changes only when the screen opened. A refused PIN leaves the earlier password
        // in place.
        EXPECT_EQ(savedPassword(), c.opens ? "after12" : "before1");
        EXPECT_EQ(endedAfterBoxes.size(), c.opens ? 1u : 0u);
    }
}
