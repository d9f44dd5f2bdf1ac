/*
 * Typed readers over the driver's get(). Each one fetches a single value and accepts its own kind
 * plus one lenient neighbour: a bool read as an integer, an integer read as a number or as a flag.
 * Any other kind throws FiscalDriverError.
 */
#include "fiscal/FiscalDriver.h"

namespace kassa {

namespace {

// Because this never returns, each getter can end with this call and needs no return after it. The
// message names the member and the kind that was wanted.
[[noreturn]] void wrongKind(std::string_view member, std::string_view kind)
{
    throw FiscalDriverError("Свойство " + std::string(member) +
                            " драйвера фискального регистратора не является " + std::string(kind));
}

} // namespace

int64_t FiscalDriver::getInt(std::string_view member)
{
    const FiscalValue v = get(member);
    if (const auto *i = std::get_if<int64_t>(&v))
        return *i;
    // True reads as 1 and false as 0. A double is refused here rather than truncated.
    if (const auto *b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    wrongKind(member, "целым числом");
}

double FiscalDriver::getNumber(std::string_view member)
{
    const FiscalValue v = get(member);
    if (const auto *d = std::get_if<double>(&v))
        return *d;
    if (const auto *i = std::get_if<int64_t>(&v))
        return static_cast<double>(*i);
    wrongKind(member, "числом");
}

bool FiscalDriver::getBool(std::string_view member)
{
    const FiscalValue v = get(member);
    if (const auto *b = std::get_if<bool>(&v))
        return *b;
    // Late-bound callers have always been able to read a flag as a number.
    if (const auto *i = std::get_if<int64_t>(&v))
        return *i != 0;
    wrongKind(member, "логическим значением");
}

std::string FiscalDriver::getString(std::string_view member)
{
    FiscalValue v = get(member);
    // v is a non-const local, so its string is moved out instead of copied.
    if (auto *s = std::get_if<std::string>(&v))
        return std::move(*s);
    wrongKind(member, "строкой");
}

} // namespace kassa
