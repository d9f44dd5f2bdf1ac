// The checks of a login by name and password against the staff rows, without screens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

// One row of PERSON as the login reads it. Text is UTF-8; PASSW and F are the stored bytes.
struct PersonRow
{
    int64_t kod = 0;
    std::string login;
    std::string passw;
    std::string f;
    int status = 0;
    int nacenkaEnabled = 0;
    std::string nacenkaName;
    int nacenkaPercent = 0;
};

enum class LoginOutcome
{
    Accepted,
    NoSuchUser,      // "Нет такого пользователя !"
    DamagedPassword, // "Пароль пользователя испорчен, обратитесь к администратору !!!"
    WrongPassword,   // "Неверный пароль!!"
    StatusTampered, // "Попытка несанкционированой смены статуса пользователя !" (ends the program)
    UnknownCard,    // a staff card nobody has
    Waiting,        // the server's wait after refusals of this login is not over: nothing tried
};

// Stands for an empty password field, so that an empty entry matches only a stored password
// that decodes to this text.
inline constexpr std::string_view EmptyPasswordPlaceholder = "Vhna_Yugwg.DZrhjzgtGanepDmkc";

struct LoginCheckResult
{
    LoginOutcome outcome = LoginOutcome::NoSuchUser;
    const PersonRow *person = nullptr; // the first row with the login, when there is one
};

// `login` is compared exactly (case-sensitive) with the first row of that login; `password` is
// the entered text (UTF-8).
LoginCheckResult checkLogin(const std::vector<PersonRow> &persons, std::string_view login,
                            std::string_view password);

// The decoded integrity string must be the status digit followed by the login.
bool statusIntact(const PersonRow &person);

} // namespace kassa
