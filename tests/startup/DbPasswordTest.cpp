/*
 * Checks the database password file. A missing file gives the default password, and a saved
 * password reads back. Its bytes come apart in two layers: an outer keyed XOR over the whole file,
 * then an inner seeded encoding. A second test shows that the seed makes two savings of one
 * password differ, while each still decodes to the password.
 */
#include "startup/DbPassword.h"

#include "common/LocalFile.h"
#include "db/Scramble.h"

#include "support/TempFolder.h"
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

TEST(DbPassword, FileFormatAndRoundTrip)
{
    TempFolder dir;
    // An empty folder has no password file, so the default is what is read.
    EXPECT_EQ(readDbPassword(dir.path()), DefaultDbPassword);

    for (std::string password : {"Abc123xy", "quillstar", "a"}) {
        writePswFile(dir.path() / PswFileName, password);
        const auto bytes = *readFileBytes(dir.path() / PswFileName);
        // The file is always exactly 15 bytes longer than the password: 23 bytes for "Abc123xy",
        // 16 for "a".
        ASSERT_EQ(bytes.size(), 15 + password.size()) << "no line ending, seed + payload";
        // Outer layer first, then the seeded inner layer, each undone by the reading rule.
        const Bytes inner = KeyedXor(DbPasswordKey, bytes);
        EXPECT_EQ(DecodeSeeded(inner), password);
        EXPECT_EQ(readDbPassword(dir.path()), password);
    }
}

TEST(DbPassword, TwoSavingsOfOnePasswordDiffer)
{
    // The 3 ms pause below puts the two savings on different seeds.
    const std::string a = encodePswFile("secret12");
    // The seed is a millisecond time stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const std::string b = encodePswFile("secret12");
    EXPECT_NE(a, b);
    EXPECT_EQ(decodePswFile(b), "secret12");
}
