/*
 * Runs SQL with named parameters inside a Transaction and exposes the current row as Fields.
 * setSql converts the text to positional form once. Parameters are kept by upper-cased name, and
 * the statement is prepared lazily by the first open, execute or plan. buildInput lays each held
 * value into an input message typed from the value itself. open and next fetch rows through a
 * cursor, while execute runs statements without one. readRow decodes the output buffer into
 * Fields. Each query enlists with its Database so that closing the connection frees its statement
 * first.
 */
#include "db/Query.h"

#include "db/Codepage.h"
#include "db/Database.h"
#include "db/FbApi.h"
#include "db/Transaction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace kassa {

using namespace Firebird;

namespace {

// Parameter names and lookup keys are upper-cased like the names toPositional records, so lookups
// match whatever case the caller used.
std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// memcpy reads and writes a value at any message offset without alignment or aliasing concerns.
template<typename T> T load(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template<typename T> void store(unsigned char *p, const T &v)
{
    std::memcpy(p, &v, sizeof v);
}

DbDate decodeDate(ISC_DATE d)
{
    unsigned y, m, day;
    fb::util()->decodeDate(d, &y, &m, &day);
    return {int(y), int(m), int(day)};
}

DbTime decodeTime(ISC_TIME t)
{
    unsigned h, m, s, f;
    fb::util()->decodeTime(t, &h, &m, &s, &f);
    return {int(h), int(m), int(s), int(f)};
}

ISC_DATE encodeDate(const DbDate &d)
{
    return fb::util()->encodeDate(d.year, d.month, d.day);
}

ISC_TIME encodeTime(const DbTime &t)
{
    return fb::util()->encodeTime(t.hour, t.minute, t.second, t.fraction);
}

// Reads segments of up to 32768 bytes until getSegment returns neither RESULT_OK nor
// RESULT_SEGMENT. RESULT_SEGMENT means only part of a segment fit, so its bytes are kept and the
// loop reads on.
std::string readBlob(IAttachment *att, ITransaction *tra, ISC_QUAD id)
{
    fb::Status st;
    fb::Ref<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    std::string data;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof buffer, buffer, &got);
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
            data.append(buffer, got);
        else
            break;
    }
    // close() releases the interface, so the Ref gives up ownership. If an earlier call throws,
    // the Ref releases it instead.
    blob->close(&st);
    (void)blob.release(); // close() has released the interface
    return data;
}

// Writes in segments of at most 32768 bytes, so 70000 bytes go as 32768, 32768 and 4464. Empty
// input creates a blob with no segments. The returned id is what the parameter message carries.
ISC_QUAD writeBlob(IAttachment *att, ITransaction *tra, std::string_view bytes)
{
    fb::Status st;
    ISC_QUAD id{};
    fb::Ref<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    constexpr size_t Segment = 32768;
    for (size_t pos = 0; pos < bytes.size(); pos += Segment) {
        const size_t len = std::min(Segment, bytes.size() - pos);
        blob->putSegment(&st, static_cast<unsigned>(len), bytes.data() + pos);
    }
    blob->close(&st);
    (void)blob.release();
    return id;
}

// The whole text must be consumed: "12" gives 12, while "12a", "" or an out-of-range number throws
// DbError naming the field.
int64_t parseInt(const std::string &text, const std::string &field)
{
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used == text.size())
            return v;
    } catch (const std::exception &) {
    }
    throw DbError("'" + text + "' не является целым числом (поле " + field + ")");
}

// A comma becomes a point, so "12,5" gives 12.5. Empty text or trailing characters throw DbError
// naming the field.
double parseDouble(std::string text, const std::string &field)
{
    for (char &c : text)
        if (c == ',')
            c = '.';
    // from_chars, unlike stod, does not follow the process locale.
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty())
        return v;
    throw DbError("'" + text + "' не является числом (поле " + field + ")");
}

} // namespace

// ---- Field ----------------------------------------------------------------------------------

void Field::wrongType(const char *wanted) const
{
    // Always throws, so the as* readers that end with it return nothing after the call.
    throw DbError("Поле " + *name_ + " нельзя прочитать как " + wanted);
}

// Null gives "". Text and memos are converted from 1251, numbers and dates are formatted, and a
// binary blob throws.
std::string Field::asText() const
{
    struct Visitor
    {
        const Field &f;
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const DbText &t) const { return fromCp1251(t.cp1251); }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return formatDbDouble(v); }
        std::string operator()(const DbDate &d) const { return formatDate(d); }
        std::string operator()(const DbTime &t) const { return formatTime(t); }
        std::string operator()(const DbTimestamp &ts) const
        {
            return formatDate(ts.date) + " " + formatTime(ts.time);
        }
        std::string operator()(const DbBlob &b) const
        {
            if (b.kind != BlobKind::Memo)
                f.wrongType("текст");
            return fromCp1251(b.bytes);
        }
    };
    return std::visit(Visitor{*this}, value_);
}

