/*
 * Applies a tab-separated table of staff and account secrets to an existing database, one UPDATE
 * per row, all in a single write transaction. The two prepared queries are reused: each row picks
 * one by its table name, binds the scrambled values and its KOD, and executes it. An unknown table
 * or a malformed KOD throws DbError, so commit is never reached.
 */
#include "tools/StaffSecrets.h"

#include "db/Codepage.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Scramble.h"
#include "db/Transaction.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace kassa {

namespace {

// Always returns at least one cell: "a\t\tb" gives "a", "", "b", and a trailing tab gives an empty
// last cell.
std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return cells;
        start = tab + 1;
    }
}

// The whole cell must be a number; an empty cell or trailing text such as "12a" throws.
int64_t parseKod(const std::string &s)
{
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        throw DbError("Неверный код строки: '" + s + "'");
    return v;
}

} // namespace

void fillStaffSecrets(Database &db, const std::string &tsv)
{
    Transaction tr(db, TransactionParams::write(DefaultWriteLockTimeoutSeconds));
    Query person(tr, "UPDATE PERSON SET PASSW = :PW, F = :F, SCANCODE = :SC WHERE KOD = :KD");
    Query account(tr, "UPDATE LS SET SCANCODE = :SC WHERE KOD = :KD");
    std::istringstream in(tsv);
    std::string line;
    // The first line is discarded whatever it holds.
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        auto c = splitTabs(line);
        // Short rows are padded with empty cells, so a row without a card column clears SCANCODE;
        // extra cells are ignored.
        c.resize(6);
        const auto &[table, kod, login, password, status, card] =
            std::tie(c[0], c[1], c[2], c[3], c[4], c[5]);
        Query *q = nullptr;
        if (table == "PERSON") {
            q = &person;
            q->setBytes("PW", EncodeSeeded(toCp1251(password)));
            // Status followed by login: status "1" and login "anna" scramble "1anna".
            q->setBytes("F", EncodeSeeded(toCp1251(status + login)));
        } else if (table == "LS") {
            q = &account;
        } else {
            throw DbError("Неизвестная таблица: '" + table + "'");
        }
        // An empty card stores NULL for both tables.
        if (card.empty())
            q->setNull("SC");
        else
            q->setBytes("SC", EncodeCardCode(toCp1251(card)));
        q->setInt("KD", parseKod(kod));
        q->execute();
    }
    tr.commit();
}

} // namespace kassa
