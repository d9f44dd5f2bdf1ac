/*
 * Finds the folders the till works from. The program folder comes from the /proc/self/exe link, or
 * is the current folder when that link cannot be read. stationFolder gathers the process's
 * `--station` argument, its KASSA_STATION_DIR variable, whether the program folder is writable,
 * and the running user's name, then hands them to chooseStationFolder, which takes the first that
 * applies. The installed program folder is a build-time constant, so a build tree and an installed
 * package are told apart by comparing folders. stationFolderRefusal only words the message shown
 * for a refused folder.
 */
#include "common/ProgramFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#ifndef KASSA_INSTALLED_BINDIR
// Build-time default; a build may define KASSA_INSTALLED_BINDIR to another folder, and sameFolder
// compares the program folder against it.
#define KASSA_INSTALLED_BINDIR "/usr/bin"
#endif

namespace kassa {

namespace fs = std::filesystem;

fs::path programFolder()
{
    std::error_code ec;
    // The link names the running executable; the error-code overload reports failure instead of
    // throwing, and a failure falls back to the current folder.
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path();
    return exe.parent_path();
}

fs::path installedProgramFolder()
{
    return KASSA_INSTALLED_BINDIR;
}

namespace {

bool sameFolder(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    // With an error code, equivalent gives false instead of throwing when either path is missing,
    // so such a pair falls through to the name comparison.
    if (fs::equivalent(a, b, ec))
        return true;
    // A folder that does not exist here (the package's, on a build machine) compares by name.
    const auto ca = fs::weakly_canonical(a, ec);
    if (ec)
        return false;
    const auto cb = fs::weakly_canonical(b, ec);
    // weakly_canonical resolves the part that exists and keeps the rest as written; e.g.
    // /usr/bin/../bin and /usr/bin end up equal.
    return !ec && ca.lexically_normal() == cb.lexically_normal();
}

fs::path absoluteFolder(const std::string &folder)
{
    // A relative folder such as "st", run from /home/a, becomes /home/a/st; lexically_normal drops
    // "." and ".." without touching the disk.
    return fs::absolute(fs::path(folder)).lexically_normal();
}

} // namespace

fs::path installedStationFolder(std::string_view user)
{
    // E.g. user "anna" gives /var/lib/kassa/station/anna.
    return fs::path(InstalledStationFolder) / std::string(user);
}

std::string runningUserName()
{
    const uid_t uid = ::geteuid();
    // The buffer holds the name and the other passwd strings; when it is too small getpwuid_r
    // returns an error instead of overrunning, and the number is used.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name &&
        *pw.pw_name)
        return pw.pw_name;
    // A uid with no entry or an empty name gives its decimal number, e.g. "1001", so each uid
    // still gets its own folder.
    return std::to_string(uid);
}

fs::path chooseStationFolder(const std::optional<std::string> &option,
                             const std::optional<std::string> &environment,
                             const fs::path &programFolder, bool programFolderWritable,
                             std::string_view user)
{
    // An empty value counts as not given, so `--station=` falls through to the variable.
    if (option && !option->empty())
        return absoluteFolder(*option);
    if (environment && !environment->empty())
        return absoluteFolder(*environment);
    // Root may write the package's bin folder too: an installed till never keeps its files there.
    if (programFolderWritable && !sameFolder(programFolder, installedProgramFolder()))
        return programFolder;
    return installedStationFolder(user);
}

std::string stationFolderRefusal(const fs::path &folder, std::string_view reason)
{
    std::string text = "Касса не работает с папкой станции: " + std::string(reason) + ".";
    // Only a folder directly under the installed station root gets the command hint, with its last
    // component as the login; e.g. /var/lib/kassa/station/anna suggests `kassa-util station-user
    // anna`.
    if (folder.parent_path() == fs::path(InstalledStationFolder))
        text += "\n\nАдминистратор создаёт папку пользователю кассы командой\n"
                "kassa-util station-user " +
                folder.filename().string() + "\n(от имени root).";
    else
        text += "\n\nПапка должна принадлежать пользователю, от имени которого работает касса, "
                "и только он может менять в ней файлы.";
    return text;
}

std::optional<std::string> stationFolderOption(int argc, const char *const *argv)
{
    const std::string_view name = StationFolderOption;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The first `--station` wins; as the last argument it gives nullopt and later arguments
        // are not looked at.
        if (arg == name)
            return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
        // The size check guarantees arg[name.size()] exists, and the '=' test makes `--stationX`
        // not match.
        if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
            arg[name.size()] == '=')
            return std::string(arg.substr(name.size() + 1));
    }
    return std::nullopt;
}

fs::path stationFolder(int argc, const char *const *argv)
{
    const char *environment = std::getenv(StationFolderVariable);
    const fs::path own = programFolder();
    return chooseStationFolder(stationFolderOption(argc, argv),
                               environment ? std::optional<std::string>(environment) : std::nullopt,
                               own, ::access(own.c_str(), W_OK) == 0, runningUserName());
}

} // namespace kassa
