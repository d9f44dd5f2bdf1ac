// The registrar's plugin lies in a folder the till writes: it is loaded only from a file that
// root or the till's own user owns and that nobody else may write.
#include "fiscal/FiscalDriver.h"

#include "support/BuildPaths.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// createFiscalDriver is given only the till folder, so every case puts its library there under
// this name.
constexpr const char *PluginName = "AddIn.FprnM45.so";

// Only root can chown a file to another user, so a uid is returned only when running as root and a
// "nobody" account exists; otherwise the case that needs it is skipped.
std::optional<uid_t> otherUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd *nobody = ::getpwnam("nobody");
    return nobody ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
}

// chmod runs after the copy so the file ends up with exactly these mode bits, whatever the copy
// carried over.
void copyWithMode(const fs::path &from, const fs::path &to, mode_t mode)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(to.c_str(), mode), 0);
}

} // namespace

TEST(PluginTrust, OnlyAPluginNoOtherUserCanChangeIsLoaded)
{
    struct Case
    {
        const char *name;
        // Puts the plugin built from `source` in place as `library`.
        std::function<void(const fs::path &source, const fs::path &library,
                           const fs::path &elsewhere)>
            plant;
        // The text the loader's error must quote: the octal mode it objects to, or the phrase
        // about another user.
        const char *refusal; // part of the error, nullptr: it loads
        bool needsOtherUser = false;
    };
    const auto copy = [](mode_t mode) {
        return [mode](const fs::path &source, const fs::path &library, const fs::path &) {
            copyWithMode(source, library, mode);
        };
    };
    // The first three cases must load; the others must be refused with their refusal text.
    const std::vector<Case> cases = {
        {"the till's own 0755 copy", copy(0755), nullptr},
        {"read-only 0500 copy", copy(0500), nullptr},
        {"a link to the till's own copy elsewhere",
         [](const fs::path &source, const fs::path &library, const fs::path &elsewhere) {
             copyWithMode(source, elsewhere / "driver.so", 0755);
             // The till folder holds only a link, so the target decides: a 0755 target loads,
             // while the 0775 target below is refused with "0775".
             fs::create_symlink(elsewhere / "driver.so", library);
         },
         nullptr},
        {"group may write", copy(0775), "0775"},
        {"others may write", copy(0757), "0757"},
        {"a link to a copy the group may write",
         [](const fs::path &source, const fs::path &library, const fs::path &elsewhere) {
             copyWithMode(source, elsewhere / "driver.so", 0775);
             fs::create_symlink(elsewhere / "driver.so", library);
         },
         "0775"},
        {"another user's copy",
         [](const fs::path &source, const fs::path &library, const fs::path &) {
             copyWithMode(source, library, 0755);
             // Gives the file to nobody and leaves the group unchanged (-1).
             ASSERT_EQ(::chown(library.c_str(), *otherUser(), -1), 0);
         },
         "другому пользователю", true},
    };
    // The real emulator shows that an accepted plugin works. The marking stub shows that a refused
    // one never ran: its constructor creates the mark file as soon as it is loaded.
    for (const char *source :
         {kassa::test::built::fprnPlugin, kassa::test::built::stubMarkPlugin}) {
        const bool real = std::string(source) == kassa::test::built::fprnPlugin;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (real ? ", emulator" : ", marking stub"));
            if (c.needsOtherUser && !otherUser()) {
                // Only root can give a file to another user.
                std::cout << "skipped \"" << c.name << "\": the tests do not run as root\n";
                continue;
            }
            // New folders for each case, so no library or mark is left from an earlier case.
            const TempFolder till;
            const TempFolder elsewhere;
            const fs::path library = till.path() / PluginName;
            c.plant(source, library, elsewhere.path());
            // The variable tells the stub's constructor where to leave its mark, and it is unset
            // right after loading.
            const fs::path mark = elsewhere.path() / "loaded";
            ::setenv("KASSA_TEST_PLUGIN_MARK", mark.c_str(), 1);
            std::string error;
            std::unique_ptr<FiscalDriver> driver;
            try {
                driver = createFiscalDriver(till.path());
            } catch (const FiscalDriverError &e) {
                error = e.what();
            }
            ::unsetenv("KASSA_TEST_PLUGIN_MARK");
            if (!c.refusal) {
                if (real) {
                    ASSERT_TRUE(driver) << error;
                    driver->set("DeviceEnabled", true);
                    EXPECT_EQ(driver->getInt("ResultCode"), 0);
                } else {
                    EXPECT_TRUE(fs::exists(mark)) << "the stub was loaded: " << error;
                }
                continue;
            }
            EXPECT_FALSE(driver);
            EXPECT_NE(error.find("не загружен"), std::string::npos) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            // The path quoted is the one in the till folder, which for the link cases is the link
            // rather than its target.
            EXPECT_NE(error.find(library.string()), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(mark)) << "the refused library's code ran";
        }
    }
}
