/*
 * Builds the modal dialog that confirms an order reset by a supervisor's login and password or by
 * a card. confirmReset() clears the fields and the last confirmed person, then runs the dialog. OK
 * passes the login delay into check(), and a card comes through cardConfirm(). Both paths end in
 * take(), which accepts the dialog only for an accepted login whose status is below 2.
 * confirmSupervisor() runs the same dialog with another text and title, and returns the person who
 * confirmed.
 */
#include "order/Unit_Clear.h"

#include "common/Dialogs.h"
#include "common/Screen.h"
#include "db/Codepage.h"
#include "db/Scramble.h"
#include "login/StaffCards.h"
#include "login/StaffChecks.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kassa {

TForm_Clear::TForm_Clear(TillContext &till, TForm_Base *base)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
    , base_(base)
{
    setObjectName("Form_Clear");
    setWindowTitle(QString::fromUtf8("Сброс заказа"));
    setGeometry(0, 0, 440, 372);
    setFont(QFont("Arial", 12));

    Label1 = new QLabel(this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(false);
    Label1->setText(QString::fromUtf8("Сброс заказа может осуществить сотрудник\n"
                                      "со статусом не ниже начальника смены !\n"
                                      "\n"
                                      "Для сброса заказа необходимо ввести\n"
                                      "логин и пароль начальника смены или \n"
                                      "администратора, или считать его магнитную\n"
                                      "или штрихкодовую карту. "));
    Label1->setGeometry(8, 8, 424, 176);
    Label2 = new QLabel(QString::fromUtf8("Логин   >>>"), this);
    Label2->setGeometry(12, 196, 120, 40);
    ELogin = new QLineEdit(this);
    ELogin->setGeometry(136, 196, 292, 40);
    Label3 = new QLabel(QString::fromUtf8("Пароль >>>"), this);
    Label3->setGeometry(12, 246, 120, 40);
    EPassword = new QLineEdit(this);
    EPassword->setEchoMode(QLineEdit::Password);
    EPassword->setGeometry(136, 246, 292, 40);
    BitBtn1 = new QPushButton(QString::fromUtf8("OK"), this);
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(8, 304, 206, 56);
    BitBtn2 = new QPushButton(QString::fromUtf8("Отмена"), this);
    BitBtn2->setGeometry(226, 304, 206, 56);
    ELogin->setObjectName("ELogin");
    EPassword->setObjectName("EPassword");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2->setObjectName("BitBtn2");
    // Given the dialog as its parent, so that it is deleted with the dialog.
    Delay = new LoginDelay(BitBtn1);
    Delay->setParent(this);

    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { till_.guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    scaleScreen(this);
    centreOnDisplay(this);
}

bool TForm_Clear::confirmReset()
{
    ELogin->clear();
    EPassword->clear();
    ELogin->setFocus();
    // Cleared so that the person confirmSupervisor() returns is the one accepted in this run.
    confirmed_.reset();
    Delay->refresh();
    return exec() == QDialog::Accepted;
}

std::optional<PersonRow> TForm_Clear::confirmSupervisor(const std::string &purpose)
{
    // The reset text and title are restored after the run, accepted or not, so a later
    // confirmReset() shows them again.
    const QString resetText = Label1->text();
    const QString resetTitle = windowTitle();
    Label1->setText(QString::fromStdString(purpose));
    setWindowTitle(QString::fromUtf8("Подтверждение"));
    const bool accepted = confirmReset();
    Label1->setText(resetText);
    setWindowTitle(resetTitle);
    if (!accepted)
        return std::nullopt;
    return confirmed_;
}

void TForm_Clear::BitBtn1Click()
{
    if (!Delay->allowed())
        return;
    check();
}

void TForm_Clear::check()
{
    const std::string login = ELogin->text().toStdString();
    // An empty login stops before any staff check; the password may be empty.
    if (login.empty()) {
        till_.dialogs.information("Необходимо ввести логин !!!");
        ELogin->setFocus();
        return;
    }
    take(staff->byPassword(login, EPassword->text().toStdString()), login);
}

void TForm_Clear::take(const StaffVerdict &v, const std::string &tried)
{
    Dialogs &dialogs = till_.dialogs;
    // A false return ends the handling here.
    if (!takeCommonVerdict(v, windowTitle().toStdString(), tried, base_, dialogs, *Delay, ELogin))
        return;
    if (v.outcome == LoginOutcome::WrongPassword) {
        // Only the password is cleared, so the login stays for another try.
        EPassword->clear();
        dialogs.information("Неверный пароль!");
        EPassword->setFocus();
        return;
    }
    // A forged status confirms nothing; the order stays.
    if (v.outcome == LoginOutcome::Accepted && v.person->status < 2) {
        Delay->accepted();
        confirmed_ = *v.person;
        accept();
        return;
    }
    // Reached by an accepted login of status 2 or above, and by any outcome the shared check let
    // through other than a wrong password. Both fields are cleared.
    EPassword->clear();
    dialogs.information("Сотрудник << " + v.person->login +
                        " >> не имеет права сбросить заказ !!! ");
    ELogin->clear();
    ELogin->setFocus();
}

void TForm_Clear::cardConfirm(const std::string &code)
{
    till_.guard([this, &code] {
        // Where the server counts unknown cards it also makes them wait; here the screen's
        // own wait holds cards as it holds typed passwords.
        if (!staff->countsOnServer() && !Delay->allowed()) {
            till_.dialogs.information(waitingText(Delay->remaining()));
            return;
        }
        // A card passes no login text, so the shared check gets an empty `tried`.
        take(staff->byCard(code), std::string());
    });
}

} // namespace kassa
