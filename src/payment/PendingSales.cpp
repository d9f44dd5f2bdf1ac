#include "payment/PendingSales.h"

#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "payment/Closing.h"
#include "payment/ClosingRows.h"
#include "payment/DurableFile.h"
#include "payment/FiscalReceipt.h"
#include "payment/fiscal/FiscalDriver.h"
#include "pricing/NumberFormat.h"

#include <cstdio>
#include <set>
#include <thread>

namespace kassa {

namespace fs = std::filesystem;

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

namespace {

// A record whose check may be open on the registrar.
bool needsRegistrar(PendingPhase phase)
{
    return phase != PendingPhase::Printed && phase != PendingPhase::Void;
}

std::string unknownText(int64_t key, const std::string &why)
{
    return "Не удалось выяснить у регистратора, напечатан ли чек по заказу " + std::to_string(key) +
           ": " + withoutStop(why) +
           ". Продажа хранится на этой кассе; она будет проверена при следующем закрытии заказа "
           "или запуске программы. Проверьте регистратор и его связь с кассой.";
}

} // namespace

std::string pendingSaleDescription(const PendingOrder &p)
{
    const DbTimestamp &t = p.zakaz.serverNow;
    char when[32];
    std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d", t.date.day, t.date.month,
                  t.date.year, t.time.hour, t.time.minute);
    std::string text = "Заказ " + std::to_string(p.zakaz.KOD) + " от " + when + ", сумма " +
                       formatFixed(p.zakaz.SUMMA, 2) + ":";
    for (const ZakazStrRow &l : p.lines)
        text += "\n  " + l.NAME_BLUDO + " × " + formatUpTo(l.KOLVO, 4);
    return text;
}

struct PendingSales::Impl
{
    Impl(fs::path f, Transaction &w, Dialogs &d)
        : folder(std::move(f))
        , write(w)
        , dialogs(d)
        , qStatus(w, SqlOrderStatus)
        , qFinish(w, SqlFinishZakaz)
        , qWithdraw(w, SqlWithdrawZakaz)
        , qZakaz(w, SqlInsertZakaz)
        , qLine(w, SqlInsertZakazStr)
        , qClose(w, SqlCloseZakaz)
        , qAction(w, SqlInsertAction)
        , log(w)
    {
    }

    void report(const fs::path &file, std::string text, std::vector<std::string> &messages)
    {
        if (reported.insert(file.string()).second)
            messages.push_back(std::move(text));
    }
    Store storeOnce(const PendingOrder &p, std::string &error);
    // The receipt a stored sale owes, printed once; false when the record stays for a later
    // settling (no printer yet, or the server's part not read).
    bool printOwed(const PendingOrder &p, ReplayResult &result, std::vector<std::string> &messages);
    bool logAnswer(const PendingOrder &p, const SupervisorAnswer &a, std::string &error);

    fs::path folder;
    Transaction &write;
    Dialogs &dialogs;
    FiscalDriver *fiscal = nullptr;
    ReceiptPrinter *page = nullptr;
    ReceiptPrinter *serial = nullptr;
    AskPrinted askPrinted;
    int attempts = 3;
    std::chrono::milliseconds wait{100};

    // Prepared once for the run.
    Query qStatus;
    Query qFinish;
    Query qWithdraw;
    Query qZakaz;
    Query qLine;
    Query qClose;
    Query qAction;
    EventLog log;

    // Told once in the run: files reported, and records whose check is known not to be open
    // but whose fate only a supervisor can tell.
    std::set<std::string> reported;
    std::set<int64_t> awaitingSupervisor;
};

PendingSales::PendingSales(fs::path folder, Transaction &write, Dialogs &dialogs)
    : impl_(std::make_unique<Impl>(std::move(folder), write, dialogs))
{
}

PendingSales::~PendingSales() = default;

void PendingSales::setFiscal(FiscalDriver *fiscal)
{
    impl_->fiscal = fiscal;
}

void PendingSales::setPrinters(ReceiptPrinter *page, ReceiptPrinter *serial)
{
    impl_->page = page;
    impl_->serial = serial;
}

void PendingSales::setAskPrinted(AskPrinted ask)
{
    impl_->askPrinted = std::move(ask);
}

