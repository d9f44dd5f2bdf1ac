/*
 * Builds the item blocks that the client library's startTransaction takes, and wraps one
 * restartable transaction on the database's attachment. A Transaction enlists with its Database
 * when made and delists when destroyed. start, startReserving and restart all go through
 * startWith, which refuses to start over a live handle. handle() starts lazily. commit and the
 * rollbacks clear the handle, so the same object can be started again.
 */
#include "db/Transaction.h"

#include "db/Database.h"
#include "db/FbApi.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kassa {

using namespace Firebird;

TransactionParams TransactionParams::read()
{
    return {{isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
             isc_tpb_nowait}};
}

TransactionParams TransactionParams::write(int lockTimeoutSeconds)
{
    // A timeout of zero or below gives a block with no wait or lock-timeout items.
    if (lockTimeoutSeconds <= 0)
        return TransactionParams{{isc_tpb_version3, isc_tpb_write, isc_tpb_consistency}};
    // Whole lists, not an insert into a shorter one: the optimiser's bounds check misreads the
    // insert of a list into a vector.
    const auto t = static_cast<uint32_t>(lockTimeoutSeconds);
    // The timeout follows isc_tpb_lock_timeout as a length byte 4, then the value in four bytes,
    // least significant first: 30 seconds gives 4, 30, 0, 0, 0.
    return TransactionParams{
        {isc_tpb_version3, isc_tpb_write, isc_tpb_consistency, isc_tpb_wait, isc_tpb_lock_timeout,
         4, static_cast<unsigned char>(t), static_cast<unsigned char>(t >> 8),
         static_cast<unsigned char>(t >> 16), static_cast<unsigned char>(t >> 24)}};
}

TransactionParams TransactionParams::rowWrite(int lockTimeoutSeconds)
{
    // Clamped to at least one second, so 0 or -5 still yields a one-second wait (bytes 4, 1, 0, 0,
    // 0) and never an unbounded one.
    const auto t = static_cast<uint32_t>(std::max(lockTimeoutSeconds, 1));
    return TransactionParams{
        {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
         isc_tpb_lock_timeout, 4, static_cast<unsigned char>(t), static_cast<unsigned char>(t >> 8),
         static_cast<unsigned char>(t >> 16), static_cast<unsigned char>(t >> 24)}};
}

Transaction::Transaction(Database &db, TransactionParams params)
    : db_(&db)
    , params_(std::move(params))
{
    db_->enlist(this);
}

Transaction::~Transaction()
{
    // Rolled back before delisting, while the database is still known; db_ may already be null
    // after forgetDatabase.
    rollbackQuietly();
    if (db_)
        db_->delist(this);
}

void Transaction::rollbackQuietly() noexcept
{
    // std::exchange nulls handle_ before the rollback runs, so the transaction reads as inactive
    // even when the rollback fails.
    fb::endQuietly(std::exchange(handle_, nullptr),
                   [](ITransaction *t, ThrowStatusWrapper *st) { t->rollback(st); });
}

void Transaction::restart()
{
    rollbackQuietly();
    start();
}

void Transaction::start()
{
    startWith(params_);
}

void Transaction::startReserving(std::initializer_list<std::string_view> tables)
{
    // A copy: the reservation items belong to this start only, and params_ stays as it was for
    // later start or restart calls.
    TransactionParams params = params_;
    for (std::string_view table : tables) {
        params.items.push_back(isc_tpb_lock_write);
        // Each table adds isc_tpb_lock_write, a one-byte name length, the name's bytes and
        // isc_tpb_protected; "PERSON" adds 1 + 1 + 6 + 1 = 9 bytes.
        params.items.push_back(static_cast<unsigned char>(table.size()));
        params.items.insert(params.items.end(), table.begin(), table.end());
        params.items.push_back(isc_tpb_protected);
    }
    startWith(params);
}

void Transaction::startWith(const TransactionParams &params)
{
    if (handle_)
        throw DbError("Транзакция уже активна");
    if (!db_)
        throw DbError("Нет подключения к базе данных");
    IAttachment *att = db_->attachment();
    // If fb::guarded throws, the assignment never happens and handle_ stays null, so a failed
    // start leaves the transaction inactive.
    handle_ = fb::guarded([&] {
        fb::Status st;
        return att->startTransaction(&st, static_cast<unsigned>(params.items.size()),
                                     params.items.data());
    });
}

void Transaction::commit()
{
    if (!handle_)
        throw DbError("Транзакция не активна");
    fb::guarded([&] {
        fb::Status st;
        handle_->commit(&st);
    });
    // Cleared only after the commit returns; if it throws, the handle stays and a later rollback
    // or the destructor still ends it.
    handle_ = nullptr;
}

ITransaction *Transaction::handle()
{
    if (!handle_)
        start();
    return handle_;
}

} // namespace kassa
