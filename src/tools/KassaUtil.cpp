// kassa-util: the operator's tool for the values the till and the back office share, for
// creating databases from the project's scripts, and for settling a sale whose record on a till
// is damaged. Bytes in and out as lower-case hex; text arguments are UTF-8 and become code page
// 1251.
#include "common/LocalFile.h"
#include "common/ProgramFolder.h"
#include "db/Codepage.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Scramble.h"
#include "db/ScriptRunner.h"
#include "startup/DbPassword.h"
#include "startup/OperatorPin.h"
#include "tools/HexText.h"
#include "tools/HiddenInput.h"
#include "tools/ProductionDb.h"
#include "tools/SettleSale.h"
#include "tools/StaffSecrets.h"
#include "tools/Station.h"
#include "tools/TillUser.h"
#include "tools/UtilHelp.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

struct UsageError
{
    std::string why; // said before the usage line, when there is more to say than the line
};

// A name that is none of the tool's commands: the general usage, not a command's own.
struct UnknownCommand
{
};

using Args = std::vector<std::string>;

std::string hexArg(const std::string &s)
{
    auto bytes = fromHex(s);
    if (!bytes)
        throw UsageError{};
    return *bytes;
}

int countArg(const std::string &s)
{
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size() || n < 0)
        throw UsageError{};
    return n;
}

void expectArgs(const Args &a, size_t min, size_t max)
{
    if (a.size() < min || a.size() > max)
        throw UsageError{};
}

// Passwords come from standard input only: on the command line the process list and the
// shell's history would show them. A password given as an argument is a usage error.
std::string passwordFromInput()
{
    return readHiddenLine("Пароль: ");
}

ConnectParams connectArgs(const std::string &pswFile, const std::string &database)
{
    const auto bytes = readFileBytes(pswFile);
    if (!bytes)
        throw LocalFileError("Нет файла пароля " + pswFile);
    return {database, "SYSDBA", decodePswFile(*bytes), "WIN1251"};
}

// A script or a table the operator names: read as it is, whoever owns it (a checkout of the
// operator's own), unlike a station's files.
std::string readWholeFile(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw LocalFileError("Нет файла " + file);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw LocalFileError("Ошибка чтения файла " + file);
    return text.str();
}

// Drops the database if it exists; any other failure to attach is reported.
void dropIfExists(const ConnectParams &params)
{
    Database db;
    try {
        db.open(params);
    } catch (const DbError &e) {
        if (e.isMissingDatabase())
            return;
        throw;
    }
    db.drop();
}

bool databaseExists(const ConnectParams &params)
{
    Database db;
    try {
        db.open(params);
    } catch (const DbError &e) {
        if (e.isMissingDatabase())
            return false;
        throw;
    }
    return true;
}

// A password that is set, not checked: typed twice on a terminal, where a typo would show only
// when it is first used; one line from a pipe, whose writer has the password at hand.
std::string newPasswordFromInput(const std::string &whose)
{
    const std::string password = readHiddenLine("Пароль " + whose + ": ");
    if (::isatty(STDIN_FILENO) && readHiddenLine("Пароль " + whose + " ещё раз: ") != password)
        throw std::runtime_error("пароли не совпали");
    return password;
}

int createProductionDb(const Args &a)
{
    expectArgs(a, 5, 5);
    // The arguments are checked before the password is asked, with a stand-in for it.
    if (const auto refusal = firstAdministratorRefusal({a[2], "-", a[3]})) {
        std::cerr << "kassa-util: " << *refusal << "\n";
        return 1;
    }
    const auto params = connectArgs(a[0], a[1]);
    const std::string schema = readWholeFile(a[4]);
    // A database holds a restaurant's sales: this command never replaces one.
    if (databaseExists(params)) {
        std::cerr << "kassa-util: the database " << a[1] << " already exists\n";
        return 1;
    }
    const FirstAdministrator admin{a[2], newPasswordFromInput("администратора " + a[2]), a[3]};
    if (const auto refusal = firstAdministratorRefusal(admin)) {
        std::cerr << "kassa-util: " << *refusal << "\n";
        return 1;
    }
    Database db;
    db.create(params);
    try {
        fillProductionDatabase(db, schema, admin);
    } catch (...) {
        // Half a database would be taken for a ready one at the next try. The first failure
        // is the one to report, whatever the drop says.
        try {
            db.drop();
        } catch (const std::exception &e) {
            std::cerr << "kassa-util: the unfinished database " << a[1]
                      << " is left; drop it with drop-db: " << e.what() << "\n";
        }
        throw;
    }
    return 0;
}

