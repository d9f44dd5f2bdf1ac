// The one attachment to the server database.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace kassa {

class Query;
class Transaction;

inline constexpr int DefaultConnectTimeoutSeconds = 15;
inline constexpr int DefaultSilentLinkSeconds = 20;

struct ConnectParams
{
    std::string database; // "host:path" as written in Net.txt
    std::string user = "SYSDBA";
    std::string password; // never logged or shown
    std::string lcCtype = "WIN1251";
    // A server that takes the connection but never answers (a hung host, a half-dead link)
    // would otherwise keep the till at its start for minutes.
    int connectTimeoutSeconds = DefaultConnectTimeoutSeconds;
    // Once attached, a link that goes silent (a cable pulled, a switch dead) is a lost
    // connection after about this long, not a till frozen for hours. 0: the kernel's defaults.
    int silentLinkSeconds = DefaultSilentLinkSeconds;
    // The SQL role the attachment takes; empty for none. A server only gives a user the
    // rights of a role granted to it when the connection names that role.
    std::string role = {};
};

class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void open(const ConnectParams &params);
    // A new empty database with WIN1251 as its default character set. `forcedWrites` off is
    // for throw-away test databases only.
    void create(const ConnectParams &params, bool forcedWrites = true);
    // Releases, in this order, every statement of the queries on this attachment, every
    // transaction (rolled back), then the attachment itself. Never throws. Whoever closes the
    // connection, and whenever, the client library never sees a statement or a transaction
    // outlive its attachment, which is what made it hang at exit.
    void close();
    // Drops the attached database; the object is closed afterwards.
    void drop();
    bool isOpen() const { return attachment_ != nullptr; }

    Firebird::IAttachment *attachment() const;

    // Bookkeeping for close(): queries and transactions register themselves for their life.
    void enlist(Query *q);
    void enlist(Transaction *t);
    void delist(Query *q) noexcept;
    void delist(Transaction *t) noexcept;

private:
    void releaseDependents() noexcept;

    Firebird::IAttachment *attachment_ = nullptr;
    std::vector<Query *> queries_;
    std::vector<Transaction *> transactions_;
};

} // namespace kassa
