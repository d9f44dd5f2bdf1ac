// The one exception type of the database layer: it carries the server's own message text.
#pragma once

#include <stdexcept>
#include <string>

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

private:
    long sqlCode_;
};

} // namespace kassa
