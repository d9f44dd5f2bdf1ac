// The reset confirmation over a staff list: who may confirm, and what each refusal leaves in
// the fields; its buttons and the goods list's in Russian.
#include "app/Program.h"
#include "db/Codepage.h"
#include "db/Scramble.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Spisok.h"
#include "support/RecordingDialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kassa;
using namespace kassa::test;

namespace {

PersonRow person(const std::string &login, const std::string &password, int status,
                 int statusInF = -1)
{
    PersonRow p;
    p.login = login;
    p.status = status;
    p.passw = EncodeSeeded(toCp1251(password));
    p.f = EncodeSeeded(toCp1251(std::to_string(statusInF < 0 ? status : statusInF) + login));
    return p;
}

// The staff as rows held by the test, checked as the till checks the staff table.
struct ListedStaff : StaffChecks
{
    std::vector<PersonRow> rows;
    StaffVerdict byPassword(std::string_view login, std::string_view password) override
    {
        return passwordVerdict(rows, login, password);
    }
    StaffVerdict byCard(std::string_view) override { return {LoginOutcome::UnknownCard, {}, {}}; }
    bool countsOnServer() const override { return false; }
};

} // namespace

TEST(ClearScreen, ButtonsSpeakRussian)
{
    RecordingDialogs dialogs;
    Program program(std::filesystem::temp_directory_path(), dialogs);
    TForm_Clear clear(program, nullptr);
    TForm_Spisok spisok(program, nullptr);
    EXPECT_EQ(clear.BitBtn2->text(), QString::fromUtf8("Отмена"));
    EXPECT_EQ(spisok.BtnCancel->text(), QString::fromUtf8("Отмена"));
    const QStringList english{"Cancel", "Close", "Yes", "No", "Apply", "Abort", "Retry"};
    for (const QDialog *screen : {static_cast<QDialog *>(&clear), static_cast<QDialog *>(&spisok)})
        for (const QPushButton *b : screen->findChildren<QPushButton *>())
            EXPECT_FALSE(english.contains(b->text().remove('&'), Qt::CaseInsensitive))
                << screen->objectName().toStdString() << ": " << b->text().toStdString();
}

TEST(ClearScreen, WhoMayConfirmAReset)
{
    RecordingDialogs dialogs;
    Program program(std::filesystem::temp_directory_path(), dialogs);
    TForm_Clear form(program, nullptr);
    // The refusals' messages, not the wait after each: the screen's clock runs an hour on at
    // every look, so the wait is always over.
    LoginClock::time_point now{};
    form.Delay->throttle.setClock([&now] { return now += std::chrono::hours(1); });
    PersonRow damaged = person("damaged", "x", 1);
    damaged.passw = "short";
    ListedStaff staff;
    form.staff = &staff;
    staff.rows = {person("admin", "admin1", 0),
                  person("Starshiy", "st1", 1),
                  person("kassir", "kassir1", 2),
                  damaged,
                  person("forged", "f1", 1, 2), // the status was raised on the server
                  person("nopass", std::string(EmptyPasswordPlaceholder), 1),
                  person("admin", "second-row", 0)};

    struct Case
    {
        const char *name;
        const char *login;
        const char *password;
        bool accepted;
        const char *message; // "" for none
        const char *loginAfter;
        const char *passwordAfter;
    };
    const Case cases[] = {
        {"administrator", "admin", "admin1", true, "", "admin", "admin1"},
        {"shift manager", "Starshiy", "st1", true, "", "Starshiy", "st1"},
        {"empty password placeholder", "nopass", "", true, "", "nopass", ""},
        {"empty login", "", "admin1", false, "Необходимо ввести логин !!!", "", "admin1"},
        {"login in other case", "starshiy", "st1", false, "Нет такого пользователя !", "starshiy",
         "st1"},
        {"damaged password", "damaged", "x", false,
         "Пароль пользователя испорчен, обратитесь к администратору !!!", "damaged", "x"},
        {"wrong password", "admin", "nope", false, "Неверный пароль!", "admin", ""},
        {"first row of a login counts", "admin", "second-row", false, "Неверный пароль!", "admin",
         ""},
        {"empty password of another", "admin", "", false, "Неверный пароль!", "admin", ""},
        {"cashier", "kassir", "kassir1", false,
         "Сотрудник << kassir >> не имеет права сбросить заказ !!! ", "", ""},
        {"forged status", "forged", "f1", false,
         "Сотрудник << forged >> не имеет права сбросить заказ !!! ", "", ""},
    };
    for (const Case &c : cases) {
        dialogs.boxes.clear();
        bool accepted = false;
        QTimer::singleShot(0, [&] {
            form.ELogin->setText(QString::fromUtf8(c.login));
            form.EPassword->setText(QString::fromUtf8(c.password));
            form.BitBtn1->click();
            if (form.isVisible()) {
                EXPECT_EQ(form.ELogin->text().toStdString(), c.loginAfter) << c.name;
                EXPECT_EQ(form.EPassword->text().toStdString(), c.passwordAfter) << c.name;
                form.BitBtn2->click();
            }
        });
        accepted = form.confirmReset();
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(dialogs.texts(),
                  *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.name;
        EXPECT_FALSE(program.ending()) << c.name << ": a refusal never ends the program";
    }
}

TEST(ClearScreen, FieldsEmptiedBeforeEachShowing)
{
    RecordingDialogs dialogs;
    Program program(std::filesystem::temp_directory_path(), dialogs);
    TForm_Clear form(program, nullptr);
    form.ELogin->setText("left");
    form.EPassword->setText("behind");
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(form.ELogin->text().isEmpty());
        EXPECT_TRUE(form.EPassword->text().isEmpty());
        form.BitBtn2->click();
    });
    EXPECT_FALSE(form.confirmReset());
}
