/*
 * Round-trips text lines through a file. Writing stores each line in code page 1251, ended by CR
 * LF. Reading converts the lines back, also accepts bare LF and a missing final ending, and
 * reports a missing file as nullopt.
 */
#include "startup/LocalFile.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace kassa;
namespace fs = std::filesystem;

TEST(LocalFile, TextLinesAreCp1251WithCrLf)
{
    // The process id in the name keeps parallel runs from sharing one file.
    const fs::path file = fs::temp_directory_path() / ("kassa-lines-" + std::to_string(getpid()));
    EXPECT_EQ(readTextLines(file), std::nullopt);
    writeTextLines(file, {"Local", "localhost:/var/lib/kassa/ferlbase.fdb", "Касса №1"});
    const auto bytes = *readFileBytes(file);
    EXPECT_EQ(bytes, "Local\r\nlocalhost:/var/lib/kassa/ferlbase.fdb\r\n\xca\xe0\xf1\xf1\xe0 \xb9"
                     "1\r\n");
    const auto lines = *readTextLines(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Касса №1");
    writeFileBytes(file, "a\nb\r\nc");
    EXPECT_EQ(*readTextLines(file), (std::vector<std::string>{"a", "b", "c"}));
    fs::remove(file);
}
