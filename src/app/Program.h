// The running program: the single instance of every screen, the program-wide values, the
// start-up chain and the one way the program ends.
#pragma once

#include "pricing/Accounts.h"
#include "printers/PrintQueue.h"
#include "startup/TillContext.h"

#include <QPrinter>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QEventLoop;
class QWidget;

namespace kassa {

// The system's default printer, or null: defined with the page receipt's printer.
std::unique_ptr<QPrinter> defaultSystemPrinter();

class Dialogs;
class FiscalDriver;
class PendingSales;
class StaffChecks;
struct PendingOrder;
struct SupervisorAnswer;
class OrderSession;
class TForm_Base;
class TForm_Halt;
class TForm_ItogTalon;
class TForm_Main;
class TForm_Nacenka;
class TForm_Sdacha;
class TForm_Talon;
class TForm_White;
class PrintingNotice;
class TForm_Klava;
class TForm_Net;
class TForm_P2;
class TForm_Psw;
class TForm_Vhod;
class TForm_Wait;
class TForm_Clear;
class TForm_Spisok;
class TfmMain;

// Leads the general error box when the link to the database server is gone.
inline constexpr const char *LinkLostText =
    "Нет связи с сервером базы данных. Проверьте сеть и сервер; если связь не вернётся, "
    "перезапустите программу.";

// Leads the general error box when a write waited the whole lock timeout for another till.
inline constexpr const char *LockBusyText =
    "База данных занята другой кассой или программой: запись не выполнена за время ожидания. "
    "Повторите действие через несколько секунд; если ошибка повторяется, обратитесь к "
    "администратору.";

class Program : public TillContext
{
public:
    // Every local file lives in `folder`; every box goes through `dialogs`.
    Program(std::filesystem::path folder, Dialogs &dialogs);
    ~Program() override;

    // The whole life of the program; returns the exit code.
    int run();
    // Its first part: every screen created and the connection's start-up chain run, up to the
    // login. False when the program has to end. For run() and for benchmarks.
    bool startUp();

    void endProgram() override;
    bool ending() const override { return ending_; }
    void showGeneralError(const std::exception &e) override;

    // Where the page receipt goes and how its queue is asked about: the system's default
    // printer and the printing system's queue. A test points them at a file.
    std::function<std::unique_ptr<QPrinter>()> pagePrinter = defaultSystemPrinter;
    PrintQueueStateSource pageQueueState = cupsPrintQueueState;

    // The cumulative discount thresholds, read once at start.
    std::vector<DiscountThreshold> SkidkaNakopl;
    // The sales kept on this till's disk, settled at start, at every closing and before the
    // registrar's reports. Its statements go before the transactions they run in.
    std::unique_ptr<PendingSales> Pending;
    // The login's and the confirmations' checks of staff, made once connected.
    std::unique_ptr<StaffChecks> Staff;
    // The registrar's driver for the whole run; none when it could not be made.
    std::unique_ptr<kassa::FiscalDriver> FiscalDriver;
    // The order being entered, shared by both order layouts, the payment and the markups.
    std::unique_ptr<OrderSession> order;
    std::unique_ptr<TForm_Main> Form_Main;
    std::unique_ptr<TForm_Halt> Form_Halt1;
    std::unique_ptr<TForm_Halt> Form_Halt2;
    std::unique_ptr<TForm_Talon> Form_Talon;
    std::unique_ptr<TForm_ItogTalon> Form_ItogTalon;
    std::unique_ptr<TForm_White> Form_White;
    // The registrar's receipts and reports are waited for through it.
    std::unique_ptr<PrintingNotice> Form_Printing;
    std::unique_ptr<TForm_Vhod> Form_Vhod;
    std::unique_ptr<TForm_Psw> Form_Psw;
    std::unique_ptr<TForm_Net> Form_Net;
    std::unique_ptr<TForm_Wait> Form_Wait;
    std::unique_ptr<TForm_Sdacha> Form_Sdacha;
    std::unique_ptr<TForm_Klava> Form_Klava;
    std::unique_ptr<TForm_P2> Form_P2;
    std::unique_ptr<TForm_Nacenka> Form_Nacenka;
    std::unique_ptr<TForm_Base> Form_Base;
    std::unique_ptr<TForm_Spisok> Form_Spisok;
    std::unique_ptr<TForm_Clear> Form_Clear;
    // Declared last, so that it goes first: its hand-over reaches into the order screen.
    std::unique_ptr<TfmMain> fmMain;

private:
    void createScreens();
    void connectScreens();
    void routeScannedCode(const std::string &code);
    void createDriver();
    // A supervisor tells whether the receipt of a sale whose check vanished unseen was printed.
    std::optional<SupervisorAnswer> askPrinted(const PendingOrder &sale);
    void writeClosingLog();

    bool ending_ = false;
    QEventLoop *mainLoop_ = nullptr;
};

} // namespace kassa
