/*
 * Checks a login name and password against staff rows already read from the table. The first row
 * with that exact login is taken. A stored password that is too short is reported as damaged. The
 * entered password, in code page 1251, is compared with the decoded stored one, and then
 * statusIntact checks that the decoded F field ties the status digit to the login.
 */
#include "login/LoginCheck.h"

#include "db/Codepage.h"
#include "db/Scramble.h"

namespace kassa {

namespace {
// A stored password of 14 bytes or fewer is reported as damaged and is never decoded.
constexpr size_t DamagedPasswordMaxLength = 14;
} // namespace

bool statusIntact(const PersonRow &person)
{
    // For status 2 and login "ivan", F must decode to "2" followed by "ivan" in code page 1251.
    const Bytes decoded = DecodeSeeded(person.f);
    if (decoded.empty() || decoded[0] < '0' || decoded[0] > '9')
        return false;
    // Only one digit is read, so a status outside 0 to 9 never passes.
    if (decoded[0] - '0' != person.status)
        return false;
    try {
        // A login that code page 1251 cannot hold fails the check.
        return decoded.substr(1) == toCp1251(person.login);
    } catch (const CodepageError &) {
        return false;
    }
}

LoginCheckResult checkLogin(const std::vector<PersonRow> &persons, std::string_view login,
                            std::string_view password)
{
    LoginCheckResult r;
    // Only the first matching row is used; later rows with the same login are never checked.
    for (const PersonRow &p : persons) {
        if (p.login == login) {
            r.person = &p;
            break;
        }
    }
    if (!r.person) {
        r.outcome = LoginOutcome::NoSuchUser;
        return r;
    }
    if (r.person->passw.size() <= DamagedPasswordMaxLength) {
        r.outcome = LoginOutcome::DamagedPassword;
        return r;
    }
    std::string entered;
    try {
        entered = toCp1251(password.empty() ? EmptyPasswordPlaceholder : password);
    } catch (const CodepageError &) {
        // A character no stored password can hold: it cannot match.
        r.outcome = LoginOutcome::WrongPassword;
        return r;
    }
    // Compared as bytes after decoding.
    if (DecodeSeeded(r.person->passw) != entered) {
        r.outcome = LoginOutcome::WrongPassword;
        return r;
    }
    r.outcome = statusIntact(*r.person) ? LoginOutcome::Accepted : LoginOutcome::StatusTampered;
    return r;
}

} // namespace kassa
