// The three seams of a sale's settling (its records, the server, the registrar) and the sale's
// own write transaction, kept in memory and behaving as the real ones do where the settling
// depends on it. Every step they take may be where the till's process dies, or where a device
// or the link answers otherwise; those choices come from an explorer that replays a run once
// per sequence of them, so that a test can try every sequence within a budget.
#pragma once

#include "closing/SaleSettling.h"
#include "fiscal/FiscalDriver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kassa::model {

// The till's process died at this step. Not a std::exception: a handler in the code under test
// that takes it for a failure it can live with is a fault the runs must show.
struct Killed
{
};

// Where a run's choices come from. Stateless depth-first: each run replays the choices of the
// last one up to its deepest choice point with an option left, takes that option, and the first
// option at every point after it. A script, when set, decides instead.
class Explorer
{
public:
    struct Point
    {
        std::string_view stage;
        std::string_view what;
        std::string_view detail;
        const char *const *names;
        int options;
    };
    // The index of the option to take.
    using Script = std::function<int(const Point &)>;

    Explorer() = default;
    explicit Explorer(std::vector<int> replay)
        : prefix_(std::move(replay))
    {
    }

    void setScript(Script script) { script_ = std::move(script); }
    void setTracing(bool on) { tracing_ = on; }

    int choose(const Point &p);
    // A line for the trace; only kept while tracing.
    void note(std::string_view stage, std::string text);
    bool tracing() const { return tracing_; }

    // The choices of the run just played, one per point with more than one option.
    std::vector<int> taken() const;
    // Sets up the next sequence; false when every one has been played.
    bool advance();
    // Starts a run of the sequence set up.
    void begin() { made_.clear(); }

    // The run's choices other than the first option, "stage: step -> option", and the whole run
    // step by step (with tracing on).
    const std::vector<std::string> &deviations() const { return deviations_; }
    const std::vector<std::string> &trace() const { return trace_; }
    // The sequence set up could not be replayed: the run does not repeat itself.
    bool diverged() const { return diverged_; }

private:
    struct Made
    {
        int taken;
        int options;
    };
    std::vector<int> prefix_;
    std::vector<Made> made_;
    Script script_;
    bool tracing_ = false;
    bool diverged_ = false;
    std::vector<std::string> deviations_;
    std::vector<std::string> trace_;
};

// How far a run may stray from a healthy one.
struct Budget
{
    int kills = 2;    // deaths of the till's process
    int silences = 1; // registrar queries left unanswered (GetStatus)
    int failures = 0; // server acts and record writes that fail with an error, before or after
                      // they took effect
    int losses = 1;   // open checks the registrar annuls by itself (switched off and on)
};

// The process a stage of the run plays in: where it is, what it may still do wrong, and whether
// it is dead.
class Run
{
public:
    Run(Explorer &explorer, Budget budget)
        : explorer_(explorer)
        , budget_(budget)
    {
    }

    // A healthy stage makes no choice: nothing dies, nothing fails, the registrar answers.
    void stage(std::string name, bool healthy);
    bool healthy() const { return healthy_; }

    // A step that changes nothing the settling can see until it is taken: the process may die
    // before it.
    void step(std::string_view what, std::string_view detail);

    enum class Fate
    {
        Go,
        KillBefore,
        KillAfter,
        FailBefore,
        FailAfter,
    };
    // An act that takes effect in one piece (a server transaction, a record's write): the
    // process may die before it or, with `dieAfter`, after it; or the act fails with an error
    // before it or after it took effect. `effective`: the act would change something (dying
    // after an act that changed nothing is dying before it). What comes before the act is
    // thrown here (`failure` the error's text); what comes after, by `done` once the caller has
    // made the act take effect.
    Fate act(std::string_view what, std::string_view detail, bool effective, const char *failure,
             bool dieAfter = true);
    void done(Fate fate, const char *failure);
    // Any other choice of the environment (a device's answer, a supervisor's); 0 in a healthy
    // stage.
    int pick(std::string_view what, std::string_view detail, const char *const *names, int count);
    // A query the registrar leaves unanswered, within the budget.
    bool silence(std::string_view what);
    // The registrar annuls its open check by itself, within the budget.
    bool loss(std::string_view detail);
    // Every double calls this first: a dead process makes no more calls.
    void alive();
    // The process of the stage died and the code under test went on as if it had not.
    bool swallowed() const { return swallowed_; }
    bool dead() const { return dead_; }

