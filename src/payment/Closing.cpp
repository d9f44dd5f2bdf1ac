#include "payment/Closing.h"

#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "payment/ClosingRows.h"
#include "payment/DeviceWork.h"
#include "payment/DurableFile.h"
#include "payment/FiscalReceipt.h"
#include "payment/PaymentKeypad.h"
#include "payment/PendingOrders.h"
#include "payment/PendingSales.h"
#include "payment/PrtZakaz.h"
#include "payment/ReceiptData.h"
#include "payment/fiscal/FiscalDriver.h"
#include "pricing/NumberFormat.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace kassa {

namespace fs = std::filesystem;

ReceiptVariant chooseReceiptVariant(bool printViaServer, bool ComEnabled, bool FiscalOn)
{
    if (printViaServer)
        return ReceiptVariant::Server;
    if (ComEnabled)
        return ReceiptVariant::Serial;
    if (FiscalOn)
        return ReceiptVariant::Fiscal;
    return ReceiptVariant::PagePrinter;
}

namespace {

int64_t kop(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

double roubles(int64_t kopecks)
{
    return static_cast<double>(kopecks) / 100;
}

// The write transaction of a closing. ZAKAZ is taken for protected write before the snapshot
// is, so the order numbers CLOSE_ZAKAZ hands out are counted over every order committed before
// ours, and a till that had to wait for another one's lock does not then fail on stale data.
void startClosingTransaction(Transaction &write)
{
    write.rollbackQuietly();
    write.startReserving({"ZAKAZ"});
}

bool fitsOrderKey(int64_t key)
{
    return key >= std::numeric_limits<int32_t>::min() && key <= std::numeric_limits<int32_t>::max();
}

// A statement of the closing that the server refused. Lock conflicts and any failure of
// CLOSE_ZAKAZ are worth another attempt with a new key; anything else ends the closing.
struct Retry
{
    std::string serverText;
};

// A failure before the commit: the cashier's words first, the server's after them.
std::string errorText(const std::exception &e)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    if (db && db->isConnectionLost())
        return std::string("Нет связи с сервером базы данных. Заказ не записан и остался на "
                           "экране.\n\n") +
               e.what();
    return e.what();
}

} // namespace

struct OrderClosing::Impl
{
    Impl(ClosingServices services, ClosingOptions options)
        : s(services)
        , o(options)
        , qShift(s.read, SqlShiftCheck)
        , qKey(s.read, SqlNewOrderKey)
        , qMenu(s.read, SqlMenuRow)
        , qGroup(s.read, SqlGroupRow)
        , qNow(s.write, SqlServerNow)
        , qZakaz(s.write, SqlInsertZakaz)
        , qLine(s.write, SqlInsertZakazStr)
        , qClose(s.write, SqlCloseZakaz)
        , qAction(s.write, SqlInsertAction)
        , qMarkup(s.write, SqlMarkupLine)
    {
    }

    enum class Step
    {
        Done,
        Stop,
    };

