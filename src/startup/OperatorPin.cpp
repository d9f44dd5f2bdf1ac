/*
 * Stores the operator PIN as the text "scheme$iterations$salt$hash" made with PBKDF2-HMAC-SHA256,
 * checks a typed PIN against it and decides whether a settings screen may open. hashPin and
 * pinMatches share the format helpers hex, unhex and split; readOperatorPinHash, writeOperatorPin
 * and clearOperatorPin all locate the file through operatorPinFile. operatorPinOpens wraps the
 * question in the LoginThrottle: the wait is tested only when checkOperatorPin actually asks, and
 * a wrong PIN is reported to the throttle, the system log and the dialogs.
 */
#include "startup/OperatorPin.h"

#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "common/ProgramFolder.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace kassa {

namespace {
// A PIN tried while the wait after wrong ones lasts: nothing is asked.
struct PinWaiting
{
};
} // namespace

namespace {

constexpr std::string_view Scheme = "pbkdf2-sha256";
constexpr size_t SaltBytes = 16;
// Also the only stored hash length pinMatches accepts.
constexpr size_t HashBytes = 32;
// A stored count outside these bounds is no hash of ours; the upper one keeps a doctored file
// from freezing the screen for minutes.
constexpr int MinIterations = 1000;
constexpr int MaxIterations = 10000000;

std::string hex(const unsigned char *bytes, size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string r;
    for (size_t i = 0; i < n; ++i) {
        // High nibble first, lower case: byte 0x3C becomes "3c".
        r += digits[bytes[i] >> 4];
        r += digits[bytes[i] & 0xf];
    }
    return r;
}

std::optional<std::vector<unsigned char>> unhex(std::string_view s)
{
    if (s.size() % 2)
        return std::nullopt;
    std::vector<unsigned char> r(s.size() / 2);
    for (size_t i = 0; i < r.size(); ++i) {
        const auto [end, ec] = std::from_chars(s.data() + 2 * i, s.data() + 2 * i + 2, r[i], 16);
        // The end check refuses a pair of which only one digit parses, such as "3g".
        if (ec != std::errc() || end != s.data() + 2 * i + 2)
            return std::nullopt;
    }
    return r;
}

std::vector<unsigned char> derive(std::string_view pin, const std::vector<unsigned char> &salt,
                                  int iterations, size_t length)
{
    std::vector<unsigned char> out(length);
    // OpenSSL returns 1 on success; any other result throws rather than yield an unfinished hash.
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1)
        throw std::runtime_error("Не удалось вычислить хеш PIN-кода");
    return out;
}

