/*
 * Models the registrar, the server, the sale's transaction and the pending records so that an
 * Explorer can walk every combination of faults a sale's closing can meet. Each modelled call asks
 * the shared Run for a choice point: go on, be killed, fail, stay silent, or lose an open check.
 * These are offered only in stages not marked healthy and only while the Run's budgets last.
 * Before-effect fates throw at once; after-effect fates are returned by act and thrown by done
 * once the model has applied the change. The Explorer records each choice so advance can replay a
 * run and step to the next untried one.
 */
#include "SaleModel.h"

#include <algorithm>
#include <stdexcept>

namespace kassa::model {

namespace {

const char *const LinkLost = "связь с сервером потеряна";
const char *const DiskFailed = "запись на диск не удалась";

std::string keyText(int64_t key)
{
    return std::to_string(key);
}

} // namespace

const char *phaseText(PendingPhase phase)
{
    return pendingPhaseName(phase);
}

const char *stateText(OrderOnServer state)
{
    switch (state) {
    case OrderOnServer::Absent:
        return "absent";
    case OrderOnServer::Reserved:
        return "reserved";
    case OrderOnServer::Closed:
        return "closed";
    }
    return "?";
}

// The explorer.

int Explorer::choose(const Point &p)
{
    // With a script, the script decides, clamped into range. Otherwise the choice replays prefix_
    // at this position and takes 0 past its end. A prefix value out of range means this run took
    // another shape, so the run is marked diverged and 0 is taken. Points with one option are
    // neither asked nor recorded, so they take no position.
    int c = 0;
    if (p.options > 1) {
        if (script_) {
            c = std::clamp(script_(p), 0, p.options - 1);
        } else {
            const size_t at = made_.size();
            if (at < prefix_.size()) {
                c = prefix_[at];
                if (c >= p.options) {
                    diverged_ = true;
                    c = 0;
                }
            }
            made_.push_back({c, p.options});
        }
    }
    // With tracing on, every point becomes a trace line. Points where a non-first option was taken
    // are also kept as deviations, the faults that shaped this run.
    if (tracing_) {
        std::string line = std::string(p.stage) + ": " + std::string(p.what);
        if (!p.detail.empty())
            line += "(" + std::string(p.detail) + ")";
        if (p.options > 1)
            line += std::string(" -> ") + p.names[c];
        if (c != 0)
            deviations_.push_back(line);
        trace_.push_back(std::move(line));
    }
    return c;
}

void Explorer::note(std::string_view stage, std::string text)
{
    if (tracing_)
        trace_.push_back(std::string(stage) + ": " + std::move(text));
}

std::vector<int> Explorer::taken() const
{
    std::vector<int> t;
    t.reserve(made_.size());
    for (const Made &m : made_)
        t.push_back(m.taken);
    return t;
}

// Steps the recorded choices like an odometer, depth first. Trailing choices already at their last
// option are dropped, and the last remaining one moves to its next option. For example, made [0 of
// 2, 1 of 2, 0 of 3] gives prefix [0, 1, 1], and made [0 of 2, 1 of 2] gives [1]. Returns false
// once every choice is exhausted.
bool Explorer::advance()
{
    // The run ended before replaying its whole prefix, so it did not follow the path it was given.
    if (made_.size() < prefix_.size())
        diverged_ = true;
    while (!made_.empty() && made_.back().taken + 1 >= made_.back().options)
        made_.pop_back();
    if (made_.empty())
        return false;
    prefix_ = taken();
    ++prefix_.back();
    return true;
}

// The run.

void Run::stage(std::string name, bool healthy)
{
    // Clearing dead_ lets a stage after a kill run on as a restarted process. A healthy stage is
    // offered no faults.
    stage_ = std::move(name);
    healthy_ = healthy;
    dead_ = false;
    explorer_.note(stage_, healthy ? "-- healthy from here on" : "--");
}

int Run::choose(std::string_view what, std::string_view detail, const char *const *names, int count)
{
    return explorer_.choose(Explorer::Point{stage_, what, detail, names, count});
}

// Called first by every modelled action. Code that caught Killed and carried on meets it again
// here.
void Run::alive()
{
    if (dead_) {
        // Whatever the code under test did with the death, the process is gone.
        swallowed_ = true;
        throw Killed{};
    }
}

void Run::kill()
{
    // Spends one kill from the budget; dead_ stays set until the next stage.
    --budget_.kills;
    dead_ = true;
    throw Killed{};
}

void Run::note(std::string text)
{
    explorer_.note(stage_, std::move(text));
}

void Run::step(std::string_view what, std::string_view detail)
{
    alive();
    static const char *const names[] = {"go", "kill"};
    // A kill is offered only in an unhealthy stage with kills left; otherwise the single option is
    // go.
    const int n = !healthy_ && budget_.kills > 0 ? 2 : 1;
    if (choose(what, detail, names, n) == 1)
        kill();
}

// Offers go, plus kill before and fail before in an unhealthy stage while their budgets last.
// Their after-effect forms are offered only when the call changes something, and kill after also
// needs dieAfter. With every budget and both flags set, that makes five options in this order, and
// the explorer replays choices by this index.
Run::Fate Run::act(std::string_view what, std::string_view detail, bool effective,
                   const char *failure, bool dieAfter)
{
    alive();
    Fate fates[5];
    const char *names[5];
    int n = 0;
    fates[n] = Fate::Go;
    names[n++] = "go";
    if (!healthy_) {
        if (budget_.kills > 0) {
            fates[n] = Fate::KillBefore;
            names[n++] = "kill before";
            if (effective && dieAfter) {
                fates[n] = Fate::KillAfter;
                names[n++] = "kill after it took effect";
            }
        }
        if (budget_.failures > 0) {
            fates[n] = Fate::FailBefore;
            names[n++] = "fails";
            if (effective) {
                fates[n] = Fate::FailAfter;
                names[n++] = "fails after it took effect";
            }
        }
    }
    // KillBefore and FailBefore throw here, before the caller's effect. KillAfter and FailAfter
    // are returned for done.
    const Fate fate = fates[choose(what, detail, names, n)];
    if (fate == Fate::KillBefore)
        kill();
    if (fate == Fate::FailBefore) {
        --budget_.failures;
        throw std::runtime_error(failure);
    }
    return fate;
}

void Run::done(Fate fate, const char *failure)
{
    if (fate == Fate::KillAfter)
        kill();
    if (fate == Fate::FailAfter) {
        --budget_.failures;
        throw std::runtime_error(failure);
    }
}

int Run::pick(std::string_view what, std::string_view detail, const char *const *names, int count)
{
    alive();
    // A healthy stage sees only the first option, the outcome where nothing goes wrong.
    return choose(what, detail, names, healthy_ ? 1 : count);
}

bool Run::silence(std::string_view what)
{
    alive();
    static const char *const names[] = {"answers", "does not answer"};
    // Silence, like loss below, is offered only in an unhealthy stage and costs one from its own
    // budget when taken.
    const int n = !healthy_ && budget_.silences > 0 ? 2 : 1;
    if (choose(what, {}, names, n) == 0)
        return false;
    --budget_.silences;
    return true;
}

bool Run::loss(std::string_view detail)
{
    alive();
    static const char *const names[] = {"keeps its open check", "annuls its open check"};
    const int n = !healthy_ && budget_.losses > 0 ? 2 : 1;
    if (choose("registrar switched off and on", detail, names, n) == 0)
        return false;
    --budget_.losses;
    return true;
}

// The registrar.

int ModelRegistrar::printed(int64_t key) const
{
    // Counts the journal checks carrying this key; a count above one is the same key printed
    // again.
    return static_cast<int>(std::count_if(journal.begin(), journal.end(),
                                          [&](const Check &c) { return c.key == key; }));
}

void ModelRegistrar::set(std::string_view member, FiscalValue value)
{
    // The step comes first, so a kill here leaves the value unset.
    run_.step("registrar.set", member);
    values_.insert_or_assign(std::string(member), std::move(value));
}

FiscalValue ModelRegistrar::get(std::string_view member)
{
    run_.step("registrar.get", member);
    // ResultCode always reports success and CheckState follows open. Other members read back what
    // set stored, or 0 if they were never set.
    if (member == "ResultCode")
        return int64_t{0};
    if (member == "CheckState")
        return int64_t{open ? 1 : 0};
    if (member == "ECRErrorDescription")
        return std::string("Ошибка регистратора");
    const auto it = values_.find(member);
    return it == values_.end() ? FiscalValue{int64_t{0}} : it->second;
}

int ModelRegistrar::call(std::string_view method)
{
    run_.step("registrar.call", method);
    if (method == "NewDocument") {
        // As the device does: a check still open is annulled by the next one.
        if (open)
            ++annulled;
        // The new check takes the key of the sale the run is selling.
        open = Check{run_.selling, {}};
        return 0;
    }
    if (method == "Registration") {
        if (!open)
            return 1;
        const auto name = values_.find("Name");
        // Registers the last Name set, or an empty line if none was set or it is not a string.
        open->lines.push_back(name != values_.end() &&
                                      std::holds_alternative<std::string>(name->second)
                                  ? std::get<std::string>(name->second)
                                  : std::string());
        return 0;
    }
    if (method == "CloseCheck") {
        if (!open)
            return 1;
        static const char *const names[] = {
            "prints, answers 0",
            "prints, answers an error",
            "does not print, answers an error",
            "prints, then the link fails",
            "does not print, the link fails",
        };
        const int outcome = run_.pick("registrar.CloseCheck", {}, names, 5);
        // Outcomes 0, 1 and 3 print, moving the check into the journal. Outcomes 3 and 4 then
        // throw as a lost link, and 1 and 2 answer 1, so the answer alone never tells printed from
        // not printed.
        const bool prints = outcome == 0 || outcome == 1 || outcome == 3;
        if (prints) {
            journal.push_back(std::move(*open));
            open.reset();
        }
        switch (outcome) {
        case 0:
            return 0;
        case 1:
        case 2:
            return 1;
        default:
            throw FiscalDriverError("Регистратор не ответил за отведённое время");
        }
    }
    if (method == "CancelCheck") {
        if (!open)
            return 1;
        open.reset();
        ++cancelled;
        // Every later step is a kill point too; this one names the moment that matters most:
        // the check gone, whatever the record says.
        run_.step("registrar.done", method);
        return 0;
    }
    if (method == "GetStatus") {
        // Counted before silence is chosen, so unanswered queries count too.
        ++statusQueries;
        if (run_.silence("registrar.GetStatus"))
            throw FiscalDriverError("Регистратор не ответил за отведённое время");
        return 0;
    }
    return 0;
}

// The server.

OrderOnServer ModelServer::stateOf(int64_t key) const
{
    const auto it = orders.find(key);
    return it == orders.end() ? OrderOnServer::Absent : it->second;
}

void ModelServer::logSale(const PendingOrder &sale)
{
    log.push_back({LogEntry::Sale, sale.zakaz.KOD, sale.LogText, std::nullopt});
}

void ModelServer::logAnswer(const PendingOrder &sale)
{
    if (sale.answer)
        log.push_back({LogEntry::Answer, sale.zakaz.KOD,
                       std::string(sale.answer->printed ? "напечатан" : "не напечатан") +
                           ", ответ дал " + sale.answer->login,
                       sale.answer});
}

OrderOnServer ModelServer::state(int64_t key)
{
    // Nothing changes here, so only the before-effect faults are offered; the state is read after
    // they pass.
    const Fate fate = run_.act("server.state", keyText(key), false, LinkLost);
    run_.done(fate, LinkLost);
    return stateOf(key);
}

void ModelServer::finish(const PendingOrder &sale)
{
    const int64_t key = sale.zakaz.KOD;
    const bool reserved = stateOf(key) == OrderOnServer::Reserved;
    // Faults are chosen before the refusal, so a finish the server would refuse can still be
    // killed first. After-effect faults are offered only when the order is reserved and really
    // changes.
    const Fate fate = run_.act("server.finish", keyText(key), reserved, LinkLost);
    if (!reserved) // as the procedure refuses
        throw std::runtime_error("Заказ " + keyText(key) + " не ожидает чека");
    // The order is closed, counted once more, and logged with its answer. A FailAfter then reports
    // a lost link although all of this stands.
    orders[key] = OrderOnServer::Closed;
    ++counted[key];
    logSale(sale);
    logAnswer(sale);
    run_.done(fate, LinkLost);
}

void ModelServer::storeWhole(const PendingOrder &sale)
{
    const int64_t key = sale.zakaz.KOD;
    const bool absent = stateOf(key) == OrderOnServer::Absent;
    const Fate fate = run_.act("server.storeWhole", keyText(key), absent, LinkLost);
    // A key already present, reserved or closed, is refused in the same way as by the table's
    // primary key.
    if (!absent)
        throw std::runtime_error("violation of PRIMARY or UNIQUE KEY constraint \"PK_ZAKAZ\"");
    orders[key] = OrderOnServer::Closed;
    ++counted[key];
    logSale(sale);
    logAnswer(sale);
    run_.done(fate, LinkLost);
}

void ModelServer::withdraw(const PendingOrder &sale)
{
    const int64_t key = sale.zakaz.KOD;
    const bool reserved = stateOf(key) == OrderOnServer::Reserved;
    // Nothing to remove from an order in any other state; the answer's entry is still written
    // by the transaction.
    const Fate fate = run_.act("server.withdraw", keyText(key), reserved || sale.answer, LinkLost);
    // Only a reserved order is removed and logged as withdrawn; the answer is logged either way.
    if (reserved) {
        orders.erase(key);
        log.push_back({LogEntry::Withdrawal, key, "Заказ " + keyText(key) + " снят", std::nullopt});
    }
    logAnswer(sale);
    run_.done(fate, LinkLost);
}

void ModelServer::reserve(int64_t key)
{
    if (stateOf(key) != OrderOnServer::Absent)
        throw std::runtime_error("violation of PRIMARY or UNIQUE KEY constraint \"PK_ZAKAZ\"");
    orders[key] = OrderOnServer::Reserved;
}

void ModelServer::closeInOne(const PendingOrder &sale)
{
    const int64_t key = sale.zakaz.KOD;
    if (stateOf(key) != OrderOnServer::Absent)
        throw std::runtime_error("violation of PRIMARY or UNIQUE KEY constraint \"PK_ZAKAZ\"");
    orders[key] = OrderOnServer::Closed;
    ++counted[key];
    logSale(sale);
}

// The sale's transaction.

void ModelOpenSale::commitReservation()
{
    // Misuse is collected rather than thrown, so the run goes on.
    if (!server_.twoStep())
        misuse.push_back("commitReservation without the two-step closing");
    if (!active)
        misuse.push_back("commitReservation of an inactive transaction");
    const int64_t key = sale_.zakaz.KOD;
    const bool fresh = server_.stateOf(key) == OrderOnServer::Absent;
    const Run::Fate fate = run_.act("open.commitReservation", keyText(key), fresh, LinkLost);
    // The transaction ends before reserve, so it is inactive even when reserve throws on a key
    // already present.
    active = false;
    server_.reserve(key);
    run_.done(fate, LinkLost);
}

void ModelOpenSale::commitClosed()
{
    if (server_.twoStep())
        misuse.push_back("commitClosed with the two-step closing");
    if (!active)
        misuse.push_back("commitClosed of an inactive transaction");
    const int64_t key = sale_.zakaz.KOD;
    const bool fresh = server_.stateOf(key) == OrderOnServer::Absent;
    const Run::Fate fate = run_.act("open.commitClosed", keyText(key), fresh, LinkLost);
    active = false;
    server_.closeInOne(sale_);
    run_.done(fate, LinkLost);
}

// The records.

void ModelRecords::write(const PendingOrder &sale)
{
    const int64_t key = sale.zakaz.KOD;
    // With dieAfter false, a write can fail after taking effect but is never killed after it.
    const Run::Fate fate = run_.act("records.write", keyText(key) + " " + phaseText(sale.phase),
                                    true, DiskFailed, false);
    // One record per key; a later write replaces the earlier phase.
    held.insert_or_assign(key, sale);
    run_.done(fate, DiskFailed);
}

void ModelRecords::remove(int64_t key)
{
    const Run::Fate fate =
        run_.act("records.remove", keyText(key), held.contains(key), DiskFailed, false);
    held.erase(key);
    run_.done(fate, DiskFailed);
}

std::vector<SaleRecords::Entry> ModelRecords::list()
{
    // Listing offers no fault of its own but still throws Killed after a kill. Each path is
    // pending/ followed by the key and .txt.
    run_.alive();
    std::vector<Entry> entries;
    for (const auto &[key, sale] : held)
        entries.push_back({"pending/" + keyText(key) + ".txt", sale, {}});
    return entries;
}

} // namespace kassa::model
