#include "pricing/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace kassa {

namespace {

// Decimal digits of a non-negative value with the point after the first intLen digits.
struct Digits
{
    std::string d;
    size_t intLen = 0;
};

// The exact decimal expansion of a finite non-negative double. Every double is a multiple of a
// power of two, and 2^-k has exactly k decimals, so asking for that many decimals makes the
// conversion exact and leaves all rounding to us. std::to_chars is used rather than printf
// because it ignores the C locale, which the GUI toolkit sets from the system.
Digits exactDigits(double a)
{
    int decimals = 0;
    if (a != 0)
        decimals = std::clamp(52 - std::ilogb(a), 0, 1074);
    std::string buf(static_cast<size_t>(decimals) + 400, '\0'); // 309 integer digits at most
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, decimals);
    buf.resize(static_cast<size_t>(res.ptr - buf.data()));

    Digits x;
    const size_t dot = buf.find('.');
    if (dot == std::string::npos) {
        x.d = buf;
        x.intLen = buf.size();
    } else {
        x.d = buf.substr(0, dot) + buf.substr(dot + 1);
        x.intLen = dot;
    }
    return x;
}

// Keeps the first `keep` digits, rounding half away from zero on the digits dropped; being
// exact, a first dropped digit of 5 or more means at least half a unit of the last kept one.
void roundAt(Digits &x, size_t keep)
{
    if (keep >= x.d.size()) {
        x.d.append(keep - x.d.size(), '0');
        return;
    }
    const bool up = x.d[keep] >= '5';
    x.d.resize(keep);
    if (!up)
        return;
    size_t i = keep;
    while (i > 0 && x.d[i - 1] == '9')
        x.d[--i] = '0';
    if (i == 0) {
        x.d.insert(x.d.begin(), '1');
        ++x.intLen;
    } else {
        ++x.d[i - 1];
    }
}

bool allZero(std::string_view digits)
{
    return digits.find_first_not_of('0') == std::string_view::npos;
}

std::string nonFiniteText(double v)
{
    if (std::isnan(v))
        return "NAN";
    return v < 0 ? "-INF" : "INF";
}

struct FixedParts
{
    bool negative = false;
    std::string integer;
    std::string fraction;
};

FixedParts fixedParts(double v, int decimals)
{
    const size_t places = static_cast<size_t>(std::max(decimals, 0));
    Digits x = exactDigits(std::fabs(v));
    roundAt(x, x.intLen + places);

    FixedParts p;
    p.integer = x.d.substr(0, x.intLen);
    p.fraction = x.d.substr(x.intLen);
    const size_t lead = std::min(p.integer.find_first_not_of('0'), p.integer.size() - 1);
    p.integer.erase(0, lead);
    // A value shown as all zeros is shown as zero, without a minus.
    p.negative = std::signbit(v) && !(allZero(p.integer) && allZero(p.fraction));
    return p;
}

std::string joinParts(const FixedParts &p, char separator)
{
    std::string out = p.negative ? "-" : "";
    out += p.integer;
    if (!p.fraction.empty()) {
        out += separator;
        out += p.fraction;
    }
    return out;
}

} // namespace

std::string formatFixed(double v, int decimals, char separator)
{
    if (!std::isfinite(v))
        return nonFiniteText(v);
    return joinParts(fixedParts(v, decimals), separator);
}

std::string formatUpTo(double v, int maxDecimals, char separator)
{
    if (!std::isfinite(v))
        return nonFiniteText(v);
    FixedParts p = fixedParts(v, maxDecimals);
    const size_t last = p.fraction.find_last_not_of('0');
    p.fraction.resize(last == std::string::npos ? 0 : last + 1);
    return joinParts(p, separator);
}

std::string formatGeneral(double v, char separator)
{
    constexpr size_t Precision = 15;
    if (!std::isfinite(v))
        return nonFiniteText(v);
    if (v == 0)
        return "0";

    Digits x = exactDigits(std::fabs(v));
    roundAt(x, x.d.find_first_not_of('0') + Precision);
    const size_t first = x.d.find_first_not_of('0'); // a carry may have made a new first digit
    const int exponent = static_cast<int>(x.intLen) - static_cast<int>(first) - 1;
    std::string significant = x.d.substr(first);
    significant.resize(significant.find_last_not_of('0') + 1);

    std::string out = v < 0 ? "-" : "";
    if (exponent >= static_cast<int>(Precision) || exponent < -5) {
        out += significant[0];
        if (significant.size() > 1) {
            out += separator;
            out += significant.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent >= 0) {
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (significant.size() <= intDigits) {
            out += significant + std::string(intDigits - significant.size(), '0');
        } else {
            out += significant.substr(0, intDigits);
            out += separator;
            out += significant.substr(intDigits);
        }
    } else {
        out += '0';
        out += separator;
        out += std::string(static_cast<size_t>(-exponent - 1), '0');
        out += significant;
    }
    return out;
}

std::optional<double> parseDecimal(std::string_view text, char separator)
{
    std::string plain; // the same number with a dot, which from_chars reads in any locale
    bool separatorSeen = false;
    bool digitSeen = false;
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            plain += ch;
            digitSeen = true;
        } else if (ch == separator && !separatorSeen) {
            plain += '.';
            separatorSeen = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digitSeen)
        return std::nullopt;

    double value = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseSignedDecimal(std::string_view text, char separator)
{
    if (!text.starts_with('-'))
        return parseDecimal(text, separator);
    const auto magnitude = parseDecimal(text.substr(1), separator);
    if (!magnitude)
        return std::nullopt;
    return -*magnitude;
}

std::string notANumberMessage(std::string_view text)
{
    return "«" + std::string(text) + "» не является числом";
}

} // namespace kassa