void PendingSales::setRetry(int attempts, std::chrono::milliseconds wait)
{
    impl_->attempts = attempts;
    impl_->wait = wait;
}

const fs::path &PendingSales::folder() const
{
    return impl_->folder;
}

PendingSales::Store PendingSales::Impl::storeOnce(const PendingOrder &p, std::string &error)
{
    write.rollbackQuietly();
    write.startReserving({"ZAKAZ"});
    qStatus.close();
    qStatus.setInt("K", p.zakaz.KOD);
    qStatus.open();
    const bool there = !qStatus.eof();
    const bool printing =
        there && !qStatus.field(0).isNull() && qStatus.field(0).asInt64() == ReceiptPrintingStatus;
    qStatus.close();
    if (printing) {
        // A fiscal sale committed before its receipt printed: the receipt is out, so the order
        // is closed as it stands, with the number it took then.
        finishZakaz(qFinish, p.zakaz.KOD);
        if (p.action)
            insertAction(qAction, p.zakaz.KOD, *p.action);
        log.setUser(p.userKod, p.userLogin);
        log.WriteLog(LogModuleKassa, p.LogText);
        return Store::Stored;
    }
    if (there) {
        write.rollbackQuietly();
        return Store::AlreadyStored;
    }
    insertZakaz(qZakaz, p.zakaz);
    for (const ZakazStrRow &row : p.lines)
        insertZakazStr(qLine, p.zakaz.KOD, row);
    try {
        closeZakaz(qClose, p.zakaz.KOD);
    } catch (const DbError &e) {
        // Any refusal of CLOSE_ZAKAZ is worth another attempt, as in a closing.
        error = e.what();
        write.rollbackQuietly();
        return Store::Failed;
    }
    if (p.action)
        insertAction(qAction, p.zakaz.KOD, *p.action);
    log.setUser(p.userKod, p.userLogin);
    log.WriteLog(LogModuleKassa, p.LogText);
    return Store::Stored;
}

PendingSales::Store PendingSales::store(const PendingOrder &p, std::string &error)
{
    Impl &m = *impl_;
    for (int attempt = 1; attempt <= m.attempts; ++attempt) {
        bool again = false;
        try {
            const Store s = m.storeOnce(p, error);
            if (s != Store::Failed)
                return s;
            again = true; // CLOSE_ZAKAZ refused
        } catch (const DbError &e) {
            error = e.what();
            again = e.isLockConflict();
        } catch (const std::exception &e) {
            error = e.what();
        }
        m.write.rollbackQuietly();
        if (!again)
            return Store::Failed;
        if (attempt < m.attempts)
            std::this_thread::sleep_for(m.wait);
    }
    return Store::Failed;
}

bool PendingSales::withdraw(int64_t orderKey, std::string &error)
{
    Impl &m = *impl_;
    try {
        m.write.rollbackQuietly();
        // Reserved from the start, as by every closing (a lock taken on first use for the read
        // and raised for the delete would meet another till's doing the same).
        m.write.startReserving({"ZAKAZ", "ZAKAZ_STR"});
        withdrawZakaz(m.qWithdraw, orderKey);
        m.write.commit();
        return true;
    } catch (const std::exception &e) {
        m.write.rollbackQuietly();
        error = e.what();
        return false;
    }
}

bool PendingSales::Impl::printOwed(const PendingOrder &p, ReplayResult &result,
                                   std::vector<std::string> &messages)
{
    ReceiptPrinter *printer = p.receipt->printer == OwedPrinter::Serial ? serial : page;
    if (!printer)
        return false;
    const auto notPrinted = [&](const std::string &why, const char *after) {
        messages.push_back("Чек по заказу " + std::to_string(p.zakaz.KOD) + " не напечатан: " +
                           withoutStop(why) + ". Заказ записан на сервер" + after);
    };
    const char *const later = "; чек будет напечатан при следующем закрытии заказа.";
    // The receipt leaves the record before it is printed: a crash while printing, or a record
    // that will not go away afterwards, never brings a second receipt for the sale.
    PendingOrder settled = p;
    settled.receipt.reset();
    try {
        writePending(folder, settled);
    } catch (const std::exception &e) {
        notPrinted(std::string("запись продажи на этой кассе не обновляется: ") + e.what(), later);
        return false;
    }
    // The printer's own boxes come while it prints: nothing may be held then.
    write.rollbackQuietly();
    try {
        printer->printOwed(p.receipt->closingPart, p.zakaz.KOD);
    } catch (const std::exception &e) {
        // Nothing came out: the receipt goes back into the record for the next settling.
        try {
            writePending(folder, p);
        } catch (const std::exception &) {
            notPrinted(e.what(), ".");
            return true;
        }
        notPrinted(e.what(), later);
        return false;
    }
    // Printed or failed part way, it is not printed again: a second receipt for one sale is
    // worse than a receipt the printer spoilt, which its own box has told the cashier about.
    ++result.printed;
    return true;
}

