// A transaction on the one attachment, restartable: start, commit, rollback, active.
#pragma once

#include <vector>

namespace Firebird {
class ITransaction;
}

namespace kassa {

class Database;

// Transaction parameter items, in the client library's numbering (isc_tpb_*).
struct TransactionParams
{
    std::vector<unsigned char> items;

    // "read_committed", "rec_version", "nowait": reads see every committed change at once.
    static TransactionParams read();
    // "write", "consistency": writes take table-level protection, so concurrent writers of the
    // same tables wait for each other instead of interleaving.
    static TransactionParams write();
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
    void commit();
    void rollback();
    bool active() const { return handle_ != nullptr; }

    // Starts the transaction if it is not active; returns the live handle.
    Firebird::ITransaction *handle();
    Database &database() const { return db_; }

private:
    Database &db_;
    TransactionParams params_;
    Firebird::ITransaction *handle_ = nullptr;
};

} // namespace kassa
