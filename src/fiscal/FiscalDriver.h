// The till's one object for the fiscal registrar: its driver, reached by member name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace kassa {

// The driver's name; the plugin library is this name plus ".so" in the program folder.
inline constexpr std::string_view kFiscalProgId = "AddIn.FprnM45";

// How long one request to the driver may take before its process is stopped: a real receipt
// takes seconds.
inline constexpr std::chrono::milliseconds kFiscalCallDeadline = std::chrono::seconds(20);

// A property value: integer, number, boolean or UTF-8 text.
using FiscalValue = std::variant<int64_t, double, bool, std::string>;

// The driver could not be created, has no member of a name, or refused a value. A device
// failure is not an exception: it is a method's non-zero result and the ResultCode property.
class FiscalDriverError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class FiscalDriver
{
public:
    virtual ~FiscalDriver() = default;

    // Loads <programFolder>/<progId>.so in a process of its own (kassa-fiscal-host) and creates
    // its driver; FiscalDriverError on failure.
    static std::unique_ptr<FiscalDriver> create(const std::filesystem::path &programFolder,
                                                std::string_view progId = kFiscalProgId);

    virtual void set(std::string_view member, FiscalValue value) = 0;
    virtual FiscalValue get(std::string_view member) = 0;
    // A method's result: 0 = success.
    virtual int call(std::string_view method) = 0;

    // get() of a property of a known kind; FiscalDriverError when the value is of another.
    int64_t getInt(std::string_view member);
    double getNumber(std::string_view member);
    bool getBool(std::string_view member);
    std::string getString(std::string_view member);
};

// As FiscalDriver::create; a request that takes longer than the deadline fails and restarts the
// driver's process. The host program is the one fiscalHostPath() names.
std::unique_ptr<FiscalDriver>
createFiscalDriver(const std::filesystem::path &programFolder,
                   std::string_view progId = kFiscalProgId,
                   std::chrono::milliseconds deadline = kFiscalCallDeadline);

} // namespace kassa
