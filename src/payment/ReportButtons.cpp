#include "payment/ReportButtons.h"

#include "app/Program.h"
#include "order/OrderSession.h"
#include "payment/PrintingNotice.h"
#include "startup/Unit_Base.h"

namespace kassa {

void pressReportButton(Program &program, ReportKind kind)
{
    TForm_Base &base = *program.Form_Base;
    runReport(kind, ReportContext{program.login.CurrentUserStatus, program.order->isOpen(),
                                  base.FiscalDriver.get(), program.dialogs, base.TransactionWrite,
                                  base.Log, base.Pending.get(), program.Form_Printing.get()});
}

} // namespace kassa
