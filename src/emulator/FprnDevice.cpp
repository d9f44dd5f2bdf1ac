// The registrar emulator's device: its members by name, their values and results, and the
// failures a test asks for. The documents and the fiscal shift are in FprnDocuments.cpp.
#include "emulator/FprnDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kassa::fprn {

namespace fs = std::filesystem;

namespace {

// The value type a property accepts; coerce converts what a caller passes into it.
enum class Kind
{
    Integer,
    Number,
    Boolean,
    String,
};

struct Property
{
    std::string_view name;
    Kind kind;
    bool writable;
};

// Writable entries are seeded into properties_ with their kind's default by the constructor. The
// four read-only ones are answered by get from the result and the fiscal state, not from
// properties_.
const Property kProperties[] = {
    {"ApplicationHandle", Kind::Integer, true},
    {"DeviceEnabled", Kind::Boolean, true},
    {"Password", Kind::String, true},
    {"Mode", Kind::Integer, true},
    {"TestMode", Kind::Integer, true},
    {"TextWrap", Kind::Integer, true},
    {"Name", Kind::String, true},
    {"Price", Kind::Number, true},
    {"Quantity", Kind::Number, true},
    {"Department", Kind::Integer, true},
    {"Caption", Kind::String, true},
    {"FontBold", Kind::Boolean, true},
    {"FontUnderline", Kind::Boolean, true},
    {"Summ", Kind::Number, true},
    {"Destination", Kind::Integer, true},
    {"TypeClose", Kind::Integer, true},
    {"ReportType", Kind::Integer, true},
    {"ResultCode", Kind::Integer, false},
    {"ECRErrorDescription", Kind::String, false},
    {"SessionOpened", Kind::Boolean, false},
    {"CheckState", Kind::Integer, false},
};

// Linear scan, first case-insensitive match. The returned entry carries the table's own spelling,
// so later properties_ lookups use that spelling whatever case the caller used.
const Property *findProperty(std::string_view name)
{
    for (const Property &p : kProperties)
        if (equalsIgnoringCase(p.name, name))
            return &p;
    return nullptr;
}

Value defaultValue(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return int64_t{0};
    case Kind::Number:
        return 0.0;
    case Kind::Boolean:
        return false;
    case Kind::String:
        break;
    }
    return std::string();
}

