// Form_Base: the one connection, its two transactions and the shared queries; its creation
// step runs the connection part of the start-up chain.
#pragma once

#include "db/Database.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include "login/LoginCheck.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class FiscalDriver;
class PendingSales;
class TillContext;
struct PendingOrder;
struct SupervisorAnswer;

// The newest database structure this program works with.
inline constexpr int SupportedDbVersion = 59;

class TForm_Base : public QObject
{
    Q_OBJECT
public:
    explicit TForm_Base(TillContext &till);

    // What the start-up chain asks of the screens, set by the program.
    struct Screens
    {
        // The wait screen shown (the order screen hidden) or hidden again.
        std::function<void(bool shown)> showWait;
        // The active menu into the local menu tables, then the dish cells of the layout in use.
        std::function<void(Transaction &read)> loadMenu;
        std::function<void(Transaction &read)> buildLayout;
        std::function<void(const std::vector<std::string> &logins)> setLogins;
        // The network settings screen, after the connection failed.
        std::function<void()> networkSettings;
        // The window the registrar's driver is given.
        std::function<int64_t()> windowHandle;
        // A shift manager or an administrator confirms an answer; none when nobody did.
        std::function<std::optional<PersonRow>(const std::string &question)> confirmSupervisor;
    };
    Screens screens;
    ~TForm_Base() override;

    // Connects, checks the version, loads the settings and lists, creates the fiscal driver.
    // False when the program has to end (its message has been shown).
    bool startUp();

    void WriteLog(std::string_view module, std::string_view text) { Log.WriteLog(module, text); }

    // Keep-alive tick: re-reads one staff row so the server keeps the connection.
    void keepAlive();

    Database MyDB;
    Transaction TransactionRead;
    Transaction TransactionWrite;
    Query QSmena;
    Query QPerson;
    Query QStuk;
    Query QSkidka;
    Query QRead1;
    Query QRead2;
    Query QWrite1;
    Query MyStoredProc;
    EventLog Log;
    // The sales kept on this till's disk, settled at start, at every closing and before the
    // registrar's reports. Its statements go before the transactions they run in.
    std::unique_ptr<PendingSales> Pending;
    QTimer Timer1;
    std::unique_ptr<kassa::FiscalDriver> FiscalDriver;

private:
    std::optional<std::string> connectAndLoad();
    bool versionAccepted();
    void loadLoginList();
    void createDriver();
    // A supervisor tells whether the receipt of a sale whose check vanished unseen was printed.
    std::optional<SupervisorAnswer> askPrinted(const PendingOrder &sale);

    TillContext &till_;
};

} // namespace kassa