    // The sale whose check a NewDocument opens.
    int64_t selling = 0;

    Explorer &explorer() { return explorer_; }
    void note(std::string text);

private:
    int choose(std::string_view what, std::string_view detail, const char *const *names, int count);
    [[noreturn]] void kill();

    Explorer &explorer_;
    Budget budget_;
    std::string stage_;
    bool healthy_ = false;
    bool dead_ = false;
    bool swallowed_ = false;
};

// A registrar: one check at a time, and the journal of receipts it printed.
class ModelRegistrar : public FiscalDriver
{
public:
    explicit ModelRegistrar(Run &run)
        : run_(run)
    {
    }

    struct Check
    {
        int64_t key = 0; // the sale that opened it
        std::vector<std::string> lines;
    };

    void set(std::string_view member, FiscalValue value) override;
    FiscalValue get(std::string_view member) override;
    int call(std::string_view method) override;

    std::optional<Check> open;
    std::vector<Check> journal; // receipts printed, in order
    int cancelled = 0;          // checks annulled by CancelCheck
    int annulled = 0;           // checks annulled by a NewDocument
    int statusQueries = 0;      // GetStatus calls answered or not

    int printed(int64_t key) const;

private:
    Run &run_;
    std::map<std::string, FiscalValue, std::less<>> values_;
};

// The server: each order's state, how often it was counted, and the event log.
class ModelServer : public SaleServer
{
public:
    using Fate = Run::Fate;

    ModelServer(Run &run, bool twoStep)
        : run_(run)
        , twoStep_(twoStep)
    {
    }

    bool twoStep() const override { return twoStep_; }
    OrderOnServer state(int64_t key) override;
    void finish(const PendingOrder &sale) override;
    void storeWhole(const PendingOrder &sale) override;
    void withdraw(const PendingOrder &sale) override;

    // The sale's own transaction, committed.
    void reserve(int64_t key);
    void closeInOne(const PendingOrder &sale);

    struct LogEntry
    {
        enum Kind
        {
            Sale,       // the sale's own entry: the order counted
            Withdrawal, // a reserved order removed
            Answer,     // a supervisor's answer acted on
        } kind;
        int64_t key;
        std::string text;
        std::optional<SupervisorAnswer> answer;
    };

    OrderOnServer stateOf(int64_t key) const;
    std::map<int64_t, OrderOnServer> orders;
    std::map<int64_t, int> counted;
    std::vector<LogEntry> log;

private:
    void logSale(const PendingOrder &sale);
    void logAnswer(const PendingOrder &sale);

    Run &run_;
    bool twoStep_;
};

// The sale's write transaction: its order and lines, uncommitted until one of the commits.
class ModelOpenSale : public OpenSale
{
public:
    // `misuse` collects a commit of the other closing mode, or of a transaction already ended.
    ModelOpenSale(Run &run, ModelServer &server, PendingOrder sale,
                  std::vector<std::string> &misuse)
        : misuse(misuse)
        , run_(run)
        , server_(server)
        , sale_(std::move(sale))
    {
    }

    void commitReservation() override;
    void commitClosed() override;
    void rollback() noexcept override { active = false; }

    bool active = true;
    std::vector<std::string> &misuse;

private:
    Run &run_;
    ModelServer &server_;
    PendingOrder sale_;
};

// The records, one per key, each write and removal in one piece.
class ModelRecords : public SaleRecords
{
public:
    explicit ModelRecords(Run &run)
        : run_(run)
    {
    }

    void write(const PendingOrder &sale) override;
    void remove(int64_t key) override;
    std::vector<Entry> list() override;

    std::map<int64_t, PendingOrder> held;

private:
    Run &run_;
};

const char *phaseText(PendingPhase phase);
const char *stateText(OrderOnServer state);

} // namespace kassa::model