std::vector<std::string_view> split(std::string_view s, char by)
{
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t at = s.find(by, from);
        // Empty fields are kept: "a$$b" gives "a", "", "b", and an empty text gives one empty
        // part.
        parts.push_back(s.substr(from, at == std::string_view::npos ? s.npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

} // namespace

std::optional<std::string> pinRefusal(std::string_view pin)
{
    // Counted in bytes: a four-letter Cyrillic PIN is 8 bytes and passes.
    if (pin.size() < MinPinLength || pin.size() > MaxPinLength)
        return "PIN-код должен быть длиной от " + std::to_string(MinPinLength) + " до " +
               std::to_string(MaxPinLength) + " символов";
    for (char c : pin)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::string("В PIN-коде не может быть управляющих символов");
    return std::nullopt;
}

std::string hashPin(std::string_view pin, int iterations)
{
    std::vector<unsigned char> salt(SaltBytes);
    // A new salt on each call, so hashing one PIN twice gives two different texts.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("Нет случайных чисел для соли PIN-кода");
    const auto hash = derive(pin, salt, iterations, HashBytes);
    return std::string(Scheme) + "$" + std::to_string(iterations) + "$" +
           hex(salt.data(), salt.size()) + "$" + hex(hash.data(), hash.size());
}

bool pinMatches(std::string_view stored, std::string_view pin)
{
    // Nothing that could not have been set matches: HMAC pads its key with zero bytes, so
    // without this "1234" and "1234\0" would be the same PIN.
    if (pinRefusal(pin))
        return false;
    const auto parts = split(stored, '$');
    // Exactly four fields with the scheme first; an empty stored line splits into one part and
    // matches nothing.
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    int iterations = 0;
    const auto [end, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // The whole field must parse: "600000x" fails, as does a count outside 1000 to 10000000.
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() ||
        iterations < MinIterations || iterations > MaxIterations)
        return false;
    const auto salt = unhex(parts[2]);
    const auto expected = unhex(parts[3]);
    if (!salt || salt->empty() || !expected || expected->size() != HashBytes)
        return false;
    // Derived with the stored salt and count, so a hash made with another iteration count within
    // the bounds still verifies.
    const auto got = derive(pin, *salt, iterations, expected->size());
    return CRYPTO_memcmp(got.data(), expected->data(), got.size()) == 0;
}

std::filesystem::path operatorPinFile(const std::filesystem::path &programFolder)
{
    std::filesystem::path folder = programFolder.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    // For InstalledStationFolder/till1, with or without a trailing slash, the PIN lives at
    // InstalledStationLocks/OperatorPin-till1.txt; any other folder keeps OperatorPin.txt inside
    // itself.
    if (folder.parent_path() == std::filesystem::path(InstalledStationFolder))
        return std::filesystem::path(InstalledStationLocks) /
               lockedPinFileName(folder.filename().string());
    return folder / OperatorPinFileName;
}

std::string lockedPinFileName(std::string_view login)
{
    return "OperatorPin-" + std::string(login) + ".txt";
}

std::optional<std::string> readOperatorPinHash(const std::filesystem::path &programFolder)
{
    const auto lines = readTextLines(operatorPinFile(programFolder));
    if (!lines)
        return std::nullopt;
    // An existing empty file yields an empty hash: a PIN counts as set and every one typed is
    // refused.
    return lines->empty() ? std::string() : lines->front();
}

void writeOperatorPin(const std::filesystem::path &programFolder, std::string_view pin)
{
    if (const auto refusal = pinRefusal(pin))
        throw std::invalid_argument(*refusal);
    writeTextLines(operatorPinFile(programFolder), {hashPin(pin)});
}

bool clearOperatorPin(const std::filesystem::path &programFolder)
{
    std::error_code ec;
    // A missing file gives false without an error; only a failed removal throws.
    const bool removed = std::filesystem::remove(operatorPinFile(programFolder), ec);
    if (ec)
        throw LocalFileError("Не удалось удалить " + operatorPinFile(programFolder).string() +
                             ": " + ec.message());
    return removed;
}

PinCheck checkOperatorPin(const std::filesystem::path &programFolder,
                          const std::function<std::optional<std::string>()> &ask)
{
    const auto stored = readOperatorPinHash(programFolder);
    if (!stored)
        return PinCheck::NotSet;
    const std::optional<std::string> pin = ask();
    if (!pin)
        return PinCheck::Cancelled;
    return pinMatches(*stored, *pin) ? PinCheck::Accepted : PinCheck::Refused;
}

std::string pinWaitText(std::chrono::milliseconds wait)
{
    return "Неверный PIN-код оператора ! Повторите через " + std::to_string(waitSeconds(wait)) +
           " с.";
}

bool operatorPinOpens(const std::filesystem::path &programFolder, Dialogs &dialogs,
                      const std::function<std::optional<std::string>()> &ask, LoginThrottle &wait)
{
    PinCheck check = PinCheck::Refused;
    try {
        // Guesses one after another are slowed; a station without a PIN never waits.
        const auto waitingAsk = [&]() -> std::optional<std::string> {
            // Thrown rather than returned, so that checkOperatorPin, which reads nullopt as a
            // cancel, is left without a result.
            if (!wait.allowed())
                throw PinWaiting{};
            return ask();
        };
        check = checkOperatorPin(programFolder, waitingAsk);
    } catch (const PinWaiting &) {
        // Rounded up to whole milliseconds before waitSeconds turns it into the seconds shown.
        dialogs.information(
            pinWaitText(std::chrono::ceil<std::chrono::milliseconds>(wait.remaining())));
        return false;
    } catch (const std::exception &e) {
        dialogs.error(e.what());
        return false;
    }
    // A cancel neither counts as a failure nor resets the wait.
    if (check == PinCheck::Refused) {
        wait.failed();
        // Where an administrator looks for refused logins of the computer.
        ::syslog(LOG_AUTHPRIV | LOG_WARNING, "wrong operator PIN for %s (uid %u)",
                 programFolder.c_str(), static_cast<unsigned>(::geteuid()));
        dialogs.information(MsgWrongPin);
    } else if (check == PinCheck::Accepted) {
        wait.succeeded();
    }
    return check == PinCheck::NotSet || check == PinCheck::Accepted;
}

} // namespace kassa
