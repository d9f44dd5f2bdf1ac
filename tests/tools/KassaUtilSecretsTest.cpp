// kassa-util takes passwords from standard input only, never from its command line (where the
// process list and the shell's history show them), and does not echo them on a terminal. The
// built tool is run as the operator would run it.
#include "common/LocalFile.h"
#include "db/Codepage.h"
#include "db/Scramble.h"
#include "startup/DbPassword.h"
#include "support/BuildPaths.h"
#include "support/TempFolder.h"
#include "support/ToolRun.h"
#include "tools/HexText.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;

namespace {

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
// lstat reports a symlink's own mode rather than its target's. A path that cannot be read gives 0,
// which never equals 0600.
mode_t modeOf(const fs::path &path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Returns the rest of the line after the first "KEY " found anywhere in the output, or an empty
// string if there is none. With no newline after it, the value runs to the end of the output.
std::string valueOf(const std::string &out, const std::string &key)
{
    const auto at = out.find(key + " ");
    if (at == std::string::npos)
        return {};
    const auto from = at + key.size() + 1;
    std::string value = out.substr(from, out.find('\n', from) - from);
    // Output captured from a terminal ends its lines with "\r\n", so the carriage return is
    // stripped.
    if (!value.empty() && value.back() == '\r') // a terminal's line end
        value.pop_back();
    return value;
}

} // namespace

TEST(KassaUtilSecrets, PswWriteTakesThePasswordFromStandardInputOnly)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args; // after the file
        const char *input;
        bool terminal;
        int status;
        // An empty value means the run must leave no file behind.
        std::optional<std::string> stored; // the password psw.txt holds afterwards
    };
    // "-" is accepted as a marker for standard input. Any further argument is a usage error
    // (status 2), and empty input gives status 1. In the Cyrillic case the "\r\n" ending is
    // stripped before the password is stored.
    const std::vector<Case> cases = {
        {"piped", {}, "Secret12\n", false, 0, "Secret12"},
        {"piped, \"-\" for standard input", {"-"}, "Пароль №1\r\n", false, 0, "Пароль №1"},
        {"typed on a terminal", {}, "Secret12\n", true, 0, "Secret12"},
        {"on the command line", {"Secret12"}, "", false, 2, std::nullopt},
        {"on the command line after \"-\"",
         {"-", "Secret12"},
         "Secret12\n",
         false,
         2,
         std::nullopt},
        {"nothing on standard input", {}, "", false, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const fs::path file = folder.path() / PswFileName;
        std::vector<std::string> args = {"psw-write", file.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Under umask 0 nothing masks the created file's bits, so a mode of 0600 must come from
        // the tool itself. The test's own umask is restored straight after the run.
        const mode_t saved = ::umask(0);
        const ToolRun r = c.terminal ? runOnTerminal(args, c.input) : runPiped(args, c.input);
        ::umask(saved);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.stored) {
            EXPECT_FALSE(fs::exists(file));
            if (c.status == 2) {
                EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
            }
            continue;
        }
        const auto bytes = readFileBytes(file);
        ASSERT_TRUE(bytes);
        // The file must decode to the password in code page 1251, so a Cyrillic password is
        // compared in that encoding.
        EXPECT_EQ(decodePswFile(*bytes), toCp1251(*c.stored));
        EXPECT_EQ(modeOf(file), 0600u) << "under umask 0";
        // On a terminal, the captured screen in r.err must show the prompt but never the stored
        // password.
        if (c.terminal) {
            EXPECT_NE(r.err.find("Пароль"), std::string::npos) << "asked for: " << r.err;
            EXPECT_EQ(r.err.find(*c.stored), std::string::npos) << "echoed: " << r.err;
        }
    }
}

