// One till closing one 3-line order, as its own process, for the tests that kill it part way.
// Arguments: the connection string, the till's folder, "server" or "fiscal", and optionally N:
// the process kills itself right after its N-th use of the registrar's driver, as a power cut
// just after the device did something the till has not yet written down. The password comes
// in the environment (KASSA_CHILD_PASSWORD), never on the command line.
#include "ClosingSupport.h"
#include "db/EventLog.h"
#include "support/RecordingDialogs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace kassa;
using namespace kassa::test;

namespace {

class DyingDriver : public FiscalDriver
{
public:
    DyingDriver(std::unique_ptr<FiscalDriver> inner, long dieAfter)
        : inner_(std::move(inner))
        , left_(dieAfter)
    {
    }
    void set(std::string_view member, FiscalValue value) override
    {
        inner_->set(member, std::move(value));
        used();
    }
    FiscalValue get(std::string_view member) override
    {
        FiscalValue v = inner_->get(member);
        used();
        return v;
    }
    int call(std::string_view method) override
    {
        const int r = inner_->call(method);
        used();
        return r;
    }

private:
    void used()
    {
        if (--left_ == 0)
            std::raise(SIGKILL);
    }
    std::unique_ptr<FiscalDriver> inner_;
    long left_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    try {
        const char *password = std::getenv("KASSA_CHILD_PASSWORD");
        ConnectParams params{argv[1], "SYSDBA", password ? password : "", "WIN1251"};
        const fs::path folder = argv[2];
        const bool fiscalVariant = std::string(argv[3]) == "fiscal";
        Database db;
        db.open(params);
        Transaction read(db, TransactionParams::read());
        Transaction write(db, TransactionParams::write(2));
        EventLog log(write);
        log.setUser(Cashier, "kassir");
        RecordingDialogs dialogs;
        std::unique_ptr<FiscalDriver> fiscal;
        if (fiscalVariant) {
            // A test that makes the registrar hang waits for the driver's deadline: its own.
            const char *deadline = std::getenv("KASSA_CHILD_DEADLINE_MS");
            fiscal = deadline ? createFiscalDriver(folder, kFiscalProgId,
                                                   std::chrono::milliseconds(std::atol(deadline)))
                              : createFiscalDriver(folder);
        }
        if (fiscal && argc == 5)
            fiscal = std::make_unique<DyingDriver>(std::move(fiscal), std::atol(argv[4]));
        OrderClosing closing(ClosingServices{read, write, log, dialogs, fiscal.get()},
                             ClosingOptions{3, std::chrono::milliseconds(0)});
        const OrderSpec order({dish(11, "Борщ", 100, 1), dish(12, "Котлета по-киевски", 12.34, 2),
                               dish(13, "Компот", 5.05, 3)});
        RecordingScreen screen;
        const ClosingResult r = closing.close(
            orderInput(order, fiscalVariant ? ReceiptVariant::Fiscal : ReceiptVariant::Server,
                       folder),
            screen);
        std::printf("%s\n", r.closed() ? "closed" : "kept");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
