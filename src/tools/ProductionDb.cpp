/*
 * Checks a first administrator's login, password and card, then runs the schema script and inserts
 * that person as PERSON row 1. firstAdministratorRefusal tests the fields in turn through
 * textRefusal and returns the first reason it finds. fillProductionDatabase calls it before the
 * script, so refused values leave the database untouched. Lengths are measured after conversion to
 * code page 1251, so each limit counts bytes in that code page.
 */
#include "tools/ProductionDb.h"

#include "db/Codepage.h"
#include "db/Query.h"
#include "db/Scramble.h"
#include "db/ScriptRunner.h"
#include "db/Transaction.h"

#include <stdexcept>

namespace kassa {

namespace {

// PERSON.LOGIN is VARCHAR(20); PASSW and SCANCODE (VARCHAR(100)) hold the scrambled forms,
// which add a 15-byte seed or the card code's own framing.
constexpr size_t MaxLogin = 20;
constexpr size_t MaxPassword = 64;
constexpr size_t MaxCard = 40;

// Only bytes below 0x20 and DEL count; the bytes of UTF-8 multibyte characters are all 0x80 or
// above, so Cyrillic text passes.
bool hasControl(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Tests run in this order: empty, control character, code page, length; the first failure's text
// is returned.
std::optional<std::string> textRefusal(const std::string &what, const std::string &value,
                                       size_t max)
{
    if (value.empty())
        return what + " не задан";
    if (hasControl(value))
        return what + " содержит управляющий символ";
    std::string cp1251;
    try {
        cp1251 = toCp1251(value);
    } catch (const std::exception &) {
        return what + " содержит символ вне кодовой страницы 1251";
    }
    // Measured on the converted bytes: "Иван" is 8 bytes in UTF-8 but 4 here, so it fits a 20-byte
    // login.
    if (cp1251.size() > max)
        return what + " длиннее " + std::to_string(max) + " символов";
    return std::nullopt;
}

} // namespace

std::optional<std::string> firstAdministratorRefusal(const FirstAdministrator &admin)
{
    if (auto r = textRefusal("Логин", admin.login, MaxLogin))
        return r;
    if (admin.login.find(' ') != std::string::npos)
        return "Логин содержит пробел";
    if (auto r = textRefusal("Пароль", admin.password, MaxPassword))
        return r;
    if (auto r = textRefusal("Код карты", admin.card, MaxCard))
        return r;
    // Runs after textRefusal, so an empty or control-laden card gets that message first; this
    // leaves printable ASCII 0x21 to 0x7e only.
    for (unsigned char c : admin.card)
        if (c <= ' ' || c >= 0x7f)
            return std::string("Код карты может состоять только из латинских букв, цифр и знаков");
    return std::nullopt;
}

void fillProductionDatabase(Database &db, const std::string &schema,
                            const FirstAdministrator &admin)
{
    if (const auto refusal = firstAdministratorRefusal(admin))
        throw std::invalid_argument(*refusal);
    runScript(db, schema);
    // The schema script runs outside this transaction; the insert commits only once execute
    // succeeds.
    Transaction tr(db, TransactionParams::write(DefaultWriteLockTimeoutSeconds));
    Query q(tr, "INSERT INTO PERSON (KOD, FIO, LOGIN, PASSW, SCANCODE, F, STATUS_PERSON, "
                "NACENKA_ENABLED, NACENKA_PERCENT) "
                "VALUES (1, :FIO, :LOGIN, :PW, :SC, :F, 0, 0, 0)");
    const std::string login = toCp1251(admin.login);
    q.setBytes("FIO", login);
    q.setBytes("LOGIN", login);
    q.setBytes("PW", EncodeSeeded(toCp1251(admin.password)));
    q.setBytes("SC", EncodeCardCode(toCp1251(admin.card)));
    // The scrambled value is the status digit "0", matching STATUS_PERSON, followed by the
    // converted login.
    q.setBytes("F", EncodeSeeded("0" + login));
    q.execute();
    tr.commit();
}

} // namespace kassa
