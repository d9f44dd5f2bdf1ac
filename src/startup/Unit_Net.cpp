/*
 * Builds the network settings dialog in code at its 520x510 design size, then scales it and
 * centres it. exec() first asks for the operator PIN, then refills the fields from Net.txt and
 * shows the dialog modally. OK saves the receipt routing first, then checks the path and address
 * with checkNetForm. If the check passes, it writes the network file, closes the dialog, asks for
 * a restart and ends the program through the callback. Cancel puts the routing radios back to
 * printsThroughServer_, the routing in force for the run.
 */
#include "startup/Unit_Net.h"

#include "common/Dialogs.h"
#include "common/LocalSettings.h"
#include "common/NetFile.h"
#include "common/QtDialogs.h"
#include "common/Screen.h"
#include "startup/OperatorPin.h"
#include "startup/Unit_Psw.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace kassa {

namespace {

// The explicit length lets any string_view be passed, terminated or not.
QString qs(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QRadioButton *radioItem(const char *text, QGroupBox *group, int y)
{
    auto *b = new QRadioButton(text, group);
    // The radio is inset 14 px on each side of its group, at a y relative to the group; a group
    // 500 wide gives a button 472 wide.
    b->setGeometry(14, y, group->width() - 28, 20);
    return b;
}

} // namespace

TForm_Net::TForm_Net(std::filesystem::path programFolder, Dialogs &dialogs, TForm_Psw &psw,
                     std::function<void()> endProgram, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , programFolder_(std::move(programFolder))
    , dialogs_(dialogs)
    , psw_(psw)
    , endProgram_(std::move(endProgram))
{
    setObjectName("Form_Net");
    setWindowTitle("Настройка программы для работы в сети");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    // The design geometry that scaleScreen scales at the end of the constructor.
    setGeometry(0, 0, 520, 510);

    Label1 = new QLabel("Проверте, установлен ли протокол TCP/IP", this);
    Label1->setGeometry(10, 8, 500, 20);
    QFont bold = font;
    bold.setBold(true);
    // A font set on the label itself is scaled separately by scaleScreen.
    Label1->setFont(bold);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    RadioGroup1 = new QGroupBox("Режим работы программы", this);
    RadioGroup1->setGeometry(10, 32, 500, 68);
    RB_Local = radioItem("Локальный (программа и база на одном компьютере)", RadioGroup1, 20);
    RB_Net = radioItem("Сетевой   (необходимо знать IP адрес сервера)", RadioGroup1, 42);

    Label2 = new QLabel(this);
    // Plain text, so the path inserted below is shown exactly as written.
    Label2->setTextFormat(Qt::PlainText);
    Label2->setGeometry(10, 106, 500, 132);
    Label2->setText("Путь к базе на компьютере где она расположена.\n"
                    "\n"
                    "И для локальной и для сетевой базы всегда\n"
                    "пишется путь так, как его видит сервер Firebird\n"
                    "на своём компьютере. Если база лежит в папке\n"
                    "данных сервера, то этот путь будет такой:\n" +
                    qs(DefaultDatabasePath) + "\nНикаких сетевых папок (smb://, /mnt/...) !!!");

    E_Path = new QLineEdit(qs(DefaultDatabasePath), this);
    E_Path->setGeometry(10, 242, 464, 26);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText("...");
    SpeedButton1->setGeometry(480, 242, 30, 26);

    Label6 = new QLabel("IP Адрес сервера", this);
    Label6->setGeometry(10, 276, 150, 26);
    // The fields are laid out left to right, 44 px each, with a 12 px dot between them, so they
    // start at x 160, 216, 272 and 328.
    int x = 160;
    for (QLineEdit **e : {&E_IP1, &E_IP2, &E_IP3, &E_IP4}) {
        *e = new QLineEdit(this);
        (*e)->setGeometry(x, 276, 44, 26);
        x += 44;
        // The field's address is compared, so no dot follows the fourth field.
        if (e != &E_IP4) {
            auto *dot = new QLabel(".", this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setGeometry(x, 276, 12, 26);
            x += 12;
        }
    }

    BitBtn2 = new QPushButton("Изменить системный пароль для подключения к базе данных", this);
    BitBtn2->setGeometry(10, 312, 500, 32);
    // With autoDefault off, Enter goes to BtnOK, the default button.
    BitBtn2->setAutoDefault(false);

    RG_Print = new QGroupBox("Программа печатает чеки", this);
    RG_Print->setGeometry(10, 352, 500, 68);
    RB_PrintSelf = radioItem("Самостоятельно", RG_Print, 20);
    RB_PrintServer = radioItem("Через сервер", RG_Print, 42);

    Btn_Default = new QPushButton("Восстановить установки по умолчанию", this);
    Btn_Default->setGeometry(10, 428, 500, 32);
    Btn_Default->setAutoDefault(false);

    BtnOK = new QPushButton("OK", this);
    BtnOK->setGeometry(110, 468, 130, 34);
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton("Отмена", this);
    BtnCancel->setGeometry(280, 468, 130, 34);
    BtnCancel->setAutoDefault(false);

    // toggled fires on both check and uncheck, so switching to local updates the address fields
    // too.
    connect(RB_Net, &QRadioButton::toggled, this, &TForm_Net::modeChanged);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm_Net::choosePath);
    // The PIN that opened this screen opens the password screen too.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { psw_.execUnlocked(); });
    connect(Btn_Default, &QPushButton::clicked, this, &TForm_Net::defaultsClicked);
    connect(BtnOK, &QPushButton::clicked, this, &TForm_Net::okClicked);
    connect(BtnCancel, &QPushButton::clicked, this, &TForm_Net::reject);

    // Replaceable; the default box is parented to whatever window is active when the PIN is asked.
    askPin = [] { return askOperatorPin(QApplication::activeWindow()); };

    RB_Local->setChecked(true);
    // RB_Net was never checked, so toggled does not fire here; the explicit call greys the address
    // fields for the initial local mode.
    modeChanged();
    try {
        // The routing read here stays in force for the rest of the run unless OK saves a new one.
        printsThroughServer_ = readPrintsThroughServer(programFolder_);
    } catch (const std::exception &e) {
        // An unreadable file is the missing file's default: the program prints itself.
        dialogs_.error(e.what());
        printsThroughServer_ = false;
    }
    setRoutingChoice(printsThroughServer_);

    // Scaling comes first, then the size is fixed at the scaled size, and centring uses that final
    // size.
    scaleScreen(this);
    setFixedSize(size());
    centreOnDisplay(this);
}

bool TForm_Net::networkMode() const
{
    // RB_Local and RB_Net share one group, so exactly one of them is checked.
    return RB_Net->isChecked();
}

void TForm_Net::setNetworkMode(bool network)
{
    (network ? RB_Net : RB_Local)->setChecked(true);
}

void TForm_Net::setRoutingChoice(bool throughServer)
{
    (throughServer ? RB_PrintServer : RB_PrintSelf)->setChecked(true);
}

QWidget *TForm_Net::field(NetField f) const
{
    switch (f) {
    case NetField::Ip1:
        return E_IP1;
    case NetField::Ip2:
        return E_IP2;
    case NetField::Ip3:
        return E_IP3;
    case NetField::Ip4:
        return E_IP4;
    case NetField::Path:
        break;
    }
    // Path and any unlisted value fall through to the path field.
    return E_Path;
}

void TForm_Net::modeChanged()
{
    // The address means nothing to a local database: its fields are greyed like a button face.
    const bool network = networkMode();
    // The application palette for a line edit, so each field's Base colour can be restored after
    // it was greyed.
    const QPalette standard = QApplication::palette(E_IP1);
    for (QLineEdit *e : ipFields()) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, standard.color(network ? QPalette::Base : QPalette::Button));
        e->setPalette(p);
        // The fields are disabled as well, not only coloured.
        e->setEnabled(network);
    }
}

