/*
 * Splits a UTF-8 SQL script into statements and executes them one at a time on a single write
 * transaction. splitScript scans character by character and copies quoted strings and comments
 * through unchanged, so a terminator inside them is not seen. It hands each piece to a finisher
 * that drops empty pieces and COMMITs and applies SET TERM. executeRaw prepares each statement
 * without parameters and commits at once after data-definition statements. runScript and
 * runScriptStatement commit whatever is still open at the end.
 */
#include "db/ScriptRunner.h"

#include "db/Codepage.h"
#include "db/Database.h"
#include "db/FbApi.h"
#include "db/Transaction.h"

#include <cctype>
// GCC 12 warns inside its own <regex> when the sanitizers are on (a known false alarm about
// std::function in the automaton); nothing of ours is involved.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

namespace kassa {

using namespace Firebird;

namespace {

bool isBlankOrComment(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s.substr(i, 2) == "--") {
            const size_t nl = s.find('\n', i);
            i = nl == std::string_view::npos ? s.size() : nl + 1;
        } else if (s.substr(i, 2) == "/*") {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

std::vector<std::string> splitScript(std::string_view script)
{
    // Comments may precede SET TERM, and the new terminator is the one token after it. For
    // example, "SET TERM ^ ;" reaches the finisher as "SET TERM ^ " and sets the terminator to
    // "^".
    static const std::regex setTerm(
        R"(^\s*(?:--[^\n]*\n\s*|/\*[\s\S]*?\*/\s*)*SET\s+TERM\s+(\S+)\s*$)", std::regex::icase);
    // Any piece that is only COMMIT or COMMIT WORK is dropped, wherever it stands in the script.
    static const std::regex commit(R"(^\s*COMMIT(\s+WORK)?\s*$)", std::regex::icase);
    std::vector<std::string> statements;
    std::string terminator = ";";
    std::string current;
    size_t i = 0;
    auto finish = [&] {
        std::smatch m;
        const std::string text = current;
        // The piece is cleared before any check, so every branch leaves the next statement
        // starting empty.
        current.clear();
        if (isBlankOrComment(text))
            return;
        if (std::regex_match(text, m, setTerm)) {
            terminator = m[1];
            return;
        }
        if (std::regex_match(text, commit))
            return;
        statements.push_back(trim(text));
    };
    while (i < script.size()) {
        const char c = script[i];
        auto copyThrough = [&](std::string_view end, size_t from) {
            const size_t pos = script.find(end, from);
            const size_t stop = pos == std::string_view::npos ? script.size() : pos + end.size();
            current.append(script.substr(i, stop - i));
            i = stop;
        };
        // A quote runs to the next identical quote. A doubled quote inside a string simply starts
        // a second run, and an unclosed quote takes the rest of the script.
        if (c == '\'' || c == '"') {
            copyThrough(std::string_view(&script[i], 1), i + 1);
        } else if (script.substr(i, 2) == "--") {
            copyThrough("\n", i);
        } else if (script.substr(i, 2) == "/*") {
            copyThrough("*/", i + 2);
        } else if (script.substr(i, terminator.size()) == terminator) {
            i += terminator.size();
            finish();
        } else {
            current += c;
            ++i;
        }
    }
    // Text after the last terminator still forms a statement.
    finish();
    return statements;
}

namespace {

// As the script has it: a procedure's body names its own variables with colons, which are not
// the parameters of a prepared query.
void executeRaw(IAttachment *att, Transaction &tr, const std::string &statement)
{
    const std::string text = toCp1251(statement);
    fb::guarded([&] {
        fb::Status st;
        IStatement *stmt =
            att->prepare(&st, tr.handle(), unsigned(text.size()), text.c_str(), SQL_DIALECT_V6, 0);
        struct Free
        {
            IStatement *s;
            ~Free()
            {
                // The guard frees the statement on every exit after a successful prepare,
                // including a throw from execute or commit.
                fb::endQuietly(s, [](IStatement *x, ThrowStatusWrapper *fst) { x->free(fst); });
            }
        } guard{stmt};
        // The type is read before execute, and a DDL statement is committed right away so later
        // statements can use the objects it created.
        const bool ddl = stmt->getType(&st) == isc_info_sql_stmt_ddl;
        stmt->execute(&st, tr.handle(), nullptr, nullptr, nullptr, nullptr);
        if (ddl)
            tr.commit();
    });
}

} // namespace

void runScript(Database &db, std::string_view scriptUtf8)
{
    Transaction tr(db, TransactionParams::write(DefaultWriteLockTimeoutSeconds));
    for (const std::string &statement : splitScript(scriptUtf8)) {
        try {
            executeRaw(db.attachment(), tr, statement);
        } catch (const std::exception &e) {
            // The error text gets the failing statement appended, and the loop stops there.
            throw DbError(std::string(e.what()) + "\nв операторе:\n" + statement);
        }
    }
    // Commits the remaining work only when the transaction is still active.
    if (tr.active())
        tr.commit();
}

void runScriptStatement(Database &db, const std::string &statementUtf8)
{
    Transaction tr(db, TransactionParams::write(DefaultWriteLockTimeoutSeconds));
    executeRaw(db.attachment(), tr, statementUtf8);
    if (tr.active())
        tr.commit();
}

} // namespace kassa
