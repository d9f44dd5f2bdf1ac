// Where the till reads its staff. A database set up with the till user's script keeps the
// passwords and card codes from the till's role: the till reads the staff through a view
// without them and asks the server's procedures to check a password or a card. Elsewhere (a
// back office's database used with full rights) it reads the staff table itself.
#pragma once

#include <string_view>

namespace kassa {

class Transaction;

enum class StaffSource
{
    Table,       // PERSON, read whole; the checks run in the till
    ServerChecks // the view KASSA_STAFF and the procedures KASSA_STAFF_SEED/_LOGIN/_CARD
};

StaffSource databaseStaffSource(Transaction &read);

// The table or view the staff rows are read from.
std::string_view staffRowsTable(StaffSource source);

} // namespace kassa
