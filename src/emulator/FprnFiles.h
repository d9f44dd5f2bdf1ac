// Files of the registrar emulator: key=value text, whole-file replacement and journal appends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kassa::fprn {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Each file is the running user's own, mode 0600, never reached through a link: one that is a
// link, another user's, or writable by others is refused with std::runtime_error.

// Lines "key=value" in file order, keys and values trimmed; blank lines, lines starting with
// '#' or ';' and lines without '=' are skipped. nullopt when the file does not exist; a file
// that exists and cannot be read throws std::runtime_error.
std::optional<KeyValues> readKeyValues(const std::filesystem::path &path);

// Replaces the file as a whole through a temporary beside it, flushed to disk before the
// rename: a crash leaves the old file or the new one, never half of either.
void replaceFile(const std::filesystem::path &path, std::string_view text);

// Appends the text in one write; throws std::runtime_error on failure.
void appendToFile(const std::filesystem::path &path, std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace kassa::fprn
