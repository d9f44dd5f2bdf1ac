/*
 * Provides two StaffChecks, picked by makeStaffChecks. TableStaff reads the PERSON rows and
 * decides locally, and the screen does the counting. ServerStaff asks stored procedures that count
 * refusals per login, answer with an outcome and a wait, and return the person. Each question runs
 * in its own write transaction and is committed. Both classes pass through passwordVerdict or
 * verdictFor, which keep a person only when accepted or with a forged status, and never with
 * password bytes.
 */
#include "login/StaffChecks.h"

#include "db/Codepage.h"
#include "db/Query.h"
#include "db/Scramble.h"
#include "db/Transaction.h"
#include "login/StaffCards.h"

namespace kassa {

namespace {

// PERSON.LOGIN is VARCHAR(20): a longer login, or one code page 1251 cannot hold, is nobody's.
constexpr size_t LoginColumnLength = 20;

std::optional<std::string> storedLogin(std::string_view login)
{
    try {
        // The length is counted in code page 1251 bytes, one per character. For example, an empty
        // login or one of 21 characters gives nullopt.
        std::string cp = toCp1251(login);
        if (cp.empty() || cp.size() > LoginColumnLength)
            return std::nullopt;
        return cp;
    } catch (const CodepageError &) {
        return std::nullopt;
    }
}

class TableStaff : public StaffChecks
{
public:
    explicit TableStaff(Transaction &read)
        : read_(read)
    {
    }

    StaffVerdict byPassword(std::string_view login, std::string_view password) override
    {
        // Every attempt reads every PERSON row and checks them in memory.
        Query q(read_, "SELECT * FROM PERSON");
        q.open();
        return passwordVerdict(readPersonRows(q), login, password);
    }

    StaffVerdict byCard(std::string_view code) override
    {
        std::optional<PersonRow> person = findStaffCard(read_, code);
        if (!person)
            return {LoginOutcome::UnknownCard, std::nullopt, {}};
        // A card carries no password check, so the password bytes are dropped; the status is still
        // checked by verdictFor.
        person->passw.clear();
        return verdictFor(std::move(*person));
    }

    // Refusals here are counted only by the screen's own throttle.
    bool countsOnServer() const override { return false; }

private:
    Transaction &read_;
};

// The person's values as the procedures return them, after OUTCOME and WAIT_MS.
PersonRow returnedPerson(const Query &q)
{
    // PASSW is not read, so passw stays empty.
    PersonRow p;
    p.kod = q["KOD"].asInt64();
    p.login = q["LOGIN"].asText();
    p.f = q["F"].asBytes();
    p.status = q["STATUS_PERSON"].asInt();
    p.nacenkaEnabled = q["NACENKA_ENABLED"].asInt();
    p.nacenkaName = q["NACENKA_NAME"].asText();
    p.nacenkaPercent = q["NACENKA_PERCENT"].asInt();
    return p;
}

class ServerStaff : public StaffChecks
{
public:
    ServerStaff(Database &db, Transaction &read, int lockTimeoutSeconds)
        : read_(read)
        , write_(db, TransactionParams::rowWrite(lockTimeoutSeconds))
    {
    }

    StaffVerdict byPassword(std::string_view login, std::string_view password) override
    {
        const std::optional<std::string> stored = storedLogin(login);
        // A login no row can hold returns a default verdict and asks the server nothing, so
        // nothing is counted there.
        if (!stored)
            return {};
        // The seed is looked up by login through the read transaction; when no row comes back, the
        // default verdict is returned.
        Query seed(read_, "SELECT SEED FROM KASSA_STAFF_SEED (:L)");
        seed.setBytes("L", *stored);
        seed.open();
        if (seed.eof())
            return {};
        // Copied before close.
        const Bytes seedBytes = seed["SEED"].asBytes();
        seed.close();
        // A character no stored password can hold is sent as nothing, which matches no
        // password and is still counted as a refusal.
        Bytes scrambled;
        try {
            // What goes to the server is the seeded scramble of the code page 1251 text, not the
            // text as entered.
            scrambled = EncodeSeededWith(
                toCp1251(password.empty() ? EmptyPasswordPlaceholder : password), seedBytes);
        } catch (const CodepageError &) {
        }
        // The binder captures stored and scrambled by reference; ask calls it at once, while both
        // are still alive.
        return ask("SELECT * FROM KASSA_STAFF_LOGIN (:L, :P)", [&](Query &q) {
            q.setBytes("L", *stored);
            q.setBytes("P", scrambled);
        });
    }

