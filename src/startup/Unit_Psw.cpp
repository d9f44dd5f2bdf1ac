/*
 * Lets the operator choose whether the till reaches the database with the default system password
 * or with its own, and saves that choice in a file in the program folder. exec first passes the
 * operator PIN check (askPin, pinWait) and only then shows the form; execUnlocked skips that
 * check. Toggling RB_Own shows or hides the two password fields. OK either confirms the default or
 * checks the typed pair through passwordRefusal, and savePassword then writes the file, closes the
 * dialog, clears the fields, shows a message and calls endProgram_. Cancel also clears the fields
 * before closing.
 */
#include "startup/Unit_Psw.h"

#include "common/Dialogs.h"
#include "common/LocalSettings.h"
#include "common/QtDialogs.h"
#include "common/Screen.h"
#include "db/Codepage.h"
#include "startup/DbPassword.h"
#include "startup/OperatorPin.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kassa {

namespace {

constexpr const char *MsgNoPassword = "Вы не ввели пароль !!!";
constexpr const char *MsgMismatch = "Пароль и подтверждение пароля не совпадают !!!";

// The refusal for an own password, or nullptr when it may be saved: kassa-util till-user sets
// passwords by the same rule, so the one it set can be typed here.
const char *passwordRefusal(const QString &password, const QString &confirmation)
{
    // The mismatch is checked before the content rule, so a pair that differs is reported as a
    // mismatch even when each password would also be refused on its own.
    if (password != confirmation)
        return MsgMismatch;
    return ownDbPasswordRefusal(password.toStdString());
}

// Both the password and the confirmation fields are built here, so they mask their text the same
// way.
QLineEdit *passwordField(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet("lineedit-password-character: 42"); // "*", whatever the style's own
    return e;
}

} // namespace

TForm_Psw::TForm_Psw(std::filesystem::path programFolder, Dialogs &dialogs,
                     std::function<void()> endProgram, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , programFolder_(std::move(programFolder))
    , dialogs_(dialogs)
    , endProgram_(std::move(endProgram))
{
    setObjectName("Form_Psw");
    setWindowTitle("Системный пароль доступа к базе данных");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    setGeometry(0, 0, 480, 452);

    Label1 = new QLabel(this);
    Label1->setGeometry(10, 8, 460, 196);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setText("В Н И М А Н И Е !!!\n"
                    "Смена системного пароля в программе\n"
                    "должна производится только после \n"
                    "того, как был изменён системный \n"
                    "пароль в самой базе данных. Сделать \n"
                    "это можно на сервере командой\n"
                    "kassa-util till-user (от имени root)\n"
                    "\n"
                    "Прочитайте внимательно инструкцию:\n"
                    "/usr/share/doc/kassa/README.md.gz");
    QFont labelFont = font;
    labelFont.setPixelSize(14);
    labelFont.setBold(true);
    Label1->setFont(labelFont);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    RadioGroup1 = new QGroupBox("Какой пароль используется для доступа к Б/Д", this);
    RadioGroup1->setGeometry(10, 212, 460, 76);
    RB_Default = new QRadioButton("Системный пароль по умолчанию", RadioGroup1);
    RB_Default->setGeometry(14, 22, 430, 22);
    RB_Own = new QRadioButton("Собственный пароль", RadioGroup1);
    RB_Own->setGeometry(14, 46, 430, 22);
    // The default is checked before toggled is connected, so this emits nothing to a slot; the
    // call at the end of the constructor sets the first visibility instead.
    RB_Default->setChecked(true);

    Label3 = new QLabel("Пароль", this);
    Label3->setGeometry(20, 304, 180, 26);
    EPsw = passwordField(this);
    EPsw->setGeometry(210, 304, 250, 26);
    Label2 = new QLabel("Подтверждение пароля", this);
    Label2->setGeometry(20, 340, 180, 26);
    EPsw2 = passwordField(this);
    EPsw2->setGeometry(210, 340, 250, 26);

    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setGeometry(90, 396, 130, 36);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton("Отмена", this);
    BitBtn2->setGeometry(260, 396, 130, 36);
    // Without this, focusing the cancel button would make it the default, and Enter would cancel
    // instead of pressing OK.
    BitBtn2->setAutoDefault(false);

    // toggled fires on both checking and unchecking, and the two buttons share a parent, so
    // checking RB_Default unchecks RB_Own; this one connection covers both choices.
    connect(RB_Own, &QRadioButton::toggled, this, &TForm_Psw::showPasswordFields);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm_Psw::okClicked);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm_Psw::reject);
    showPasswordFields();
    // activeWindow is read when the PIN is asked, not now, so the PIN box belongs to whatever
    // window is active at that moment. Callers may replace askPin before exec.
    askPin = [] { return askOperatorPin(QApplication::activeWindow()); };

    // The form is scaled first, its size is then fixed at the scaled size, and it is centred last
    // so the centring uses the final size.
    scaleScreen(this);
    setFixedSize(size());
    centreOnDisplay(this);
}

