// The checks behind the OK button of the network settings screen and the reading of Net.txt
// back into that screen's fields, free of widgets.
#pragma once

#include "common/NetFile.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

inline constexpr std::string_view NetModeLocal = "Local";
inline constexpr std::string_view NetModeNetIp = "Net-IP";
// Where a fresh installation puts the database: the data folder of the Firebird server as the
// distribution packages it. The screen's default path.
inline constexpr std::string_view DefaultDatabasePath = "/var/lib/firebird/3.0/data/ferlbase.fdb";

inline constexpr std::string_view MsgNoDatabasePath = "Укажите путь к базе данных !!!";
inline constexpr std::string_view MsgDatabaseNotFound = "По указанному пути файл не найден !!!";
inline constexpr std::string_view MsgBadIpPart =
    "В поле должно быть не менее одной и не более трёх цифр";
inline constexpr std::string_view MsgBadServerPath = "Путь к базе данных указан неверно !";

// The fields of the screen, UTF-8.
struct NetFormValues
{
    bool network = false; // false: program and database on one computer
    std::string path;
    std::array<std::string, 4> ip; // the four parts of the server's IPv4 address
};

// The control to correct after a refusal.
enum class NetField
{
    Path,
    Ip1,
    Ip2,
    Ip3,
    Ip4
};

struct NetCheckResult
{
    std::optional<NetSettings> settings; // the content of Net.txt when every check passed
    std::string_view message;            // the refusal otherwise
    NetField focus = NetField::Path;

    bool ok() const { return settings.has_value(); }
};

using FileExistsFn = std::function<bool(const std::filesystem::path &)>;

// A regular file (or a link to one) at the path.
bool databaseFileExists(const std::filesystem::path &path);

// Local mode: the path must be longer than 14 characters and name an existing file. Network
// mode: each address part 1 to 3 characters, then each all digits (values above 255 pass), and a
// server path longer than 14 characters ending in ferlbase.fdb (any case) that is absolute on
// the server, a Windows drive path ("c:\...") or a Linux one ("/..."); its existence is not
// tested, the file lies on the server.
NetCheckResult checkNetForm(const NetFormValues &values,
                            const FileExistsFn &fileExists = databaseFileExists);

// The screen's fields from Net.txt: the local mode takes the path after the host part (the
// address fields are not touched then), the network mode the address parts and the path. Any
// other mode line gives nullopt and the screen keeps what it shows.
std::optional<NetFormValues> netFormValuesFromFile(const NetSettings &settings);

} // namespace kassa