// person-values takes a login and a one-digit status, reads the password from standard input, and
// prints PASSW and F as hex.
TEST(KassaUtilSecrets, PersonValuesTakeThePasswordFromStandardInputOnly)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *input;
        bool terminal;
        int status;
    };
    const std::vector<Case> cases = {
        {"piped", {"admin", "0"}, "admin1\n", false, 0},
        {"typed on a terminal", {"admin", "0"}, "admin1\n", true, 0},
        {"on the command line", {"admin", "admin1", "0"}, "", false, 2},
        {"status not a digit", {"admin", "x"}, "admin1\n", false, 2},
        {"nothing on standard input", {"admin", "0"}, "", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"person-values"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = c.terminal ? runOnTerminal(args, c.input) : runPiped(args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        // On a terminal the values come out on the same screen.
        const std::string &out = c.terminal ? r.err : r.out;
        if (c.status != 0) {
            // No failed run may print a PASSW value.
            EXPECT_EQ(out.find("PASSW"), std::string::npos) << out;
            continue;
        }
        // Both values are hex-decoded and then passed through DecodeSeeded: PASSW gives the
        // password back, F gives the status followed by the login.
        const auto passw = fromHex(valueOf(out, "PASSW"));
        const auto f = fromHex(valueOf(out, "F"));
        ASSERT_TRUE(passw && f) << out;
        EXPECT_EQ(DecodeSeeded(*passw), "admin1");
        EXPECT_EQ(DecodeSeeded(*f), "0admin");
        if (c.terminal) {
            // "admin1\r\n" could appear on the screen only if the typed line had been echoed.
            EXPECT_EQ(out.find("admin1\r\n"), std::string::npos) << "echoed: " << out;
        }
    }
}

// The till user's password is set, not checked: typed twice on a terminal, one line from a
// pipe, and only one the till's password screen would take. The server is never reached here:
// the missing SYSDBA file, read only once the password is settled, shows how far it got.
TEST(KassaUtilSecrets, TillUserPasswordTypedTwiceAndWithinTheScreensRule)
{
    // The SYSDBA file and the database do not exist, so every case ends with status 1. Which
    // message appears shows how far the run got.
    const std::vector<std::string> args = {"till-user", "/nonexistent/sysdba-psw.txt",
                                           "localhost:/nonexistent/ferlbase.fdb", "KASSA_T",
                                           std::string(built::sqlDir) + "/till-user.sql"};
    // This message appears only once a password has been accepted and the tool goes on to read the
    // SYSDBA file.
    const std::string settled = "Нет файла пароля";
    const std::string first = "Пароль пользователя KASSA_T: ";
    const std::string again = "Пароль пользователя KASSA_T ещё раз: ";
    // 8 + 56 = 64 characters, the longest accepted; one more "z" makes the refused 65.
    const std::string longest = "Abc123xy" + std::string(56, 'z');
    struct Case
    {
        const char *name;
        // Each entry pairs a prompt string with the line typed after it.
        std::vector<Typed> typed; // on a terminal; else `piped`
        std::string piped;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"typed twice", {{first, "Abc123xy456\n"}, {again, "Abc123xy456\n"}}, "", settled},
        {"typed twice, differently",
         {{first, "Abc123xy456\n"}, {again, "Abc123xy457\n"}},
         "",
         "пароли не совпали"},
        {"piped, one line", {}, "Abc123xy456\n", settled},
        {"64 characters", {}, longest + "\n", settled},
        {"65 characters", {}, longest + "z\n", OwnDbPasswordLengthRefusal},
        {"5 characters", {}, "Abc12\n", OwnDbPasswordLengthRefusal},
        {"a space", {}, "Abc 123xy\n", OwnDbPasswordCharactersRefusal},
        {"a quote", {}, "Abc'123xy\n", OwnDbPasswordCharactersRefusal},
        {"Cyrillic letters", {}, "Пароль123\n", OwnDbPasswordCharactersRefusal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = c.typed.empty() ? runPiped(args, c.piped) : runOnTerminal(args, c.typed);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (!c.typed.empty()) {
            // On a terminal the second prompt must appear, even when the two lines then differ.
            EXPECT_NE(r.err.find(again), std::string::npos) << "asked once: " << r.err;
        }
        // A refused password must stop the run before the SYSDBA file is read.
        if (c.said != settled) {
            EXPECT_EQ(r.err.find(settled), std::string::npos) << "went on: " << r.err;
        }
        // The searched prefix is shared by the typed, piped, 64- and 65-character passwords; the
        // remaining cases do not contain it.
        EXPECT_EQ(r.err.find("Abc123xy"), std::string::npos) << "shown: " << r.err;
    }
}
