// The one exception type of the database layer: it carries the server's own message text.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kassa {

class DbError : public std::runtime_error
{
public:
    explicit DbError(const std::string &message, long sqlCode = 0)
        : std::runtime_error(message)
        , sqlCode_(sqlCode)
    {
    }
    long sqlCode() const { return sqlCode_; }

    // The server's error codes (isc_*), in the order of its status vector, and the system's
    // errno it reported, if any: decisions are taken on these, never on message text.
    const std::vector<long> &codes() const { return codes_; }
    bool hasCode(long code) const { return std::ranges::find(codes_, code) != codes_.end(); }
    int systemErrno() const { return systemErrno_; }
    void setCodes(std::vector<long> codes, int systemErrno, std::string systemText)
    {
        codes_ = std::move(codes);
        systemErrno_ = systemErrno;
        systemText_ = std::move(systemText);
    }

    // A write that met another transaction's lock (a conflict, a deadlock, or the lock
    // timeout running out): worth a retry, not a fault of the statement.
    bool isLockConflict() const;
    // The answer to an attach of a file that is not there: an I/O error whose system cause is
    // "no such file". Any other failure (a password, a server down) is not absence.
    bool isMissingDatabase() const;
    // The link to the server broke (the network, or the server went away): whatever the
    // failed call sent may or may not have been done by the server.
    bool isConnectionLost() const;

private:
    long sqlCode_;
    std::vector<long> codes_;
    int systemErrno_ = 0;
    std::string systemText_;
};

} // namespace kassa
