#include "closing/SaleSettling.h"

#include "closing/Closing.h"
#include "fiscal/DeviceWork.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/FiscalSalePrinting.h"

#include <algorithm>
#include <stdexcept>

namespace kassa {

std::string withoutStop(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string pendingFailureText(int64_t key, const std::string &error)
{
    return "Чек по заказу " + std::to_string(key) +
           " напечатан, но заказ пока не записан на сервер: " + withoutStop(error) +
           ". Заказ хранится на этой кассе и будет записан при следующем закрытии заказа или "
           "запуске программы.";
}

std::string damagedRecordText(const std::string &file, const std::string &error)
{
    return "Повреждена запись неоконченной продажи " + file +
           (error.empty() ? std::string() : " (" + withoutStop(error) + ")") +
           ": она оставлена для проверки, и пока она не разобрана, продажа не записана на "
           "сервер. Покажите её администратору: команда «kassa-util settle-sale ПАПКА_КАССЫ "
           "КОД_ЗАКАЗА printed|void» спросит регистратор и запишет или снимет заказ.";
}

bool needsRegistrar(PendingPhase phase)
{
    switch (phase) {
    case PendingPhase::Printing:
    case PendingPhase::Open:
    case PendingPhase::Closing:
        return true;
    case PendingPhase::Printed:
    case PendingPhase::Void:
    case PendingPhase::Asking:
    case PendingPhase::Committing:
        break;
    }
    return false;
}

namespace {

std::string keyText(int64_t key)
{
    return std::to_string(key);
}

std::string unknownText(int64_t key, const std::string &why)
{
    return "Не удалось выяснить у регистратора, напечатан ли чек по заказу " + keyText(key) + ": " +
           withoutStop(why) +
           ". Продажа хранится на этой кассе; она будет проверена при следующем закрытии заказа "
           "или запуске программы. Проверьте регистратор и его связь с кассой.";
}

// The record's phase moved on, on disk first: the phase kept in memory is the one written.
bool setPhase(SaleRecords &records, PendingOrder &sale, PendingPhase phase, std::string &why)
{
    PendingOrder next = sale;
    next.phase = phase;
    try {
        records.write(next);
    } catch (const std::exception &e) {
        why = std::string("запись продажи на этой кассе не обновляется: ") + e.what();
        return false;
    }
    sale.phase = phase;
    return true;
}

void removeQuietly(SaleRecords &records, int64_t key)
{
    try {
        records.remove(key);
    } catch (const std::exception &) {
        // Left behind, it is dropped by the next settling: its verdict is on disk and the
        // server's state tells that the act is done.
    }
}

// One settling of one record.
class Settler
{
public:
    Settler(SettlingServices &s, SettlingReport &r)
        : s_(s)
        , r_(r)
    {
    }

    void settle(const SaleRecords::Entry &entry, int64_t owner)
    {
        file_ = entry.name;
        if (!entry.order) {
            ++r_.kept;
            tellOnce(damagedRecordText(entry.name, entry.error));
            return;
        }
        PendingOrder p = *entry.order;
        const int64_t key = p.zakaz.KOD;
        if (needsRegistrar(p.phase) && !fromRegistrar(p, key == owner))
            return;
        if (p.phase == PendingPhase::Asking && !fromSupervisor(p))
            return;
        switch (p.phase) {
        case PendingPhase::Void:
            settleVoid(p);
            return;
        case PendingPhase::Printed:
            settlePrinted(p);
            return;
        case PendingPhase::Committing:
            settleCommitting(p);
            return;
        case PendingPhase::Printing:
        case PendingPhase::Open:
        case PendingPhase::Closing:
        case PendingPhase::Asking:
            break;
        }
        ++r_.kept; // not reached: every phase above has moved on or returned
    }

private:
    void tell(std::string text) { r_.messages.push_back({file_, std::move(text)}); }
    // What stays as it is until the next start or the administrator.
    void tellOnce(std::string text) { r_.messages.push_back({file_, std::move(text), true}); }

    // The registrar's word, for the one record that may own its check; any other record's
    // check is gone, whatever is open now belongs to a newer sale.
    bool fromRegistrar(PendingOrder &p, bool owner)
    {
        const int64_t key = p.zakaz.KOD;
        std::string why;
        if (!owner) {
            // CloseCheck never sent: nothing printed. Sent, and a newer sale opened a check
            // after it: the registrar can no longer tell; a supervisor decides.
            const PendingPhase to = p.phase == PendingPhase::Closing ? PendingPhase::Asking
                                    : p.phase == PendingPhase::Open  ? PendingPhase::Asking
                                                                     : PendingPhase::Void;
            if (setPhase(s_.records, p, to, why))
                return true;
            ++r_.kept;
            tellOnce(unknownText(key, why));
            return false;
        }
        r_.registrarTouched = r_.registrarTouched || s_.fiscal != nullptr;
        switch (decideCheck(s_.records, s_.fiscal, p, why)) {
        case CheckVerdict::Unknown:
            ++r_.kept;
            tellOnce(unknownText(key, why));
            return false;
        case CheckVerdict::NotPrinted:
        case CheckVerdict::Printed:
            return true;
        case CheckVerdict::Vanished:
            // The registrar cannot tell a check closed unseen from one annulled: whoever saw the
            // till then decides, and the registrar is not asked about this sale again.
            if (setPhase(s_.records, p, PendingPhase::Asking, why))
                return true;
            ++r_.kept;
            tellOnce(unknownText(key, why));
            return false;
        }
        return false;
    }

    bool fromSupervisor(PendingOrder &p)
    {
        const int64_t key = p.zakaz.KOD;
        const std::optional<SupervisorAnswer> answer =
            s_.askSupervisor ? s_.askSupervisor(p) : std::nullopt;
        if (!answer) {
            ++r_.kept;
            tellOnce("Чек по заказу " + keyText(key) +
                     " не закрыт этой кассой, но и не открыт на регистраторе: напечатан ли он, "
                     "решает администратор или начальник смены при следующем запуске "
                     "программы.");
            return false;
        }
        // The answer is kept with the sale before anything acts on it, so it is never asked
        // twice, and it is logged in the transaction that acts on it.
        PendingOrder answered = p;
        answered.answer = *answer;
        std::string why;
        if (!setPhase(s_.records, answered,
                      answer->printed ? PendingPhase::Printed : PendingPhase::Void, why)) {
            ++r_.kept;
            tellOnce(unknownText(key, why));
            return false;
        }
        p = std::move(answered);
        return true;
    }

    std::optional<OrderOnServer> stateOf(const PendingOrder &p, const char *failure)
    {
        try {
            return s_.server.state(p.zakaz.KOD);
        } catch (const std::exception &e) {
            ++r_.kept;
            tell(std::string(failure) + withoutStop(e.what()) + ".");
            return std::nullopt;
        }
    }

    void settleVoid(const PendingOrder &p)
    {
        const int64_t key = p.zakaz.KOD;
        const std::string notTaken = "Чек по заказу " + keyText(key) +
                                     " не напечатан, но снять заказ с сервера не удалось: ";
        const auto state = stateOf(p, notTaken.c_str());
        if (!state)
            return;
        if (*state == OrderOnServer::Closed) {
            // Counted by someone although its receipt is known not printed: only the
            // administrator can tell which is right.
            ++r_.kept;
            tellOnce("Заказ " + keyText(key) +
                     " записан на сервер как закрытый, хотя касса знает, что чек по нему не "
                     "напечатан. Запись продажи оставлена; покажите её администратору.");
            return;
        }
        const bool reserved = *state == OrderOnServer::Reserved;
        if (reserved && !s_.server.twoStep()) {
            ++r_.kept;
            tellOnce(notTaken + "в базе нет процедур кассы (till-closing.sql). Заказ не считается "
                                "закрытым.");
            return;
        }
        if (reserved || p.answer) {
            try {
                s_.server.withdraw(p);
            } catch (const std::exception &e) {
                ++r_.kept;
                tell(notTaken + withoutStop(e.what()) +
                     ". Заказ не считается закрытым; касса снимет его при следующем закрытии "
                     "заказа или запуске программы.");
                return;
            }
        }
        if (reserved)
            ++r_.withdrawn;
        else
            ++r_.dropped;
        removeQuietly(s_.records, key);
    }

    void settlePrinted(PendingOrder &p)
    {
        const int64_t key = p.zakaz.KOD;
        const auto state = stateOf(p, ("Чек по заказу " + keyText(key) +
                                       " напечатан, но заказ пока не записан на сервер: ")
                                          .c_str());
        if (!state)
            return;
        try {
            switch (*state) {
            case OrderOnServer::Reserved:
                if (!s_.server.twoStep())
                    throw std::runtime_error("в базе нет процедур кассы (till-closing.sql)");
                s_.server.finish(p);
                ++r_.stored;
                break;
            case OrderOnServer::Absent:
                s_.server.storeWhole(p);
                ++r_.stored;
                break;
            case OrderOnServer::Closed:
                if (!p.receipt)
                    ++r_.dropped;
                break;
            }
        } catch (const std::exception &e) {
            ++r_.kept;
            tell(pendingFailureText(key, e.what()));
            return;
        }
        // Only now is the order known to be on the server, and its receipt can carry its number.
        if (p.receipt && !printOwed(p))
            return;
        removeQuietly(s_.records, key);
    }

    void settleCommitting(PendingOrder &p)
    {
        const int64_t key = p.zakaz.KOD;
        const auto state =
            stateOf(p, ("Не удалось выяснить, записан ли заказ " + keyText(key) + ": ").c_str());
        if (!state)
            return;
        switch (*state) {
        case OrderOnServer::Absent:
            // The commit never happened: no sale, no receipt owed.
            ++r_.dropped;
            removeQuietly(s_.records, key);
            return;
        case OrderOnServer::Reserved:
            ++r_.kept;
            tellOnce("Заказ " + keyText(key) +
                     " ожидает чека на сервере, а касса печатает его не на регистраторе. Запись "
                     "продажи оставлена; покажите её администратору.");
            return;
        case OrderOnServer::Closed:
            break;
        }
        if (!p.receipt || printOwed(p))
            removeQuietly(s_.records, key);
    }

    // The receipt a counted sale owes; the record goes only once the printer took it.
    bool printOwed(const PendingOrder &p)
    {
        ReceiptPrinter *printer = p.receipt->printer == OwedPrinter::Serial ? s_.serial : s_.page;
        if (!printer) {
            // At start, before the payment screen has its printers: the first settling with
            // them prints it.
            ++r_.kept;
            return false;
        }
        bool taken = false;
        std::string why;
        try {
            taken = printer->printOwed(p.receipt->closingPart, p.zakaz.KOD);
        } catch (const std::exception &e) {
            why = e.what();
        }
        if (taken) {
            ++r_.printed;
            return true;
        }
        ++r_.kept;
        tell("Чек по заказу " + keyText(p.zakaz.KOD) + " не напечатан" +
             (why.empty() ? std::string() : ": " + withoutStop(why)) +
             ". Заказ записан на сервер; чек напечатается при следующем закрытии заказа или "
             "кнопкой «Печать чека».");
        return false;
    }

    SettlingServices &s_;
    SettlingReport &r_;
    std::string file_;
};

} // namespace

CheckVerdict decideCheck(SaleRecords &records, FiscalDriver *fiscal, PendingOrder &sale,
                         std::string &why)
{
    if (!fiscal) {
        why = "драйвер ККМ не загружен. Положите библиотеку драйвера в папку программы и "
              "перезапустите программу";
        return CheckVerdict::Unknown;
    }
    const std::optional<bool> open = queryCheckOpen(*fiscal, why);
    if (!open)
        return CheckVerdict::Unknown;
    if (*open) {
        // An open check is known not printed. The verdict is on disk before the check is
        // cancelled: a kill right after CancelCheck must not leave a record that a check no
        // longer open would read as printed.
        if (!setPhase(records, sale, PendingPhase::Void, why))
            return CheckVerdict::Unknown;
        try {
            fiscal->call("CancelCheck");
        } catch (const FiscalDriverError &) {
        }
        // A check left open is annulled by the next NewDocument: the sale is void either way.
        return CheckVerdict::NotPrinted;
    }
    switch (sale.phase) {
    case PendingPhase::Open:
        return CheckVerdict::Vanished;
    case PendingPhase::Closing:
        return setPhase(records, sale, PendingPhase::Printed, why) ? CheckVerdict::Printed
                                                                   : CheckVerdict::Unknown;
    case PendingPhase::Printed:
        return CheckVerdict::Printed;
    case PendingPhase::Printing:
    case PendingPhase::Void:
    case PendingPhase::Asking:
    case PendingPhase::Committing:
        break;
    }
    // CloseCheck was never sent.
    if (sale.phase != PendingPhase::Void && !setPhase(records, sale, PendingPhase::Void, why))
        return CheckVerdict::Unknown;
    return CheckVerdict::NotPrinted;
}

SettlingReport settleSales(SettlingServices &s)
{
    SettlingReport report;
    const std::vector<SaleRecords::Entry> entries = s.records.list();
    // Only the newest sale that may have opened a check can own the one open now: nothing
    // else on this station opens checks, and no sale starts while such a record is left.
    int64_t owner = -1;
    bool anyOwner = false;
    for (const SaleRecords::Entry &e : entries)
        if (e.order && needsRegistrar(e.order->phase) &&
            (!anyOwner || e.order->zakaz.KOD > owner)) {
            owner = e.order->zakaz.KOD;
            anyOwner = true;
        }
    Settler settler(s, report);
    for (const SaleRecords::Entry &e : entries)
        settler.settle(e, anyOwner ? owner : -1);
    if (report.registrarTouched && s.fiscal) {
        try {
            s.fiscal->set("DeviceEnabled", false);
        } catch (const FiscalDriverError &) {
        }
    }
    return report;
}

SaleOutcome runFiscalSale(SaleRecords &records, SaleServer &server, FiscalDriver &fiscal,
                          OpenSale &open, PendingOrder sale, const FiscalSale &receipt,
                          DeviceWork *deviceWork)
{
    SaleOutcome out;
    const int64_t key = sale.zakaz.KOD;
    // From the moment the order may be on the server or a check on the registrar, the sale is
    // on disk; it leaves only once it is counted, or known not printed and its order withdrawn.
    sale.phase = PendingPhase::Printing;
    try {
        records.write(sale);
    } catch (const std::exception &e) {
        open.rollback();
        out.failure = e.what();
        out.failureIsError = true;
        return out;
    }
    std::string why;
    const bool twoStep = server.twoStep();
    if (twoStep) {
        // The order committed with its number, not counted: from here on no till waits for
        // this one, and none counts the order until its receipt is out.
        try {
            open.commitReservation();
        } catch (const std::exception &) {
            open.rollback();
            // Whether the server has it is not known: the void record withdraws it if it does;
            // left "printing", it is found void at the registrar all the same.
            setPhase(records, sale, PendingPhase::Void, why);
            out.end = SaleEnd::NotStarted;
            out.phase = sale.phase;
            out.reservationFailed = true;
            out.reservationError = std::current_exception();
            return out;
        }
    }

    std::optional<std::string> failure;
    bool checkMayExist = false; // NewDocument was sent
    try {
        // Nothing is held on the server while a two-step receipt prints; the wait is bounded
        // by the driver's deadline per request.
        failure = runDeviceWork(deviceWork, PrintingReceiptNotice, [&] {
            return printFiscalSale(fiscal, receipt,
                                   FiscalSaleSteps{
                                       [&] { checkMayExist = true; },
                                       [&] {
                                           std::string w;
                                           if (!setPhase(records, sale, PendingPhase::Open, w))
                                               throw std::runtime_error(w);
                                       },
                                       [&] {
                                           // CloseCheck is not sent unless "closing" is on disk.
                                           std::string w;
                                           if (!setPhase(records, sale, PendingPhase::Closing, w))
                                               throw std::runtime_error(w);
                                       },
                                       [&] {
                                           // Left "closing", the record is settled from the
                                           // registrar: no open check then means printed.
                                           std::string w;
                                           setPhase(records, sale, PendingPhase::Printed, w);
                                       },
                                   });
        });
    } catch (const std::exception &e) {
        failure = e.what();
        out.failureIsError = true;
    }

    if (failure) {
        out.failure = *failure;
        CheckVerdict verdict = CheckVerdict::NotPrinted;
        if (checkMayExist) {
            verdict = decideCheck(records, &fiscal, sale, why);
        } else if (!setPhase(records, sale, PendingPhase::Void, why)) {
            // No check was opened; left "printing", the record is found void at the registrar.
            verdict = CheckVerdict::Unknown;
        }
        if (verdict == CheckVerdict::Vanished) {
            // This till never sent CloseCheck: nothing was printed.
            verdict = setPhase(records, sale, PendingPhase::Void, why) ? CheckVerdict::NotPrinted
                                                                       : CheckVerdict::Unknown;
        }
        out.phase = sale.phase;
        switch (verdict) {
        case CheckVerdict::Printed:
            out.printedWithError = *failure;
            break;
        case CheckVerdict::NotPrinted:
            open.rollback();
            out.end = SaleEnd::NotPrinted;
            if (!twoStep) {
                removeQuietly(records, key);
                return out;
            }
            try {
                server.withdraw(sale);
                removeQuietly(records, key);
            } catch (const std::exception &) {
                // The void record withdraws it at the next settling; until then it is not
                // counted.
            }
            return out;
        case CheckVerdict::Unknown:
        case CheckVerdict::Vanished:
            open.rollback();
            out.end = SaleEnd::Doubt;
            out.why = why;
            return out;
        }
    }

    // The receipt is out.
    out.phase = sale.phase;
    if (twoStep) {
        if (sale.phase != PendingPhase::Printed) {
            // The verdict could not be written: the registrar is asked again at the next
            // settling, before the order is counted.
            out.end = SaleEnd::PrintedKept;
            out.storeError = "запись продажи на этой кассе не обновляется";
            return out;
        }
        try {
            server.finish(sale);
            out.end = SaleEnd::Stored;
        } catch (const std::exception &e) {
            out.end = SaleEnd::PrintedKept;
            out.storeError = e.what();
        }
    } else {
        try {
            open.commitClosed();
            out.end = SaleEnd::Stored;
        } catch (const std::exception &e) {
            open.rollback();
            out.storeError = e.what();
            // Stored from the record now if the server takes it; whether the commit happened
            // is asked first.
            try {
                if (sale.phase == PendingPhase::Printed &&
                    server.state(key) == OrderOnServer::Absent)
                    server.storeWhole(sale);
                if (sale.phase == PendingPhase::Printed)
                    out.end = SaleEnd::Stored;
                else
                    out.end = SaleEnd::PrintedKept;
            } catch (const std::exception &again) {
                out.end = SaleEnd::PrintedKept;
                out.storeError = again.what();
            }
        }
    }
    open.rollback();
    if (out.end == SaleEnd::Stored)
        removeQuietly(records, key);
    return out;
}

} // namespace kassa
