#include "app/Program.h"

#include "closing/PendingSales.h"
#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "common/ProgramFolder.h"
#include "common/TapGuard.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "fiscal/FiscalDriver.h"
#include "login/StaffChecks.h"
#include "login/Unit_Vhod.h"
#include "order/OrderSession.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Klava.h"
#include "order/Unit_Main.h"
#include "order/Unit_P2.h"
#include "order/Unit_Spisok.h"
#include "payment/PrintingNotice.h"
#include "payment/Unit_Halt.h"
#include "payment/Unit_ItogTalon.h"
#include "payment/Unit_Sdacha.h"
#include "payment/Unit_Talon.h"
#include "payment/Unit_White.h"
#include "pricing/Unit_Nacenka.h"
#include "printers/StationPrinters.h"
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
    // So do the order, the registrar's driver and the kept sales.
    order.reset();
    FiscalDriver.reset();
    Pending.reset();
    Staff.reset();
    // The connection goes before the screens that hold its queries' users.
    Form_Base.reset();
}

int Program::run()
{
    // Everything the till believes (its server, its password, its kept sales) is in its
    // folder: one that is not its user's alone is refused before anything is read from it.
    if (const auto reason = foreignFolderReason(folder)) {
        dialogs.error(stationFolderRefusal(folder, *reason), ApplicationTitle);
        return 1;
    }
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
