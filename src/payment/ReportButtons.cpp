/*
 * Passes a report-button press to runReport along with the user's status, whether an order is
 * open, and the base form's fiscal driver, write transaction, log, pending sales and printing
 * notice.
 */
#include "payment/ReportButtons.h"

#include "payment/PrintingNotice.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

namespace kassa {

void pressReportButton(TillContext &till, TForm_Base &base, PrintingNotice *printing,
                       bool orderOpen, ReportKind kind)
{
    runReport(kind, ReportContext{till.login.CurrentUserStatus, orderOpen, base.FiscalDriver.get(),
                                  till.dialogs, base.TransactionWrite, base.Log, base.Pending.get(),
                                  printing});
}

} // namespace kassa
