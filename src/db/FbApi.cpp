#include "db/FbApi.h"

#include "db/Codepage.h"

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
    throw DbError(codepageToUtf8Lenient(text, Codepage::Cp1251));
}

} // namespace kassa::fb
