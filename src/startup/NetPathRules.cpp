/*
 * Checks the network settings screen's fields and builds the mode and database line of Net.txt
 * from them, and splits such a line back into fields. Lengths and indices are taken on code points
 * from characters(), so a Cyrillic letter counts once. Local mode yields "localhost:" plus the
 * path after checking the file through the given callback. Network mode yields "a.b.c.d:" plus the
 * path after checking the address parts and the path's form.
 */
#include "startup/NetPathRules.h"

#include <algorithm>

namespace kassa {

namespace {

// Code points of a UTF-8 text: the rules count and index characters, not bytes. A byte that
// does not start a valid sequence counts as one character of its own.
std::u32string characters(std::string_view utf8)
{
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length; a stray continuation byte or a byte from 0xF8
        // up gives 0, marking it invalid.
        size_t n = lead < 0x80             ? 1
                   : (lead & 0xE0) == 0xC0 ? 2
                   : (lead & 0xF0) == 0xE0 ? 3
                   : (lead & 0xF8) == 0xF0 ? 4
                                           : 0;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < n; ++k) {
            // A sequence cut short by the end reads 0 here, which fails the continuation test.
            const auto b = i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0;
            if ((b & 0xC0) != 0x80) {
                n = 0;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (n == 0) {
            // One replacement character per bad lead byte, and decoding resumes at the next byte:
            // "\xC3A" gives U+FFFD then 'A'.
            out += U'\uFFFD';
            ++i;
        } else {
            out += c;
            i += n;
        }
    }
    return out;
}

char32_t asciiUpper(char32_t c)
{
    return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

std::string asciiUpper(std::string_view s)
{
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return r;
}

// More than 14 characters is the shortest a real database path was ever expected to be.
constexpr size_t MinPathLength = 15;
constexpr std::u32string_view DatabaseFileTail = U"FERLBASE.FDB";

bool isServerDatabasePath(const std::u32string &path)
{
    if (path.size() < MinPathLength)
        return false;
    // Safe since the size is at least 15; the last 12 code points are compared, upper-casing only
    // the path's side.
    const std::u32string_view tail = std::u32string_view(path).substr(path.size() - 12);
    if (!std::equal(tail.begin(), tail.end(), DatabaseFileTail.begin(),
                    [](char32_t a, char32_t b) { return asciiUpper(a) == b; }))
        return false;
    // "c:\data\ferlbase.fdb" passes by its drive form and "/srv/ferlbase.fdb" by its leading
    // slash; a relative "data\ferlbase.fdb" fails.
    const bool windowsDrive = path[1] == U':' && path[2] == U'\\';
    const bool linuxAbsolute = path[0] == U'/';
    return windowsDrive || linuxAbsolute;
}

NetCheckResult refuse(std::string_view message, NetField focus)
{
    return {std::nullopt, message, focus};
}

// Text up to the first `sep`, removing it and the separator from `rest`; without the separator
// the part is empty and `rest` stays whole.
std::string takeUntil(std::string &rest, char sep)
{
    const size_t at = rest.find(sep);
    if (at == std::string::npos)
        return {};
    std::string part = rest.substr(0, at);
    rest.erase(0, at + 1);
    return part;
}

} // namespace

bool databaseFileExists(const std::filesystem::path &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

NetCheckResult checkNetForm(const NetFormValues &values, const FileExistsFn &fileExists)
{
    const std::u32string path = characters(values.path);
    if (!values.network) {
        if (path.size() < MinPathLength)
            return refuse(MsgNoDatabasePath, NetField::Path);
        if (!fileExists(std::filesystem::path(values.path)))
            return refuse(MsgDatabaseNotFound, NetField::Path);
        return {NetSettings{std::string(NetModeLocal), "localhost:" + values.path}, {}, {}};
    }

    constexpr NetField ipFields[] = {NetField::Ip1, NetField::Ip2, NetField::Ip3, NetField::Ip4};
    // Lengths of all four parts are checked before any digits, so "12a" passes here and is refused
    // by the next loop with the same message.
    for (size_t i = 0; i < 4; ++i) {
        const size_t n = characters(values.ip[i]).size();
        if (n < 1 || n > 3)
            return refuse(MsgBadIpPart, ipFields[i]);
    }
    for (size_t i = 0; i < 4; ++i) {
        const std::string &part = values.ip[i];
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse(MsgBadIpPart, ipFields[i]);
    }
    if (!isServerDatabasePath(path))
        return refuse(MsgBadServerPath, NetField::Path);
    const std::string database = values.ip[0] + "." + values.ip[1] + "." + values.ip[2] + "." +
                                 values.ip[3] + ":" + values.path;
    return {NetSettings{std::string(NetModeNetIp), database}, {}, {}};
}

std::optional<NetFormValues> netFormValuesFromFile(const NetSettings &settings)
{
    // The mode is matched in any ASCII case: "LOCAL" and "net-ip" are recognised.
    const std::string mode = asciiUpper(settings.mode);
    NetFormValues v;
    if (mode == asciiUpper(NetModeLocal)) {
        const size_t colon = settings.database.find(':');
        // Everything after the first colon: "localhost:/var/db/x.fdb" gives "/var/db/x.fdb"; a
        // line without a colon is taken whole.
        v.path =
            colon == std::string::npos ? settings.database : settings.database.substr(colon + 1);
        return v;
    }
    if (mode == asciiUpper(NetModeNetIp)) {
        v.network = true;
        std::string rest = settings.database;
        v.ip[0] = takeUntil(rest, '.');
        v.ip[1] = takeUntil(rest, '.');
        v.ip[2] = takeUntil(rest, '.');
        v.ip[3] = takeUntil(rest, ':');
        v.path = rest;
        return v;
    }
    return std::nullopt;
}

} // namespace kassa
