// Local files of the program folder: raw bytes, and text lines in code page 1251 with CR LF.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class LocalFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// nullopt when the file does not exist; other failures throw LocalFileError.
std::optional<std::string> readFileBytes(const std::filesystem::path &path);
// Replaces the file as a whole: written to a temporary beside it and renamed, so a failure
// never leaves half a file.
void writeFileBytes(const std::filesystem::path &path, std::string_view bytes);

// UTF-8 lines; CR LF, LF and a final line without ending are all accepted on reading.
std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path &path);
void writeTextLines(const std::filesystem::path &path, const std::vector<std::string> &lines);

} // namespace kassa
