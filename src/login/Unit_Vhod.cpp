/*
 * A login dialog that builds its widgets in code, then lets a cashier in by typed login and
 * password or by a scanned staff card. Both paths run beforeCheck first, which ends the program if
 * the full-screen choice changed and otherwise needs an open shift on the server. The verdict from
 * staff is then handled in take. On acceptance, take fills the till's login results, names the
 * user in the log, starts a fresh write transaction and closes the dialog. staff must be set
 * before OK is pressed or a card is read, and Delay throttles repeated refusals.
 */
#include "login/Unit_Vhod.h"

#include "common/Dialogs.h"
#include "common/LocalSettings.h"
#include "common/Screen.h"
#include "db/Codepage.h"
#include "db/EventLog.h"
#include "db/Scramble.h"
#include "login/LoginCheck.h"
#include "login/StaffCards.h"
#include "login/StaffChecks.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

namespace kassa {

namespace {
QString q(const char *s)
{
    return QString::fromUtf8(s);
}
} // namespace

TForm_Vhod::TForm_Vhod(TillContext &till, TForm_Base *base, QDialog &net)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
    , base_(base)
    , net_(net)
{
    setObjectName("Form_Vhod");
    setWindowTitle(q("v1.2.2  Вход в систему"));
    setGeometry(0, 0, 360, 205);
    QFont font("Arial", 12);
    setFont(font);

    CheckBox1 = new QCheckBox(q("Полноэкранный режим"), this);
    CheckBox1->setGeometry(20, 10, 320, 34);
    Label1 = new QLabel(q("Логин"), this);
    Label1->setGeometry(20, 50, 100, 28);
    ELogin = new QComboBox(this);
    ELogin->setEditable(true);
    // Logins are case-sensitive: the list may complete a login, never change the case of what
    // was typed, and a typed login is not added to the list.
    ELogin->setInsertPolicy(QComboBox::NoInsert);
    ELogin->completer()->setCaseSensitivity(Qt::CaseSensitive);
    ELogin->setGeometry(120, 50, 220, 32);
    Label2 = new QLabel(q("Пароль"), this);
    Label2->setGeometry(20, 95, 100, 28);
    EPassword = new QLineEdit(this);
    EPassword->setEchoMode(QLineEdit::Password);
    EPassword->setGeometry(120, 95, 220, 32);
    BitBtn4 = new QPushButton(q("Настройки"), this);
    BitBtn4->setToolTip(q("Настроить подключение к серверу"));
    BitBtn4->setGeometry(20, 150, 100, 40);
    BitBtn1 = new QPushButton(q("OK"), this);
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(130, 150, 100, 40);
    BitBtn2 = new QPushButton(q("Отмена"), this);
    BitBtn2->setGeometry(240, 150, 100, 40);
    CheckBox1->setObjectName("CheckBox1");
    ELogin->setObjectName("ELogin");
    EPassword->setObjectName("EPassword");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2->setObjectName("BitBtn2");
    BitBtn4->setObjectName("BitBtn4");
    // Delay is built on the OK button it disables during a wait; the dialog becomes its parent so
    // it goes with the dialog.
    Delay = new LoginDelay(BitBtn1);
    Delay->setParent(this);

    // Kept apart from the check box so that beforeCheck can tell the cashier changed the mode
    // since the screen opened.
    initialFullScreen_ = readScreenFull(till_.folder);
    CheckBox1->setChecked(initialFullScreen_);

    // OK and Settings run inside till_.guard, while Cancel calls reject directly.
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { till_.guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { till_.guard([this] { net_.exec(); }); });
    // Scaling and centring come after every child has its design geometry, so they act on the
    // finished layout.
    scaleScreen(this);
    centreOnDisplay(this);
}

void TForm_Vhod::setLogins(const std::vector<std::string> &logins)
{
    ELogin->clear();
    for (const std::string &l : logins)
        ELogin->addItem(QString::fromStdString(l));
    // No login is preselected: index -1 and an empty edit text leave the field blank even when the
    // list has entries.
    ELogin->setCurrentIndex(-1);
    ELogin->setEditText({});
}

void TForm_Vhod::showLogin()
{
    // The Settings button shows unless a marker file exists in the till's folder; this is checked
    // on each showing, not only at construction.
    BitBtn4->setVisible(!hideNetFileExists(till_.folder));
    exec();
}

void TForm_Vhod::reject()
{
    // When the program is already ending, only the dialog itself is closed here.
    if (!till_.ending())
        till_.endProgram(); // ends by closing the screens, this one included
    QDialog::reject();
}

void TForm_Vhod::BitBtn1Click()
{
    if (!Delay->allowed())
        return;
    okSteps();
}

void TForm_Vhod::okSteps()
{
    // The screen-mode and shift checks come before the empty-login check, so a changed mode or a
    // missing shift is reported even with no login typed.
    if (!beforeCheck())
        return;
    if (ELogin->currentText().isEmpty()) {
        till_.dialogs.information("Введите логин !");
        ELogin->setFocus();
        return;
    }
    const std::string tried = ELogin->currentText().toStdString();
    // The typed login goes along as `tried` for the shared verdict handling; the password goes
    // straight to the check and is kept nowhere here.
    take(staff->byPassword(tried, EPassword->text().toStdString()), tried);
}

// What every login asks first: a changed screen mode ends the run, and without an open shift
// nobody logs in.
bool TForm_Vhod::beforeCheck()
{
    // The new mode is saved before the program ends, so it takes effect on the next start.
    if (CheckBox1->isChecked() != initialFullScreen_) {
        writeScreenFull(till_.folder, CheckBox1->isChecked());
        till_.dialogs.information("Изменён режим вывода программы на экран монитора, программу "
                                  "необходимо перезагрузить !!!");
        till_.endProgram();
        return false;
    }
    return openShift();
}

// The shift query stays open once it has been opened: later presses reuse its rows.
bool TForm_Vhod::openShift()
{
    Query &QSmena = base_->QSmena;
    if (!QSmena.isOpen()) {
        try {
            QSmena.open();
        } catch (const std::exception &) {
            till_.dialogs.information("Проверте настройки подключения к серверу !!!");
            return false;
        }
    }
    // An empty result means no open shift; the run ends instead of letting the cashier retry.
    if (QSmena.eof()) {
        till_.dialogs.information("На сервере не открыта смена ! Вход в программу невозможен !");
        till_.endProgram();
        return false;
    }
    // Only the first row of the shift query is read, for the shift and its menu.
    till_.login.CurrentShiftKod = QSmena["KOD"].asInt64();
    till_.login.CurrentMenuKod = QSmena["KOD_MENU"].asInt64();
    return true;
}

void TForm_Vhod::take(const StaffVerdict &v, const std::string &tried)
{
    Dialogs &dialogs = till_.dialogs;
    // A false return means the shared handler has already dealt with the verdict; what it lets
    // through is checked here for a wrong password or a tampered status, and anything else is
    // taken as an acceptance carrying a person.
    if (!takeCommonVerdict(v, "Вход в программу", tried, base_, dialogs, *Delay, ELogin))
        return;
    if (v.outcome == LoginOutcome::WrongPassword) {
        dialogs.information("Неверный пароль!!");
        EPassword->setFocus();
        return;
    }
    if (v.outcome == LoginOutcome::StatusTampered) {
        dialogs.information("Попытка несанкционированой смены статуса пользователя !");
        till_.endProgram();
        return;
    }

    Delay->accepted();
    TForm_Base &base = *base_;
    const PersonRow &person = *v.person;
    LoginResults &l = till_.login;
    // The person's code is narrowed to 32 bits for the login results.
    l.CurrentUserKod = static_cast<int32_t>(person.kod);
    l.CurrentUserName = person.login;
    l.CurrentUserStatus = person.status;
    // The markup name and percent apply only while nacenkaEnabled is positive; otherwise they are
    // cleared to empty and 0.
    l.UserMarkupName = person.nacenkaEnabled > 0 ? person.nacenkaName : std::string();
    l.UserMarkupPercent = person.nacenkaEnabled > 0 ? person.nacenkaPercent : 0;
    // Status 0 is the one status that turns the admin controls on.
    l.AdminControlsEnabled = person.status == 0;
    base.Log.setUser(l.CurrentUserKod, l.CurrentUserName);

    // A write transaction still active from earlier is rolled back, so the opening log entry is
    // written in a fresh one.
    if (base.TransactionWrite.active())
        base.TransactionWrite.rollback();
    base.TransactionWrite.start();
    base.WriteLog(LogModuleKassa,
                  "Открытие программы \"Касса\". Пользователь << " + person.login + " >>");
    base.Timer1.start();
    accept();
}

// Card logins pass an empty `tried`, as no login was typed.
void TForm_Vhod::cardLogin(const std::string &code)
{
    till_.guard([this, &code] {
        // Where the server counts unknown cards it also makes them wait; here the screen's
        // own wait holds cards as it holds typed passwords.
        if (!staff->countsOnServer() && !Delay->allowed()) {
            // Unlike OK, a card read during the wait is answered with the time left rather than
            // ignored without a word.
            till_.dialogs.information(waitingText(Delay->remaining()));
            return;
        }
        if (!beforeCheck())
            return;
        take(staff->byCard(code), std::string());
    });
}

} // namespace kassa
