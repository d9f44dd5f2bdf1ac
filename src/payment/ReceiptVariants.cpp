// The four ways a receipt leaves the till, each with the finishing steps in its own order:
// the server's print request, the page and serial printers after the commit, the registrar.
#include "payment/ClosingImpl.h"

#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "payment/ClosingRows.h"
#include "payment/DeviceWork.h"
#include "payment/FiscalReceipt.h"
#include "payment/PendingOrders.h"
#include "payment/PendingSales.h"
#include "payment/ReceiptData.h"
#include "payment/fiscal/FiscalDriver.h"
#include "pricing/NumberFormat.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace kassa {

namespace fs = std::filesystem;
using namespace closing_detail;

OrderClosing::Impl::Step OrderClosing::Impl::serverVariant(const ClosingInput &in,
                                                           ClosingScreen &screen, ClosingResult &r)
{
    screen.ClearDishButtons();
    const ActionRow action{10, in.FiscalOn ? 20 : 10, in.login.CurrentUserKod};
    try {
        insertAction(qAction, r.OrderKey, action);
    } catch (const std::exception &e) {
        return stopOrRetry(r, e);
    }
    if (const auto step = unlessStored(commitOrKeep(in, screen, r, action)))
        return *step;
    r.actionsTurnRows = 1;
    screen.ReleaseOrderScreen();
    screen.ResetAfterClose();
    return Step::Done;
}

OrderClosing::Impl::Step OrderClosing::Impl::printAfterCommitVariant(const ClosingInput &in,
                                                                     ClosingScreen &screen,
                                                                     ClosingResult &r,
                                                                     ReceiptPrinter *printer)
{
    if (const auto step = unlessStored(commitOrKeep(in, screen, r, std::nullopt)))
        return *step;
    printStored(in, screen, r, printer);
    return Step::Done;
}

void OrderClosing::Impl::printStored(const ClosingInput &in, ClosingScreen &screen,
                                     ClosingResult &r, ReceiptPrinter *printer)
{
    screen.ReleaseOrderScreen();
    screen.ClearDishButtons();
    bool printed = true;
    if (printer && !printsNothing(in, r)) {
        try {
            printed = printer->print(ClosedOrder{in, r});
        } catch (const std::exception &e) {
            fail(r, errorText(e), true);
            printed = false;
        }
    }
    // A failed print leaves the stored order's lines on the screen for the cashier to see.
    if (printed)
        screen.ResetAfterClose();
    else
        screen.resetPricing();
}

ReceiptPrinter *OrderClosing::Impl::printerAfterCommit(ReceiptVariant variant) const
{
    switch (variant) {
    case ReceiptVariant::Serial:
        return serial;
    case ReceiptVariant::PagePrinter:
        return page;
    case ReceiptVariant::Server:
    case ReceiptVariant::Fiscal:
        break;
    }
    return nullptr;
}

