/*
 * Cuts a Firebird wire stream, as a relay sees it, into whole packets so it knows where each
 * client request and each server answer ends. ClientReader::next and ServerReader::next each read
 * one packet from the front of the bytes at hand and return its operation and size, or nothing
 * while the packet runs past those bytes, so the caller keeps buffering and calls again. Client
 * packets also say what reply they expect and carry any row layout, which the caller hands to the
 * server reader so row data can be skipped. endsAnswer then tells whether a server packet closes
 * that reply.
 */
#include "support/WireProtocol.h"

namespace kassa::test::wire {

namespace {

// Thrown inside a reader when the packet goes on past the bytes at hand.
struct NeedMore
{
};

// Rounds up to a multiple of four, as XDR pads every item: 5 gives 8, 8 stays 8, 0 stays 0.
constexpr uint32_t padded(uint32_t n)
{
    return (n + 3u) & ~3u;
}

// A cursor over the bytes at hand that throws NeedMore instead of reading past them, so a
// half-arrived packet unwinds to the caller's catch with nothing returned.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> data)
        : data_(data)
    {
    }

    uint32_t u32()
    {
        need(4);
        const uint8_t *p = data_.data() + pos_;
        pos_ += 4;
        // XDR is big-endian: the bytes 00 00 01 02 read as 258.
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // An XDR short travels as four bytes; its value is the low two.
    int16_t i16() { return static_cast<int16_t>(u32() & 0xFFFFu); }
    void skip(size_t n)
    {
        need(n);
        pos_ += n;
    }
    // A counted string or opaque: its length, its bytes, padding to four.
    std::span<const uint8_t> counted()
    {
        const uint32_t n = u32();
        // No real field comes near 256 MiB, so a larger length means the stream is misread, and
        // waiting for that many bytes would only stall the relay.
        if (n > (1u << 28))
            throw WireError("a counted string of " + std::to_string(n) +
                            " bytes: the stream is not what the reader takes it for");
        return bytes(n);
    }
    // `n` bytes, then padding to four.
    std::span<const uint8_t> bytes(size_t n)
    {
        // The padding must have arrived too, but the span handed back holds just the `n` data
        // bytes.
        need(padded(static_cast<uint32_t>(n)));
        const std::span<const uint8_t> s = data_.subspan(pos_, n);
        pos_ += padded(static_cast<uint32_t>(n));
        return s;
    }
    size_t pos() const { return pos_; }

private:
    void need(size_t n) const
    {
        // pos_ only grows through need-checked steps, so it never passes data_.size() and this
        // subtraction cannot wrap.
        if (data_.size() - pos_ < n)
            throw NeedMore{};
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Skips one message laid out by parseMessageBlr, with a field count and kinds that must match what
// the sender described, or every later packet boundary is lost.
void skipMessage(Reader &r, const MessageLayout &layout)
{
    // The null flags go ahead as a bitmap, one bit a field, lowest first; a null field sends
    // nothing else.
    const std::span<const uint8_t> nulls = r.bytes((layout.size() + 7) / 8);
    for (size_t i = 0; i < layout.size(); ++i) {
        if (nulls[i / 8] & (1u << (i % 8)))
            continue;
        const FieldLayout &f = layout[i];
        // Counted fields carry their own length; Text fields have the fixed length from the
        // description plus padding; Fixed sizes are already 4 or 8.
        if (f.kind == FieldLayout::Counted)
            r.counted();
        else if (f.kind == FieldLayout::Text)
            r.skip(padded(f.size));
        else
            r.skip(f.size);
    }
}

// BLR numbers are little-endian, unlike the XDR around them: bytes 0A 00 read as 10.
uint16_t le16(std::span<const uint8_t> blr, size_t &pos)
{
    if (pos + 2 > blr.size())
        throw WireError("a message description ends inside a field");
    const uint16_t v = static_cast<uint16_t>(blr[pos] | blr[pos + 1] << 8);
    pos += 2;
    return v;
}

uint8_t byteAt(std::span<const uint8_t> blr, size_t &pos)
{
    if (pos >= blr.size())
        throw WireError("a message description ends early");
    return blr[pos++];
}

} // namespace

// Returns one FieldLayout for each field, with its null flag folded into the bitmap skipMessage
// reads, so the result has half as many entries as the description has descriptors.
MessageLayout parseMessageBlr(std::span<const uint8_t> blr)
{
    // blr_version4/5, blr_begin, blr_message, its number, the count of descriptors (value and
    // null flag for each field), the descriptors, blr_end.
    size_t pos = 0;
    const uint8_t version = byteAt(blr, pos);
    if (version != 4 && version != 5)
        throw WireError("a message description of BLR version " + std::to_string(version));
    if (byteAt(blr, pos) != 2)
        throw WireError("a message description without blr_begin");
    if (byteAt(blr, pos) != 4)
        throw WireError("a message description without blr_message");
    byteAt(blr, pos); // the message number
    // The count includes the null flags: 6 descriptors describe 3 fields.
    const uint16_t count = le16(blr, pos);
    if (count % 2 != 0)
        throw WireError("a message description whose fields do not come with null flags");
    MessageLayout layout;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t type = byteAt(blr, pos);
        FieldLayout f;
        switch (type) {
        case 14: // blr_text
            // A text field's length is its width on the wire before padding.
            f = {FieldLayout::Text, le16(blr, pos)};
            break;
        case 15: // blr_text2: character set, length
            le16(blr, pos);
            f = {FieldLayout::Text, le16(blr, pos)};
            break;
        case 37: // blr_varying
        case 40: // blr_cstring
            le16(blr, pos);
            // Varying text travels as a counted string, so its declared maximum only needs
            // stepping over and the size stays 0.
            f = {FieldLayout::Counted, 0};
            break;
        case 38: // blr_varying2
        case 41: // blr_cstring2
            le16(blr, pos);
            le16(blr, pos);
            f = {FieldLayout::Counted, 0};
            break;
        case 7:               // blr_short
        case 8:               // blr_long
            byteAt(blr, pos); // scale
            // A short is widened to four bytes on the wire, the same as a long.
            f = {FieldLayout::Fixed, 4};
            break;
        case 9:  // blr_quad
        case 16: // blr_int64
            byteAt(blr, pos);
            f = {FieldLayout::Fixed, 8};
            break;
        case 10: // blr_float
        case 12: // blr_sql_date
        case 13: // blr_sql_time
        case 23: // blr_bool
            f = {FieldLayout::Fixed, 4};
            break;
        case 11: // blr_d_float
        case 27: // blr_double
        case 35: // blr_timestamp
            f = {FieldLayout::Fixed, 8};
            break;
        case 17: // blr_blob2: subtype, character set
        case 45: // blr_blob_id
            le16(blr, pos);
            le16(blr, pos);
            // A blob travels as its 8-byte id.
            f = {FieldLayout::Fixed, 8};
            break;
        default:
            throw WireError("a message field of BLR type " + std::to_string(type) +
                            " the reader does not know");
        }
        // Every other descriptor is the null flag of the field before it.
        if (i % 2 == 0)
            layout.push_back(f);
        else if (type != 7)
            throw WireError("a null flag that is not a short");
    }
    // 255 is blr_end; anything else means the descriptors were misread.
    if (byteAt(blr, pos) != 255)
        throw WireError("a message description without blr_end");
    return layout;
}

namespace {

// Shared, so the stored statement layout and the packet that uses it hold the same parsed
// description.
std::shared_ptr<const MessageLayout> layoutOf(std::span<const uint8_t> blr)
{
    return std::make_shared<const MessageLayout>(parseMessageBlr(blr));
}

} // namespace

// Any layout stored before a NeedMore is stored again, unchanged, when the whole packet is read on
// the next call.
std::optional<ClientPacket> ClientReader::next(std::span<const uint8_t> data)
{
    Reader r(data);
    ClientPacket p;
    try {
        p.op = static_cast<int>(r.u32());
        switch (p.op) {
        case op_disconnect:
        case op_abort_aux_connection:
            // None marks operations the server gives no answer to; cases that leave p.reply alone
            // keep ClientPacket's default.
            p.reply = Reply::None;
            break;
        case op_dummy:
            p.reply = Reply::None;
            break;
        case op_ping:
            break;
        case op_cancel:
            r.u32(); // kind
            p.reply = Reply::None;
            break;
        case op_connect: {
            r.u32();     // op_attach or op_service_attach
            r.u32();     // version of the connect block
            r.u32();     // architecture
            r.counted(); // file
            // Only the low 16 bits give how many protocol entries follow.
            const uint32_t versions = r.u32() & 0xFFFFu;
            r.counted(); // user identification, the first step of authentication among it
            // Each offered protocol is five 4-byte words.
            r.skip(size_t(versions) * 5 * 4); // version, architecture, types, weight
            break;
        }
        case op_attach:
        case op_create:
        case op_service_attach:
            r.u32();
            r.counted(); // file
            r.counted(); // parameter block
            break;
        case op_cont_auth:
            for (int i = 0; i < 4; ++i)
                r.counted(); // data, plugin name, plugin list, keys
            break;
        case op_trusted_auth:
            r.counted();
            break;
        case op_transaction:
        case op_reconnect:
        case op_prepare2:
            r.u32();
            r.counted();
            break;
        case op_info_database:
        case op_info_request:
        case op_info_transaction:
        case op_info_blob:
        case op_info_sql:
        case op_service_info:
            r.u32();     // object
            r.u32();     // incarnation
            r.counted(); // items
            if (p.op == op_service_info)
                r.counted(); // items to send
            r.u32();         // buffer length
            break;
        case op_service_start:
            r.u32();
            r.u32();
            r.counted();
            break;
        case op_commit:
        case op_prepare:
        case op_rollback:
        case op_unwind:
        case op_release:
        case op_close_blob:
        case op_cancel_blob:
        case op_detach:
        case op_drop_database:
        case op_service_detach:
        case op_commit_retaining:
        case op_rollback_retaining:
        case op_allocate_statement:
            r.u32(); // object
            break;
        case op_que_events:
            r.u32();       // database
            r.counted();   // events
            r.skip(3 * 4); // ast, argument, id
            break;
        case op_cancel_events:
            r.u32();
            r.u32();
            break;
        case op_connect_request:
            r.skip(3 * 4);
            break;
        case op_ddl:
            r.u32();
            r.u32();
            r.counted();
            break;
        case op_open_blob2:
        case op_create_blob2:
            r.counted(); // blob parameters
            [[fallthrough]];
        case op_open_blob:
        case op_create_blob:
            r.u32();   // transaction
            r.skip(8); // blob id
            break;
        case op_get_segment:
        case op_put_segment:
        case op_batch_segments:
            r.u32();
            r.u32();
            r.counted();
            break;
        case op_seek_blob:
            r.skip(3 * 4);
            break;
        case op_free_statement:
            r.u32();
            r.u32();
            break;
        case op_set_cursor:
            r.u32();
            r.counted();
            r.u32();
            break;
        case op_exec_immediate:
        case op_prepare_statement:
            r.u32();     // transaction
            r.u32();     // statement
            r.u32();     // dialect
            r.counted(); // text
            r.counted(); // items
            r.u32();     // buffer length
            break;
        case op_execute:
        case op_execute2: {
            // The statement handle travels as a full word; i16 keeps its low two bytes.
            const int statement = r.i16();
            r.u32(); // transaction
            const std::span<const uint8_t> blr = r.counted();
            // An empty description means the client reuses the one it sent before for this
            // statement.
            if (!blr.empty())
                bind_[statement] = layoutOf(blr);
            r.u32(); // message number
            const uint32_t messages = r.u32() & 0xFFFFu;
            // Parameters can be skipped only with a layout from this or an earlier execute of the
            // same statement.
            if (messages != 0) {
                const auto it = bind_.find(statement);
                if (it == bind_.end())
                    throw WireError("parameters of statement " + std::to_string(statement) +
                                    " with no description");
                skipMessage(r, *it->second);
            }
            if (p.op == op_execute2) {
                const std::span<const uint8_t> out = r.counted();
                r.u32(); // its message number
                // The server first sends op_sql_response with the output row, then a status, so
                // the answer spans two packets.
                p.reply = Reply::RowThenState;
                if (!out.empty())
                    p.rows = layoutOf(out);
            }
            break;
        }
        case op_fetch: {
            const int statement = r.i16();
            const std::span<const uint8_t> blr = r.counted();
            // Stored per statement so later fetches that send an empty description still find
            // their row layout.
            if (!blr.empty())
                select_[statement] = layoutOf(blr);
            r.u32(); // message number
            r.u32(); // rows wanted
            const auto it = select_.find(statement);
            if (it == select_.end())
                throw WireError("a fetch from statement " + std::to_string(statement) +
                                " whose rows have no description");
            // The layout goes with the packet so the caller can pass it to ServerReader::next for
            // the fetch responses.
            p.rows = it->second;
            p.reply = Reply::Rows;
            break;
        }
        case op_crypt:
            throw WireError("the client asks to encrypt the link (op_crypt): a link through the "
                            "relay must be unencrypted, WireCrypt = Disabled on the client");
        default:
            throw WireError("the client sent operation " + std::to_string(p.op) +
                            ", which the reader does not know (an encrypted or compressed "
                            "stream reads as one)");
        }
    } catch (const NeedMore &) {
        return std::nullopt;
    }
    // The bytes taken, padding included, which is how far the caller advances in its buffer.
    p.size = r.pos();
    return p;
}

// `rows` is the layout from the client packet being answered; it may be null only when that answer
// carries no row.
std::optional<ServerPacket> ServerReader::next(std::span<const uint8_t> data,
                                               const MessageLayout *rows)
{
    Reader r(data);
    ServerPacket p;
    try {
        p.op = static_cast<int>(r.u32());
        switch (p.op) {
        case op_dummy:
        case op_reject:
            break;
        case op_accept:
        case op_accept_data:
        case op_cond_accept: {
            // The low 16 bits hold the version, with 0x8000 as the flag bit: 0x800F is protocol 15
            // and passes, while 0x000D lacks the flag and is refused.
            const uint32_t version = r.u32() & 0xFFFFu;
            r.u32(); // architecture
            const uint32_t type = r.u32() & 0xFFFFu;
            if (p.op != op_accept) {
                r.counted(); // authentication data
                r.counted(); // plugin
                r.u32();     // authenticated
                r.counted(); // keys
            }
            // Versions from 11 on carry a flag bit; 13 brought the null bitmaps read here.
            protocol_ = static_cast<int>(version & 0x7FFFu);
            // The stored protocol_ is kept only when it is in range, since outside 13 to 15 the
            // message layout read here may not hold.
            if (!(version & 0x8000u) || protocol_ < 13 || protocol_ > 15)
                throw WireError("the server accepted protocol " + std::to_string(protocol_) +
                                "; the reader knows 13 to 15");
            if (type & 0x100u) // pflag_compress
                throw WireError("the server accepted a compressed link: the reader cannot "
                                "count its packets; WireCompression must stay off");
            break;
        }
        case op_response:
            r.u32();     // object
            r.skip(8);   // blob id
            r.counted(); // data
            // Each status argument is a tag then its value: the end tag 0 stops it, string-like
            // tags 2, 5 and 19 carry a counted string, and every other tag carries one word.
            for (;;) {   // the status vector
                const uint32_t arg = r.u32();
                if (arg == 0) // isc_arg_end
                    break;
                if (arg == 2 || arg == 5 || arg == 19) // string, interpreted, SQL state
                    r.counted();
                else
                    r.u32();
            }
            break;
        case op_cont_auth:
            for (int i = 0; i < 4; ++i)
                r.counted();
            break;
        case op_fetch_response:
        case op_sql_response: {
            if (p.op == op_fetch_response)
                r.u32(); // status
            const uint32_t messages = r.u32() & 0xFFFFu;
            // A message count of zero sends no row, which is how a fetch answer says the rows are
            // over or the batch ended.
            if (messages != 0) {
                if (!rows)
                    throw WireError(opName(p.op) +
                                    " carries a row nothing the client sent describes");
                skipMessage(r, *rows);
                p.withRow = true;
            }
            break;
        }
        case op_crypt_key_callback:
            throw WireError("the server asks for a database crypt key: the relay cannot "
                            "follow that exchange");
        default:
            throw WireError("the server sent operation " + std::to_string(p.op) +
                            ", which the reader does not know");
        }
    } catch (const NeedMore &) {
        return std::nullopt;
    }
    p.size = r.pos();
    return p;
}

// Tells whether `packet` finishes the reply a client packet of kind `reply` asked for; the caller
// keeps reading server packets until this is true.
bool endsAnswer(Reply reply, const ServerPacket &packet)
{
    // op_dummy is a keep-alive that can come between packets of any answer.
    if (packet.op == op_dummy)
        return false;
    switch (reply) {
    case Reply::None:
    case Reply::One:
        return true;
    case Reply::Rows:
        // Fetch responses carrying a row go on; a fetch response without one, or any other packet
        // such as an error op_response, ends the rows.
        return packet.op != op_fetch_response || !packet.withRow;
    case Reply::RowThenState:
        // The op_sql_response with the row is the first half; the status packet after it ends the
        // answer.
        return packet.op != op_sql_response;
    }
    // Reached only for a value outside the four enumerators.
    return true;
}

// Names the operations messages most often mention; any other comes out as "operation" with its
// number.
std::string opName(int op)
{
    switch (op) {
    case op_connect:
        return "op_connect";
    case op_accept:
        return "op_accept";
    case op_response:
        return "op_response";
    case op_attach:
        return "op_attach";
    case op_detach:
        return "op_detach";
    case op_transaction:
        return "op_transaction";
    case op_commit:
        return "op_commit";
    case op_rollback:
        return "op_rollback";
    case op_info_database:
        return "op_info_database";
    case op_commit_retaining:
        return "op_commit_retaining";
    case op_allocate_statement:
        return "op_allocate_statement";
    case op_execute:
        return "op_execute";
    case op_exec_immediate:
        return "op_exec_immediate";
    case op_fetch:
        return "op_fetch";
    case op_fetch_response:
        return "op_fetch_response";
    case op_free_statement:
        return "op_free_statement";
    case op_prepare_statement:
        return "op_prepare_statement";
    case op_info_sql:
        return "op_info_sql";
    case op_execute2:
        return "op_execute2";
    case op_sql_response:
        return "op_sql_response";
    case op_cont_auth:
        return "op_cont_auth";
    case op_ping:
        return "op_ping";
    case op_accept_data:
        return "op_accept_data";
    case op_cond_accept:
        return "op_cond_accept";
    case op_disconnect:
        return "op_disconnect";
    default:
        return "operation " + std::to_string(op);
    }
}

} // namespace kassa::test::wire
