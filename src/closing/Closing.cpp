#include "closing/ClosingImpl.h"

#include "closing/ClosingRows.h"
#include "closing/DurableFile.h"
#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "closing/TypedAmount.h"
#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "order/OrderSession.h"
#include "pricing/NumberFormat.h"
#include "receipts/PrtZakaz.h"
#include "receipts/ReceiptData.h"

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

using namespace closing_detail;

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
    r.lockHeld = lockEarlier + (std::chrono::steady_clock::now() - lockFrom);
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
    return printsNothingFor(in, r.MoneyGiven);
}

bool OrderClosing::Impl::printsNothingFor(const ClosingInput &in, double moneyGiven) const
{
    return in.CB_NoPrintCheck || (in.CB_SummaKassa && kop(moneyGiven) <= 0);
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
    r.OrderTotal = static_cast<double>(in.totalKopecks) / 100;
    double typed = 0;
    if (!in.Panel1.empty()) {
        if (const auto refusal = typedAmountRefusal(in.Panel1, DecimalSeparator)) {
            fail(r, *refusal, false);
            return r;
        }
        typed = parseDecimal(in.Panel1).value_or(0);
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
                 "При закрытии чека указанная вручную сумма (" + formatFixed(typed, 2) +
                     ") оказалась больше суммы заказа (" + formatFixed(S, 2) +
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
        committedAt.reset();
        const auto measured = [&] {
            r.longestAttempt = std::max<std::chrono::nanoseconds>(
                r.longestAttempt, committedAt.value_or(std::chrono::steady_clock::now()) - from);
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
            stop = NoShiftText;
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
        const char *keySql = pendingSales(in.folder).procedures().orderKeyStatement();
        if (qKeySql != keySql) {
            qKey.setSql(keySql);
            qKeySql = keySql;
        }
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
        lockEarlier = std::chrono::nanoseconds{0};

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
                                               summary, DecimalSeparator, in.TimeSeparator);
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

        // A receipt the registrar is still to print leaves the order out of every count of
        // closed orders until it is out: where the database has the till's closing script, it
        // is reserved (numbered, not counted) and committed before the print, and finished
        // after; elsewhere it is closed here and committed once the receipt is out.
        const double money = in.Panel1.empty() ? 0 : parseDecimal(in.Panel1).value_or(0);
        const bool reserves = in.variant == ReceiptVariant::Fiscal &&
                              !printsNothingFor(in, money) && pendingSales(in.folder).twoStep();
        // Any refusal of the numbering (another till's lock, most often) is worth another try.
        try {
            if (reserves) {
                if (!qReserve)
                    qReserve = std::make_unique<Query>(s.write, SqlReserveZakaz);
                executeForOrder(*qReserve, key);
            } else {
                const char *close = pendingSales(in.folder).procedures().closeStatement();
                if (qCloseSql != close) {
                    qClose.setSql(close);
                    qCloseSql = close;
                }
                closeZakaz(qClose, key);
            }
        } catch (const DbError &e) {
            throw Retry{e.what()};
        }
    } catch (const std::exception &e) {
        return stopOrRetry(r, e);
    }

    if (in.Panel1.empty()) {
        r.Panel1 = std::string("0") + DecimalSeparator + "00";
        screen.setMoneyDisplay(r.Panel1);
    }
    r.MoneyGiven = parseDecimal(r.Panel1).value_or(0);

    if (in.CB_SummaKassa)
        r.LogText = "Текущий заказ закрыт суммой " + r.Panel1 + ". Сумма заказа " +
                    formatFixed(r.LinesSum, 2);
    else if (perLine)
        r.LogText = "Текущий заказ закрыт на сумму " + formatFixed(r.LinesSum, 2) +
                    " наценка производилась по строкам";
    else
        r.LogText = "Текущий заказ закрыт на сумму " + formatFixed(r.LinesSum, 2) +
                    " наценка: " + formatFixed(in.pricing.OrderMarkupSum, 2);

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
    pending.receipt = owedReceipt(in, r);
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
        // The page and serial variants print after the commit: a sale left in doubt there owes
        // its receipt through its record.
        const bool printsAfterCommit =
            in.variant == ReceiptVariant::Serial || in.variant == ReceiptVariant::PagePrinter;
        if (in.lines != d.lines) {
            fail(
                r,
                "Заказ " + key + " уже записан на сервер" +
                    (printsAfterCommit ? " (чек по нему касса печатает сама)" : ", его чек выдан") +
                    ", а заказ на экране с тех пор изменён. Проверьте заказ: закройте только "
                    "то, что не вошло в записанный заказ, остальное сбросьте.",
                false);
            return DoubtStep::Stop;
        }
        // The order on the screen is the sale that went through: it is finished, not sold again.
        // A page or serial sale's receipt is owed by its record, written before its commit,
        // and printed by the settling, never here as well.
        r.OrderKey = d.key;
        r.stored = true;
        r.outcome = ClosingOutcome::Stored;
        screen.ClearDishButtons();
        screen.ReleaseOrderScreen();
        screen.ResetAfterClose();
        tell(r, printsAfterCommit
                    ? "Заказ " + key +
                          " уже записан на сервер, второй раз он не записывается. Чек по нему "
                          "касса печатает сама, как только принтер его примет."
                    : "Заказ " + key +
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