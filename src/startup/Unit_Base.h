// Form_Base: the one connection, its two transactions and the shared queries; it runs the
// connection part of the start-up chain.
#pragma once

#include "db/Database.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/StaffSource.h"
#include "db/Transaction.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class TillContext;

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
        // The cumulative discount thresholds, read with the rest.
        std::function<void(Transaction &read)> loadDiscounts;
    };
    Screens screens;
    ~TForm_Base() override;

    // Connects, checks the version, loads the settings and lists. False when the program has
    // to end (its message has been shown); the wait screen stays up otherwise, for the rest of
    // the start-up chain.
    bool startUp();

    void WriteLog(std::string_view module, std::string_view text) { Log.WriteLog(module, text); }

    // Keep-alive tick: re-reads one staff row so the server keeps the connection.
    void keepAlive();

    Database MyDB;
    Transaction TransactionRead;
    Transaction TransactionWrite;
    Query QSmena;
    // The staff rows without secrets (login list, keep-alive): from staffSource's table.
    Query QPerson;
    Query QStuk;
    // Known once connected: where the staff are read and their logins checked.
    StaffSource staffSource = StaffSource::Table;
    Query QSkidka;
    Query QRead1;
    Query QRead2;
    Query QWrite1;
    Query MyStoredProc;
    EventLog Log;
    QTimer Timer1;

private:
    std::optional<std::string> connectAndLoad();
    bool versionAccepted();
    void loadLoginList();

    TillContext &till_;
};

} // namespace kassa
