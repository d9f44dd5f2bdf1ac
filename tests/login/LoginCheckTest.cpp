/*
 * Checks checkLogin against staff rows built the way they are stored: the password, and an
 * integrity string of the status digits followed by the login, are each converted to cp1251 and
 * scrambled with EncodeSeeded. Rows are matched by exact, case-sensitive login, and the first
 * matching row is the one checked. Each case expects both an outcome and the kod of the reported
 * row; when no row is reported, kod is 0.
 */
#include "login/LoginCheck.h"

#include "db/Codepage.h"
#include "db/Scramble.h"

#include <gtest/gtest.h>

using namespace kassa;

namespace {
// For status 2 and login "kassir", f holds the scrambled "2kassir"; promoted and noDigit below
// break this pairing on purpose.
PersonRow person(int64_t kod, const std::string &login, const std::string &password, int status)
{
    PersonRow p;
    p.kod = kod;
    p.login = login;
    p.passw = EncodeSeeded(toCp1251(password));
    p.f = EncodeSeeded(toCp1251(std::to_string(status) + login));
    p.status = status;
    return p;
}
} // namespace

TEST(LoginCheck, Outcomes)
{
    std::vector<PersonRow> staff = {
        person(1, "admin", "admin1", 0),
        person(2, "kassir", "kassir1", 2),
        person(3, "kassir", "other", 2), // a later row with the same login is never used
        person(4, "nopass", std::string(EmptyPasswordPlaceholder), 2),
        person(5, "gost", "gost1", 5),
        person(6, "Мария", "пароль", 3),
    };
    // Cut to 14 bytes, shorter than even an empty password's 15-byte encoding, so the stored value
    // cannot be decoded and DamagedPassword results.
    PersonRow damaged = person(7, "broken", "x", 2);
    damaged.passw.resize(14);
    staff.push_back(damaged);
    // Unlike nopass, which stores EmptyPasswordPlaceholder and so accepts an empty entry, an empty
    // stored password refuses an empty entry as WrongPassword.
    PersonRow seedOnly = person(8, "seedonly", "", 2); // 15 bytes: decodes to nothing
    staff.push_back(seedOnly);
    PersonRow promoted = person(9, "promoted", "pw123456", 2);
    // f still holds the scrambled "2promoted" while the status reads 0, so the login is refused as
    // StatusTampered even though the password is right.
    promoted.status = 0; // status raised without the back office's integrity string
    staff.push_back(promoted);
    PersonRow noDigit = person(10, "nodigit", "pw123456", 2);
    noDigit.f = EncodeSeeded("");
    staff.push_back(noDigit);

    struct Case
    {
        const char *login, *password;
        LoginOutcome outcome;
        int64_t kod;
    };
    const Case cases[] = {
        {"kassir", "kassir1", LoginOutcome::Accepted, 2},
        {"kassir", "other", LoginOutcome::WrongPassword, 2},
        {"Kassir", "kassir1", LoginOutcome::NoSuchUser, 0},
        {"nobody", "x", LoginOutcome::NoSuchUser, 0},
        {"nopass", "", LoginOutcome::Accepted, 4},
        {"kassir", "", LoginOutcome::WrongPassword, 2},
        {"gost", "gost1", LoginOutcome::Accepted, 5},
        {"Мария", "пароль", LoginOutcome::Accepted, 6},
        {"admin", "пароль☕", LoginOutcome::WrongPassword, 1},
        {"broken", "x", LoginOutcome::DamagedPassword, 7},
        {"seedonly", "", LoginOutcome::WrongPassword, 8},
        {"promoted", "pw123456", LoginOutcome::StatusTampered, 9},
        {"nodigit", "pw123456", LoginOutcome::StatusTampered, 10},
    };
    for (const auto &c : cases) {
        const auto r = checkLogin(staff, c.login, c.password);
        EXPECT_EQ(r.outcome, c.outcome) << c.login << " / " << c.password;
        // Refusals other than NoSuchUser still report the matched row, so its kod is checked as
        // well.
        EXPECT_EQ(r.person ? r.person->kod : 0, c.kod) << c.login;
    }
}