    ClosingResult close(const ClosingInput &in, ClosingScreen &screen);
    Step attempt(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    Step serverVariant(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    Step fiscalVariant(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    Step printAfterCommitVariant(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                                 ReceiptPrinter *printer);
    // The receipt of a stored order of the page and serial variants, and the finishing steps
    // around it.
    void printStored(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                     ReceiptPrinter *printer);
    // The page and serial variants' printer; null for the others, and when none is set.
    ReceiptPrinter *printerAfterCommit(ReceiptVariant variant) const;

    enum class Commit
    {
        Done,   // stored
        Kept,   // the link broke while committing: kept in a pending record, screen reset
        Failed, // rolled back and shown
    };

    void commitWithLog(ClosingResult &r);
    // CommitWithLog for the variants that print nothing before it. A lock conflict is tried
    // again; a link cut while committing leaves the server's answer unknown, and since the
    // customer has paid, the sale is kept and stored later unless the server has it.
    Commit commitOrKeep(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                        const std::optional<ActionRow> &action);
    Commit keepUnsure(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                      const std::optional<ActionRow> &action, const std::string &error);
    PendingOrder pendingOf(const ClosingInput &in, const ClosingResult &r) const;
    // The run's pending sales, or this closing's own when the station gave none.
    PendingSales &pendingSales(const fs::path &folder);
    // A sale left in doubt on the screen, settled before the screen's order goes anywhere.
    enum class DoubtStep
    {
        Clear, // no doubt, or its sale was never made: close the screen's order as usual
        Done,  // its sale is stored: the screen's order was it, and it has been finished
        Stop,  // still unknown, or the screen's order changed since: the cashier was told
    };
    DoubtStep settleDoubt(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    // A box after the sale went through, with nothing held.
    void tell(ClosingResult &r, const std::string &text);
    // Every failure path: the write transaction rolled back, then the box.
    void fail(ClosingResult &r, std::string_view text, bool generalError);
    // A failed write step: another till's lock is worth a new attempt (thrown as Retry);
    // anything else ends the closing with the general error box.
    Step stopOrRetry(ClosingResult &r, const std::exception &e);
    bool printsNothing(const ClosingInput &in, const ClosingResult &r) const;

    ClosingServices s;
    ClosingOptions o;
    ReceiptPrinter *page = nullptr;
    ReceiptPrinter *serial = nullptr;

    Query qShift;
    Query qKey;
    Query qMenu;
    Query qGroup;
    Query qNow;
    Query qZakaz;
    Query qLine;
    Query qClose;
    Query qAction;
    Query qMarkup;

    std::unique_ptr<PendingSales> ownPending;
    // The order a press left on the screen while its sale's fate was unknown: a receipt that
    // may be out, or a commit cut off with the record of it not written.
    struct Doubt
    {
        int64_t key = 0;
        std::vector<DbfLine> lines;
    };
    std::optional<Doubt> doubt;

    std::chrono::steady_clock::time_point lockFrom;
    // The rows of the attempt in progress, kept for the pending record.
    ZakazRow zakaz;
    std::vector<ZakazStrRow> rows;
    std::vector<LinePrice> prices;
};

void OrderClosing::Impl::fail(ClosingResult &r, std::string_view text, bool generalError)
{
    s.write.rollbackQuietly();
    if (generalError)
        s.dialogs.error(text);
    else
        s.dialogs.information(text);
    r.messageShown = true;
}

void OrderClosing::Impl::commitWithLog(ClosingResult &r)
{
    s.log.WriteLog(LogModuleKassa, r.LogText);
    r.lockHeld = std::chrono::steady_clock::now() - lockFrom;
    r.stored = true;
    r.outcome = ClosingOutcome::Stored;
    r.zakazRows = 1;
    r.zakazStrRows = static_cast<int>(rows.size());
    r.logRows = 1;
}

OrderClosing::Impl::Step OrderClosing::Impl::stopOrRetry(ClosingResult &r, const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e); db && db->isLockConflict())
        throw Retry{e.what()};
    fail(r, errorText(e), true);
    return Step::Stop;
}

bool OrderClosing::Impl::printsNothing(const ClosingInput &in, const ClosingResult &r) const
{
    return in.CB_NoPrintCheck || (in.CB_SummaKassa && kop(r.MoneyGiven) <= 0);
}

ClosingResult OrderClosing::Impl::close(const ClosingInput &in, ClosingScreen &screen)
{
    ClosingResult r;
    r.Panel1 = in.Panel1;

    // Sales printed earlier but not yet stored go first, so they keep their place; and no
    // check of an earlier sale is left open on the registrar for this one to cancel. The
    // receipts they owe come out of this closing's printers, lent for the settling only: the
    // run's pending sales outlive the payment screen that owns the printers.
    {
        PendingSales &sales = pendingSales(in.folder);
        struct Lent
        {
            PendingSales &sales;
            ~Lent() { sales.setPrinters(nullptr, nullptr); }
        } lent{sales};
        sales.setPrinters(page, serial);
        if (sales.settle().messageShown)
            r.messageShown = true;
    }
    // The cashier may have left the payment or ended the program while a box was up.
    if (screen.abandoned())
        return r;

    switch (settleDoubt(in, screen, r)) {
    case DoubtStep::Clear:
        break;
    case DoubtStep::Done:
    case DoubtStep::Stop:
        return r;
    }

    // Nothing to close.
    if (in.lines.empty()) {
        screen.pressReset();
        r.outcome = ClosingOutcome::EmptyOrder;
        return r;
    }

    // The order total and the money display are both read before anything is written.
    const char sep = in.DecimalSeparator;
    if (!in.Panel999.empty()) {
        const auto total = parseSignedDecimal(in.Panel999, sep);
        if (!total) {
            fail(r, notANumberMessage(in.Panel999), false);
            return r;
        }
        r.OrderTotal = *total;
    }
    double typed = 0;
    if (!in.Panel1.empty()) {
        if (const auto refusal = typedAmountRefusal(in.Panel1, sep)) {
            fail(r, *refusal, false);
            return r;
        }
        typed = parseDecimal(in.Panel1, sep).value_or(0);
    }

    prices.clear();
    double S = 0;
    for (const DbfLine &line : in.lines) {
        const LineInput li{line.CENA, line.SECTION, line.KOLVO.value_or(0), line.PERCENT2};
        prices.push_back(priceLine(li, in.pricing, in.pricingSettings));
        S += prices.back().SUMMA;
    }

    // Closing for a typed amount, compared and stored in whole kopecks.
    if (in.CB_SummaKassa) {
        const int64_t sKop = kop(S);
        const int64_t tKop = kop(typed);
        if (sKop > 0 && tKop > sKop) {
            fail(r,
                 "При закрытии чека указанная вручную сумма (" + formatFixed(typed, 2, sep) +
                     ") оказалась больше суммы заказа (" + formatFixed(S, 2, sep) +
                     ". Заказ не закрыт !!!",
                 false);
            screen.untickSummaKassa();
            return r;
        }
        if (sKop != 0) {
            r.AmountShortfall = roubles(sKop - tKop);
        } else if (tKop == 0) {
            fail(r, "Невозможно закрыть заказ нулевой суммой !!!", false);
            screen.untickSummaKassa();
            return r;
        } else {
            r.AmountShortfall = roubles(-tKop);
        }
    }

    std::string lastServerText;
    for (int attempt = 1; attempt <= o.attempts; ++attempt) {
        r.attempts = attempt;
        const auto from = std::chrono::steady_clock::now();
        const auto measured = [&] {
            r.longestAttempt = std::max<std::chrono::nanoseconds>(
                r.longestAttempt, std::chrono::steady_clock::now() - from);
        };
        try {
            this->attempt(in, screen, r);
            measured();
            return r;
        } catch (const Retry &retry) {
            lastServerText = retry.serverText;
        }
        // Nothing is held while the till waits for the other till to finish.
        s.write.rollbackQuietly();
        measured();
        if (attempt < o.attempts)
            std::this_thread::sleep_for(o.retryWait);
    }
    fail(r,
         "Заказ не закрыт: сервер отклонил закрытие " + std::to_string(o.attempts) +
             " раза подряд. Ответ сервера: \"" + lastServerText +
             "\". Заказ остался на экране, его можно закрыть ещё раз.",
         false);
    return r;
}

OrderClosing::Impl::Step OrderClosing::Impl::attempt(const ClosingInput &in, ClosingScreen &screen,
                                                     ClosingResult &r)
{
    const char sep = in.DecimalSeparator;
    const bool perLine = in.pricingSettings.MarkupMode == MarkupMode::PerLine;

    double linesMarkup = 0;
    if (perLine)
        for (const LinePrice &p : prices)
            linesMarkup += p.NACENKA;

    try {
        // The shift and the menu this till was started with must still be in force.
        qShift.close();
        qShift.open();
        std::optional<std::string> stop;
        if (qShift.eof())
            stop = "Смена не открыта, обратитесь к начальнику смены.";
        else if (qShift["KOD"].asText() != std::to_string(in.login.CurrentShiftKod))
            stop = "Открыта новая смена. Программу необходимо перезапустить !";
        else if (qShift["KOD_MENU"].asInt64() != in.login.CurrentMenuKod)
            stop = "Произошла замена действующего меню. Программу необходимо перезапустить !";
        qShift.close();
        if (stop) {
            fail(r, *stop, false);
            r.outcome = ClosingOutcome::ProgramEnds;
            screen.endProgram();
            return Step::Stop;
        }
    } catch (const std::exception &e) {
        qShift.close();
        fail(r, errorText(e), true);
        return Step::Stop;
    }

    rows.clear();
    std::vector<PrtZakazLine> summary;
    try {
        // Everything that only reads comes before the write transaction: from its start this
        // till holds ZAKAZ, and every other till's closing waits for it.
        // The key stays 64-bit until it is known to fit the order's column.
        qKey.close();
        qKey.open();
        const int64_t key = qKey.field(0).asInt64();
        qKey.close();
        r.OrderKey = key;
        if (!fitsOrderKey(key)) {
            fail(r,
                 "Код нового заказа " + std::to_string(key) +
                     " из генератора MY_GEN не помещается в поле ZAKAZ.KOD. Заказ не закрыт. "
                     "Обратитесь к администратору базы данных.",
                 false);
            return Step::Stop;
        }

        const OrderPricingState &ps = in.pricing;
        r.LinesSum = 0;
        for (size_t i = 0; i < in.lines.size(); ++i) {
            const DbfLine &line = in.lines[i];
            summary.push_back({line.NAME, prices[i].SUMMA});

            ZakazStrRow row;
            row.KOD_BLUDO_CALC = line.KOD;
            row.KOLVO = line.KOLVO.value_or(0);
            qMenu.close();
            qMenu.setInt("CP", line.KOD);
            qMenu.setInt("KM", in.login.CurrentMenuKod);
            qMenu.open();
            int64_t group = 0;
            if (!qMenu.eof()) {
                row.KOD_BLUDO = qMenu["KOD"].asInt64();
                row.NAME_BLUDO = qMenu["NAME"].asText();
                group = qMenu["KOD_MENU_GROUP"].asInt64();
                row.CENA = qMenu["CENA"].asDouble();
            }
            qGroup.close();
            qGroup.setInt("KG", group);
            qGroup.open();
            if (!qGroup.eof()) {
                row.KOD_GROUP = qGroup["KOD"].asInt64();
                row.NAME_GROUP = qGroup["NAME_GROUP"].asText();
                row.KOD_PARTNER = qGroup["KOD_PARTNER_CALC_PROGRAM"].asInt64();
                row.NAME_PARTNER = qGroup["NAME_PARTNER_CALC_PROGRAM"].asText();
            }
            qMenu.close();
            qGroup.close();
            const LineInput li{line.CENA, line.SECTION, row.KOLVO, line.PERCENT2};
            row.PERCENT = EffectiveDiscountPercent(li, ps);
            row.ENABLE_PERCENT = ps.DiscountOn ? 1 : 0;
            rows.push_back(std::move(row));
            r.LinesSum += prices[i].SUMMA;
        }

        startClosingTransaction(s.write);
        lockFrom = std::chrono::steady_clock::now();

        qNow.execute();
        const DbTimestamp serverNow = qNow.field("MYTIME").asTimestamp();

        zakaz = ZakazRow{};
        zakaz.KOD = key;
        zakaz.KOD_SMENA = in.login.CurrentShiftKod;
        zakaz.KOD_MENU = in.login.CurrentMenuKod;
        zakaz.KOD_PERSON = in.login.CurrentUserKod;
        zakaz.serverNow = serverNow;
        zakaz.SUMMA = r.OrderTotal;
        zakaz.PERCENT_NACENKA = perLine ? 0 : ps.OrderMarkupPercent;
        zakaz.NAME_NACENKA = ps.OrderMarkupName;
        zakaz.NACENKA = perLine ? linesMarkup : 0;
        const bool coupons = in.TalonUsed && (in.variant == ReceiptVariant::Fiscal ||
                                              in.variant == ReceiptVariant::Server);
        if (coupons) {
            const int64_t due = kop(in.SummaZakaz);
            const int64_t talon = kop(in.SummaTalon);
            zakaz.KASSA_SUMMA = roubles(due - talon > 0 ? talon : due);
        } else if (in.CB_SummaKassa) {
            zakaz.KASSA_SUMMA = r.AmountShortfall;
        }
        if (ps.DiscountOn) {
            zakaz.KOD_LS = ps.AccountKod;
            zakaz.TIP_LS = ps.DiscountMode;
            zakaz.PERCENT = ps.DiscountPercent;
            zakaz.FLAG_SKIDKA = 1;
        }
        insertZakaz(qZakaz, zakaz);
        for (const ZakazStrRow &row : rows)
            insertZakazStr(qLine, key, row);

        // Whole or not at all; the fiscal and server variants try twice.
        const std::string text = buildPrtZakaz(serverNow, in.login.CurrentUserName, r.OrderTotal,
                                               summary, sep, in.TimeSeparator);
        const int tries =
            in.variant == ReceiptVariant::Fiscal || in.variant == ReceiptVariant::Server ? 2 : 1;
        for (int t = 1;; ++t) {
            try {
                replaceFileAtomically(in.folder / PrtZakazFileName, text, false);
                break;
            } catch (const std::exception &) {
                if (t >= tries)
                    throw;
            }
        }

        // Any refusal of CLOSE_ZAKAZ (another till's lock, most often) is worth another try.
        try {
            closeZakaz(qClose, key);
        } catch (const DbError &e) {
            throw Retry{e.what()};
        }
    } catch (const std::exception &e) {
        return stopOrRetry(r, e);
    }

    if (in.Panel1.empty()) {
        r.Panel1 = std::string("0") + sep + "00";
        screen.setMoneyDisplay(r.Panel1);
    }
    r.MoneyGiven = parseDecimal(r.Panel1, sep).value_or(0);

    if (in.CB_SummaKassa)
        r.LogText = "Текущий заказ закрыт суммой " + r.Panel1 + ". Сумма заказа " +
                    formatFixed(r.LinesSum, 2, sep);
    else if (perLine)
        r.LogText = "Текущий заказ закрыт на сумму " + formatFixed(r.LinesSum, 2, sep) +
                    " наценка производилась по строкам";
    else
        r.LogText = "Текущий заказ закрыт на сумму " + formatFixed(r.LinesSum, 2, sep) +
                    " наценка: " + formatFixed(in.pricing.OrderMarkupSum, 2, sep);

    // The receipt, and the finishing steps in the variant's own order.
    switch (in.variant) {
    case ReceiptVariant::Server:
        return serverVariant(in, screen, r);
    case ReceiptVariant::Fiscal:
        return fiscalVariant(in, screen, r);
    case ReceiptVariant::Serial:
        return printAfterCommitVariant(in, screen, r, serial);
    case ReceiptVariant::PagePrinter:
        break;
    }
    return printAfterCommitVariant(in, screen, r, page);
}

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
    switch (commitOrKeep(in, screen, r, action)) {
    case Commit::Failed:
        return Step::Stop;
    case Commit::Kept:
        return Step::Done;
    case Commit::Done:
        break;
    }
    r.actionsTurnRows = 1;
    screen.ReleaseOrderScreen();
    screen.ResetAfterClose();
    return Step::Done;
}

OrderClosing::Impl::Commit OrderClosing::Impl::commitOrKeep(const ClosingInput &in,
                                                            ClosingScreen &screen, ClosingResult &r,
                                                            const std::optional<ActionRow> &action)
{
    try {
        commitWithLog(r);
        return Commit::Done;
    } catch (const DbError &e) {
        if (e.isConnectionLost())
            return keepUnsure(in, screen, r, action, e.what());
        stopOrRetry(r, e);
    } catch (const std::exception &e) {
        stopOrRetry(r, e);
    }
    return Commit::Failed;
}

PendingOrder OrderClosing::Impl::pendingOf(const ClosingInput &in, const ClosingResult &r) const
{
    PendingOrder pending;
    pending.zakaz = zakaz;
    pending.lines = rows;
    pending.LogText = r.LogText;
    pending.userKod = in.login.CurrentUserKod;
    pending.userLogin = in.login.CurrentUserName;
    return pending;
}

OrderClosing::Impl::Commit OrderClosing::Impl::keepUnsure(const ClosingInput &in,
                                                          ClosingScreen &screen, ClosingResult &r,
                                                          const std::optional<ActionRow> &action,
                                                          const std::string &error)
{
    s.write.rollbackQuietly();
    PendingOrder pending = pendingOf(in, r);
    pending.phase = PendingPhase::Printed;
    pending.action = action;
    // The receipt printed after the commit is owed until the order is known to be stored.
    if (printerAfterCommit(in.variant) && !printsNothing(in, r))
        pending.receipt = OwedReceipt{in.variant == ReceiptVariant::Serial ? OwedPrinter::Serial
                                                                           : OwedPrinter::Page,
                                      receiptClosingPart(in, r.MoneyGiven)};
    try {
        writePending(in.folder, pending);
    } catch (const std::exception &e) {
        // The order stays on the screen, tied to its key: the next press looks for that key on
        // the server before it stores anything, so the sale is never stored twice.
        doubt = Doubt{r.OrderKey, in.lines};
        fail(r,
             "Связь с сервером прервалась при записи заказа " + std::to_string(r.OrderKey) + ": " +
                 withoutStop(error) +
                 ". Записан ли заказ, неизвестно, а сохранить продажу на этой кассе не удалось: " +
                 withoutStop(e.what()) +
                 ". Заказ остался на экране. Пока программа работает, повторное нажатие «Чек» "
                 "сначала проверит, записан ли заказ " +
                 std::to_string(r.OrderKey) +
                 ", и второй раз его не запишет. Если же программу придётся перезапустить, "
                 "прежде чем вводить заказ заново, проверьте в учётной программе, записан ли "
                 "заказ " +
                 std::to_string(r.OrderKey) + ".",
             true);
        return Commit::Failed;
    }
    screen.ClearDishButtons();
    screen.ReleaseOrderScreen();
    screen.ResetAfterClose();
    r.outcome = ClosingOutcome::Pending;
    fail(r,
         "Связь с сервером прервалась при записи заказа " + std::to_string(r.OrderKey) + ": " +
             withoutStop(error) +
             ". Оплата принята: заказ хранится на этой кассе и будет записан на сервер при "
             "следующем закрытии заказа или запуске программы (если сервер успел его записать, "
             "второй раз он не запишется)." +
             (pending.receipt ? std::string(" Чек по заказу напечатается при следующем закрытии "
                                            "заказа, когда заказ будет на сервере.")
                              : std::string()),
         false);
    return Commit::Kept;
}

OrderClosing::Impl::Step OrderClosing::Impl::printAfterCommitVariant(const ClosingInput &in,
                                                                     ClosingScreen &screen,
                                                                     ClosingResult &r,
                                                                     ReceiptPrinter *printer)
{
    switch (commitOrKeep(in, screen, r, std::nullopt)) {
    case Commit::Failed:
        return Step::Stop;
    case Commit::Kept:
        return Step::Done; // nothing is printed for a sale whose storing is not yet known
    case Commit::Done:
        break;
    }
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
        switch (commitOrKeep(in, screen, r, std::nullopt)) {
        case Commit::Failed:
            return Step::Stop;
        case Commit::Kept:
            return Step::Done;
        case Commit::Done:
            break;
        }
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

    // From the moment a check may exist on the registrar, the sale is kept on disk; it leaves
    // only once it is stored or known not to have been printed.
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
    std::optional<std::string> failure;
    bool failureIsError = false;
    try {
        // The write transaction is held while the receipt prints; the wait is bounded by the
        // driver's deadline per request, and the screen only repaints meanwhile.
        failure = runDeviceWork(s.deviceWork, PrintingReceiptNotice, [&] {
            return printFiscalSale(*s.fiscal, sale,
                                   FiscalSaleSteps{
                                       [&] { record(PendingPhase::Printing); },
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
            recorded ? sales.checkFate(pending.phase, why) : CheckFate::NotPrinted;
        switch (fate) {
        case CheckFate::Printed:
            afterClose = "Регистратор сообщил об ошибке уже после того, как закрыл чек по заказу " +
                         std::to_string(r.OrderKey) + ": " + *failure +
                         "\n\nЧек напечатан, заказ записан. Проверьте чек и бумагу в регистраторе.";
            break;
        case CheckFate::NotPrinted:
        case CheckFate::Vanished: // CloseCheck was never sent: nothing was printed
            dropPending();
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

    try {
        commitWithLog(r);
    } catch (const std::exception &e) {
        // The receipt is out, the order is not stored: the screen is cleared as after a sale,
        // and the order is stored from its record, now or later, never printed again.
        s.write.rollbackQuietly();
        const std::string firstError = e.what();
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

void OrderClosing::Impl::tell(ClosingResult &r, const std::string &text)
{
    if (text.empty())
        return;
    s.write.rollbackQuietly();
    s.dialogs.information(text);
    r.messageShown = true;
}

PendingSales &OrderClosing::Impl::pendingSales(const fs::path &folder)
{
    if (s.pending)
        return *s.pending;
    if (!ownPending || ownPending->folder() != folder) {
        ownPending = std::make_unique<PendingSales>(folder, s.write, s.dialogs);
        ownPending->setFiscal(s.fiscal);
        ownPending->setRetry(o.attempts, o.retryWait);
    }
    return *ownPending;
}

OrderClosing::Impl::DoubtStep
OrderClosing::Impl::settleDoubt(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r)
{
    if (!doubt)
        return DoubtStep::Clear;
    const Doubt d = *doubt;
    bool stored = false;
    try {
        Query exists(s.read, SqlOrderExists);
        exists.setInt("K", d.key);
        exists.open();
        stored = !exists.eof();
        exists.close();
    } catch (const std::exception &e) {
        fail(r, errorText(e), true);
        return DoubtStep::Stop;
    }
    const std::string key = std::to_string(d.key);
    if (stored) {
        doubt.reset();
        // The page and serial variants print after the commit, so a sale left in doubt there
        // has no receipt yet.
        const bool printsAfterCommit =
            in.variant == ReceiptVariant::Serial || in.variant == ReceiptVariant::PagePrinter;
        if (in.lines != d.lines) {
            fail(r,
                 "Заказ " + key + " уже записан на сервер" +
                     (printsAfterCommit ? " (чек по нему не напечатан)" : ", его чек выдан") +
                     ", а заказ на экране с тех пор изменён. Проверьте заказ: закройте только "
                     "то, что не вошло в записанный заказ, остальное сбросьте.",
                 false);
            return DoubtStep::Stop;
        }
        // The order on the screen is the sale that went through: it is finished, not sold again.
        r.OrderKey = d.key;
        r.stored = true;
        r.outcome = ClosingOutcome::Stored;
        if (printsAfterCommit) {
            // Its commit was cut off before the receipt, which is printed now, as after any
            // commit: this press's money display, the stored order's number.
            const char sep = in.DecimalSeparator;
            if (in.Panel1.empty()) {
                r.Panel1 = std::string("0") + sep + "00";
                screen.setMoneyDisplay(r.Panel1);
            }
            r.MoneyGiven = parseDecimal(r.Panel1, sep).value_or(0);
            printStored(in, screen, r, printerAfterCommit(in.variant));
            return DoubtStep::Done;
        }
        screen.ClearDishButtons();
        screen.ReleaseOrderScreen();
        screen.ResetAfterClose();
        tell(r, "Заказ " + key +
                    " уже записан на сервер, его чек выдан. Второй чек не "
                    "печатается, заказ закрыт.");
        return DoubtStep::Done;
    }
    if (fs::exists(pendingFile(in.folder, d.key))) {
        fail(r,
             "Регистратор пока не ответил, напечатан ли чек по заказу " + key +
                 ". Заказ не закрыт, чтобы не выдать второй чек. Проверьте регистратор и его "
                 "связь с кассой и нажмите «Чек» ещё раз.",
             false);
        return DoubtStep::Stop;
    }
    // Its sale was never made: the order on the screen is closed as any other.
    doubt.reset();
    return DoubtStep::Clear;
}

OrderClosing::OrderClosing(ClosingServices services, ClosingOptions options)
    : impl_(std::make_unique<Impl>(services, options))
{
}

OrderClosing::~OrderClosing() = default;

void OrderClosing::setPagePrinter(ReceiptPrinter *printer)
{
    impl_->page = printer;
}

void OrderClosing::setSerialPrinter(ReceiptPrinter *printer)
{
    impl_->serial = printer;
}

ClosingResult OrderClosing::close(const ClosingInput &input, ClosingScreen &screen)
{
    try {
        return impl_->close(input, screen);
    } catch (const std::exception &e) {
        // A fault nobody expected still ends with nothing held and the cashier told.
        impl_->s.write.rollbackQuietly();
        impl_->s.dialogs.error(e.what());
        ClosingResult r;
        r.messageShown = true;
        return r;
    }
}

} // namespace kassa
