// One till closing one 3-line order, as its own process, for the tests that kill it part way.
// Arguments: the connection string, the till's folder, "server" or "fiscal". The password comes
// in the environment (KASSA_CHILD_PASSWORD), never on the command line.
#include "ClosingSupport.h"
#include "db/EventLog.h"
#include "support/RecordingDialogs.h"

#include <cstdio>
#include <cstdlib>

using namespace kassa;
using namespace kassa::test;

int main(int argc, char **argv)
{
    if (argc != 4)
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
        if (fiscalVariant)
            fiscal = createFiscalDriver(folder);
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
