// A statement with named parameters on one transaction: the layer's only way to run SQL.
#pragma once

#include "db/DbValue.h"
#include "db/NamedParams.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace kassa {

class Database;
class Transaction;
namespace fb {
class Status;
}

// One column of the current row.
class Field
{
public:
    // `name` lives as long as the prepared statement the row came from.
    Field(const std::string &name, DbValue &&value)
        : name_(&name)
        , value_(std::move(value))
    {
    }

    const std::string &name() const { return *name_; }
    const DbValue &value() const { return value_; }
    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

    // Conversions in the manner of the program's data-access components: NULL reads as the
    // empty text or 0. Use the opt* forms where NULL must be told apart.
    std::string asText() const;  // UTF-8
    std::string asBytes() const; // raw stored bytes of a text or BLOB (scrambled values)
    int64_t asInt64() const;
    int asInt() const;
    double asDouble() const;
    DbDate asDate() const;
    DbTime asTime() const;
    DbTimestamp asTimestamp() const;

    std::optional<std::string> optText() const;
    std::optional<int64_t> optInt64() const;
    std::optional<double> optDouble() const;

private:
    [[noreturn]] void wrongType(const char *wanted) const;

    const std::string *name_;
    DbValue value_;
};

class Query
{
public:
    explicit Query(Transaction &transaction, std::string_view sql = {});
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // New text: closes the query and forgets the prepared statement and the parameters.
    void setSql(std::string_view sql);
    const std::string &sql() const { return sql_; }
    Transaction &transaction() const { return transaction_; }

    // Parameters by name, without the colon; every marker with that name gets the value.
    void setParam(std::string_view name, DbValue value);
    void setText(std::string_view name, std::string_view utf8); // converted to 1251
    void setBytes(std::string_view name, std::string_view raw); // stored exactly as given
    void setInt(std::string_view name, int64_t v) { setParam(name, v); }
    void setDouble(std::string_view name, double v) { setParam(name, v); }
    void setDate(std::string_view name, DbDate v) { setParam(name, v); }
    void setTime(std::string_view name, DbTime v) { setParam(name, v); }
    void setTimestamp(std::string_view name, DbTimestamp v) { setParam(name, v); }
    void setNull(std::string_view name) { setParam(name, std::monostate{}); }
    void setMemo(std::string_view name, std::string_view utf8);
    void setBlob(std::string_view name, std::string_view bytes);

    // Prepares now (otherwise the first open or execute does it); starts the transaction if
    // it is not active.
    void prepare();
    // The server's access plan of the statement, for speed figures.
    std::string plan();

    // A statement with a result set: opens it on its first row (eof() when there is none).
    void open();
    bool isOpen() const { return cursor_ != nullptr || singletonRow_; }
    bool eof() const { return eof_; }
    void next();
    void close();

    // A statement without a result set; EXECUTE PROCEDURE's outputs become the current row.
    void execute();

    // Closes the cursor and frees the prepared statement without throwing; the text and the
    // parameters stay, so the query prepares again on its next use. Called by the connection
    // before it goes away.
    void releaseServerHandles() noexcept;
    void forgetDatabase() noexcept { db_ = nullptr; }

    int fieldCount() const { return static_cast<int>(row_.size()); }
    const Field &field(int index) const;
    const Field &field(std::string_view name) const;
    const Field &operator[](std::string_view name) const { return field(name); }

private:
    struct Prepared;

    void ensurePrepared();
    std::vector<unsigned char> buildInput(Firebird::IMessageMetadata **meta);
    void fetchRow();
    void readRow();
    DbValue readColumn(fb::Status &st, unsigned index);

    Transaction &transaction_;
    Database *db_;
    std::string sql_;
    PositionalSql positional_;
    std::map<std::string, DbValue, std::less<>> params_;
    std::unique_ptr<Prepared> prepared_;
    Firebird::IResultSet *cursor_ = nullptr;
    std::vector<unsigned char> outBuffer_;
    std::vector<Field> row_;
    bool eof_ = true;
    bool singletonRow_ = false;
};

} // namespace kassa
