/*
 * Runs the registrar's X and Z shift reports. runReport picks the fixed parameter set for the kind
 * and hands it, with the till's context, to a one-shot ReportRun. The run first refuses on user
 * status, an open order or a missing driver, asks before a Z, and settles pending sales. It then
 * drives the fiscal driver through its status, an optional check cancel, the session test, SetMode
 * and Report, and logs the report. Every message goes through say, which rolls back the write
 * transaction before the box shows.
 */
#include "closing/Reports.h"

#include "closing/PendingSales.h"
#include "common/Dialogs.h"
#include "db/EventLog.h"
#include "db/Transaction.h"
#include "fiscal/DeviceWork.h"
#include "fiscal/FiscalAccessCodes.h"
#include "fiscal/FiscalDriver.h"

#include <optional>
#include <string>

namespace kassa {

namespace {

// The values that differ between the X and Z runs; mode and reportType are written to the driver's
// Mode and ReportType properties as they stand.
struct ReportParams
{
    const char *statusRefusal;
    std::string_view password;
    int64_t mode;
    int64_t reportType;
    const char *failure;
    const char *logText;
};

const ReportParams XReport{
    "Получить X отчёт может сотрудник со статусом не ниже кассира !!!",
    kFiscalXReportPassword,
    2,
    2,
    "Неудачная попытка получить X-отчёт, проверте наличие бумаги или попробуйте закрыть смену "
    "воспользовавшись панелью настройки кассы !",
    "Снят X-отчёт"};

const ReportParams ZReport{
    "Получить Z отчёт может сотрудник со статусом не ниже кассира !!!",
    kFiscalZReportPassword,
    3,
    1,
    "Неудачная попытка получить Z-отчёт, проверте наличие бумаги или попробуйте закрыть смену "
    "воспользовавшись панелью настройки кассы !",
    "Снят Z-отчёт"};

// The Z report closes the registrar's shift for good: it is asked for, never taken on one tap.
const char *const ZQuestionTitle = "Z-отчёт";
const char *const ZQuestion = "Снять Z-отчёт? Смена на регистраторе будет закрыта.";
// An X report changes nothing on the registrar; the cashier is only told that it came out.
const char *const XPrinted = "X-отчёт напечатан.";

const char *const OrderIsOpen = "Сначала закройте или сбросте заказ !";
const char *const NoSession = "Программа не обнаружила открытой смены !";
const char *const CancelFailed =
    "В кассе имеется открытый чек, попытка отменить его закончилась неудачно. Попробуйте "
    "закрыть смену воспользовавшись панелью настройки кассы !";
const char *const NoDriver =
    "Фискальный регистратор недоступен: драйвер не загружен при запуске программы. Отчёт не "
    "снят.";

const char *const PendingCheck =
    "Отчёт не снят: регистратор ещё не ответил, что стало с чеком неоконченной продажи, и отчёт "
    "мог бы его отменить. Проверьте регистратор и его связь с кассой и попробуйте ещё раз.";

std::string driverErrorText(FiscalDriver &driver)
{
    return "Проблемы с фискальным регистратором. Драйвер ККМ Сообщает об ошибке: \"" +
           driver.getString("ECRErrorDescription") + "\"";
}

class ReportRun
{
public:
    ReportRun(const ReportParams &params, bool z, const ReportContext &context)
        : p_(params)
        , z_(z)
        , c_(context)
    {
    }

