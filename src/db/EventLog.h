// The event log on the server: one MY_LOG row per event, committed with the caller's change.
#pragma once

#include "db/Query.h"

#include <string>
#include <string_view>

namespace kassa {

class Transaction;

inline constexpr std::string_view LogModuleKassa = "Касса";
inline constexpr std::string_view LogModuleNacenka = "Касса. Наценка";

class EventLog
{
public:
    // `write` is the write transaction that callers run their change in.
    explicit EventLog(Transaction &write);

    // Who is logged in; before login the code is 0 and the login empty.
    void setUser(int64_t kod, std::string login);

    // Inserts the entry in the write transaction (starting it if the caller has not) and
    // commits it, so the caller's change and its entry become visible together. A failure
    // propagates with the transaction still active, for the caller to roll back.
    void WriteLog(std::string_view module, std::string_view text);
    // The entry without the commit: it becomes visible with the next WriteLog's commit, as the
    // opening of an order does with the entry of its first dish.
    void insertEntry(std::string_view module, std::string_view text);

private:
    Transaction &write_;
    Query QWriteLog;
    int64_t userKod_ = 0;
    std::string userLogin_;
};

} // namespace kassa
