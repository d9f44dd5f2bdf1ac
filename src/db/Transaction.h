// A transaction on the one attachment, restartable: start, commit, rollback, active.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace kassa {

class Database;

// How long a write waits for another till's lock before it fails as a conflict. A real
// registrar prints another till's receipt while that till holds its lock, so it is seconds.
inline constexpr int DefaultWriteLockTimeoutSeconds = 30;

// Transaction parameter items, in the client library's numbering (isc_tpb_*).
struct TransactionParams
{
    std::vector<unsigned char> items;

    // "read", "read_committed", "rec_version", "nowait": reads see every committed change at
    // once. Read-only, so a read transaction kept open all day does not hold back the shared
    // database's garbage collection.
    static TransactionParams read();
    // "write", "consistency": writes take table-level protection, so concurrent writers of the
    // same tables wait for each other instead of interleaving.
    // With `lockTimeoutSeconds` > 0 a conflicting lock is waited for at most that long and
    // then fails as a lock conflict, so a till that hangs mid-write holds up the others for a
    // bounded time; 0 waits without limit.
    static TransactionParams write(int lockTimeoutSeconds = 0);
    // "write", "read_committed", "rec_version", "wait" at most `lockTimeoutSeconds`: a short
    // write of rows that many tills touch at once (one row each), which waits for the other's
    // commit and then writes, where table protection would make two such writers deadlock.
    static TransactionParams rowWrite(int lockTimeoutSeconds);
};

class Transaction
{
public:
    Transaction(Database &db, TransactionParams params);
    // Rolls back when still active; never throws.
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void start();
    // The parameters of the next start (a setting read after the transaction was made).
    void setParams(TransactionParams params) { params_ = std::move(params); }
    // Starts with `tables` taken for protected write before the snapshot is taken, on top of
    // the transaction's own parameters (its lock timeout included): a writer that had to wait
    // for another one's lock then sees everything that one committed.
    void startReserving(std::initializer_list<std::string_view> tables);
    void commit();
    // Rolls back when active. Never throws and always leaves the transaction inactive, a lost
    // connection included: it runs on failure paths, where a second error must not hide the
    // first or leave this till holding the write transaction.
    void rollback() noexcept { rollbackQuietly(); }
    void rollbackQuietly() noexcept;
    // Rolls back a transaction left active, then starts a new one.
    void restart();
    bool active() const { return handle_ != nullptr; }

    // Starts the transaction if it is not active; returns the live handle.
    Firebird::ITransaction *handle();
    Database &database() const { return *db_; }
    // Called by a database that goes before us.
    void forgetDatabase() noexcept { db_ = nullptr; }

private:
    void startWith(const TransactionParams &params);
    Database *db_;
    TransactionParams params_;
    Firebird::ITransaction *handle_ = nullptr;
};

} // namespace kassa