OrderClosing::Impl::Step OrderClosing::Impl::fiscalVariant(const ClosingInput &in,
                                                           ClosingScreen &screen, ClosingResult &r)
{
    screen.ClearDishButtons();
    if (printsNothing(in, r)) {
        if (const auto step = unlessStored(commitOrKeep(in, screen, r, std::nullopt)))
            return *step;
        screen.ReleaseOrderScreen();
        screen.ResetAfterClose();
        return Step::Done;
    }
    if (!s.fiscal) {
        fail(r,
             "Фискальный регистратор недоступен: драйвер ККМ не загружен. Заказ не закрыт и "
             "остался на экране.",
             false);
        return Step::Stop;
    }

    // What the receipt holds, in whole kopecks; its total is what the customer owes.
    const bool perLine = in.pricingSettings.MarkupMode == MarkupMode::PerLine;
    FiscalSale sale;
    int64_t dueKop = 0;
    if (in.CB_SummaKassa) {
        sale.lines.push_back({"Оплата заказа суммой", roubles(kop(r.MoneyGiven)), 1});
        dueKop = kop(r.MoneyGiven);
    } else {
        for (size_t i = 0; i < in.lines.size(); ++i) {
            const DbfLine &line = in.lines[i];
            sale.lines.push_back(fiscalSaleLine(line.NAME, line.CENA, line.KOLVO.value_or(0),
                                                prices[i], perLine, in.DecimalSeparator));
            dueKop += kop(prices[i].SUMMA);
        }
        const bool markupLine = in.markupLineOn && in.pricing.OrderMarkupSum > 0 && !perLine;
        if (markupLine) {
            // Read in the write transaction: only it sees the order it has just written.
            try {
                qMarkup.close();
                qMarkup.setInt("K", r.OrderKey);
                qMarkup.open();
                std::string name;
                double sum = 0;
                if (!qMarkup.eof()) {
                    sum = qMarkup["SUMMA_NACENKA"].asDouble();
                    name = qMarkup["NAME_NACENKA"].asText();
                }
                qMarkup.close();
                if (kop(sum) >= 1) {
                    sale.lines.push_back({name, roubles(kop(sum)), 1});
                    dueKop += kop(sum);
                }
            } catch (const DbError &e) {
                qMarkup.close();
                return stopOrRetry(r, e);
            }
        }
        const int64_t held = registrarSumKop(sale.lines);
        sale.discountKop = std::clamp<int64_t>(held - dueKop, 0, held);
        if (in.TalonUsed) {
            const int64_t due = kop(in.SummaZakaz);
            const int64_t talon = kop(in.SummaTalon);
            sale.couponField = true;
            sale.couponKop = std::min(due - talon > 0 ? talon : due, held - sale.discountKop);
            sale.couponKop = std::max<int64_t>(sale.couponKop, 0);
        }
    }

    // No check of an earlier sale may still be open on the registrar: NewDocument would
    // cancel it, and whether it was printed would never be known.
    PendingSales &sales = pendingSales(in.folder);
    if (sales.registrarBusy()) {
        fail(r,
             "Чек не печатается: регистратор ещё не ответил, что стало с чеком неоконченной "
             "продажи, и новый чек мог бы его отменить. Заказ не закрыт и остался на экране. "
             "Проверьте регистратор и его связь с кассой и нажмите «Чек» ещё раз.",
             false);
        return Step::Stop;
    }

    // From the moment the order may be on the server or a check on the registrar, the sale is
    // kept on disk; it leaves only once it is stored, or known not to have been printed and its
    // order withdrawn.
    PendingOrder pending = pendingOf(in, r);
    bool recorded = false;
    // The phase kept in memory is the one on disk: a phase whose write failed was never
    // reached (CloseCheck, say, is not sent when "closing" could not be written).
    const auto record = [&](PendingPhase phase) {
        PendingOrder next = pending;
        next.phase = phase;
        writePending(in.folder, next);
        pending.phase = phase;
        recorded = true;
    };
    const auto dropPending = [&] {
        if (!recorded)
            return;
        try {
            removePending(in.folder, r.OrderKey);
        } catch (const std::exception &) {
            // A record of a sale never printed is dropped by the next settling.
        }
    };
    // A receipt known not to have come out: the order committed before it is withdrawn, its
    // number left as a gap. A server out of reach leaves it to the record, now void.
    const auto withdrawUnprinted = [&] {
        std::string error;
        if (sales.withdraw(r.OrderKey, error)) {
            dropPending();
            return;
        }
        try {
            record(PendingPhase::Void);
        } catch (const std::exception &) {
            // Left in its phase, the record is settled from the registrar: no open check.
        }
    };
    try {
        record(PendingPhase::Printing);
    } catch (const std::exception &e) {
        fail(r, errorText(e), true);
        return Step::Stop;
    }

    // The order is committed with its number, not closed: from here on no till waits for this
    // one, and none counts the order until its receipt is out.
    try {
        s.write.commit();
        committedAt = std::chrono::steady_clock::now();
        lockEarlier = *committedAt - lockFrom;
    } catch (const std::exception &e) {
        s.write.rollbackQuietly();
        // Whether the server has it is not known: the void record withdraws it if it does.
        try {
            record(PendingPhase::Void);
        } catch (const std::exception &) {
        }
        return stopOrRetry(r, e);
    }

    std::optional<std::string> failure;
    bool failureIsError = false;
    bool checkMayExist = false; // NewDocument was sent
    try {
        // Nothing is held on the server while the receipt prints; the wait is bounded by the
        // driver's deadline per request, and the screen only repaints meanwhile.
        failure = runDeviceWork(s.deviceWork, PrintingReceiptNotice, [&] {
            return printFiscalSale(*s.fiscal, sale,
                                   FiscalSaleSteps{
                                       // "printing" is on disk since before the commit
                                       [&] { checkMayExist = true; },
                                       [&] { record(PendingPhase::Open); },
                                       [&] { record(PendingPhase::Closing); },
                                       [&] {
                                           try {
                                               record(PendingPhase::Printed);
                                           } catch (const std::exception &) {
                                               // Left "closing", the record is settled from
                                               // the registrar: no open check means printed.
                                           }
                                       },
                                   });
        });
    } catch (const std::exception &e) {
        failure = errorText(e);
        failureIsError = true;
    }
    std::string afterClose; // told once the order is stored
    if (failure) {
        // Whatever the driver said, the registrar knows whether the check is still open.
        std::string why;
        const CheckFate fate =
            checkMayExist ? sales.checkFate(pending.phase, why) : CheckFate::NotPrinted;
        switch (fate) {
        case CheckFate::Printed:
            afterClose = "Регистратор сообщил об ошибке уже после того, как закрыл чек по заказу " +
                         std::to_string(r.OrderKey) + ": " + *failure +
                         "\n\nЧек напечатан, заказ записан. Проверьте чек и бумагу в регистраторе.";
            break;
        case CheckFate::NotPrinted:
        case CheckFate::Vanished: // CloseCheck was never sent: nothing was printed
            withdrawUnprinted();
            fail(r, *failure, failureIsError);
            return Step::Stop;
        case CheckFate::Unknown:
            if (pending.phase == PendingPhase::Closing) {
                doubt = Doubt{r.OrderKey, in.lines};
                fail(r,
                     *failure + "\n\nРегистратор не отвечает, напечатан ли чек по заказу " +
                         std::to_string(r.OrderKey) + " (" + withoutStop(why) +
                         "). Заказ не записан и остался на экране; продажа хранится на этой "
                         "кассе. Не вводите заказ заново: когда регистратор будет на связи, "
                         "нажмите «Чек» ещё раз. Касса снова спросит регистратор: если чек "
                         "напечатан, заказ будет записан без второго чека, если нет, чек "
                         "напечатается.",
                     failureIsError);
            } else {
                fail(r,
                     *failure + "\n\nЧек по заказу " + std::to_string(r.OrderKey) +
                         " не напечатан, но регистратор не отвечает, остался ли он открытым (" +
                         withoutStop(why) +
                         "). Касса отменит его перед следующим чеком или отчётом.",
                     failureIsError);
            }
            return Step::Stop;
        }
    }
    r.printed = true;
    if (sale.couponField)
        screen.couponsPrinted();

    // The order closed with its log entry: a short write of this order's own row. The table is
    // reserved from the start, as by every closing: a table lock taken on first use would be
    // shared for the read and raised for the write, and two tills raising theirs together would
    // wait for each other until the lock timeout. Another till's lock is waited for once per
    // try, each try counted as an attempt of its own.
    std::optional<std::string> notClosed;
    for (int attempt = 1; attempt <= o.attempts; ++attempt) {
        const auto from = std::chrono::steady_clock::now();
        bool again = false;
        try {
            startClosingTransaction(s.write);
            lockFrom = from;
            finishZakaz(qFinish, r.OrderKey);
            commitWithLog(r);
            notClosed.reset();
        } catch (const DbError &e) {
            s.write.rollbackQuietly();
            notClosed = e.what();
            again = e.isLockConflict();
        } catch (const std::exception &e) {
            s.write.rollbackQuietly();
            notClosed = e.what();
        }
        r.longestAttempt = std::max<std::chrono::nanoseconds>(
            r.longestAttempt, std::chrono::steady_clock::now() - from);
        if (!again)
            break;
        if (attempt < o.attempts)
            std::this_thread::sleep_for(o.retryWait);
    }
    if (notClosed) {
        // The receipt is out, the order is not stored: the screen is cleared as after a sale,
        // and the order is stored from its record, now or later, never printed again.
        const std::string firstError = *notClosed;
        screen.ReleaseOrderScreen();
        screen.ResetAfterClose();
        std::string error;
        const PendingSales::Store outcome = sales.store(pending, error);
        if (outcome == PendingSales::Store::Failed) {
            r.outcome = ClosingOutcome::Pending;
            fail(r, pendingFailureText(r.OrderKey, error.empty() ? firstError : error), false);
            return Step::Done;
        }
        dropPending();
        r.stored = true;
        r.outcome = ClosingOutcome::Stored;
        r.zakazRows = 1;
        r.zakazStrRows = static_cast<int>(rows.size());
        r.logRows = 1;
        tell(r, afterClose);
        return Step::Done;
    }
    dropPending();
    screen.ReleaseOrderScreen();
    screen.ResetAfterClose();
    tell(r, afterClose);
    return Step::Done;
}

} // namespace kassa
