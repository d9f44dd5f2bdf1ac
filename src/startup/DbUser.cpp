/*
 * Validates, reads, writes and applies the name of the database user a station connects as,
 * upper-casing it on every path. readDbUser and writeDbUser refuse a name that fails
 * validDbUserName, the reader falling back to SYSDBA for a missing file or blank first line.
 * applyDbUser also picks the connection's role from the upper-cased name.
 */
#include "startup/DbUser.h"

#include "common/LocalFile.h"

#include <cctype>

namespace kassa {

namespace {
constexpr size_t MaxDbUserLength = 31;

std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
} // namespace

bool validDbUserName(std::string_view name)
{
    if (name.empty() || name.size() > MaxDbUserLength)
        return false;
    const auto latin = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // A leading digit, "_" or "$" is refused: "1kassa" and "_kassa" both fail.
    if (!latin(name[0]))
        return false;
    for (char c : name)
        if (!latin(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$')
            return false;
    return true;
}

std::string readDbUser(const std::filesystem::path &programFolder)
{
    const auto file = programFolder / DbUserFileName;
    const auto lines = readTextLines(file);
    if (!lines || lines->empty())
        return std::string(DefaultDbUser);
    std::string name = lines->front();
    // Only trailing blanks are cut; a leading blank stays and makes the name invalid, so the read
    // throws.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    // A first line of blanks only counts as empty and gives SYSDBA.
    if (name.empty())
        return std::string(DefaultDbUser);
    if (!validDbUserName(name))
        throw LocalFileError("В файле " + file.string() + " не имя пользователя базы данных: «" +
                             name +
                             "» (латинские буквы, цифры, «_» и «$», не длиннее 31 знака, "
                             "первая — буква)");
    return upper(name);
}

void writeDbUser(const std::filesystem::path &programFolder, std::string_view user)
{
    if (!validDbUserName(user))
        throw LocalFileError("Недопустимое имя пользователя базы данных: «" + std::string(user) +
                             "»");
    writeTextLines(programFolder / DbUserFileName, {upper(user)});
}

void applyDbUser(ConnectParams &params, std::string_view user)
{
    params.user = upper(user);
    // Compared after upper-casing, so "sysdba" also connects without the role; any other name gets
    // KASSA_TILL.
    params.role = params.user == DefaultDbUser ? std::string() : std::string(TillRoleName);
}

} // namespace kassa