CheckFate PendingSales::checkFate(PendingPhase phase, std::string &why)
{
    FiscalDriver *fiscal = impl_->fiscal;
    if (!fiscal) {
        why = "драйвер ККМ не загружен. Положите библиотеку драйвера в папку программы и "
              "перезапустите программу";
        return CheckFate::Unknown;
    }
    const std::optional<bool> open = queryCheckOpen(*fiscal, why);
    if (!open)
        return CheckFate::Unknown;
    if (*open) {
        // Nothing else on this station opens checks: it is this sale's, and it was not printed.
        try {
            if (fiscal->call("CancelCheck") != 0) {
                why = "чек открыт, но не отменяется: " + fiscal->getString("ECRErrorDescription");
                return CheckFate::Unknown;
            }
        } catch (const FiscalDriverError &e) {
            why = e.what();
            return CheckFate::Unknown;
        }
        return CheckFate::NotPrinted;
    }
    switch (phase) {
    case PendingPhase::Printing:
        return CheckFate::NotPrinted;
    case PendingPhase::Open:
        return CheckFate::Vanished;
    case PendingPhase::Void:
        return CheckFate::NotPrinted;
    case PendingPhase::Closing:
    case PendingPhase::Printed:
        break;
    }
    return CheckFate::Printed;
}

bool PendingSales::Impl::logAnswer(const PendingOrder &p, const SupervisorAnswer &a,
                                   std::string &error)
{
    try {
        write.rollbackQuietly();
        log.setUser(a.kod, a.login);
        log.WriteLog(LogModuleKassa, "Продажа по заказу " + std::to_string(p.zakaz.KOD) +
                                         ", чек которой не подтвердил регистратор: " +
                                         (a.printed ? "чек напечатан (заказ записывается)"
                                                    : "чек не напечатан (продажа не состоялась)") +
                                         ". Ответ дал " + a.login);
        return true;
    } catch (const std::exception &e) {
        write.rollbackQuietly();
        error = e.what();
        return false;
    }
}