// Text and blobs of either kind come back as raw bytes. Any other value is formatted and converted
// to 1251, so null gives "".
std::string Field::asBytes() const
{
    if (const auto *t = std::get_if<DbText>(&value_))
        return t->cp1251;
    if (const auto *b = std::get_if<DbBlob>(&value_))
        return b->bytes;
    return toCp1251(asText());
}

// Null gives 0. A double is rounded half away from zero (2.5 gives 3), text is parsed strictly,
// and dates, times and blobs throw.
int64_t Field::asInt64() const
{
    if (isNull())
        return 0;
    if (const auto *v = std::get_if<int64_t>(&value_))
        return *v;
    if (const auto *d = std::get_if<double>(&value_))
        return static_cast<int64_t>(std::llround(*d));
    if (std::holds_alternative<DbText>(value_))
        return parseInt(asText(), *name_);
    wrongType("целое число");
}

// Same rules as asInt64, then narrowed to int.
int Field::asInt() const
{
    return static_cast<int>(asInt64());
}

// Null gives 0, an integer converts exactly, and text is parsed with "," or "." as separator.
double Field::asDouble() const
{
    if (isNull())
        return 0;
    if (const auto *d = std::get_if<double>(&value_))
        return *d;
    if (const auto *v = std::get_if<int64_t>(&value_))
        return static_cast<double>(*v);
    if (std::holds_alternative<DbText>(value_))
        return parseDouble(asText(), *name_);
    wrongType("число");
}

// A timestamp gives its date part. Null and every other kind throw.
DbDate Field::asDate() const
{
    if (const auto *d = std::get_if<DbDate>(&value_))
        return *d;
    if (const auto *ts = std::get_if<DbTimestamp>(&value_))
        return ts->date;
    wrongType("дату");
}

DbTime Field::asTime() const
{
    if (const auto *t = std::get_if<DbTime>(&value_))
        return *t;
    if (const auto *ts = std::get_if<DbTimestamp>(&value_))
        return ts->time;
    wrongType("время");
}

// A bare date becomes a timestamp at 00:00:00.0 from DbTime's defaults.
DbTimestamp Field::asTimestamp() const
{
    if (const auto *ts = std::get_if<DbTimestamp>(&value_))
        return *ts;
    if (const auto *d = std::get_if<DbDate>(&value_))
        return {*d, {}};
    wrongType("дату и время");
}

// Null gives nullopt; otherwise the value and any error are those of asText.
std::optional<std::string> Field::optText() const
{
    return isNull() ? std::nullopt : std::optional(asText());
}

std::optional<int64_t> Field::optInt64() const
{
    return isNull() ? std::nullopt : std::optional(asInt64());
}

std::optional<double> Field::optDouble() const
{
    return isNull() ? std::nullopt : std::optional(asDouble());
}

// ---- Query ----------------------------------------------------------------------------------

struct Query::Prepared
{
    IStatement *statement = nullptr;
    std::vector<std::string> columnNames; // aliases, upper-case as the server gives them
    fb::Ref<IMessageMetadata> input;
    fb::Ref<IMessageMetadata> output;
    // True for statements whose rows come through a cursor; open() requires it and execute() takes
    // that path.
    bool hasCursor = false;

    ~Prepared()
    {
        fb::endQuietly(statement, [](IStatement *s, ThrowStatusWrapper *st) { s->free(st); });
    }
};

// Enlists before anything else so the database can reach this query. setSql only rewrites text,
// and nothing goes to the server until a statement is needed.
Query::Query(Transaction &transaction, std::string_view sql)
    : transaction_(transaction)
    , db_(&transaction.database())
{
    db_->enlist(this);
    setSql(sql);
}

Query::~Query()
{
    releaseServerHandles();
    // Delists only while db_ is still set.
    if (db_)
        db_->delist(this);
}

// Called by Database before it detaches: the cursor is closed, then the statement is freed.
void Query::releaseServerHandles() noexcept
{
    close();
    prepared_.reset();
}

// Drops the cursor, the prepared statement and every parameter, so parameters must be set again
// after the text changes.
void Query::setSql(std::string_view sql)
{
    close();
    prepared_.reset();
    params_.clear();
    sql_ = std::string(sql);
    positional_ = toPositional(sql_);
}