// Late-bound callers pass numbers and flags loosely; text stays text.
std::optional<Value> coerce(Kind kind, const Value &v)
{
    // Integer takes an int64_t, a bool as 0 or 1, or a double only when it is finite and whole:
    // 3.0 gives 3, while 3.5 is refused and set reports BadValue.
    switch (kind) {
    case Kind::Integer:
        if (const auto *i = std::get_if<int64_t>(&v))
            return *i;
        if (const auto *b = std::get_if<bool>(&v))
            return int64_t{*b ? 1 : 0};
        if (const auto *d = std::get_if<double>(&v))
            if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 9.0e15)
                return static_cast<int64_t>(*d);
        return std::nullopt;
    case Kind::Number:
        if (const auto *d = std::get_if<double>(&v))
            return *d;
        if (const auto *i = std::get_if<int64_t>(&v))
            return static_cast<double>(*i);
        return std::nullopt;
    case Kind::Boolean:
        if (const auto *b = std::get_if<bool>(&v))
            return *b;
        if (const auto *i = std::get_if<int64_t>(&v))
            return *i != 0;
        return std::nullopt;
    case Kind::String:
        if (std::holds_alternative<std::string>(v))
            return v;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// call scans every entry and keeps the last case-insensitive match; the names are distinct, so at
// most one matches.
const FprnDevice::MethodEntry FprnDevice::kMethods[] = {
    {"NewDocument", &FprnDevice::newDocument},
    {"Registration", &FprnDevice::registration},
    {"AddField", &FprnDevice::addField},
    {"PrintField", &FprnDevice::printField},
    {"SummDiscount", &FprnDevice::summDiscount},
    {"CloseCheck", &FprnDevice::closeCheck},
    {"GetStatus", &FprnDevice::getStatus},
    {"SetMode", &FprnDevice::setMode},
    {"Report", &FprnDevice::report},
    {"CancelCheck", &FprnDevice::cancelCheck},
};

// The folder must already exist. A saved state file restores the fiscal state, writable properties
// start at their defaults, and the result starts as success.
FprnDevice::FprnDevice(fs::path folder)
    : folder_(std::move(folder))
{
    std::error_code ec;
    if (!fs::is_directory(folder_, ec))
        throw std::runtime_error("нет папки программы " + folder_.string());
    if (const auto saved = readKeyValues(folder_ / kStateFile))
        state_ = FprnState::fromKeyValues(*saved);
    for (const Property &p : kProperties)
        if (p.writable)
            properties_.emplace(std::string(p.name), defaultValue(p.kind));
    succeed();
}

Access FprnDevice::set(std::string_view member, const Value &value)
{
    const Property *p = findProperty(member);
    if (!p)
        return Access::NoMember;
    // Runs before the writable check, so a configured crash, hang or delay hits read-only members
    // too.
    breakOnRequest(p->name);
    if (!p->writable)
        return Access::ReadOnly;
    auto coerced = coerce(p->kind, value);
    if (!coerced)
        return Access::BadValue;
    if (p->name == "DeviceEnabled") {
        // Enabling is the device's first operation: it resets the result of the last one.
        const bool enable = std::get<bool>(*coerced);
        // Only enabling consults a configured failure, and disabling always succeeds. On a
        // configured failure the property stays false and set still returns Ok; the failure shows
        // in ResultCode.
        if (enable)
            if (auto failure = configuredFailure(p->name)) {
                properties_.find(p->name)->second = false;
                failWith(kConfiguredFailure, std::move(*failure));
                return Access::Ok;
            }
        properties_.find(p->name)->second = enable;
        succeed();
        return Access::Ok;
    }
    // Coercion guarantees the stored alternative matches the kind, which the typed accessors below
    // rely on.
    properties_.find(p->name)->second = std::move(*coerced);
    return Access::Ok;
}

Access FprnDevice::get(std::string_view member, Value &value)
{
    const Property *p = findProperty(member);
    if (!p)
        return Access::NoMember;
    breakOnRequest(p->name);
    if (p->name == "ResultCode") {
        // Reading ResultCode can itself be made to fail: the failure is recorded first, so the
        // value read is already kConfiguredFailure.
        if (auto failure = configuredFailure(p->name))
            failWith(kConfiguredFailure, std::move(*failure));
        value = int64_t{resultCode_};
    } else if (p->name == "ECRErrorDescription") {
        value = description_;
    } else if (p->name == "SessionOpened") {
        // SessionOpened and CheckState come from the persisted fiscal state, not from properties_.
        value = state_.sessionOpened;
    } else if (p->name == "CheckState") {
        value = state_.checkState;
    } else {
        value = properties_.find(p->name)->second;
    }
    return Access::Ok;
}

Access FprnDevice::call(std::string_view member, int32_t &result)
{
    const MethodEntry *entry = nullptr;
    for (const MethodEntry &m : kMethods)
        if (equalsIgnoringCase(m.name, member))
            entry = &m;
    if (!entry)
        return Access::NoMember;
    breakOnRequest(entry->name);
    try {
        // Order: configured failure, then the DeviceEnabled check, then the method itself. A
        // method that never runs still leaves its failure in ResultCode and ECRErrorDescription.
        if (auto failure = configuredFailure(entry->name))
            result = failWith(kConfiguredFailure, std::move(*failure));
        else if (!boolean("DeviceEnabled"))
            result = failWith(kNotEnabled, "Устройство не включено (DeviceEnabled)");
        else
            result = (this->*entry->method)();
        // A "fail-after" failure replaces only a successful result, after the method has run and
        // committed whatever it changed.
        if (result == kOk)
            if (auto failure = configuredFailure(entry->name, "fail-after"))
                result = failWith(kConfiguredFailure, std::move(*failure));
    } catch (const std::overflow_error &e) {
        // Exceptions from a method become result codes: overflow_error gives kOverflow, any other
        // exception gives kStorageFailed. Once the member is found, call returns Access::Ok.
        result = failWith(kOverflow, e.what());
    } catch (const std::exception &e) {
        result = failWith(kStorageFailed, std::string("Сбой памяти регистратора: ") + e.what());
    }
    return Access::Ok;
}

int32_t FprnDevice::succeed()
{
    resultCode_ = kOk;
    description_ = "Ошибок нет";
    return kOk;
}

int32_t FprnDevice::failWith(int32_t code, std::string description)
{
    resultCode_ = code;
    description_ = std::move(description);
    return code;
}

std::optional<std::string> FprnDevice::configuredFailure(std::string_view member,
                                                         std::string_view key) const
{
    std::optional<KeyValues> settings;
    // A settings file that fails to read, or is absent, means no failure is configured.
    try {
        // Read at every use, so a failure can be switched on and off while the till runs.
        settings = readKeyValues(folder_ / kSettingsFile);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!settings)
        return std::nullopt;
    // Entries whose setting equals `key` hold "Member: text". The part before the first colon,
    // with trailing blanks trimmed, is compared case-insensitively to the member. The first match
    // wins. "CloseCheck: paper out" gives "paper out", and a bare "CloseCheck" gives the stock
    // message.
    for (const auto &[setting, value] : *settings) {
        if (setting != key)
            continue;
        const size_t colon = value.find(':');
        std::string_view name = std::string_view(value).substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (!equalsIgnoringCase(name, member))
            continue;
        std::string text = colon == std::string::npos ? std::string() : value.substr(colon + 1);
        text.erase(0, text.find_first_not_of(" \t"));
        return text.empty() ? "Сбой, заданный в настройках эмулятора" : text;
    }
    return std::nullopt;
}

void FprnDevice::breakOnRequest(std::string_view member) const
{
    if (configuredFailure(member, "crash")) {
        // Dies at once as a crashed driver does: a sanitizer's handler, which would first spend
        // seconds writing its report, is not let in.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    // pause in an endless loop never returns; only a signal that ends the process stops it.
    if (configuredFailure(member, "hang"))
        for (;;)
            pause();
    // `delay=Member:ms`: a slow device, as a real registrar printing a long receipt is.
    if (const auto delay = configuredFailure(member, "delay")) {
        // The value is milliseconds. Zero, a negative or unparsable value does nothing, and the
        // sleep is capped at 600000 ms: "CloseCheck:1500" sleeps 1.5 seconds.
        const long ms = std::strtol(delay->c_str(), nullptr, 10);
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 600000L)));
    }
}

void FprnDevice::commit(const FprnState &next, const std::string &journalText)
{
    // Journal first, then the state file, then memory. If either write throws, state_ keeps the
    // old state, and call reports kStorageFailed.
    if (!journalText.empty())
        appendToFile(folder_ / kJournalFile, journalText);
    replaceFile(folder_ / kStateFile, next.toText());
    state_ = next;
}

int64_t FprnDevice::integer(std::string_view property) const
{
    // Valid only for writable properties, which are the only keys in properties_; the kind given
    // to coerce makes the std::get alternative match.
    return std::get<int64_t>(properties_.find(property)->second);
}

double FprnDevice::number(std::string_view property) const
{
    return std::get<double>(properties_.find(property)->second);
}

bool FprnDevice::boolean(std::string_view property) const
{
    return std::get<bool>(properties_.find(property)->second);
}

const std::string &FprnDevice::text(std::string_view property) const
{
    return std::get<std::string>(properties_.find(property)->second);
}

} // namespace kassa::fprn
