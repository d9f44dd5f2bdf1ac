/*
 * Finds where a fiscal driver library lives, loads it only after checking who owns and may write
 * it, and wraps its C entry points as a FiscalDriver. openTrusted opens the file, checks the
 * opened descriptor with fstat, and hands that same descriptor to dlopen through /proc/self/fd, so
 * the file checked is the file loaded. The constructor checks the interface version before it
 * resolves the other entry points and creates the instance, and it closes the library if any of
 * these steps throws. set, get and call carry names and values across the C interface, and any
 * status other than OK goes to fail, which always throws.
 */
#include "fiscal/PluginFiscalDriver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Where the package puts the till and its drivers; the build sets both.
#ifndef KASSA_INSTALLED_BINDIR
#define KASSA_INSTALLED_BINDIR "/usr/bin"
#endif
#ifndef KASSA_INSTALLED_DRIVER_DIR
#define KASSA_INSTALLED_DRIVER_DIR "/usr/lib/kassa"
#endif

namespace kassa {

namespace {

// The prefix of most error messages thrown from this file.
const char *const kDriverTitle = "Драйвер фискального регистратора";

// dlerror returns null when no error is pending, so a fixed fallback keeps the message from being
// empty; reading it also clears the pending error.
std::string lastDlError()
{
    const char *text = dlerror();
    return text ? text : "неизвестная ошибка";
}

template<typename Fn> Fn symbol(void *handle, const char *name, const std::string &library)
{
    // Clears any earlier pending error, so that the text read after a failed dlsym belongs to this
    // lookup.
    dlerror();
    void *address = dlsym(handle, name);
    // A null address counts as a missing function, and the message names both the library and the
    // symbol.
    if (!address)
        throw FiscalDriverError(std::string(kDriverTitle) + ": в библиотеке " + library +
                                " нет функции " + name + " (" + lastDlError() + ")");
    // Fn must match the real signature of the exported function, because the cast cannot check it.
    return reinterpret_cast<Fn>(address);
}

// Closes the descriptor at the end of the scope.
struct Descriptor
{
    // May be negative when open failed, in which case the destructor closes nothing.
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Loads the library only when nobody but root and the till's own user can have put code into
// it: the folder it lies in is one the till writes. The file is checked as opened and the very
// same file is loaded, through its descriptor, so nothing can be swapped in between.
void *openTrusted(const std::string &library)
{
    // O_CLOEXEC keeps the descriptor out of programs started later with exec. The Descriptor
    // closes it whether this function returns or throws; dlopen has already opened the file
    // through its own path by then.
    const Descriptor file{::open(library.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st = {};
    // A missing file, or a path that runs through something that is not a folder, falls through to
    // the "not found" message below; any other open error, such as EACCES, is reported with its
    // strerror text.
    if (file.fd < 0 && errno != ENOENT && errno != ENOTDIR)
        throw FiscalDriverError(std::string(kDriverTitle) + " не загружен из " + library + ": " +
                                std::strerror(errno));
    // fstat on the open descriptor, not stat on the path, so every check below applies to the file
    // actually opened. Folders, devices and pipes are refused as not regular files.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw FiscalDriverError(std::string(kDriverTitle) + " не найден: ожидается файл " +
                                library);
    // The owner must be uid 0 or the process's effective uid. For example, a file owned by uid
    // 1001 is refused when the till runs as uid 1000.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        throw FiscalDriverError(std::string(kDriverTitle) + " не загружен из " + library +
                                ": файл принадлежит другому пользователю (uid " +
                                std::to_string(st.st_uid) +
                                "); загружается только файл пользователя root или кассы");
    // Only group and other write bits are refused; owner write is allowed. For example, 0775 has
    // S_IWGRP and is refused, while 0755 passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        // Four octal digits, including the setuid, setgid and sticky bits, such as "0664"; five
        // bytes with the NUL fit in the eight.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw FiscalDriverError(std::string(kDriverTitle) + " не загружен из " + library +
                                ": в файл могут писать другие пользователи (права " + mode +
                                "); загружается только файл без права записи для группы и "
                                "остальных (например, 0755)");
    }
    // This path names the descriptor that was already opened and checked, so it reaches the same
    // file even if the original path is replaced after the checks.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    // RTLD_NOW resolves every reference at load time, so a library with unresolved symbols fails
    // here and not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve
    // libraries loaded after it.
    void *handle = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw FiscalDriverError(std::string(kDriverTitle) + " не загружен из " + library + ": " +
                                lastDlError());
    return handle;
}

} // namespace

