#include "db/FbApi.h"

#include "db/Codepage.h"

#include <cerrno>

namespace kassa::fb {

Firebird::IMaster *master()
{
    static Firebird::IMaster *m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil *util()
{
    return master()->getUtilInterface();
}

Firebird::IProvider *provider()
{
    // Kept for the life of the process: releasing the dispatcher during static destruction
    // races the client library's own shutdown.
    static Firebird::IProvider *p = master()->getDispatcher();
    return p;
}

Status::Status()
    : status_(master()->getStatus())
    , wrapper_(status_)
{
}

Status::~Status()
{
    status_->dispose();
}

void throwDbError(const Firebird::FbException &e)
{
    char buffer[4096];
    buffer[0] = 0;
    util()->formatStatus(buffer, sizeof buffer - 1, e.getStatus());
    buffer[sizeof buffer - 1] = 0;
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // User exceptions and object names arrive in the connection's code page.
    DbError error(codepageToUtf8Lenient(text, Codepage::Cp1251));
    std::vector<long> codes;
    int systemErrno = 0;
    std::string systemText;
    const ISC_STATUS *v = e.getStatus()->getErrors();
    while (v && *v != isc_arg_end) {
        const ISC_STATUS kind = v[0], value = v[1];
        if (kind == isc_arg_gds)
            codes.push_back(static_cast<long>(value));
        else if (kind == isc_arg_unix)
            systemErrno = static_cast<int>(value);
        else if (kind == isc_arg_interpreted && value)
            systemText = reinterpret_cast<const char *>(value);
        v += kind == isc_arg_cstring ? 3 : 2;
    }
    error.setCodes(std::move(codes), systemErrno, std::move(systemText));
    throw error;
}

} // namespace kassa::fb

namespace kassa {

bool DbError::isLockConflict() const
{
    return hasCode(isc_lock_conflict) || hasCode(isc_deadlock) || hasCode(isc_update_conflict) ||
           hasCode(isc_lock_timeout);
}

bool DbError::isMissingDatabase() const
{
    // A remote server sends its system's error as text, in the server's own C locale.
    return hasCode(isc_io_error) &&
           (systemErrno_ == ENOENT || systemText_ == "No such file or directory");
}

bool DbError::isConnectionLost() const
{
    return hasCode(isc_network_error) || hasCode(isc_net_read_err) || hasCode(isc_net_write_err) ||
           hasCode(isc_lost_db_connection) || hasCode(isc_att_shutdown) || hasCode(isc_shutdown);
}

} // namespace kassa
