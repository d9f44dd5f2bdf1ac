// Who a typed login and password, or a scanned staff card, belong to: asked of the server's
// procedures where the database has them, else checked here against the staff table.
#pragma once

#include "db/StaffSource.h"
#include "login/LoginCheck.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kassa {

class Database;
class Transaction;

struct StaffVerdict
{
    LoginOutcome outcome = LoginOutcome::NoSuchUser;
    // Who it is, when Accepted or StatusTampered; never with a password or card code.
    std::optional<PersonRow> person;
    // The server's wait before this login (or this computer's next card) may be tried again:
    // after a refusal the wait it started, while Waiting what is left of it. Zero where the
    // till counts refusals itself.
    std::chrono::milliseconds wait{0};
};

class StaffChecks
{
public:
    virtual ~StaffChecks() = default;
    // `password` is the entered text (UTF-8); an empty one stands for the placeholder.
    virtual StaffVerdict byPassword(std::string_view login, std::string_view password) = 0;
    // `code` as the scanner read it (UTF-8). Accepted, StatusTampered, UnknownCard or Waiting.
    virtual StaffVerdict byCard(std::string_view code) = 0;
    // Whether refusals are counted, and waits kept, by the server.
    virtual bool countsOnServer() const = 0;
};

// The checks for `source`: on the server (each check a short write transaction of its own on
// `db`, waiting at most `lockTimeoutSeconds` for another till's check of the same login), or
// over the staff table read through `read` at each check.
std::unique_ptr<StaffChecks> makeStaffChecks(StaffSource source, Database &db, Transaction &read,
                                             int lockTimeoutSeconds);

// The check of a typed login and password over staff rows already read.
StaffVerdict passwordVerdict(const std::vector<PersonRow> &rows, std::string_view login,
                             std::string_view password);

// A found person's verdict: Accepted unless the status was changed behind the back office.
StaffVerdict verdictFor(PersonRow person);

} // namespace kassa
