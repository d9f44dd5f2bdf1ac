#include "db/DbValue.h"

#include <charconv>
#include <cstdio>

namespace kassa {

std::string formatDate(const DbDate &d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return buf;
}

std::string formatTime(const DbTime &t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string formatDbDouble(double v)
{
    // to_chars ignores the process locale, which the toolkit sets from the system's.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

} // namespace kassa