void Query::setParam(std::string_view name, DbValue value)
{
    // ":kd" and "KD" are the same parameter, and a later value replaces an earlier one.
    params_.insert_or_assign(upper(name), std::move(value));
}

void Query::setText(std::string_view name, std::string_view utf8)
{
    // Converted to 1251 here, once; text the code page cannot hold throws CodepageError.
    setParam(name, DbText{toCp1251(utf8)});
}

void Query::setBytes(std::string_view name, std::string_view raw)
{
    // Scrambled values may hold any byte, zero included; they go to the server as they are.
    setParam(name, DbText{std::string(raw)});
}

void Query::setMemo(std::string_view name, std::string_view utf8)
{
    setParam(name, DbBlob{BlobKind::Memo, toCp1251(utf8)});
}

void Query::setBlob(std::string_view name, std::string_view bytes)
{
    setParam(name, DbBlob{BlobKind::Binary, std::string(bytes)});
}

// prepared_ is assigned only after every step succeeds, so a failed prepare leaves nothing cached
// and p's destructor frees the statement. The parameter-count check catches text whose "?" markers
// the server counts differently from the named ones.
void Query::ensurePrepared()
{
    if (prepared_)
        return;
    IAttachment *att = transaction_.database().attachment();
    ITransaction *tra = transaction_.handle();
    // The statement text goes to the server in code page 1251, like its text values.
    const std::string text = toCp1251(positional_.sql);
    auto p = std::make_unique<Prepared>();
    fb::guarded([&] {
        fb::Status st;
        p->statement = att->prepare(&st, tra, static_cast<unsigned>(text.size()), text.c_str(),
                                    SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        p->input.reset(p->statement->getInputMetadata(&st));
        p->output.reset(p->statement->getOutputMetadata(&st));
        p->hasCursor = (p->statement->getFlags(&st) & IStatement::FLAG_HAS_CURSOR) != 0;
        for (unsigned i = 0, n = p->output->getCount(&st); i < n; ++i)
            p->columnNames.emplace_back(p->output->getAlias(&st, i));
        if (p->input->getCount(&st) != positional_.names.size())
            throw DbError("Число параметров не совпадает с текстом запроса: " + sql_);
    });
    prepared_ = std::move(p);
}

void Query::prepare()
{
    ensurePrepared();
}

std::string Query::plan()
{
    std::string text;
    fb::guarded([&] {
        ensurePrepared();
        fb::Status st;
        if (const char *p = prepared_->statement->getPlan(&st, false))
            text = p;
    });
    return text;
}

// Builds the input message with each parameter typed as the value we hold; the server converts
// to the column's type, as it does for literals.
std::vector<unsigned char> Query::buildInput(IMessageMetadata **metaOut)
{
    *metaOut = nullptr;
    // Without parameters the caller gets an empty buffer and null metadata, and passes nullptr for
    // both.
    const auto &names = positional_.names;
    if (names.empty())
        return {};
    fb::Status st;
    IAttachment *att = transaction_.database().attachment();
    ITransaction *tra = transaction_.handle();
    fb::Ref<IMetadataBuilder> builder(prepared_->input->getBuilder(&st));
    std::vector<const DbValue *> values;
    for (unsigned i = 0; i < names.size(); ++i) {
        const auto it = params_.find(names[i]);
        // Every name in the text must have a value, or DbError names the missing one.
        if (it == params_.end())
            throw DbError("Не задан параметр :" + names[i] + " запроса: " + sql_);
        const DbValue &v = it->second;
        values.push_back(&v);
        auto setType = [&](unsigned type, unsigned length, int subType = 0,
                           unsigned charset = fb::CharsetNone) {
            // The low type bit marks the parameter nullable, so the null indicator written below
            // is honoured.
            builder->setType(&st, i, type | 1);
            builder->setLength(&st, i, length);
            builder->setSubType(&st, i, subType);
            builder->setScale(&st, i, 0);
            builder->setCharSet(&st, i, charset);
        };
        // A null keeps the statement's own type for this parameter, made nullable; its data is
        // never read because the indicator is -1.
        if (std::holds_alternative<std::monostate>(v)) {
            builder->setType(&st, i, prepared_->input->getType(&st, i) | 1);
        } else if (const auto *t = std::get_if<DbText>(&v)) {
            // "abc" becomes VARYING(3) in WIN1251, and an empty text gets a declared length of 1.
            setType(SQL_VARYING, std::max<unsigned>(1, unsigned(t->cp1251.size())), 0,
                    fb::CharsetWin1251);
        } else if (std::holds_alternative<int64_t>(v)) {
            setType(SQL_INT64, sizeof(int64_t));
        } else if (std::holds_alternative<double>(v)) {
            setType(SQL_DOUBLE, sizeof(double));
        } else if (std::holds_alternative<DbDate>(v)) {
            setType(SQL_TYPE_DATE, sizeof(ISC_DATE));
        } else if (std::holds_alternative<DbTime>(v)) {
            setType(SQL_TYPE_TIME, sizeof(ISC_TIME));
        } else if (std::holds_alternative<DbTimestamp>(v)) {
            setType(SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
        } else if (const auto *b = std::get_if<DbBlob>(&v)) {
            const bool memo = b->kind == BlobKind::Memo;
            // Memos go as subtype 1 in WIN1251, binary blobs as subtype 0 with no character set.
            setType(SQL_BLOB, sizeof(ISC_QUAD), memo ? 1 : 0,
                    memo ? fb::CharsetWin1251 : fb::CharsetNone);
        }
    }
    IMessageMetadata *meta = builder->getMetadata(&st);
    fb::Ref<IMessageMetadata> metaGuard(meta);
    // Sized and laid out from the built metadata, not from the statement's own input types.
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    for (unsigned i = 0; i < names.size(); ++i) {
        unsigned char *p = buf.data() + meta->getOffset(&st, i);
        const short isNull = std::holds_alternative<std::monostate>(*values[i]) ? -1 : 0;
        store(buf.data() + meta->getNullOffset(&st, i), isNull);
        std::visit(
            [&](const auto &x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, DbText>) {
                    // A varying value is a 2-byte length followed by the bytes.
                    store(p, static_cast<uint16_t>(x.cp1251.size()));
                    std::memcpy(p + 2, x.cp1251.data(), x.cp1251.size());
                } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
                    store(p, x);
                } else if constexpr (std::is_same_v<T, DbDate>) {
                    store(p, encodeDate(x));
                } else if constexpr (std::is_same_v<T, DbTime>) {
                    store(p, encodeTime(x));
                } else if constexpr (std::is_same_v<T, DbTimestamp>) {
                    ISC_TIMESTAMP ts{encodeDate(x.date), encodeTime(x.time)};
                    store(p, ts);
                } else if constexpr (std::is_same_v<T, DbBlob>) {
                    // The blob is created and filled in the transaction now, before the statement
                    // runs, and only its id goes in the message.
                    store(p, writeBlob(att, tra, x.bytes));
                }
            },
            *values[i]);
    }
    *metaOut = metaGuard.release();
    return buf;
}

