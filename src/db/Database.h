// The one attachment to the server database.
#pragma once

#include <memory>
#include <string>

namespace Firebird {
class IAttachment;
}

namespace kassa {

struct ConnectParams
{
    std::string database; // "host:path" as written in Net.txt
    std::string user = "SYSDBA";
    std::string password; // never logged or shown
    std::string lcCtype = "WIN1251";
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
    void close();
    // Drops the attached database; the object is closed afterwards.
    void drop();
    bool isOpen() const { return attachment_ != nullptr; }

    Firebird::IAttachment *attachment() const;

private:
    Firebird::IAttachment *attachment_ = nullptr;
};

} // namespace kassa
