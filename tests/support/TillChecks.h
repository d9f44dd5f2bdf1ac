// What the other tills see: whether they can write while this one stands where it stands, and
// the event log as written.
#pragma once

#include "db/DbError.h"
#include "db/Query.h"
#include "support/TestDatabase.h"

#include <ibase.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace kassa::test {

// Another till running `statements` in one write transaction without waiting; false when any
// of them meets a lock.
inline bool otherTillRunsAtOnce(const TestDatabase &t,
                                std::initializer_list<const char *> statements)
{
    Database other;
    t.openOther(other);
    Transaction tr(other, TransactionParams{{isc_tpb_version3, isc_tpb_write, isc_tpb_consistency,
                                             isc_tpb_nowait}});
    try {
        for (const char *sql : statements)
            Query(tr, sql).execute();
        tr.rollback();
        return true;
    } catch (const DbError &) {
        return false;
    }
}

inline constexpr const char *OtherTillLogEntry =
    "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'x', 'y')";

// Another till inserting a setting and a log entry without waiting: both fail at once while
// this till holds the write transaction over those tables.
inline bool otherTillCanWrite(const TestDatabase &t)
{
    return otherTillRunsAtOnce(
        t, {"INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('other-till')", OtherTillLogEntry});
}

// Another till writing a log entry without waiting: it fails at once while this till holds the
// write transaction (every dish press and closing logs, so this is what a held lock stops first).
inline bool otherTillCanLog(const TestDatabase &t)
{
    return otherTillRunsAtOnce(t, {OtherTillLogEntry});
}

// MY_LOG as "ARM|TEXT" lines in order.
inline std::vector<std::string> logTexts(TestDatabase &t)
{
    Transaction tr(t.db(), TransactionParams::read());
    Query q(tr, "SELECT ARM, TEXT FROM MY_LOG ORDER BY KOD");
    std::vector<std::string> lines;
    for (q.open(); !q.eof(); q.next())
        lines.push_back(q["ARM"].asText() + "|" + q["TEXT"].asText());
    return lines;
}

} // namespace kassa::test