std::filesystem::path installedProgramBinFolder()
{
    return KASSA_INSTALLED_BINDIR;
}

std::filesystem::path installedDriverFolder()
{
    return KASSA_INSTALLED_DRIVER_DIR;
}

std::filesystem::path runningProgramFolder()
{
    std::error_code ec;
    // With no readable /proc/self/exe the result is an empty path, which runsInstalled treats as
    // not installed.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool runsInstalled(const std::filesystem::path &running)
{
    // An unknown folder counts as not installed, so drivers are then taken from the station
    // folder.
    if (running.empty())
        return false;
    std::error_code ec;
    // equivalent compares the files on disk, so a symlink or another spelling of the installed
    // folder still matches. When either folder does not exist it sets ec and returns false, and
    // the code falls through to the comparison by name.
    if (std::filesystem::equivalent(running, installedProgramBinFolder(), ec))
        return true;
    // A folder that does not exist here (the package's, on a build machine) compares by name.
    const auto a = std::filesystem::weakly_canonical(running, ec);
    if (ec)
        return false;
    const auto b = std::filesystem::weakly_canonical(installedProgramBinFolder(), ec);
    // Both sides are normalised before the comparison; for example "/usr/./bin" and "/usr/bin"
    // compare equal.
    return !ec && a.lexically_normal() == b.lexically_normal();
}

std::filesystem::path fiscalPluginPath(const std::filesystem::path &stationFolder,
                                       std::string_view progId,
                                       const std::filesystem::path &running)
{
    // The name becomes a file name in the folder and must stay there.
    if (progId.empty() || progId.find('/') != std::string_view::npos || progId == "." ||
        progId == "..")
        throw FiscalDriverError("Недопустимое имя драйвера фискального регистратора: \"" +
                                std::string(progId) + "\"");
    // An absolute path: a bare file name would send dlopen searching the system's libraries.
    const std::string file = std::string(progId) + ".so";
    // With the default folder, progId "atol" on an installed till gives "/usr/lib/kassa/atol.so",
    // whatever stationFolder says.
    if (runsInstalled(running))
        return installedDriverFolder() / file;
    // absolute prefixes a relative station folder with the current working directory; for example,
    // "stations/1" run from "/work" gives "/work/stations/1/atol.so".
    return std::filesystem::absolute(stationFolder) / file;
}

PluginFiscalDriver::PluginFiscalDriver(const std::filesystem::path &library,
                                       const std::string &programFolder)
    : library_(library.string())
{
    // If openTrusted throws, handle_ was never set, so there is nothing to close.
    handle_ = openTrusted(library_);
    try {
        // The version is checked before any other symbol, so a library built for another interface
        // is refused with both version numbers and not with a missing-function message.
        const auto version =
            symbol<KassaFprnApiVersionFn>(handle_, "kassa_fprn_api_version", library_)();
        if (version != KASSA_FPRN_API_VERSION)
            throw FiscalDriverError(std::string(kDriverTitle) + " " + library_ +
                                    " другой версии: интерфейс " + std::to_string(version) +
                                    ", программе нужен " + std::to_string(KASSA_FPRN_API_VERSION));
        // create is needed only here; destroy, set, get and call are kept for the life of the
        // object.
        const auto create = symbol<KassaFprnCreateFn>(handle_, "kassa_fprn_create", library_);
        destroy_ = symbol<KassaFprnDestroyFn>(handle_, "kassa_fprn_destroy", library_);
        set_ = symbol<KassaFprnSetFn>(handle_, "kassa_fprn_set", library_);
        get_ = symbol<KassaFprnGetFn>(handle_, "kassa_fprn_get", library_);
        call_ = symbol<KassaFprnCallFn>(handle_, "kassa_fprn_call", library_);
        // Zeroed, so the message ends in empty text when create leaves the buffer untouched; the
        // size passed is 512.
        char reason[512] = {};
        instance_ = create(programFolder.c_str(), reason, sizeof reason);
        if (!instance_)
            throw FiscalDriverError(std::string(kDriverTitle) + " " + library_ +
                                    " не запустился: " + reason);
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

// The instance is destroyed before dlclose, because destroy_ is code inside the library and cannot
// run once the library is unloaded.
PluginFiscalDriver::~PluginFiscalDriver()
{
    destroy_(instance_);
    dlclose(handle_);
}

// Maps the three known statuses to their own messages. Any other code, including
// KASSA_FPRN_TEXT_TRUNCATED passed in from get, is reported with its number and the action.
void PluginFiscalDriver::fail(int status, std::string_view member, std::string_view action) const
{
    const std::string name = "\"" + std::string(member) + "\"";
    std::string what;
    switch (status) {
    case KASSA_FPRN_NO_MEMBER:
        what = "нет свойства или метода " + name;
        break;
    case KASSA_FPRN_READ_ONLY:
        what = "свойство " + name + " только для чтения";
        break;
    case KASSA_FPRN_BAD_VALUE:
        what = "свойство " + name + " не принимает значение такого типа";
        break;
    default:
        what = "сбой (код " + std::to_string(status) + ") при обращении к " + name + ", " +
               std::string(action);
        break;
    }
    throw FiscalDriverError(std::string(kDriverTitle) + " " + library_ + ": " + what);
}

std::string PluginFiscalDriver::memberName(std::string_view member) const
{
    // Names cross as NUL-terminated strings; one with a NUL inside names no member.
    if (member.find('\0') != std::string_view::npos)
        fail(KASSA_FPRN_NO_MEMBER, member, "имя");
    // The copy gives c_str() a NUL-terminated name for the C interface.
    return std::string(member);
}

void PluginFiscalDriver::set(std::string_view member, FiscalValue value)
{
    // Zeroed, so the fields the held alternative does not set stay at zero.
    KassaFprnValue v{};
    std::visit(
        [&v](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, int64_t>) {
                v.type = KASSA_FPRN_INTEGER;
                v.integer = x;
            } else if constexpr (std::is_same_v<T, double>) {
                v.type = KASSA_FPRN_NUMBER;
                v.number = x;
            } else if constexpr (std::is_same_v<T, bool>) {
                v.type = KASSA_FPRN_BOOLEAN;
                v.boolean = x ? 1 : 0;
            } else {
                // Any alternative other than the three above is sent as text through data() and
                // size().
                v.type = KASSA_FPRN_STRING;
                // The pointer is into `value`, which lives until set returns, so it stays valid
                // for the whole set_ call. The length is passed separately from the text.
                v.text = x.data();
                v.text_len = x.size();
            }
        },
        value);
    const std::string name = memberName(member);
    if (const int status = set_(instance_, name.c_str(), &v); status != KASSA_FPRN_OK)
        fail(status, member, "запись");
}

FiscalValue PluginFiscalDriver::get(std::string_view member)
{
    const std::string name = memberName(member);
    // The first try uses 256 bytes.
    std::vector<char> text(256);
    KassaFprnValue v{};
    int status = get_(instance_, name.c_str(), &v, text.data(), text.size());
    // On truncation the driver reports the length it needs in v.text_len. The buffer grows to that
    // length plus one and the call is made once more. For example, a 300-byte text gives TRUNCATED
    // with text_len 300, and the retry uses 301 bytes.
    if (status == KASSA_FPRN_TEXT_TRUNCATED) {
        text.resize(v.text_len + 1);
        v = {};
        status = get_(instance_, name.c_str(), &v, text.data(), text.size());
    }
    // A second truncation also ends here, reported under its numeric code.
    if (status != KASSA_FPRN_OK)
        fail(status, member, "чтение");
    switch (v.type) {
    case KASSA_FPRN_INTEGER:
        return FiscalValue(std::in_place_type<int64_t>, v.integer);
    case KASSA_FPRN_NUMBER:
        return FiscalValue(std::in_place_type<double>, v.number);
    case KASSA_FPRN_BOOLEAN:
        return FiscalValue(std::in_place_type<bool>, v.boolean != 0);
    case KASSA_FPRN_STRING:
        // Even with status OK, a length that leaves no room in the buffer is refused. With 256
        // bytes, a text_len of 255 is accepted and 256 is refused.
        if (v.text_len >= text.size())
            fail(KASSA_FPRN_TEXT_TRUNCATED, member, "чтение");
        // Takes exactly text_len bytes and does not stop at a NUL.
        return FiscalValue(std::in_place_type<std::string>, text.data(), v.text_len);
    // An unknown type tag is reported as a bad value; fail never returns, so no value is needed
    // after it.
    default:
        fail(KASSA_FPRN_BAD_VALUE, member, "чтение");
    }
}

int PluginFiscalDriver::call(std::string_view method)
{
    const std::string name = memberName(method);
    // Read only when the status is OK; the int32_t becomes the int that call returns.
    int32_t result = 0;
    if (const int status = call_(instance_, name.c_str(), &result); status != KASSA_FPRN_OK)
        fail(status, method, "вызов");
    return result;
}

} // namespace kassa
