// The X and Z buttons of the order screens: the report with what the running till holds.
#pragma once

#include "payment/Reports.h"

namespace kassa {

class PrintingNotice;
class TForm_Base;
class TillContext;

void pressReportButton(TillContext &till, TForm_Base &base, PrintingNotice *printing,
                       bool orderOpen, ReportKind kind);

} // namespace kassa