void Query::open()
{
    // Any previous cursor and row are dropped before the new one opens.
    close();
    fb::guarded([&] {
        ensurePrepared();
        if (!prepared_->hasCursor)
            throw DbError("Запрос не возвращает строк: " + sql_);
        IMessageMetadata *inMeta = nullptr;
        auto inBuf = buildInput(&inMeta);
        fb::Ref<IMessageMetadata> inGuard(inMeta);
        fb::Status st;
        outBuffer_.assign(prepared_->output->getMessageLength(&st), 0);
        cursor_ = prepared_->statement->openCursor(&st, transaction_.handle(), inMeta,
                                                   inBuf.empty() ? nullptr : inBuf.data(),
                                                   prepared_->output.get(), 0);
        // The first row is fetched at once, so right after open eof_ tells whether the result is
        // empty.
        fetchRow();
    });
}

void Query::next()
{
    // Does nothing when no cursor is open or the end has been reached.
    if (!cursor_ || eof_)
        return;
    fb::guarded([&] { fetchRow(); });
}

void Query::fetchRow()
{
    fb::Status st;
    // Any result other than RESULT_OK marks the end and clears the row.
    if (cursor_->fetchNext(&st, outBuffer_.data()) == IStatus::RESULT_OK) {
        eof_ = false;
        readRow();
    } else {
        eof_ = true;
        row_.clear();
    }
}

void Query::execute()
{
    close();
    ensurePrepared();
    if (prepared_->hasCursor) {
        // A select run for its effect: the first row, if any, becomes the current one.
        open();
        return;
    }
    fb::guarded([&] {
        IMessageMetadata *inMeta = nullptr;
        auto inBuf = buildInput(&inMeta);
        fb::Ref<IMessageMetadata> inGuard(inMeta);
        fb::Status st;
        IMessageMetadata *outMeta = prepared_->output.get();
        // A statement without a cursor may still return one row of output columns. That row
        // becomes the current one, with eof_ false.
        const bool hasOutput = outMeta->getCount(&st) > 0;
        outBuffer_.assign(hasOutput ? outMeta->getMessageLength(&st) : 0, 0);
        prepared_->statement->execute(
            &st, transaction_.handle(), inMeta, inBuf.empty() ? nullptr : inBuf.data(),
            hasOutput ? outMeta : nullptr, hasOutput ? outBuffer_.data() : nullptr);
        if (hasOutput) {
            readRow();
            singletonRow_ = true;
            eof_ = false;
        }
    });
}

