// The four ways a receipt leaves the till, each with the finishing steps in its own order:
// the server's print request, the page and serial printers after the commit, the registrar.
#include "closing/ClosingImpl.h"

#include "closing/ClosingReceipt.h"
#include "closing/ClosingRows.h"
#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "closing/SaleSettling.h"
#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "fiscal/DeviceWork.h"
#include "fiscal/FiscalDriver.h"
#include "pricing/NumberFormat.h"
#include "receipts/FiscalReceipt.h"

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
    // The receipt is owed from before the commit: an order on the server, whatever happens to
    // the till or the printer afterwards, finds its receipt in this record.
    const std::optional<OwedReceipt> owed = owedReceipt(in, r);
    PendingSales &sales = pendingSales(in.folder);
    if (owed) {
        PendingOrder record = pendingOf(in, r);
        record.phase = PendingPhase::Committing;
        record.receipt = owed;
        try {
            sales.records().write(record);
        } catch (const std::exception &e) {
            fail(r, errorText(e), true);
            return Step::Stop;
        }
    }
    const auto dropRecord = [&] {
        if (!owed)
            return;
        try {
            sales.records().remove(r.OrderKey);
        } catch (const std::exception &) {
            // Left behind, it is dropped by the next settling: no order of its key is stored.
        }
    };
    Commit committed = Commit::Failed;
    try {
        committed = commitOrKeep(in, screen, r, std::nullopt);
    } catch (const Retry &) {
        dropRecord();
        throw;
    }
    if (committed == Commit::Failed)
        dropRecord();
    if (const auto step = unlessStored(committed))
        return *step;
    printStored(in, screen, r, printer);
    return Step::Done;
}

std::optional<OwedReceipt> OrderClosing::Impl::owedReceipt(const ClosingInput &in,
                                                           const ClosingResult &r) const
{
    if (!printerAfterCommit(in.variant) || printsNothing(in, r))
        return std::nullopt;
    return OwedReceipt{in.variant == ReceiptVariant::Serial ? OwedPrinter::Serial
                                                            : OwedPrinter::Page,
                       receiptClosingPart(in, r.MoneyGiven)};
}

void OrderClosing::Impl::printStored(const ClosingInput &in, ClosingScreen &screen,
                                     ClosingResult &r, ReceiptPrinter *printer)
{
    screen.ReleaseOrderScreen();
    screen.ClearDishButtons();
    // The sale went through: the screen is free for the next order whatever the printer does;
    // a receipt it did not take stays owed by the sale's record.
    screen.ResetAfterClose();
    if (!printer || printsNothing(in, r))
        return;
    PendingSales &sales = pendingSales(in.folder);
    for (;;) {
        bool printed = false;
        std::string why;
        try {
            printed = printer->print(ClosedOrder{in, r});
        } catch (const std::exception &e) {
            why = errorText(e);
        }
        if (printed) {
            try {
                sales.records().remove(r.OrderKey);
            } catch (const std::exception &) {
                // The next settling finds the order counted and prints the receipt again
                // rather than never.
            }
            return;
        }
        s.write.rollbackQuietly();
        r.messageShown = true;
        if (!s.dialogs.ask("Печать чека",
                           "Чек по заказу " + std::to_string(r.OrderKey) + " не напечатан" +
                               (why.empty() ? std::string() : ": " + withoutStop(why)) +
                               ". Заказ записан на сервер, чек за ним остаётся: он напечатается "
                               "при следующем закрытии заказа.\n\nНапечатать чек сейчас?"))
            return;
    }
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
                                                prices[i], perLine, DecimalSeparator));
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

    // The sale's own transaction as the sale's run sees it: the reservation committed before
    // the print (two-step), or the order closed with its log entry after it (one-step).
    struct Open : OpenSale
    {
        Impl &m;
        ClosingResult &r;
        Open(Impl &impl, ClosingResult &result)
            : m(impl)
            , r(result)
        {
        }
        void commitReservation() override
        {
            m.s.write.commit();
            m.committedAt = std::chrono::steady_clock::now();
            m.lockEarlier = *m.committedAt - m.lockFrom;
        }
        void commitClosed() override { m.commitWithLog(r); }
        void rollback() noexcept override { m.s.write.rollbackQuietly(); }
    } open(*this, r);

    const SaleOutcome sold = runFiscalSale(sales.records(), sales.server(), *s.fiscal, open,
                                           pendingOf(in, r), sale, s.deviceWork);
    s.write.rollbackQuietly();
    switch (sold.end) {
    case SaleEnd::NotStarted:
        if (sold.reservationFailed) {
            try {
                std::rethrow_exception(sold.reservationError);
            } catch (const std::exception &e) {
                return stopOrRetry(r, e);
            }
        }
        fail(r, errorText(std::runtime_error(sold.failure)), true);
        return Step::Stop;
    case SaleEnd::NotPrinted:
        fail(r, sold.failure, sold.failureIsError);
        return Step::Stop;
    case SaleEnd::Doubt:
        if (sold.phase == PendingPhase::Closing) {
            doubt = Doubt{r.OrderKey, in.lines};
            fail(r,
                 sold.failure + "\n\nРегистратор не отвечает, напечатан ли чек по заказу " +
                     std::to_string(r.OrderKey) + " (" + withoutStop(sold.why) +
                     "). Заказ не записан и остался на экране; продажа хранится на этой "
                     "кассе. Не вводите заказ заново: когда регистратор будет на связи, "
                     "нажмите «Чек» ещё раз. Касса снова спросит регистратор: если чек "
                     "напечатан, заказ будет записан без второго чека, если нет, чек "
                     "напечатается.",
                 sold.failureIsError);
        } else {
            fail(r,
                 sold.failure + "\n\nЧек по заказу " + std::to_string(r.OrderKey) +
                     " не напечатан, но регистратор не отвечает, остался ли он открытым (" +
                     withoutStop(sold.why) +
                     "). Касса отменит его перед следующим чеком или отчётом.",
                 sold.failureIsError);
        }
        return Step::Stop;
    case SaleEnd::Stored:
    case SaleEnd::PrintedKept:
        break;
    }

    r.printed = true;
    if (sale.couponField)
        screen.couponsPrinted();
    r.lockHeld = lockEarlier + (committedAt ? std::chrono::nanoseconds{0}
                                            : std::chrono::steady_clock::now() - lockFrom);
    screen.ReleaseOrderScreen();
    screen.ResetAfterClose();
    if (sold.end == SaleEnd::PrintedKept) {
        // The receipt is out, the order not counted yet: the screen is cleared as after a sale,
        // and the order is counted from its record, never printed again.
        r.outcome = ClosingOutcome::Pending;
        fail(r, pendingFailureText(r.OrderKey, sold.storeError), false);
        return Step::Done;
    }
    r.stored = true;
    r.outcome = ClosingOutcome::Stored;
    r.zakazRows = 1;
    r.zakazStrRows = static_cast<int>(rows.size());
    r.logRows = 1;
    if (!sold.printedWithError.empty())
        tell(r, "Регистратор сообщил об ошибке уже после того, как закрыл чек по заказу " +
                    std::to_string(r.OrderKey) + ": " + sold.printedWithError +
                    "\n\nЧек напечатан, заказ записан. Проверьте чек и бумагу в регистраторе.");
    return Step::Done;
}

} // namespace kassa