    ReportResult run()
    {
        // Statuses 0 to 2 pass; any higher value is refused with the kind's own text.
        if (c_.CurrentUserStatus > 2)
            return refuse(p_.statusRefusal);
        if (c_.OrderOpen)
            return refuse(OrderIsOpen);
        if (!c_.driver)
            return refuse(NoDriver);
        if (z_) {
            // The question box is not shown through say, so the rollback is done here: nothing is
            // held while the cashier decides.
            c_.write.rollbackQuietly();
            if (!c_.dialogs.ask(ZQuestionTitle, ZQuestion))
                return ReportResult::Declined;
        }
        // Settling comes before the registrar is touched, because a Z report may cancel an open
        // check that a pending sale still owns.
        if (c_.pending) {
            c_.pending->settle();
            if (c_.pending->registrarBusy())
                return refuse(PendingCheck);
        }
        FiscalDriver &d = *c_.driver;
        try {
            // A set optional is a failure already shown to the user; an empty one goes on to the
            // log entry.
            if (const auto r = printReport(d))
                return *r;
            const ReportResult logged = writeLog();
            // Disabled whether or not the log entry was written; the report is already on paper.
            d.set("DeviceEnabled", false);
            // A LogFailed result has already shown its own error, so the printed notice is
            // skipped.
            if (!z_ && logged == ReportResult::Printed)
                say(XPrinted);
            return logged;
        } catch (const FiscalDriverError &e) {
            say(std::string("Проблемы с фискальным регистратором: ") + e.what());
            return ReportResult::DriverFailed;
        }
    }

private:
    // Nothing is printed yet or the device refused: an empty result means printed.
    std::optional<ReportResult> printReport(FiscalDriver &d)
    {
        d.set("DeviceEnabled", true);
        // The status is read right after enabling: a nonzero ResultCode or a failing GetStatus
        // stops the run with the driver's own error description.
        if (d.getInt("ResultCode") != 0 || d.call("GetStatus") != 0)
            return failed(driverErrorText(d));
        // Only a Z cancels, and only when CheckState is nonzero; the cancel result is checked only
        // then, by short-circuit.
        if (z_ && d.getInt("CheckState") != 0 && d.call("CancelCheck") != 0)
            return failed(CancelFailed);
        if (!d.getBool("SessionOpened")) {
            say(NoSession);
            // This path disables the device itself, since the caller's disable after logging is
            // never reached.
            d.set("DeviceEnabled", false);
            return ReportResult::DriverFailed;
        }
        d.set("Password", std::string(p_.password));
        d.set("Mode", p_.mode);
        if (d.call("SetMode") != 0)
            return failed(p_.failure);
        d.set("ReportType", p_.reportType);
        const auto report = [&] { return d.call("Report"); };
        // Report runs through runDeviceWork with the printing notice; a null deviceWork runs it in
        // place. Any nonzero result shows the kind's failure text.
        if (runDeviceWork(c_.deviceWork, PrintingReportNotice, report) != 0)
            return failed(p_.failure);
        return std::nullopt;
    }

    // The report is on paper; only its log entry takes the write transaction.
    ReportResult writeLog()
    {
        try {
            // The transaction is restarted only after printing; if the entry fails, it is rolled
            // back and the result is LogFailed.
            c_.write.restart();
            c_.log.WriteLog(LogModuleKassa, p_.logText);
            return ReportResult::Printed;
        } catch (const std::exception &e) {
            c_.write.rollbackQuietly();
            c_.dialogs.error(e.what());
            return ReportResult::LogFailed;
        }
    }

    ReportResult refuse(const char *text)
    {
        say(text);
        return ReportResult::Refused;
    }
    ReportResult failed(const std::string &text)
    {
        say(text);
        return ReportResult::DriverFailed;
    }
    // Every box of a report goes through here: nothing of this till's is held while it shows.
    void say(const std::string &text)
    {
        c_.write.rollbackQuietly();
        c_.dialogs.information(text);
    }

    // These are references: p_ points at XReport or ZReport, and c_ must outlive the run, which
    // lasts only for one runReport call.
    const ReportParams &p_;
    const bool z_;
    const ReportContext &c_;
};

} // namespace

ReportResult runReport(ReportKind kind, const ReportContext &context)
{
    const bool z = kind == ReportKind::Z;
    return ReportRun(z ? ZReport : XReport, z, context).run();
}

} // namespace kassa