ReplayResult PendingSales::settle()
{
    Impl &m = *impl_;
    ReplayResult result;
    std::vector<std::string> messages;
    bool registrarTouched = false;
    for (const fs::path &file : listPending(m.folder)) {
        std::optional<PendingOrder> p;
        try {
            if (const auto bytes = readFileBytes(file))
                p = parsePending(*bytes);
            else
                continue;
        } catch (const std::exception &e) {
            ++result.kept;
            m.report(file,
                     std::string("Не читается запись неоконченной продажи: ") + e.what() +
                         ". Покажите её администратору; пока она не прочитана, продажа не "
                         "записана на сервер.",
                     messages);
            continue;
        }
        if (!p) {
            ++result.kept;
            m.report(file,
                     "Повреждена запись неоконченной продажи " + file.string() +
                         ": она оставлена для проверки. Покажите её администратору; после "
                         "проверки файл можно убрать из папки.",
                     messages);
            continue;
        }
        const int64_t key = p->zakaz.KOD;
        bool printed = p->phase == PendingPhase::Printed;
        if (needsRegistrar(p->phase)) {
            if (m.awaitingSupervisor.contains(key)) {
                ++result.kept;
                continue;
            }
            std::string why;
            registrarTouched = registrarTouched || m.fiscal != nullptr;
            switch (checkFate(p->phase, why)) {
            case CheckFate::Unknown:
                ++result.kept;
                m.report(file, unknownText(key, why), messages);
                continue;
            case CheckFate::NotPrinted:
                break;
            case CheckFate::Printed:
                printed = true;
                break;
            case CheckFate::Vanished: {
                // The registrar cannot tell a check closed unseen from one annulled: whoever saw
                // the till then decides, on the record of the sale.
                m.awaitingSupervisor.insert(key);
                m.write.rollbackQuietly();
                const std::optional<SupervisorAnswer> answer =
                    m.askPrinted ? m.askPrinted(*p) : std::nullopt;
                std::string error;
                if (!answer) {
                    ++result.kept;
                    m.report(file,
                             "Чек по заказу " + std::to_string(key) +
                                 " не закрыт этой кассой, но и не открыт на регистраторе: "
                                 "напечатан ли он, решает администратор или начальник смены "
                                 "при следующем запуске программы.",
                             messages);
                    continue;
                }
                if (answer->printed) {
                    // The answer is kept with the sale before anything else, so a failure
                    // below never asks a second time for an answer already given.
                    p->phase = PendingPhase::Printed;
                    try {
                        writePending(m.folder, *p);
                    } catch (const std::exception &e) {
                        ++result.kept;
                        messages.push_back(unknownText(key, e.what()));
                        continue;
                    }
                }
                if (!m.logAnswer(*p, *answer, error)) {
                    ++result.kept;
                    messages.push_back(pendingFailureText(key, error));
                    continue;
                }
                m.awaitingSupervisor.erase(key);
                printed = answer->printed;
                break;
            }
            }
        }
        Store outcome = Store::AlreadyStored; // never printed: nothing to store
        std::string error;
        if (printed) {
            outcome = store(*p, error);
        } else if (!withdraw(key, error)) {
            // The order it may have committed before printing stays out of every count (not
            // closed); the record, now void, withdraws it at the next settling.
            if (p->phase != PendingPhase::Void) {
                p->phase = PendingPhase::Void;
                try {
                    writePending(m.folder, *p);
                } catch (const std::exception &) {
                }
            }
            ++result.kept;
            m.report(
                file,
                "Чек по заказу " + std::to_string(key) +
                    " не напечатан, но снять заказ с сервера не удалось: " + withoutStop(error) +
                    ". Заказ не считается закрытым; касса снимет его при следующем "
                    "закрытии заказа или запуске программы.",
                messages);
            continue;
        }
        if (outcome == Store::Failed) {
            ++result.kept;
            messages.push_back(pendingFailureText(key, error));
            continue;
        }
        if (outcome == Store::Stored)
            ++result.stored;
        // Only now is the order known to be on the server, and its receipt can carry its number.
        if (printed && p->receipt && !m.printOwed(*p, result, messages)) {
            ++result.kept;
            continue;
        }
        if (outcome == Store::AlreadyStored)
            ++result.dropped;
        try {
            removeFileDurably(file);
        } catch (const std::exception &) {
            // Left behind, it is dropped next time: its order is on the server by then, or its
            // check is no longer open.
        }
    }
    if (registrarTouched) {
        try {
            m.fiscal->set("DeviceEnabled", false);
        } catch (const FiscalDriverError &) {
        }
    }
    if (!messages.empty()) {
        m.write.rollbackQuietly();
        std::string text;
        for (const std::string &msg : messages)
            text += (text.empty() ? "" : "\n\n") + msg;
        m.dialogs.information(text);
        result.messageShown = true;
    }
    return result;
}

bool PendingSales::registrarBusy() const
{
    for (const fs::path &file : listPending(impl_->folder)) {
        std::optional<PendingOrder> p;
        try {
            if (const auto bytes = readFileBytes(file))
                p = parsePending(*bytes);
        } catch (const std::exception &) {
        }
        // A damaged record is not the registrar's business: its fate is the administrator's.
        if (p && needsRegistrar(p->phase) && !impl_->awaitingSupervisor.contains(p->zakaz.KOD))
            return true;
    }
    return false;
}

ReplayResult replayPendingOrders(const fs::path &folder, Transaction &write, Dialogs &dialogs,
                                 FiscalDriver *fiscal)
{
    PendingSales sales(folder, write, dialogs);
    sales.setFiscal(fiscal);
    return sales.settle();
}

} // namespace kassa