// Runs a program directly (no shell) and waits for it; its standard output goes to `out` when
// given. True when it exited with 0.
bool runProgram(const std::vector<std::string> &argv, std::string *out = nullptr)
{
    int pipeEnds[2] = {-1, -1};
    if (out && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (out)
            ::dup2(pipeEnds[1], STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::perror(("kassa-util: " + argv[0]).c_str());
        ::_exit(127);
    }
    if (out) {
        ::close(pipeEnds[1]);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out->append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeEnds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A user the computer does not have yet is made: an ordinary account with a home and no
// password, which root gives it (passwd LOGIN) or the display manager's automatic login does
// without. usermod then adds it to the station's groups.
int addStationUser(const Args &a)
{
    expectArgs(a, 1, 1);
    if (!plainUserName(a[0]))
        throw UsageError{};
    const passwd *user = ::getpwnam(a[0].c_str());
    if (!user) {
        if (!runProgram({"useradd", "--create-home", "--shell", "/bin/bash", a[0]}) ||
            !(user = ::getpwnam(a[0].c_str()))) {
            std::cerr << "kassa-util: useradd did not make the user " << a[0] << "\n";
            return 1;
        }
        std::cout << a[0] << ": made, home " << user->pw_dir << ", no password yet (passwd " << a[0]
                  << " gives it one)\n";
    }
    const unsigned uid = user->pw_uid;
    const unsigned gid = user->pw_gid;
    if (!runProgram({"usermod", "-a", "-G", StationGroups, a[0]})) {
        std::cerr << "kassa-util: usermod did not add " << a[0] << " to " << StationGroups << "\n";
        return 1;
    }
    std::cout << a[0] << ": " << StationGroups << " (in effect from the user's next login)\n";
    const StationFolderReport r =
        prepareStationFolder(InstalledStationFolder, InstalledStationLocks, a[0], uid, gid);
    std::cout << installedStationFolder(a[0]).string() << ": " << a[0] << "'s own"
              << (r.made ? " (made)" : "") << "\n";
    for (const std::string &name : r.moved)
        std::cout << "  moved in from " << InstalledStationFolder << ": " << name << "\n";
    if (r.pinCarried)
        std::cout << "  the operator PIN set for the shared folder now holds for " << a[0] << "\n";
    return 0;
}

// A udev rule gives the user the scanner's event devices, and nothing else of the computer's
// input.
int addScannerRule(const Args &a)
{
    expectArgs(a, 2, 2);
    if (!plainUserName(a[1]))
        throw UsageError{};
    std::string properties;
    if (!runProgram({"udevadm", "info", "--query=property", "--name=" + a[0]}, &properties)) {
        std::cerr << "kassa-util: udevadm does not know the device " << a[0] << "\n";
        return 1;
    }
    std::string rule;
    try {
        rule = scannerUdevRule(properties, a[1]);
    } catch (const std::invalid_argument &e) {
        std::cerr << "kassa-util: " << a[0] << ": " << e.what() << "\n";
        return 1;
    }
    const fs::path path = scannerUdevRulePath(a[1]);
    replaceOwnFile(path, rule, true);
    // Rules are read by udev, which runs as root; others may read them as every rule.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const bool applied = runProgram({"udevadm", "control", "--reload"}) &&
                         runProgram({"udevadm", "trigger", "--action=change", a[0]});
    std::cout << path.string() << ": " << a[0] << " is " << a[1] << "'s alone"
              << (applied ? "\n"
                          : " once udev reloads its rules (at the latest, at the next boot)\n");
    return 0;
}

// The OS user who runs the tool, for the event log: the tool asks for no other name.
std::string osUserName()
{
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    return "uid " + std::to_string(::getuid());
}

// A sale whose record the till cannot read, settled by the administrator's decision, the
// registrar's word first.
int settleSale(const Args &a)
{
    expectArgs(a, 3, 3);
    const auto key = orderKeyArg(a[1]);
    if (!key)
        throw UsageError{"settle-sale: код заказа «" + a[1] +
                         "» — не целое положительное число, каким сервер хранит заказ"};
    const auto decision = saleDecisionArg(a[2]);
    if (!decision)
        throw UsageError{"settle-sale: решение «" + a[2] +
                         "» — не printed (чек напечатан) и не void (чек не напечатан)"};
    return settleDamagedSale({a[0], *key, *decision, osUserName()}, std::cout, std::cerr);
}

int run(const std::string &cmd, const Args &a)
{
    if (cmd == "steps") {
        expectArgs(a, 2, 2);
        SeedGenerator gen;
        gen.seedFromString(hexArg(a[0]));
        std::string out;
        for (int i = countArg(a[1]); i > 0; --i)
            out += static_cast<char>(gen.step());
        std::cout << toHex(out) << "\n";
    } else if (cmd == "encode-seeded") {
        expectArgs(a, 1, 2);
        const std::string text = hexArg(a[0]);
        std::cout << toHex(a.size() > 1 ? EncodeSeededWith(text, hexArg(a[1])) : EncodeSeeded(text))
                  << "\n";
    } else if (cmd == "decode-seeded") {
        expectArgs(a, 1, 1);
        std::cout << toHex(DecodeSeeded(hexArg(a[0]))) << "\n";
    } else if (cmd == "keyed-xor") {
        expectArgs(a, 2, 2);
        std::cout << toHex(KeyedXor(hexArg(a[0]), hexArg(a[1]))) << "\n";
    } else if (cmd == "encode-card") {
        expectArgs(a, 1, 1);
        std::cout << toHex(EncodeCardCode(toCp1251(a[0]))) << "\n";
    } else if (cmd == "psw-write") {
        // A "-" after the file, as operators' older scripts pass it, still names standard input;
        // anything else there would be a password on the command line.
        expectArgs(a, 1, 2);
        if (a.size() == 2 && a[1] != "-")
            throw UsageError{};
        writePswFile(a[0], toCp1251(passwordFromInput()));
    } else if (cmd == "psw-read") {
        expectArgs(a, 1, 1);
        const auto bytes = readFileBytes(a[0]);
        if (!bytes)
            throw LocalFileError("Нет файла " + a[0]);
        std::cout << codepageToUtf8Lenient(decodePswFile(*bytes), Codepage::Cp1251) << "\n";
    } else if (cmd == "person-values") {
        expectArgs(a, 2, 2);
        const std::string &status = a[1];
        if (status.size() != 1 || status[0] < '0' || status[0] > '9')
            throw UsageError{};
        const std::string password = passwordFromInput();
        std::cout << "PASSW " << toHex(EncodeSeeded(toCp1251(password))) << "\n"
                  << "F " << toHex(EncodeSeeded(toCp1251(status + a[0]))) << "\n";
    } else if (cmd == "create-db") {
        // A database holds a restaurant's sales: it is replaced only when asked to.
        Args rest = a;
        const bool replace = !rest.empty() && rest[0] == "--replace";
        if (replace)
            rest.erase(rest.begin());
        expectArgs(rest, 2, 64);
        const auto params = connectArgs(rest[0], rest[1]);
        if (replace)
            dropIfExists(params);
        else if (databaseExists(params)) {
            std::cerr << "kassa-util: the database " << rest[1]
                      << " already exists; give --replace to replace it\n";
            return 1;
        }
        Database db;
        db.create(params);
        for (size_t i = 2; i < rest.size(); ++i)
            runScript(db, readWholeFile(rest[i]));
    } else if (cmd == "run-sql") {
        expectArgs(a, 3, 64);
        Database db;
        db.open(connectArgs(a[0], a[1]));
        for (size_t i = 2; i < a.size(); ++i)
            runScript(db, readWholeFile(a[i]));
    } else if (cmd == "drop-db") {
        expectArgs(a, 2, 2);
        dropIfExists(connectArgs(a[0], a[1]));
    } else if (cmd == "fill-secrets") {
        expectArgs(a, 3, 3);
        Database db;
        db.open(connectArgs(a[0], a[1]));
        fillStaffSecrets(db, readWholeFile(a[2]));
    } else if (cmd == "till-user") {
        // The new user's password comes from standard input, never from the command line.
        expectArgs(a, 4, 4);
        quotedDbUser(a[2]); // a bad name is refused before anything is asked or attached
        const std::string password = newPasswordFromInput("пользователя " + a[2]);
        // The till's password screen takes no other; a password it refused could not be typed
        // there.
        if (const char *refusal = ownDbPasswordRefusal(password)) {
            std::cerr << "kassa-util: " << refusal << "\n";
            return 1;
        }
        const std::string script = readWholeFile(a[3]);
        Database db;
        db.open(connectArgs(a[0], a[1]));
        createTillUser(db, a[2], password, script);
    } else if (cmd == "pin-set") {
        expectArgs(a, 1, 1);
        const std::string pin = readHiddenLine("PIN-код оператора: ");
        if (const auto refusal = pinRefusal(pin)) {
            std::cerr << "kassa-util: " << *refusal << "\n";
            return 1;
        }
        const fs::path file = operatorPinFile(a[0]);
        if (::geteuid() == 0 && file.parent_path() == fs::path(InstalledStationLocks))
            fs::create_directories(file.parent_path());
        writeOperatorPin(a[0], pin);
        // Set by root, the PIN is root's file: the till's user reads it but can neither change
        // it nor, where it is kept for an installed till, remove it to open the settings
        // without a PIN.
        if (::geteuid() == 0)
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
        std::cout << file.string() << "\n";
    } else if (cmd == "pin-clear") {
        expectArgs(a, 1, 1);
        clearOperatorPin(a[0]);
    } else if (cmd == "create-production-db") {
        return createProductionDb(a);
    } else if (cmd == "station-user") {
        return addStationUser(a);
    } else if (cmd == "scanner-rule") {
        return addScannerRule(a);
    } else if (cmd == "settle-sale") {
        return settleSale(a);
    } else if (cmd == "autostart") {
        expectArgs(a, 1, 1);
        if (a[0] != "on" && a[0] != "off")
            throw UsageError{};
        const auto entry = autostartEntryPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
        setAutostart(entry, a[0] == "on");
        std::cout << entry.string()
                  << (a[0] == "on" ? ": the till starts with the session\n" : ": removed\n");
    } else {
        throw UnknownCommand{};
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc < 2 ? std::string() : argv[1];
    if (cmd == "--help" || cmd == "-h") {
        std::cout << utilHelp();
        return 0;
    }
    try {
        if (!utilCommandKnown(cmd))
            throw UnknownCommand{};
        return run(cmd, Args(argv + 2, argv + argc));
    } catch (const UnknownCommand &) {
        if (!cmd.empty())
            std::cerr << "kassa-util: unknown command '" << cmd << "'\n";
        std::cerr << utilUsage({});
        return 2;
    } catch (const UsageError &e) {
        if (!e.why.empty())
            std::cerr << "kassa-util: " << e.why << "\n";
        std::cerr << utilUsage(cmd);
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "kassa-util: " << e.what() << "\n";
        return 1;
    }
}