    StaffVerdict byCard(std::string_view code) override
    {
        Bytes encoded;
        try {
            encoded = EncodeCardCode(toCp1251(code));
        } catch (const CodepageError &) {
            // Still asked, so that the server counts it: no stored code is empty.
        }
        StaffVerdict v =
            ask("SELECT * FROM KASSA_STAFF_CARD (:C)", [&](Query &q) { q.setBytes("C", encoded); });
        // The server answers an unmatched card like an unknown login; it is renamed so the screens
        // show the card message.
        if (v.outcome == LoginOutcome::NoSuchUser)
            v.outcome = LoginOutcome::UnknownCard;
        return v;
    }

    bool countsOnServer() const override { return true; }

private:
    template<typename Bind> StaffVerdict ask(const char *sql, Bind bind)
    {
        StaffVerdict v;
        try {
            // Each question starts the same write transaction afresh.
            write_.start();
            Query q(write_, sql);
            bind(q);
            q.open();
            // The wait is set before the switch so that refusals carry it. For outcome 0, v is
            // replaced by verdictFor, so its wait is the default.
            v.wait = std::chrono::milliseconds(q["WAIT_MS"].asInt64());
            // 0 means matched (accepted or tampered after verdictFor), 2 damaged, 3 wrong
            // password, 4 waiting; any other value, 1 included, is NoSuchUser.
            switch (q["OUTCOME"].asInt()) {
            case 0:
                v = verdictFor(returnedPerson(q));
                break;
            case 2:
                v.outcome = LoginOutcome::DamagedPassword;
                break;
            case 3:
                v.outcome = LoginOutcome::WrongPassword;
                break;
            case 4:
                v.outcome = LoginOutcome::Waiting;
                break;
            default:
                v.outcome = LoginOutcome::NoSuchUser;
                break;
            }
            // The query is closed before the commit.
            q.close();
            // The count of a refusal is kept whatever the till does next.
            write_.commit();
        } catch (...) {
            // On any error the transaction is rolled back and the error rethrown, so the caller
            // sees the error.
            write_.rollback();
            throw;
        }
        return v;
    }

    Transaction &read_;
    Transaction write_;
};

} // namespace

StaffVerdict passwordVerdict(const std::vector<PersonRow> &rows, std::string_view login,
                             std::string_view password)
{
    // Runs the local check on the rows given.
    const LoginCheckResult r = checkLogin(rows, login, password);
    StaffVerdict v;
    v.outcome = r.outcome;
    // The person goes into the verdict only when accepted or with a forged status, and its
    // password bytes are cleared.
    if (r.person &&
        (r.outcome == LoginOutcome::Accepted || r.outcome == LoginOutcome::StatusTampered)) {
        v.person = *r.person;
        v.person->passw.clear();
    }
    return v;
}

StaffVerdict verdictFor(PersonRow person)
{
    StaffVerdict v;
    // The status is checked on the row exactly as it arrived.
    v.outcome = statusIntact(person) ? LoginOutcome::Accepted : LoginOutcome::StatusTampered;
    v.person = std::move(person);
    return v;
}

std::unique_ptr<StaffChecks> makeStaffChecks(StaffSource source, Database &db, Transaction &read,
                                             int lockTimeoutSeconds)
{
    // Any other source gives TableStaff.
    if (source == StaffSource::ServerChecks)
        return std::make_unique<ServerStaff>(db, read, lockTimeoutSeconds);
    return std::make_unique<TableStaff>(read);
}

} // namespace kassa
