#include "db/EventLog.h"

#include "db/Transaction.h"

namespace kassa {

EventLog::EventLog(Transaction &write)
    : write_(write)
    , QWriteLog(write, "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT)\n"
                       "VALUES (:KL, :NP, :AR, :TX)")
{
}

void EventLog::setUser(int64_t kod, std::string login)
{
    userKod_ = kod;
    userLogin_ = std::move(login);
}

void EventLog::WriteLog(std::string_view module, std::string_view text)
{
    // The entry commits the change it describes, or neither is kept: a failure never leaves
    // this till holding the write transaction.
    try {
        insertEntry(module, text);
        write_.commit();
    } catch (...) {
        write_.rollbackQuietly();
        throw;
    }
}

void EventLog::insertEntry(std::string_view module, std::string_view text)
{
    QWriteLog.close();
    QWriteLog.setText("KL", std::to_string(userKod_));
    QWriteLog.setText("NP", userLogin_);
    QWriteLog.setText("AR", module);
    QWriteLog.setText("TX", text);
    QWriteLog.execute();
}

} // namespace kassa
