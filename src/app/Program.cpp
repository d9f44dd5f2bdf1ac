#include "app/Program.h"

#include "common/Dialogs.h"
#include "common/TapGuard.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "login/StaffCards.h"
#include "login/Unit_Vhod.h"
#include "order/OrderSession.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Klava.h"
#include "order/Unit_Main.h"
#include "order/Unit_P2.h"
#include "order/Unit_Spisok.h"
#include "payment/PrintingNotice.h"
#include "payment/StationPrinters.h"
#include "payment/Unit_Halt.h"
#include "payment/Unit_ItogTalon.h"
#include "payment/Unit_Sdacha.h"
#include "payment/Unit_Talon.h"
#include "payment/Unit_White.h"
#include "pricing/Unit_Nacenka.h"
#include "scanner/ScannerConfig.h"
#include "scanner/Unit_fmMain.h"
#include "startup/SingleInstance.h"
#include "startup/Unit_Base.h"
#include "startup/Unit_Net.h"
#include "startup/Unit_Psw.h"
#include "startup/Unit_Wait.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QLocale>
#include <QtGlobal>

namespace kassa {

Program::Program(std::filesystem::path folder_, Dialogs &dialogs_)
    : TillContext(std::move(folder_), dialogs_)
{
}

Program::~Program()
{
    // The payment screen's closing holds prepared statements of the connection.
    Form_Sdacha.reset();
    fmMain.reset();
    Form_Spisok.reset();
    // So do the markups screen's lists.
    Form_Nacenka.reset();
    // So does the order.
    order.reset();
    // The connection goes before the screens that hold its queries' users.
    Form_Base.reset();
}

void Program::createScreens()
{
    // A touch screen's double tap on a closing button must not reach the screen below.
    installTapGuard();
    auto end = [this] { endProgram(); };
    Form_Base = std::make_unique<TForm_Base>(*this);
    TForm_Base &base = *Form_Base;
    order = std::make_unique<OrderSession>(
        folder, OrderLinks{base.TransactionRead, base.TransactionWrite, base.Log}, settings.pricing,
        DecimalSeparator);
    Form_Main = std::make_unique<TForm_Main>(*this);
    flags.ScreenShown = false;
    Form_Halt1 = std::make_unique<TForm_Halt>(TForm_Halt::Corner::Left, "Form_Halt1");
    Form_Halt2 = std::make_unique<TForm_Halt>(TForm_Halt::Corner::Right, "Form_Halt2");
    Form_ItogTalon = std::make_unique<TForm_ItogTalon>();
    Form_Talon = std::make_unique<TForm_Talon>(*this, *Form_ItogTalon);
    Form_White = std::make_unique<TForm_White>();
    Form_Printing = std::make_unique<PrintingNotice>();
    fmMain = std::make_unique<TfmMain>(
        [this] { return makeConfiguredScanner(folder); },
        TfmMain::Hooks{[this](const std::string &code) {
                           Form_Main->EditScanCode->setText(QString::fromStdString(code));
                       },
                       [this](const std::exception &e) { showGeneralError(e); },
                       [](const std::string &why) { qWarning("%s", why.c_str()); }});
    Form_Psw = std::make_unique<TForm_Psw>(folder, dialogs, end);
    Form_Net = std::make_unique<TForm_Net>(folder, dialogs, *Form_Psw, end);
    Form_Vhod = std::make_unique<TForm_Vhod>(*this, &base, *Form_Net);
    Form_Wait = std::make_unique<TForm_Wait>();
    Form_Sdacha = std::make_unique<TForm_Sdacha>(*this);
    Form_Klava = std::make_unique<TForm_Klava>(QChar(DecimalSeparator));
    Form_Spisok = std::make_unique<TForm_Spisok>(*this, &base);
    Form_Clear = std::make_unique<TForm_Clear>(*this, &base);
    Form_P2 = std::make_unique<TForm_P2>(*this, *Form_Main);
    Form_Nacenka = std::make_unique<TForm_Nacenka>(*this, base, order->pricing);
    connectScreens();
}

// Every screen gets the ones it opens or works with, and the start-up chain its screens.
void Program::connectScreens()
{
    TForm_Base &base = *Form_Base;
    Form_Main->links = {order.get(),        &base,
                        Form_P2.get(),      Form_Sdacha.get(),
                        Form_Spisok.get(),  Form_Klava.get(),
                        Form_Nacenka.get(), Form_Clear.get(),
                        Form_Printing.get()};
    Form_Main->routeScan = [this](const std::string &code) { routeScannedCode(code); };
    Form_Spisok->showTab = [this](int tab) { Form_Main->showTab(tab); };
    Form_Sdacha->setLinks({&base, order.get(), Form_Main.get(), Form_Talon.get(),
                           Form_ItogTalon.get(), Form_Halt1.get(), Form_Halt2.get(),
                           Form_Printing.get()});
    Form_Sdacha->printsThroughServer = [this] { return Form_Net->printsThroughServer(); };
    Form_Sdacha->attachPrinters = [this](OrderClosing &closing) {
        return attachStationPrinters(closing, {*this, Form_Base->TransactionRead, Form_White.get(),
                                               pagePrinter, pageQueueState});
    };

    TForm_Base::Screens &start = base.screens;
    start.showWait = [this](bool shown) {
        if (!shown) {
            Form_Wait->hide();
            return;
        }
        Form_Wait->showNow();
        Form_Main->hide();
    };
    start.loadMenu = [this](Transaction &read) { Form_Main->loadMenuTables(read); };
    start.buildLayout = [this](Transaction &read) {
        if (flags.UseP2Layout)
            Form_P2->BuildP2Layout(read);
        else
            Form_Main->BuildMainLayout(read);
    };
    start.setLogins = [this](const std::vector<std::string> &logins) {
        Form_Vhod->setLogins(logins);
    };
    start.networkSettings = [this] { Form_Net->exec(); };
    start.windowHandle = [this] { return static_cast<int64_t>(Form_Main->winId()); };
    start.confirmSupervisor = [this](const std::string &question) {
        TForm_Clear &clear = *Form_Clear;
        if (clear.Staff.empty()) {
            Query persons(Form_Base->TransactionRead, "SELECT * FROM PERSON");
            persons.open();
            clear.Staff = readPersonRows(persons);
        }
        return clear.confirmSupervisor(question);
    };
}

// Which screen is in front is the application's active modal widget, so a code goes where the
// cashier is looking whatever the window manager does; over any other dialog it is dropped.
void Program::routeScannedCode(const std::string &code)
{
    if (fmMain)
        fmMain->takeEvent();
    QWidget *front = QApplication::activeModalWidget();
    if (Form_Vhod && front == Form_Vhod.get()) {
        Form_Vhod->cardLogin(code);
        return;
    }
    if (Form_Clear && front == Form_Clear.get()) {
        Form_Clear->cardConfirm(code);
        return;
    }
    // A card scanned while the accounts tab is in front picks the customer's account.
    if (Form_Nacenka && front == Form_Nacenka.get() && Form_Nacenka->takesScannedCard()) {
        Form_Nacenka->CardScanned(code);
        return;
    }
    const bool orderInFront =
        flags.UseP2Layout ? Form_P2 && front == Form_P2.get() : !front && Form_Main->isVisible();
    if (orderInFront)
        Form_Main->AddDishByCode(code);
}

int Program::run()
{
    SingleInstance marker(SingleInstanceName, folder);
    if (marker.otherCopyRunning())
        return 0;

    if (!startUp())
        return 0;
    Form_Vhod->showLogin();
    if (ending_)
        return 0;

    if (flags.UseP2Layout) {
        // All order work of the run happens inside the modal full-screen layout.
        Form_P2->showOrderScreen();
        endProgram();
        return 0;
    }
    Form_Main->showOrderScreen();
    QEventLoop loop;
    mainLoop_ = &loop;
    if (!ending_)
        loop.exec();
    mainLoop_ = nullptr;
    return 0;
}

bool Program::startUp()
{
    try {
        createScreens();
    } catch (const std::exception &e) {
        // A screen that cannot be made (its local table unwritable, say) leaves no till to run.
        showGeneralError(e);
        endProgram();
        return false;
    }
    if (!Form_Base->startUp() || ending_)
        return false;
    // The reset confirmation checks against the staff as they were at start.
    guard([this] {
        Query persons(Form_Base->TransactionRead, "SELECT * FROM PERSON");
        persons.open();
        Form_Clear->Staff = readPersonRows(persons);
    });
    return !ending_;
}

void Program::endProgram()
{
    if (ending_)
        return;
    // A receipt on the registrar is not stopped half printed, and its sale still holds the
    // write transaction: the program ends as soon as the sale is through.
    if (Form_Printing && Form_Printing->deferWhileBusy([this] { endProgram(); }))
        return;
    ending_ = true;
    writeClosingLog();
    // Every modal loop unwinds, whichever screen or box the program stands in: the full-screen
    // order layout, a settings screen, a message box left open when a stop signal came.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *modal = qobject_cast<QDialog *>(w); modal && modal->isVisible())
            modal->done(QDialog::Rejected); // not reject(): Escape handlers ask questions
    if (Form_Wait)
        Form_Wait->hide();
    if (Form_Main)
        Form_Main->hide();
    if (mainLoop_)
        mainLoop_->quit();
}

void Program::writeClosingLog()
{
    if (!Form_Base || !Form_Base->MyDB.isOpen())
        return;
    guard([&] {
        Form_Base->TransactionWrite.restart();
        Form_Base->WriteLog(LogModuleKassa, "Завершение работы");
    });
}

void Program::showGeneralError(const std::exception &e)
{
    // The scanner driver's errors are its own business: no box for them.
    if (dynamic_cast<const EScanerX *>(&e))
        return;
    // Never a box while this till holds the write transaction: every other till's writes
    // would wait for the cashier to read it.
    if (Form_Base)
        Form_Base->TransactionWrite.rollbackQuietly();
    // A lost link is told in the cashier's words first; the client's own words follow.
    const auto *db = dynamic_cast<const DbError *>(&e);
    if (db && db->isConnectionLost())
        dialogs.error(std::string(LinkLostText) + "\n\n" + e.what());
    else if (db && db->isLockConflict())
        dialogs.error(std::string(LockBusyText) + "\n\n" + e.what());
    else
        dialogs.error(e.what());
}

} // namespace kassa
