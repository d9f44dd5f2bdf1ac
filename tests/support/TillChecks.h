// What the other tills see: whether they can write while this one stands where it stands, and
// the event log as written.
#pragma once

#include "db/DbError.h"
#include "db/Query.h"
#include "support/TestDatabase.h"

#include <ibase.h>
#include <string>
#include <vector>

namespace kassa::test {

// Another till inserting a setting and a log entry without waiting: both fail at once while
// this till holds the write transaction over those tables.
inline bool otherTillCanWrite(const TestDatabase &t)
{
    Database other;
    t.openOther(other);
    TransactionParams nowait{
        {isc_tpb_version3, isc_tpb_write, isc_tpb_consistency, isc_tpb_nowait}};
    Transaction tr(other, nowait);
    try {
        Query(tr, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('other-till')").execute();
        Query(tr, "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'x', 'y')")
            .execute();
        tr.rollback();
        return true;
    } catch (const DbError &) {
        return false;
    }
}

// Another till writing a log entry without waiting: it fails at once while this till holds the
// write transaction (every dish press and closing logs, so this is what a held lock stops first).
inline bool otherTillCanLog(const TestDatabase &t)
{
    Database other;
    t.openOther(other);
    Transaction tr(other, TransactionParams{{isc_tpb_version3, isc_tpb_write, isc_tpb_consistency,
                                             isc_tpb_nowait}});
    try {
        Query(tr, "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'x', 'y')")
            .execute();
        tr.rollback();
        return true;
    } catch (const DbError &) {
        return false;
    }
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
