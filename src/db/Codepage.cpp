/*
 * Converts text between UTF-8 and the single-byte codepages 1251 and 866. Each direction first
 * tries a hand-written path that covers only ASCII and the Russian alphabet. Any other text goes
 * through iconv, with one cached converter per direction and thread. utf8ToCodepage and
 * codepageToUtf8 throw CodepageError naming the first character or byte that cannot be converted;
 * codepageToUtf8Lenient writes '?' in its place instead.
 */
#include "db/Codepage.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kassa {

namespace {

const char *iconvName(Codepage cp)
{
    // Any value other than Cp1251 maps to CP866.
    return cp == Codepage::Cp1251 ? "CP1251" : "CP866";
}

const char *displayName(Codepage cp)
{
    return cp == Codepage::Cp1251 ? "1251" : "866";
}

struct IconvCloser
{
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Opening a converter costs far more than converting a dish name, and whole menus pass the
// border at start: one converter per direction and thread, reset before each use.
iconv_t converter(const char *to, const char *from)
{
    thread_local std::map<std::pair<std::string, std::string>, IconvHandle> open;
    // operator[] makes an empty slot the first time a pair is asked for; it is filled just below.
    auto &slot = open[{to, from}];
    if (!slot) {
        iconv_t cd = iconv_open(to, from);
        // iconv_open reports failure as (iconv_t)-1; the slot stays empty, so the next call tries
        // to open it again.
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw CodepageError(std::string("Нет преобразования кодировки ") + from + " -> " + to);
        slot.reset(cd);
    }
    // Calling iconv with null buffers resets the shift state left by an earlier conversion on this
    // shared converter.
    iconv(slot.get(), nullptr, nullptr, nullptr, nullptr);
    return slot.get();
}

// Length of the UTF-8 sequence starting at s[0], clamped to what is left, for error messages.
size_t utf8SequenceLength(std::string_view s)
{
    const auto lead = static_cast<unsigned char>(s.front());
    // Lead byte classes: under 0x80 one byte, 0xC0–0xDF two, 0xE0–0xEF three, 0xF0 and up four; a
    // stray continuation byte counts as one.
    size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(n, s.size());
}

enum class OnBadInput
{
    Throw,
    Replace
};

// One converter loop for every direction. `describeBad` turns the unconvertible rest of the
// input into the error message.
template<typename Describe>
std::string convert(std::string_view in, const char *to, const char *from, OnBadInput mode,
                    Describe describeBad)
{
    iconv_t cd = converter(to, from);
    std::string out;
    // Twice the input is reserved, which covers Cyrillic text where each byte becomes two.
    out.reserve(in.size() * 2 + 4);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Whatever iconv wrote before stopping is kept, even when it stopped on an error.
        out.append(buffer, dst - buffer);
        if (rc != static_cast<size_t>(-1))
            continue;
        // E2BIG only means the buffer filled up; the loop goes on with a fresh buffer.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: the input at `src` cannot be converted.
        const std::string_view rest(src, srcLeft);
        if (mode == OnBadInput::Throw)
            throw CodepageError(describeBad(rest));
        // Replace mode writes '?', skips one input byte and resets the converter, so the next byte
        // starts clean.
        out += '?';
        ++src;
        --srcLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string hexByte(unsigned char b)
{
    static const char digits[] = "0123456789abcdef";
    // E.g. 0xaf gives "af".
    return {digits[b >> 4], digits[b & 15]};
}

// Fast paths for the text that really crosses the border (ASCII and the Russian alphabet):
// menus of thousands of dishes pass it at start. Anything else goes through iconv.
constexpr char32_t CyrA = 0x0410, CyrYa = 0x044F, CyrYo = 0x0401, CyrYoSmall = 0x0451;

std::optional<unsigned char> fastToByte(char32_t c, Codepage cp)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (cp == Codepage::Cp1251) {
        // 1251 holds А..я as one run: А (0x410) at 0xC0 up to я (0x44F) at 0xFF.
        if (c >= CyrA && c <= CyrYa)
            return static_cast<unsigned char>(0xC0 + (c - CyrA));
        if (c == CyrYo)
            return 0xA8;
        if (c == CyrYoSmall)
            return 0xB8;
    } else {
        // 866 splits the alphabet: its first 48 letters at 0x80..0xAF, the rest at 0xE0..0xEF;
        // e.g. р (0x440) goes to 0xE0.
        if (c >= CyrA && c < CyrA + 48)
            return static_cast<unsigned char>(0x80 + (c - CyrA));
        if (c >= CyrA + 48 && c <= CyrYa)
            return static_cast<unsigned char>(0xE0 + (c - CyrA - 48));
        if (c == CyrYo)
            return 0xF0;
        if (c == CyrYoSmall)
            return 0xF1;
    }
    return std::nullopt;
}

std::optional<char32_t> fastFromByte(unsigned char b, Codepage cp)
{
    if (b < 0x80)
        return b;
    if (cp == Codepage::Cp1251) {
        if (b >= 0xC0)
            return CyrA + (b - 0xC0);
        if (b == 0xA8)
            return CyrYo;
        if (b == 0xB8)
            return CyrYoSmall;
    } else {
        // Bytes here are already 0x80 or above, so this covers 0x80..0xAF.
        if (b <= 0xAF)
            return CyrA + (b - 0x80);
        if (b >= 0xE0 && b <= 0xEF)
            return CyrA + 48 + (b - 0xE0);
        if (b == 0xF0)
            return CyrYo;
        if (b == 0xF1)
            return CyrYoSmall;
    }
    return std::nullopt;
}

// nullopt when the text holds anything but ASCII and the Russian alphabet.
std::optional<std::string> fastEncode(std::string_view utf8, Codepage cp)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        // Only one- and two-byte sequences are read. Longer or broken sequences send the whole
        // text to iconv.
        if (b0 < 0x80) {
            c = b0;
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // E.g. Д is D0 94: (0x10 << 6) | 0x14 = 0x414.
            c = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            return std::nullopt;
        }
        const auto byte = fastToByte(c, cp);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

std::optional<std::string> fastDecode(std::string_view bytes, Codepage cp)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = fastFromByte(static_cast<unsigned char>(ch), cp);
        if (!c)
            return std::nullopt;
        if (*c < 0x80) {
            out += static_cast<char>(*c);
        } else {
            // Every character the fast path yields is below 0x800, so two UTF-8 bytes are always
            // enough.
            out += static_cast<char>(0xC0 | (*c >> 6));
            out += static_cast<char>(0x80 | (*c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::string utf8ToCodepage(std::string_view utf8, Codepage cp)
{
    if (auto fast = fastEncode(utf8, cp))
        return std::move(*fast);
    // The error quotes the character that cannot be written and the whole text it came from.
    return convert(utf8, iconvName(cp), "UTF-8", OnBadInput::Throw, [&](std::string_view rest) {
        const std::string_view ch = rest.substr(0, utf8SequenceLength(rest));
        return "Символ «" + std::string(ch) + "» нельзя записать в кодировке " + displayName(cp) +
               ": текст «" + std::string(utf8) + "»";
    });
}

std::string codepageToUtf8(std::string_view bytes, Codepage cp)
{
    if (auto fast = fastDecode(bytes, cp))
        return std::move(*fast);
    // The error reports the first byte that cannot be read, in hex.
    return convert(bytes, "UTF-8", iconvName(cp), OnBadInput::Throw, [&](std::string_view rest) {
        return "Байт 0x" + hexByte(static_cast<unsigned char>(rest.front())) +
               " не является символом кодировки " + displayName(cp);
    });
}

std::string codepageToUtf8Lenient(std::string_view bytes, Codepage cp)
{
    // No fast path: iconv is used every time, and in Replace mode the describe function is never
    // called.
    return convert(bytes, "UTF-8", iconvName(cp), OnBadInput::Replace,
                   [](std::string_view) { return std::string(); });
}

} // namespace kassa
