/*
 * Decides whether the till reads staff through the server's view and has the server's procedures
 * check credentials, or reads the staff table itself. It does this by counting catalogue rows in
 * one system-table query. staffRowsTable turns that choice into the relation name to select from.
 */
#include "db/StaffSource.h"

#include "db/Query.h"

namespace kassa {

StaffSource databaseStaffSource(Transaction &read)
{
    // The view and all three procedures: a half-applied script leaves the table in use.
    Query q(read, "SELECT (SELECT COUNT(*) FROM RDB$RELATIONS\n"
                  "         WHERE RDB$RELATION_NAME = 'KASSA_STAFF'),\n"
                  "       (SELECT COUNT(*) FROM RDB$PROCEDURES\n"
                  "         WHERE RDB$PROCEDURE_NAME IN\n"
                  "           ('KASSA_STAFF_SEED', 'KASSA_STAFF_LOGIN', 'KASSA_STAFF_CARD'))\n"
                  "FROM RDB$DATABASE");
    q.open();
    // ServerChecks only when the view exists and all three named procedures do; counts of 1 and 2,
    // from a half-applied script, give Table.
    const bool server = q.field(0).asInt64() == 1 && q.field(1).asInt64() == 3;
    q.close();
    return server ? StaffSource::ServerChecks : StaffSource::Table;
}

std::string_view staffRowsTable(StaffSource source)
{
    return source == StaffSource::ServerChecks ? "KASSA_STAFF" : "PERSON";
}

} // namespace kassa