int TForm_Psw::exec()
{
    // What this screen writes is the password the till gives the database server.
    if (!operatorPinOpens(programFolder_, dialogs_, askPin, pinWait))
        return QDialog::Rejected;
    return QDialog::exec();
}

bool TForm_Psw::ownPassword() const
{
    return RB_Own->isChecked();
}

void TForm_Psw::setOwnPassword(bool own)
{
    (own ? RB_Own : RB_Default)->setChecked(true);
}

void TForm_Psw::showPasswordFields()
{
    const bool own = ownPassword();
    for (QWidget *w : {static_cast<QWidget *>(Label3), static_cast<QWidget *>(EPsw),
                       static_cast<QWidget *>(Label2), static_cast<QWidget *>(EPsw2)})
        w->setVisible(own);
}

void TForm_Psw::clearPasswordFields()
{
    EPsw->clear();
    EPsw2->clear();
}

void TForm_Psw::okClicked()
{
    // Declining the confirmation leaves the dialog open with nothing written.
    if (!ownPassword()) {
        if (dialogs_.confirm("Смена системного пароля",
                             "Вы действительно желаете чтобы программа обращалась к базе данных "
                             "с системным паролем по умолчанию ?")) {
            // The default password is put into EPsw so the same savePassword path as an own
            // password is used. The explicit size means the conversion does not depend on a
            // terminating zero.
            EPsw->setText(
                QString::fromUtf8(DefaultDbPassword.data(), qsizetype(DefaultDbPassword.size())));
            savePassword(EPsw->text());
        }
        return;
    }
    // An empty password is caught before passwordRefusal, so an empty pair gets "no password"
    // rather than a mismatch, and the fields are not cleared.
    if (EPsw->text().isEmpty()) {
        dialogs_.information(MsgNoPassword);
        EPsw->setFocus();
        return;
    }
    if (const char *refusal = passwordRefusal(EPsw->text(), EPsw2->text())) {
        dialogs_.information(refusal);
        // Both fields are emptied after a refusal, so the pair must be typed again together.
        clearPasswordFields();
        EPsw->setFocus();
        return;
    }
    savePassword(EPsw->text());
}

void TForm_Psw::savePassword(const QString &password)
{
    // The text is turned into code page 1251 bytes before it is written, so non-ASCII characters
    // are stored in that code page.
    writePswFile(programFolder_ / PswFileName, toCp1251(password.toStdString()));
    // The dialog is accepted before the message and endProgram_, so exec has already returned
    // Accepted-state by the time the program is told to end.
    accept();
    clearPasswordFields();
    dialogs_.information(MsgRestartToApply);
    endProgram_();
}

void TForm_Psw::reject()
{
    // A typed password is not left on the screen for whoever opens it next.
    clearPasswordFields();
    // The fields are cleared before QDialog::reject, whether cancel was clicked or the dialog was
    // closed in another way.
    QDialog::reject();
}

} // namespace kassa
