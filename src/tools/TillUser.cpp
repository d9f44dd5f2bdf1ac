/*
 * Makes and removes the till's own database user. createTillUser checks the name through
 * quotedDbUser and the password through passwordLiteral, then refuses SYSDBA and any existing user
 * without membership in KASSA_TILL, all before the first statement runs. Each statement of the
 * split script then gets the quoted name and the password literal in place of its marks and runs
 * on its own. An error is rethrown with the password literal turned back into its mark.
 * dropTillUser looks the name up in SEC$USERS and drops the user only when found.
 */
#include "tools/TillUser.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "db/ScriptRunner.h"
#include "db/Transaction.h"
#include "startup/DbUser.h"

#include <cctype>
#include <stdexcept>

namespace kassa {

namespace {

constexpr std::string_view UserMark = "{USER}";
constexpr std::string_view PasswordMark = "{PASSWORD}";

std::string replaceAll(std::string text, std::string_view mark, std::string_view by)
{
    // The next search starts after the inserted text, so a replacement that itself holds the mark
    // is not replaced again. For example, with mark {USER} and by "A" (quotes included), the text
    // {USER}{USER} becomes "A"{USER} after the first step, and the search resumes at position 3.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

std::string passwordLiteral(std::string_view password)
{
    if (password.empty())
        throw std::invalid_argument("Пустой пароль пользователя базы данных");
    std::string literal = "'";
    for (char c : password) {
        // Bytes from 0x80 up pass, so UTF-8 passwords are kept as they are; each single quote is
        // doubled, so it's becomes 'it''s'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument("В пароле пользователя базы данных управляющий символ");
        literal += c;
        if (c == '\'')
            literal += '\'';
    }
    return literal + "'";
}

// The server's words without the password, should they ever quote the statement.
std::string scrubbed(std::string message, std::string_view literal)
{
    return replaceAll(std::move(message), literal, PasswordMark);
}

void runStatement(Database &db, const std::string &sql)
{
    Transaction tr(db, TransactionParams::write(DefaultWriteLockTimeoutSeconds));
    Query(tr, sql).execute();
    tr.commit();
}

bool exists(Database &db, const char *sql, const std::string &name)
{
    Transaction tr(db, TransactionParams::read());
    Query q(tr, sql);
    q.setText("N", name);
    q.open();
    const bool there = !q.eof();
    q.close();
    tr.rollback();
    return there;
}

// The command sets the named user's password: it must never reach the server's administrator,
// nor a user someone made for another purpose (the back office's own, a person's).
void refuseNonTillUser(Database &db, const std::string &quoted)
{
    // Drops the double quotes quotedDbUser added; both lookups compare the upper-cased name.
    const std::string name = quoted.substr(1, quoted.size() - 2);
    const bool existing = exists(db, "SELECT 1 FROM SEC$USERS WHERE SEC$USER_NAME = :N", name);
    const bool tillUser =
        exists(db,
               "SELECT 1 FROM RDB$USER_PRIVILEGES WHERE RDB$USER = :N AND RDB$PRIVILEGE = 'M' "
               "AND RDB$RELATION_NAME = 'KASSA_TILL'",
               name);
    // A name not yet on the server passes, so the script can make it; an existing one passes only
    // if it holds membership in KASSA_TILL.
    if (name == "SYSDBA" || (existing && !tillUser))
        throw std::invalid_argument("Пользователь базы данных " + name +
                                    " уже есть и не кассовый: его пароль эта команда не меняет. "
                                    "Выберите для кассы другое имя.");
}

} // namespace

std::string quotedDbUser(std::string_view user)
{
    if (!validDbUserName(user))
        throw std::invalid_argument("Недопустимое имя пользователя базы данных: «" +
                                    std::string(user) +
                                    "» (латинские буквы, цифры, «_» и «$», не длиннее 31 знака, "
                                    "первая — буква)");
    std::string name(user);
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "\"" + name + "\"";
}

void createTillUser(Database &db, std::string_view user, std::string_view password,
                    std::string_view scriptUtf8)
{
    const std::string name = quotedDbUser(user);
    const std::string literal = passwordLiteral(password);
    refuseNonTillUser(db, name);
    for (const std::string &statement : splitScript(scriptUtf8)) {
        const std::string sql =
            replaceAll(replaceAll(statement, UserMark, name), PasswordMark, literal);
        try {
            runScriptStatement(db, sql);
        } catch (const std::exception &e) {
            // The statement shown is the one before substitution, so it carries {PASSWORD}, not
            // the literal.
            throw DbError(scrubbed(e.what(), literal) + "\nв операторе:\n" + statement);
        }
    }
}

void dropTillUser(Database &db, std::string_view user)
{
    const std::string name = quotedDbUser(user);
    Transaction tr(db, TransactionParams::read());
    Query exists(tr, "SELECT 1 FROM SEC$USERS WHERE SEC$USER_NAME = :N");
    exists.setText("N", name.substr(1, name.size() - 2));
    exists.open();
    const bool there = !exists.eof();
    exists.close();
    tr.rollback();
    if (there)
        runStatement(db, "DROP USER " + name);
}

} // namespace kassa
