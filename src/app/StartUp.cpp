// The composition root's start: every screen created once and given what it works with, then
// the start-up chain up to the login.
#include "app/Program.h"

#include "closing/Closing.h"
#include "closing/PendingSales.h"
#include "closing/Reports.h"
#include "common/Dialogs.h"
#include "common/TapGuard.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/PluginFiscalDriver.h"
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
#include "startup/Unit_Base.h"
#include "startup/Unit_Net.h"
#include "startup/Unit_Psw.h"
#include "startup/Unit_Wait.h"

#include <QApplication>
#include <QLineEdit>
#include <chrono>

namespace kassa {

namespace {

std::string driverMessage(const std::filesystem::path &folder)
{
    return "Программа не обнаружила в системе «АТОЛ: Драйверы торгового оборудования», в связи с "
           "этим чеки печататься не будут! Библиотека драйвера фискального регистратора "
           "(AddIn.FprnM45.so) должна лежать в папке программы: " +
           folder.string() + ". Подробности в инструкции";
}

} // namespace

void Program::createScreens()
{
    // A touch screen's double tap on a closing button must not reach the screen below.
    installTapGuard();
    auto end = [this] { endProgram(); };
    Form_Base = std::make_unique<TForm_Base>(*this);
    TForm_Base &base = *Form_Base;
    Pending = std::make_unique<PendingSales>(folder, base.TransactionWrite, dialogs);
    Pending->setAskPrinted([this](const PendingOrder &sale) { return askPrinted(sale); });
    order = std::make_unique<OrderSession>(
        folder, OrderLinks{base.TransactionRead, base.TransactionWrite, base.Log},
        settings.pricing);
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
        TfmMain::Hooks{[this](const std::string &code) { Form_Main->handOverScan(code); },
                       [this](const std::exception &e) { showGeneralError(e); },
                       [](const std::string &why) { qWarning("%s", why.c_str()); }});
    Form_Psw = std::make_unique<TForm_Psw>(folder, dialogs, end);
    Form_Net = std::make_unique<TForm_Net>(folder, dialogs, *Form_Psw, end);
    Form_Vhod = std::make_unique<TForm_Vhod>(*this, &base, *Form_Net);
    Form_Wait = std::make_unique<TForm_Wait>();
    Form_Sdacha = std::make_unique<TForm_Sdacha>(*this);
    Form_Klava = std::make_unique<TForm_Klava>();
    Form_Spisok = std::make_unique<TForm_Spisok>(*this, &base);
    Form_Clear = std::make_unique<TForm_Clear>(*this, &base);
    Form_P2 = std::make_unique<TForm_P2>(*this, *Form_Main);
    Form_Nacenka = std::make_unique<TForm_Nacenka>(*this, base, order->pricing, SkidkaNakopl);
    connectScreens();
}

// Every screen gets the ones it opens or works with, and the start-up chain its screens.
void Program::connectScreens()
{
    TForm_Base &base = *Form_Base;
    Form_Main->links = {order.get(),        &base,
                        Form_P2.get(),      Form_Sdacha.get(),
                        Form_Spisok.get(),  Form_Klava.get(),
                        Form_Nacenka.get(), Form_Clear.get()};
    Form_Main->routeScan = [this](const std::string &code) { routeScannedCode(code); };
    auto report = [this](ReportKind kind) {
        runReport(kind, ReportContext{login.CurrentUserStatus, order->isOpen(), FiscalDriver.get(),
                                      dialogs, Form_Base->TransactionWrite, Form_Base->Log,
                                      Pending.get(), Form_Printing.get()});
    };
    Form_Main->xReport = [report] { report(ReportKind::X); };
    Form_Main->zReport = [report] { report(ReportKind::Z); };
    Form_Spisok->showTab = [this](int tab) { Form_Main->showTab(tab); };
    Form_Sdacha->setLinks({&base, order.get(), Form_Main.get(), Form_Talon.get(),
                           Form_ItogTalon.get(), Form_Halt1.get(), Form_Halt2.get(),
                           Form_Printing.get(), Pending.get(),
                           [this] { return FiscalDriver.get(); }});
    Form_Sdacha->printsThroughServer = [this] { return Form_Net->printsThroughServer(); };
    Form_Sdacha->attachPrinters = [this](OrderClosing &closing) {
        TForm_White *white = Form_White.get();
        const auto printNotice = [white](int ms) {
            white->Delay = ms;
            white->exec();
        };
        return attachStationPrinters(
            closing, {*this, Form_Base->TransactionRead, printNotice, pagePrinter, pageQueueState});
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
    start.loadDiscounts = [this](Transaction &read) { SkidkaNakopl = loadThresholds(read); };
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
    Staff = makeStaffChecks(Form_Base->staffSource, Form_Base->MyDB, Form_Base->TransactionRead,
                            settings.LockTimeout);
    Form_Vhod->staff = Staff.get();
    Form_Clear->staff = Staff.get();
    createDriver();
    Form_Wait->hide();
    // Sales an earlier run printed but could not store go to the server before anything new,
    // and a check an earlier run left open is settled before the registrar is used again.
    // Not inside any event's dispatch here: an error reaches its box through the guard.
    Pending->setFiscal(FiscalDriver.get());
    guard([this] {
        // Said once a run: without the till's closing script every fiscal receipt prints with
        // the order table held, and other tills' closings wait for it.
        if (FiscalDriver && !Pending->twoStep())
            Form_Base->Log.WriteLog(LogModuleKassa, OneStepClosingLogText);
    });
    guard([this] { Pending->settle(); });
    return !ending_;
}

void Program::createDriver()
{
    try {
        FiscalDriver = kassa::createFiscalDriver(folder, kFiscalProgId,
                                                 std::chrono::seconds(settings.FiscalTimeout));
        FiscalDriver->set("ApplicationHandle", static_cast<int64_t>(Form_Main->winId()));
    } catch (const std::exception &) {
        FiscalDriver.reset();
        flags.FiscalOn = false;
        dialogs.error(driverMessage(fiscalPluginPath(folder, kFiscalProgId).parent_path()),
                      ApplicationTitle);
    }
}

std::optional<SupervisorAnswer> Program::askPrinted(const PendingOrder &sale)
{
    const bool printed = dialogs.confirm(
        "Неоконченная продажа",
        pendingSaleDescription(sale) +
            "\n\nЧек этой продажи не закрыт этой кассой, но и не открыт на регистраторе: "
            "напечатан ли он, регистратор сказать не может. Если покупатель получил чек, нажмите "
            "OK: заказ будет записан. Если чека нет, нажмите «Отмена»: продажа не состоялась.\n\n"
            "Ответ подтверждает администратор или начальник смены.");
    const std::optional<PersonRow> who = Form_Clear->confirmSupervisor(
        std::string("Ответ о чеке заказа ") + std::to_string(sale.zakaz.KOD) + ": " +
        (printed ? "«чек напечатан»" : "«чек не напечатан»") +
        ".\n\nПодтвердить его может сотрудник\nсо статусом не ниже начальника смены:\n"
        "логин и пароль или карта.\n\n«Cancel» — решить при следующем запуске.");
    if (!who)
        return std::nullopt;
    return SupervisorAnswer{printed, who->kod, who->login};
}

} // namespace kassa
