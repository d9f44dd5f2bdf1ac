// The registrar emulator's device: the driver's members by name, over a fiscal memory kept in
// files of the program folder.
#pragma once

#include "emulator/FprnState.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kassa::fprn {

using Value = std::variant<int64_t, double, bool, std::string>;

// How a member access went, apart from the device's own result.
enum class Access
{
    Ok,
    NoMember,
    ReadOnly,
    BadValue,
};

// Device results: 0 success, negative a failure with its description.
enum Result : int32_t
{
    kOk = 0,
    kNotEnabled = -1,
    kBadPassword = -2,
    kWrongMode = -3,
    kNoCheck = -4,
    kBadValue = -5,
    kSessionClosed = -6,
    kCheckOpen = -7,
    kEmptyCheck = -8,
    kDiscountTooBig = -9,
    kOverflow = -10,
    kStorageFailed = -11,
    kConfiguredFailure = -100,
};

inline constexpr std::string_view kStateFile = "fprn-emulator-state.txt";
inline constexpr std::string_view kJournalFile = "fprn-journal.txt";
inline constexpr std::string_view kSettingsFile = "fprn-emulator.ini";

class FprnDevice
{
public:
    // Reads the saved state of the folder; std::runtime_error when the folder is unusable or
    // the state file cannot be read.
    explicit FprnDevice(std::filesystem::path folder);

    Access set(std::string_view member, const Value &value);
    Access get(std::string_view member, Value &value);
    Access call(std::string_view member, int32_t &result);

private:
    struct Field
    {
        std::string caption;
        bool bold = false;
        bool underline = false;
    };
    using Method = int32_t (FprnDevice::*)();
    struct MethodEntry
    {
        std::string_view name;
        Method method;
    };
    static const MethodEntry kMethods[];

    int32_t newDocument();
    int32_t registration();
    int32_t addField();
    int32_t printField();
    int32_t summDiscount();
    int32_t closeCheck();
    int32_t getStatus();
    int32_t setMode();
    int32_t report();
    int32_t cancelCheck();

    int32_t succeed();
    int32_t failWith(int32_t code, std::string description);
    // The text of a `key=Member:Text` line of the settings file for `member`: "fail" fails
    // before the member does anything, "fail-after" once it has done its work, as a registrar
    // whose link breaks after the device finished.
    std::optional<std::string> configuredFailure(std::string_view member,
                                                 std::string_view key = "fail") const;
    // `crash=Member` and `hang=Member`: the member kills its process or never returns, before it
    // does anything, as a driver that breaks down inside the till would; `delay=Member:ms` makes
    // it take that long first.
    void breakOnRequest(std::string_view member) const;
    // Prints the text on the journal and keeps the new state, or neither.
    void commit(const FprnState &next, const std::string &journalText);
    std::string documentHeader(std::string_view title, const FprnState &next) const;
    std::string annulment(FprnState &next) const;

    int64_t integer(std::string_view property) const;
    double number(std::string_view property) const;
    bool boolean(std::string_view property) const;
    const std::string &text(std::string_view property) const;

    std::filesystem::path folder_;
    FprnState state_;
    std::map<std::string, Value, std::less<>> properties_;
    int64_t mode_ = 0; // the mode entered: 0 choice, 1 sale, 2 X report, 3 Z report
    std::vector<Field> fields_;
    int32_t resultCode_ = kOk;
    std::string description_;
};

} // namespace kassa::fprn
