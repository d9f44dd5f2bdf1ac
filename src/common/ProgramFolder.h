// The program folder: the folder of the executable, home of every local file.
#pragma once

#include <filesystem>

namespace kassa {

std::filesystem::path programFolder();

} // namespace kassa
