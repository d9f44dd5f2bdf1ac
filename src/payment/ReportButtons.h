// The X and Z buttons of the order screens: the report with what the running till holds.
#pragma once

#include "payment/Reports.h"

namespace kassa {

class Program;

void pressReportButton(Program &program, ReportKind kind);

} // namespace kassa