void TForm_Net::prepareShow()
{
    const auto file = readNetFile(programFolder_);
    // With no file, or no values read from it, the fields keep their current text.
    if (!file)
        return;
    const auto values = netFormValuesFromFile(*file);
    if (!values)
        return;
    E_Path->setText(QString::fromStdString(values->path));
    // The address fields change only for a network entry; a local entry leaves their text as it
    // was.
    if (values->network) {
        const auto fields = ipFields();
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->setText(QString::fromStdString(values->ip[i]));
    }
    // The mode is set last; the toggle signal then greys or restores the address fields.
    setNetworkMode(values->network);
}

int TForm_Net::exec()
{
    // What this screen writes sends the till, with its database password, to another server.
    if (!operatorPinOpens(programFolder_, dialogs_, askPin, psw_.pinWait))
        return QDialog::Rejected;
    // A broken Net.txt is exactly what this screen is for: say why, and show it anyway.
    try {
        prepareShow();
    } catch (const std::exception &e) {
        dialogs_.error(e.what());
    }
    // Reached only after the PIN check passed.
    return QDialog::exec();
}

void TForm_Net::choosePath()
{
    // The chooser starts in the folder of the typed path, or in the program folder when that is
    // not an existing directory.
    QString start = QFileInfo(E_Path->text()).absolutePath();
    if (!QFileInfo(start).isDir())
        start = QString::fromStdString(programFolder_.string());
    QFileDialog chooser(this, "Открыть", start, "База данных FireBird (*.fdb)");
    chooser.setObjectName("PathChooser");
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    // It only picks a path: renaming, deleting and new folders are off. Qt's own dialog, since
    // a desktop's dialog need not honour ReadOnly, and this one runs with the till's rights.
    chooser.setOptions(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = chooser.selectedFiles();
    // An empty selection leaves the path as it was.
    if (!chosen.isEmpty() && !chosen.front().isEmpty())
        E_Path->setText(chosen.front());
}

void TForm_Net::defaultsClicked()
{
    // Only the mode, path and routing radios change; the address text stays, and nothing is saved
    // until OK.
    setNetworkMode(false);
    E_Path->setText(qs(DefaultDatabasePath));
    setRoutingChoice(false);
}

void TForm_Net::okClicked()
{
    // The routing is saved before any check, so it holds even when the location is refused.
    const bool throughServer = RB_PrintServer->isChecked();
    writePrintsThroughServer(programFolder_, throughServer);
    // Kept in step with the file, so a later Cancel shows the saved routing.
    printsThroughServer_ = throughServer;

    NetFormValues values;
    values.network = networkMode();
    values.path = E_Path->text().toStdString();
    const auto fields = ipFields();
    for (size_t i = 0; i < fields.size(); ++i)
        values.ip[i] = fields[i]->text().toStdString();

    const NetCheckResult check = checkNetForm(values);
    if (!check.ok()) {
        dialogs_.information(check.message);
        // check.focus names the field that failed, so the cashier lands on it.
        field(check.focus)->setFocus();
        return;
    }
    // Written only after the check passed, when check.settings holds the values to store.
    writeNetFile(programFolder_, *check.settings);
    // The dialog closes before the message, and the program then ends, because the new location is
    // used only after a restart.
    accept();
    dialogs_.information(MsgRestartToApply);
    endProgram_();
}

void TForm_Net::reject()
{
    // Cancel saves nothing, so the routing choice goes back to the one in force.
    setRoutingChoice(printsThroughServer_);
    // Closes with Rejected after the radios are reset.
    QDialog::reject();
}

} // namespace kassa
