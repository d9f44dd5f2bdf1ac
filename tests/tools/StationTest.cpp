// The station's computer as kassa-util sets it up: the till in the user's session autostart, and
// the user name handed to usermod.
#include "tools/Station.h"
#include "common/LocalFile.h"
#include "support/BuildPaths.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Checks kassa-util's station setup, partly through library calls and partly by running the built
// binary through the shell: where the session autostart entry goes and how it is switched on and
// off, which user names may reach usermod, how a missing station user is made, the scanner's udev
// rule, and moving a user's files into their own station folder. The helper run hands a command to
// the shell and returns its exit code, so tests compare codes such as 0 for success and 2 for a
// usage error. Tests that need root skip themselves without it, and the user-making test removes
// its user when it ends.
int run(const std::string &command)
{
    // std::system returns a wait status, not an exit code, so it is unpacked on the next line.
    const int status = std::system(command.c_str());
    // A command killed by a signal reads as -1, which matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Autostart, EntryGoesWhereTheSessionLooksForIt)
{
    struct Case
    {
        const char *xdg;
        const char *home;
        const char *path;
    };
    // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME/.config, and only an absolute
    // value is used: "/srv/conf" gives /srv/conf/autostart/kassa.desktop.
    const Case cases[] = {
        {nullptr, "/home/kassir", "/home/kassir/.config/autostart/kassa.desktop"},
        {"", "/home/kassir", "/home/kassir/.config/autostart/kassa.desktop"},
        {"/srv/conf", "/home/kassir", "/srv/conf/autostart/kassa.desktop"},
        {"conf", "/home/kassir", "/home/kassir/.config/autostart/kassa.desktop"}, // relative
    };
    for (const Case &c : cases)
        EXPECT_EQ(autostartEntryPath(c.xdg, c.home), fs::path(c.path))
            << (c.xdg ? c.xdg : "(unset)");
    // With neither an absolute XDG value nor a home there is no place for the entry, so the call
    // throws.
    EXPECT_THROW(autostartEntryPath(nullptr, nullptr), std::runtime_error);
    EXPECT_THROW(autostartEntryPath("", ""), std::runtime_error);
}

// One command turns it on and off for the user who runs it; on twice stays one entry.
TEST(Autostart, OnAndOffForTheUserWhoRunsIt)
{
    const TempFolder home;
    // Clearing XDG_CONFIG_HOME and pointing HOME at the temporary folder keeps the tool away from
    // the tester's own session config.
    const std::string env = "env -u XDG_CONFIG_HOME HOME=" + home.path().string() + " ";
    const std::string util = kassa::test::built::util;
    const fs::path entry = home.path() / ".config/autostart/kassa.desktop";

    ASSERT_EQ(run(env + util + " autostart on >/dev/null"), 0);
    // A second "on" must rewrite the one entry rather than add another, which the directory count
    // below checks.
    ASSERT_EQ(run(env + util + " autostart on >/dev/null"), 0);
    const std::string text = readFileBytes(entry).value_or("");
    // rfind from position 0 matches only at the start, so this checks that the text opens with the
    // header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    // Each key is searched with its leading newline so it matches a whole line, not the tail of a
    // longer one.
    for (const char *line : {"\nType=Application\n", "\nExec=kassa\n", "\nTerminal=false\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
              1);

    ASSERT_EQ(run(env + util + " autostart off >/dev/null"), 0);
    EXPECT_FALSE(fs::exists(entry));
    // Switching off when already off still counts as success.
    EXPECT_EQ(run(env + util + " autostart off >/dev/null"), 0) << "off when already off";
    // An unknown word is a usage error, exit 2, before anything is written.
    EXPECT_EQ(run(env + util + " autostart maybe 2>/dev/null"), 2);
}

// Only a plain name reaches usermod: anything else is a usage error before it runs.
TEST(StationUser, OnlyPlainUserNamesReachUsermod)
{
    struct Case
    {
        const char *login;
        bool plain;
    };
    // The refused names cover empty input, a leading dash that usermod would read as an option,
    // spaces, shell characters, a slash, non-ASCII letters and a name that is too long.
    const Case cases[] = {
        {"kassir", true},      {"kassa-1", true},
        {"ivan.petrov", true}, {"_till", true},
        {"", false},           {"-G", false},
        {"a b", false},        {"root;id", false},
        {"кассир", false},     {"a/b", false},
        {"$(id)", false},      {"abcdefghijklmnopqrstuvwxyz1234567", false}, // 33 characters
    };
    for (const Case &c : cases)
        EXPECT_EQ(plainUserName(c.login), c.plain) << c.login;
    const std::string util = kassa::test::built::util;
    // Shell quoting hands the tool the raw '-G' and 'a;b', so it is the tool's own check that
    // refuses them. A call with no name is refused the same way.
    EXPECT_EQ(run(util + " station-user '-G' 2>/dev/null"), 2);
    EXPECT_EQ(run(util + " station-user 'a;b' 2>/dev/null"), 2);
    EXPECT_EQ(run(util + " station-user 2>/dev/null"), 2);
}

// A user the computer does not have is made, with a home and no password, then given its groups
// and its station folder; run again, the same user is kept. The command runs in a mount
// namespace of its own over an empty /var/lib, so the computer's station folders are never
// touched; the user is real, and removed at the end.
TEST(StationUser, MakesAMissingUserWithAHomeAndNoPassword)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes users";
    // Probing with "true" learns whether a mount namespace is allowed before any user is made.
    if (run("unshare --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "the system refuses a mount namespace";
    // The process id keeps the name unique to this run. The assert below stops the test rather
    // than later delete a user it did not make.
    const std::string login = "kassa-t" + std::to_string(::getpid());
    ASSERT_EQ(::getpwnam(login.c_str()), nullptr) << login << " is there already";
    struct Remove
    {
        std::string login;
        // The destructor runs on every way out, failed ASSERTs included, so the user and its home
        // are always removed.
        ~Remove() { run("userdel --remove " + login + " 2>/dev/null"); }
    } remove{login};
    const TempFolder dir;
    const std::string out = (dir.path() / "out.txt").string();
    // Inside the namespace a tmpfs over /var/lib hides the real station folders, mkdir makes the
    // parent the tool needs, and stat appends the new folder's owner and octal mode to the tool's
    // output in the same file.
    const std::string stationUser =
        "unshare --mount sh -c 'mount -t tmpfs tmpfs /var/lib && mkdir -p /var/lib/kassa/station"
        " && " +
        std::string(kassa::test::built::util) + " station-user " + login +
        " && stat -c \"folder %U %a\" /var/lib/kassa/station/" + login + "' >" + out;

    ASSERT_EQ(run(stationUser), 0);
    const std::string first = readFileBytes(out).value_or("");
    EXPECT_NE(first.find(login + ": made, home /home/" + login), std::string::npos) << first;
    EXPECT_NE(first.find("passwd " + login), std::string::npos) << "how to give it a password";
    EXPECT_NE(first.find("folder " + login + " 700\n"), std::string::npos) << first;
    const passwd *user = ::getpwnam(login.c_str());
    ASSERT_NE(user, nullptr);
    const unsigned uid = user->pw_uid;
    EXPECT_EQ(std::string(user->pw_shell), "/bin/bash");
    struct stat home
    {
    };
    ASSERT_EQ(::stat(user->pw_dir, &home), 0) << user->pw_dir;
    EXPECT_EQ(home.st_uid, uid);
    const spwd *shadow = ::getspnam(login.c_str());
    ASSERT_NE(shadow, nullptr);
    // A leading '!' in the shadow entry marks an account with no usable password.
    EXPECT_EQ(shadow->sp_pwdp[0], '!') << "a password was set";
    // With 64 slots, getgrouplist returns -1 if the user has more groups, and the assert then
    // fails.
    gid_t groups[64];
    int count = 64;
    ASSERT_GE(::getgrouplist(login.c_str(), user->pw_gid, groups, &count), 0);
    for (const char *name : {"dialout", "lp"}) {
        const group *g = ::getgrnam(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_NE(std::find(groups, groups + count, g->gr_gid), groups + count) << name;
    }

    // Run again, the command must keep the existing user: no "made" line and the same uid.
    ASSERT_EQ(run(stationUser), 0);
    const std::string again = readFileBytes(out).value_or("");
    EXPECT_EQ(again.find(": made"), std::string::npos) << again;
    EXPECT_EQ(::getpwnam(login.c_str())->pw_uid, uid);
}

// The scanner's rule gives its event devices to one user and nothing else; what udev could read
// as more than a literal value never reaches the rule.
TEST(ScannerRule, GivesTheScannerAloneToItsUser)
{
    // Device properties in KEY=value lines, one good USB scanner from which each refused case
    // below differs in a single value.
    const std::string scanner = "DEVPATH=/devices/pci0000:00/usb1/1-1/input/input7/event7\n"
                                "DEVNAME=/dev/input/event7\nSUBSYSTEM=input\nID_BUS=usb\n"
                                "ID_VENDOR_ID=05e0\nID_MODEL_ID=1200\nID_SERIAL_SHORT=S4X-01.a\n";
    EXPECT_EQ(scannerUdevRule(scanner, "kassir"),
              "# Made by kassa-util scanner-rule: the scanner's event devices are kassir's "
              "alone.\n"
              "ACTION==\"add|change\", SUBSYSTEM==\"input\", KERNEL==\"event*\", "
              "ENV{ID_BUS}==\"usb\", ENV{ID_VENDOR_ID}==\"05e0\", ENV{ID_MODEL_ID}==\"1200\", "
              "ENV{ID_SERIAL_SHORT}==\"S4X-01.a\", OWNER=\"kassir\", GROUP=\"root\", "
              "MODE=\"0600\"\n");
    // CRLF line ends are accepted, and a device with no serial gives a rule without a serial
    // match.
    const std::string noSerial = "DEVNAME=/dev/input/event3\r\nSUBSYSTEM=input\r\nID_BUS=usb\r\n"
                                 "ID_VENDOR_ID=0c2e\r\nID_MODEL_ID=0b61\r\n";
    const std::string rule = scannerUdevRule(noSerial, "kassa-1");
    EXPECT_EQ(rule.find("SERIAL"), std::string::npos) << rule;
    EXPECT_NE(rule.find("ENV{ID_MODEL_ID}==\"0b61\""), std::string::npos) << rule;
    EXPECT_NE(rule.find("OWNER=\"kassa-1\""), std::string::npos) << rule;

    struct Refused
    {
        const char *what;
        std::string properties;
        const char *login;
    };
    // Replaces only the first occurrence of from, which is enough because each value is unique in
    // the good scanner.
    const auto with = [&](const std::string &from, const std::string &to) {
        std::string p = scanner;
        p.replace(p.find(from), from.size(), to);
        return p;
    };
    // The injected quotes show that a value which would close the string and add an assignment
    // such as MODE is refused, not escaped.
    const Refused refused[] = {
        {"a serial port", with("SUBSYSTEM=input", "SUBSYSTEM=tty"), "kassir"},
        {"a mouse node", with("/dev/input/event7", "/dev/input/mouse0"), "kassir"},
        {"not on USB", with("ID_BUS=usb", "ID_BUS=i8042"), "kassir"},
        {"a vendor that is no number", with("05e0", "05e0\", MODE=\"0666"), "kassir"},
        {"a serial with a quote", with("S4X-01.a", "S4X\"01"), "kassir"},
        {"a serial with a space", with("S4X-01.a", "S4X 01"), "kassir"},
        {"no model", with("ID_MODEL_ID=1200\n", ""), "kassir"},
        {"a login that is no plain name", scanner, "root\", MODE=\"0666"},
    };
    for (const Refused &r : refused)
        EXPECT_THROW(scannerUdevRule(r.properties, r.login), std::invalid_argument) << r.what;
}

// The user's own station folder, and the files an earlier version kept in the folder every
// till user shared: the user's move in, nobody else's do, and root's PIN comes along where the
// user cannot remove it.
TEST(StationUser, OwnFolderTakesTheUsersFilesFromTheSharedOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives files to other users";
    const TempFolder root;
    const fs::path stations = root.path() / "station";
    const fs::path locks = root.path() / "locks";
    fs::create_directory(stations);
    const unsigned user = 4242, other = 4343;
    // lchown sets the owner of the entry itself, so for a link it is the link and not its target.
    const auto put = [&](const std::string &name, unsigned owner) {
        writeFileBytes(stations / name, name);
        ASSERT_EQ(::lchown((stations / name).c_str(), owner, owner), 0);
    };
    put("Net.txt", user);
    put("psw.txt", user);
    put("OperatorPin.txt", 0);
    put("Kassa.dbf", other);
    fs::create_directory(stations / "pending");
    writeFileBytes(stations / "pending" / "zakaz-1.pending", "phase=printed\n");
    ASSERT_EQ(::chown((stations / "pending").c_str(), user, user), 0);
    // A user-owned link to a system file must stay where it is, neither followed nor moved.
    fs::create_symlink("/etc/passwd", stations / "DbUser.txt");
    ASSERT_EQ(::lchown((stations / "DbUser.txt").c_str(), user, user), 0);

    StationFolderReport r = prepareStationFolder(stations, locks, "kassir", user, user);
    const fs::path own = stations / "kassir";
    EXPECT_TRUE(r.made);
    // Only regular files and folders owned by the user move, listed in name order. Kassa.dbf
    // belongs to another user and stays, and the link is skipped.
    EXPECT_EQ(r.moved, (std::vector<std::string>{"Net.txt", "pending", "psw.txt"}));
    EXPECT_TRUE(r.pinCarried);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(own / "pending" / "zakaz-1.pending"));
    EXPECT_TRUE(fs::exists(stations / "Kassa.dbf")) << "another user's file was taken";
    EXPECT_TRUE(fs::is_symlink(stations / "DbUser.txt")) << "a link was taken";
    // Root's PIN is copied by content into the locks folder under a name carrying the login, where
    // the user cannot remove it.
    EXPECT_EQ(readFileBytes(locks / "OperatorPin-kassir.txt"), "OperatorPin.txt");

    // Again: nothing more to do. A folder of another user in the place is refused.
    r = prepareStationFolder(stations, locks, "kassir", user, user);
    EXPECT_FALSE(r.made);
    EXPECT_TRUE(r.moved.empty());
    // The second run leaves an existing PIN in the locks folder as it is.
    EXPECT_FALSE(r.pinCarried) << "a PIN set for the user was replaced";
    fs::create_directory(stations / "boss");
    ASSERT_EQ(::chown((stations / "boss").c_str(), other, other), 0);
    // A folder in the user's place owned by someone else is refused, and so is a link standing in
    // for the folder on the next lines.
    EXPECT_THROW(prepareStationFolder(stations, locks, "boss", user, user), std::runtime_error);
    fs::create_symlink(own, stations / "pirate");
    EXPECT_THROW(prepareStationFolder(stations, locks, "pirate", user, user), std::runtime_error);
}