void Query::close()
{
    // Row state is reset first; with no cursor the release below does nothing, so repeated calls
    // change nothing more.
    row_.clear();
    eof_ = true;
    singletonRow_ = false;
    // When the transaction has ended under the cursor the server has closed it already, and
    // only our reference is left to release.
    fb::endQuietly(std::exchange(cursor_, nullptr),
                   [](IResultSet *rs, ThrowStatusWrapper *st) { rs->close(st); });
}

void Query::readRow()
{
    fb::Status st;
    IMessageMetadata *meta = prepared_->output.get();
    const unsigned count = meta->getCount(&st);
    row_.clear();
    row_.reserve(count);
    // One Field per output column, named by the alias the server gave at prepare time.
    for (unsigned i = 0; i < count; ++i)
        row_.emplace_back(prepared_->columnNames[i], readColumn(st, i));
}

DbValue Query::readColumn(fb::Status &st, unsigned i)
{
    IMessageMetadata *meta = prepared_->output.get();
    const unsigned char *p = outBuffer_.data() + meta->getOffset(&st, i);
    // A non-zero null indicator gives the empty variant, whatever the column type.
    if (load<short>(outBuffer_.data() + meta->getNullOffset(&st, i)))
        return {};
    // The nullable flag in the low bit is cleared before the type is matched.
    const unsigned type = meta->getType(&st, i) & ~1u;
    const int scale = meta->getScale(&st, i);
    // With scale 0 the integer stays int64. NUMERIC stored as 12345 with scale -2 becomes the
    // double 123.45.
    auto scaled = [&](int64_t raw) -> DbValue {
        if (scale == 0)
            return raw;
        return static_cast<double>(raw) * std::pow(10.0, scale);
    };
    switch (type) {
    case SQL_TEXT:
        // A fixed-length column keeps its full declared length, padding included.
        return DbText{std::string(reinterpret_cast<const char *>(p), meta->getLength(&st, i))};
    case SQL_VARYING:
        return DbText{std::string(reinterpret_cast<const char *>(p + 2), load<uint16_t>(p))};
    case SQL_SHORT:
        return scaled(load<int16_t>(p));
    case SQL_LONG:
        return scaled(load<int32_t>(p));
    case SQL_INT64:
        return scaled(load<int64_t>(p));
    case SQL_FLOAT:
        return static_cast<double>(load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(p);
    case SQL_TYPE_DATE:
        return decodeDate(load<ISC_DATE>(p));
    case SQL_TYPE_TIME:
        return decodeTime(load<ISC_TIME>(p));
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return DbTimestamp{decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time)};
    }
    case SQL_BOOLEAN:
        // Booleans come back as the integers 0 and 1.
        return static_cast<int64_t>(*p != 0);
    case SQL_BLOB: {
        // The whole blob is read now, in the query's transaction; subtype 1 is taken as a memo.
        const bool memo = meta->getSubType(&st, i) == 1;
        return DbBlob{memo ? BlobKind::Memo : BlobKind::Binary,
                      readBlob(transaction_.database().attachment(), transaction_.handle(),
                               load<ISC_QUAD>(p))};
    }
    case SQL_NULL:
        return {};
    default:
        throw DbError("Неподдерживаемый тип столбца " + std::string(meta->getAlias(&st, i)) + ": " +
                      std::to_string(type));
    }
}

const Field &Query::field(int index) const
{
    // Any index outside 0 to fieldCount() - 1 throws instead of reading past the row.
    if (index < 0 || index >= fieldCount())
        throw DbError("Нет поля номер " + std::to_string(index) + " в запросе: " + sql_);
    return row_[index];
}

const Field &Query::field(std::string_view name) const
{
    // Called for every column of every row a screen reads: compared without allocating.
    auto sameName = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) ==
                          std::toupper(static_cast<unsigned char>(y));
               });
    };
    // Names are compared byte by byte without regard to case, and with duplicate aliases the first
    // column wins.
    for (const Field &f : row_)
        if (sameName(f.name(), name))
            return f;
    const std::string wanted = upper(name);
    // The error tells apart a query with no current row from a name that is not among its columns.
    if (row_.empty())
        throw DbError("Нет текущей строки для поля " + wanted + " в запросе: " + sql_);
    throw DbError("Поле " + wanted + " не найдено в запросе: " + sql_);
}

} // namespace kassa
