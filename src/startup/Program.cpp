/*
 * Builds every screen of the till and runs the start-up chain: the single-instance check, the
 * database connection and lists in Form_Base, then the login. After the login it shows one order
 * screen. With UseP2Layout that is the modal full-screen layout; otherwise it is the main order
 * screen, kept running by a local event loop. endProgram is the one exit path: it runs once, logs
 * the ending, closes the open modal screens and quits that loop.
 */
#include "startup/Program.h"

#include "db/EventLog.h"
#include "login/Unit_Vhod.h"
#include "order/Unit_Klava.h"
#include "order/Unit_Main.h"
#include "order/Unit_P2.h"
#include "startup/Dialogs.h"
#include "startup/SingleInstance.h"
#include "startup/Unit_Base.h"
#include "startup/Unit_Net.h"
#include "startup/Unit_Psw.h"
#include "startup/Unit_Wait.h"

#include <QEventLoop>
#include <QLocale>

namespace kassa {

Program::Program(std::filesystem::path folder_, Dialogs &dialogs_)
    : folder(std::move(folder_))
    , dialogs(dialogs_)
{
}

Program::~Program()
{
    // The connection goes before the screens that hold its queries' users.
    Form_Base.reset();
}

void Program::createScreens()
{
    // Psw and Net get only this callback, so they can end the program without holding the Program
    // itself.
    auto end = [this] { endProgram(); };
    Form_Main = std::make_unique<TForm_Main>(*this);
    flags.ScreenShown = false;
    Form_Vhod = std::make_unique<TForm_Vhod>(*this);
    Form_Psw = std::make_unique<TForm_Psw>(folder, dialogs, end);
    // Form_Net keeps a reference to Form_Psw, so Form_Psw must be created first.
    Form_Net = std::make_unique<TForm_Net>(folder, dialogs, *Form_Psw, end);
    Form_Wait = std::make_unique<TForm_Wait>();
    Form_Klava = std::make_unique<TForm_Klava>(QChar(DecimalSeparator));
    Form_P2 = std::make_unique<TForm_P2>(*this);
    // Created last, and reset first in the destructor.
    Form_Base = std::make_unique<TForm_Base>(*this);
}

int Program::run()
{
    SingleInstance marker;
    if (marker.otherCopyRunning())
        return 0;

    if (!startUp())
        return 0;
    // The login can end the program, so ending_ is checked before any order screen appears.
    Form_Vhod->showLogin();
    if (ending_)
        return 0;

    if (flags.UseP2Layout) {
        // All order work of the run happens inside the modal full-screen layout.
        Form_P2->showOrderScreen();
        return 0;
    }
    Form_Main->showOrderScreen();
    QEventLoop loop;
    mainLoop_ = &loop;
    // If endProgram ran while the order screen was being shown, mainLoop_ was still null and
    // nothing was quit, so the loop is not started at all.
    if (!ending_)
        loop.exec();
    // Cleared so that a later endProgram does not touch a loop that no longer exists.
    mainLoop_ = nullptr;
    return 0;
}

bool Program::startUp()
{
    createScreens();
    // Form_Base->startUp can itself call endProgram, for example when the version is refused, so
    // ending_ is checked as well.
    return Form_Base->startUp() && !ending_;
}

void Program::endProgram()
{
    // Later calls return at once, so the closing entry is written only once.
    if (ending_)
        return;
    ending_ = true;
    writeClosingLog();
    // The null checks cover screens that do not exist yet when the ending comes early.
    for (QDialog *modal :
         {static_cast<QDialog *>(Form_Psw.get()), static_cast<QDialog *>(Form_Net.get()),
          static_cast<QDialog *>(Form_Vhod.get())})
        if (modal && modal->isVisible())
            modal->reject();
    if (Form_Wait)
        Form_Wait->hide();
    if (Form_Main)
        Form_Main->hide();
    if (mainLoop_)
        mainLoop_->quit();
}

void Program::writeClosingLog()
{
    // Without an open connection there is nowhere to write the entry.
    if (!Form_Base || !Form_Base->MyDB.isOpen())
        return;
    // A failure while logging goes to the general error box and does not stop the ending.
    guard([&] {
        // A transaction left active by earlier work is dropped, so the entry is written in a fresh
        // one.
        if (Form_Base->TransactionWrite.active())
            Form_Base->TransactionWrite.rollback();
        Form_Base->TransactionWrite.start();
        Form_Base->WriteLog(LogModuleKassa, "Завершение работы");
    });
}

void Program::showGeneralError(const std::exception &e)
{
    // Shows only the message text, under the default title.
    dialogs.error(e.what());
}

} // namespace kassa
