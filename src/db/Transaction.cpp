#include "db/Transaction.h"

#include "db/Database.h"
#include "db/FbApi.h"

#include <utility>

namespace kassa {

using namespace Firebird;

TransactionParams TransactionParams::read()
{
    return {{isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait}};
}

TransactionParams TransactionParams::write()
{
    return {{isc_tpb_version3, isc_tpb_write, isc_tpb_consistency}};
}

Transaction::Transaction(Database &db, TransactionParams params)
    : db_(db)
    , params_(std::move(params))
{
}

Transaction::~Transaction()
{
    fb::endQuietly(std::exchange(handle_, nullptr),
                   [](ITransaction *t, ThrowStatusWrapper *st) { t->rollback(st); });
}

void Transaction::start()
{
    if (handle_)
        throw DbError("Транзакция уже активна");
    IAttachment *att = db_.attachment();
    handle_ = fb::guarded([&] {
        fb::Status st;
        return att->startTransaction(&st, static_cast<unsigned>(params_.items.size()),
                                     params_.items.data());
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
    handle_ = nullptr;
}

void Transaction::rollback()
{
    if (!handle_)
        throw DbError("Транзакция не активна");
    fb::guarded([&] {
        fb::Status st;
        handle_->rollback(&st);
    });
    handle_ = nullptr;
}

ITransaction *Transaction::handle()
{
    if (!handle_)
        start();
    return handle_;
}

} // namespace kassa
