/*
 * Manages the one attachment to the server: it builds the connection parameter buffer, then
 * attaches, creates, detaches and drops. Query and Transaction objects enlist and delist
 * themselves in two lists. close() and drop() first free each query's server handles and roll back
 * each transaction, and only then end the attachment, so none of them outlives it. The destructor
 * closes, then calls forgetDatabase() on everything still enlisted.
 */
#include "db/Database.h"

#include "db/FbApi.h"
#include "db/Query.h"
#include "db/SilentLink.h"
#include "db/Transaction.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kassa {

using namespace Firebird;

namespace {

// Role and timeout go in only when set (non-empty role, timeout above 0). The charset, dialect 3
// and forced-writes entries are added only for create, so open's forcedWrites argument has no
// effect.
std::vector<unsigned char> buildDpb(const ConnectParams &p, bool forCreate, bool forcedWrites)
{
    fb::Status st;
    IXpbBuilder *raw = fb::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    // IXpbBuilder is disposable rather than reference counted.
    struct Disposer
    {
        IXpbBuilder *b;
        ~Disposer() { b->dispose(); }
    } guard{raw};
    raw->insertString(&st, isc_dpb_user_name, p.user.c_str());
    raw->insertBytes(&st, isc_dpb_password, p.password.data(),
                     static_cast<unsigned>(p.password.size()));
    raw->insertString(&st, isc_dpb_lc_ctype, p.lcCtype.c_str());
    if (!p.role.empty())
        raw->insertString(&st, isc_dpb_sql_role_name, p.role.c_str());
    if (p.connectTimeoutSeconds > 0)
        raw->insertInt(&st, isc_dpb_connect_timeout, p.connectTimeoutSeconds);
    if (forCreate) {
        raw->insertString(&st, isc_dpb_set_db_charset, "WIN1251");
        raw->insertInt(&st, isc_dpb_sql_dialect, 3);
        raw->insertInt(&st, isc_dpb_force_write, forcedWrites ? 1 : 0);
    }
    const unsigned char *buf = raw->getBuffer(&st);
    // Copied out before the guard disposes the builder, which owns the buffer.
    return {buf, buf + raw->getBufferLength(&st)};
}

} // namespace

Database::Database() = default;

Database::~Database()
{
    // Closing first frees dependents' handles while the attachment still exists; only then are
    // they cut loose from this object.
    close();
    // Whatever outlives us must not reach back.
    for (Query *q : queries_)
        q->forgetDatabase();
    for (Transaction *t : transactions_)
        t->forgetDatabase();
}

void Database::releaseDependents() noexcept
{
    for (Query *q : queries_)
        q->releaseServerHandles();
    for (Transaction *t : transactions_)
        t->rollbackQuietly();
}

void Database::enlist(Query *q)
{
    queries_.push_back(q);
}

void Database::enlist(Transaction *t)
{
    transactions_.push_back(t);
}

void Database::delist(Query *q) noexcept
{
    std::erase(queries_, q);
}

void Database::delist(Transaction *t) noexcept
{
    std::erase(transactions_, t);
}

IAttachment *Database::attachment() const
{
    if (!attachment_)
        throw DbError("Нет подключения к базе данных");
    return attachment_;
}

void Database::open(const ConnectParams &params)
{
    // Reopening first ends any current attachment and its dependents.
    close();
    const NewTcpSockets sockets;
    fb::guarded([&] {
        const auto dpb = buildDpb(params, false, true);
        fb::Status st;
        attachment_ = fb::provider()->attachDatabase(&st, params.database.c_str(),
                                                     static_cast<unsigned>(dpb.size()), dpb.data());
    });
    // A local attach opens no socket, and then there is nothing to watch.
    if (params.silentLinkSeconds > 0)
        for (const int fd : sockets.opened())
            giveUpOnSilentPeer(fd, params.silentLinkSeconds);
}

void Database::create(const ConnectParams &params, bool forcedWrites)
{
    close();
    fb::guarded([&] {
        const auto dpb = buildDpb(params, true, forcedWrites);
        fb::Status st;
        attachment_ = fb::provider()->createDatabase(&st, params.database.c_str(),
                                                     static_cast<unsigned>(dpb.size()), dpb.data());
    });
}

void Database::close()
{
    if (!attachment_)
        return;
    releaseDependents();
    // attachment_ is cleared before the detach, so isOpen() is false even when the detach fails.
    fb::endQuietly(std::exchange(attachment_, nullptr),
                   [](IAttachment *a, ThrowStatusWrapper *st) { a->detach(st); });
}

void Database::drop()
{
    // Throws DbError when nothing is attached.
    IAttachment *att = attachment();
    releaseDependents();
    fb::guarded([&] {
        fb::Status st;
        att->dropDatabase(&st);
    });
    // Reached only when the drop succeeds; on failure attachment_ stays set.
    attachment_ = nullptr;
}

} // namespace kassa
