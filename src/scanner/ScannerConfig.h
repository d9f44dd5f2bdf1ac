// scanner.ini in the program folder chooses the scanner; the program only reads it.
//
//   [scanner]
//   type=fifo        ; fifo | evdev | serial
//   device=scanner.fifo   ; a path in the program folder, /dev/input/by-id/...-event-kbd,
//                         ; or /dev/ttyACM0
//   baud=9600        ; serial only
#pragma once

#include "scanner/ScannerControl.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace kassa {

inline constexpr const char *ScannerIniName = "scanner.ini";

// Keys of the file, lower-case, sections ignored; ';' and '#' start comments.
std::map<std::string, std::string> parseScannerIni(const std::string &text);

// The configured control, not yet started; nullptr when the file does not exist. A file that
// names no known type is an error with the reason.
std::unique_ptr<ScannerControl> makeConfiguredScanner(const std::filesystem::path &folder);

} // namespace kassa
