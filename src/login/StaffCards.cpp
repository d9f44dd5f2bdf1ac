/*
 * Turns PERSON rows into PersonRow values and finds a staff card by its stored code. Both paths
 * use personRow, which reads the columns by name. findStaffCard encodes the code and refuses it
 * before any query if that fails or it is too long. It then checks each returned row byte for
 * byte.
 */
#include "login/StaffCards.h"

#include "db/Codepage.h"
#include "db/Query.h"
#include "db/Scramble.h"

namespace kassa {

namespace {
// PERSON.SCANCODE is VARCHAR(100).
constexpr size_t ScanCodeColumnLength = 100;

PersonRow personRow(const Query &p)
{
    // The values follow PersonRow's member order, from kod through nacenkaPercent, so reordering
    // the struct would put values in the wrong fields. PASSW and F are read as bytes.
    return {p["KOD"].asInt64(),         p["LOGIN"].asText(),         p["PASSW"].asBytes(),
            p["F"].asBytes(),           p["STATUS_PERSON"].asInt(),  p["NACENKA_ENABLED"].asInt(),
            p["NACENKA_NAME"].asText(), p["NACENKA_PERCENT"].asInt()};
}
} // namespace

std::vector<PersonRow> readPersonRows(Query &q)
{
    std::vector<PersonRow> rows;
    // Starts from the query's current row, so the caller must already have opened it.
    for (; !q.eof(); q.next())
        rows.push_back(personRow(q));
    return rows;
}

std::optional<PersonRow> findStaffCard(Transaction &read, std::string_view code)
{
    Bytes encoded;
    try {
        // A code that code page 1251 cannot hold matches no card.
        encoded = EncodeCardCode(toCp1251(code));
    } catch (const CodepageError &) {
        return std::nullopt;
    }
    // An encoding longer than the column could not have been stored, so no query is made.
    if (encoded.size() > ScanCodeColumnLength)
        return std::nullopt;
    Query q(read, "Select * from Person where SCANCODE = :SC");
    // Bound as bytes so the parameter is sent exactly as encoded.
    q.setBytes("SC", encoded);
    // The server's comparison ignores trailing blanks; a card is the same bytes or none.
    for (q.open(); !q.eof(); q.next())
        if (q["SCANCODE"].asBytes() == encoded)
            return personRow(q);
    // Either no rows, or only rows the server matched by ignoring trailing blanks.
    return std::nullopt;
}

} // namespace kassa
