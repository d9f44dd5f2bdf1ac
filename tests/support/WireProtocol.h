// A reader of the database server's wire protocol (versions 13 to 15, unencrypted and
// uncompressed), enough to tell where each packet of a connection ends and which of the
// server's packets answer which of the client's. The relay cuts links at packet boundaries
// with it; it never changes a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kassa::test::wire {

// Operation codes of the packets the relay reads.
enum Op : int
{
    op_connect = 1,
    op_accept = 3,
    op_reject = 4,
    op_disconnect = 6,
    op_response = 9,
    op_attach = 19,
    op_create = 20,
    op_detach = 21,
    op_unwind = 27,
    op_release = 28,
    op_transaction = 29,
    op_commit = 30,
    op_rollback = 31,
    op_prepare = 32,
    op_reconnect = 33,
    op_create_blob = 34,
    op_open_blob = 35,
    op_get_segment = 36,
    op_put_segment = 37,
    op_cancel_blob = 38,
    op_close_blob = 39,
    op_info_database = 40,
    op_info_request = 41,
    op_info_transaction = 42,
    op_info_blob = 43,
    op_batch_segments = 44,
    op_que_events = 48,
    op_cancel_events = 49,
    op_commit_retaining = 50,
    op_prepare2 = 51,
    op_event = 52,
    op_connect_request = 53,
    op_ddl = 55,
    op_open_blob2 = 56,
    op_create_blob2 = 57,
    op_seek_blob = 61,
    op_allocate_statement = 62,
    op_execute = 63,
    op_exec_immediate = 64,
    op_fetch = 65,
    op_fetch_response = 66,
    op_free_statement = 67,
    op_prepare_statement = 68,
    op_set_cursor = 69,
    op_info_sql = 70,
    op_dummy = 71,
    op_execute2 = 76,
    op_sql_response = 78,
    op_drop_database = 81,
    op_service_attach = 82,
    op_service_detach = 83,
    op_service_info = 84,
    op_service_start = 85,
    op_rollback_retaining = 86,
    op_trusted_auth = 90,
    op_cancel = 91,
    op_cont_auth = 92,
    op_ping = 93,
    op_accept_data = 94,
    op_abort_aux_connection = 95,
    op_crypt = 96,
    op_crypt_key_callback = 97,
    op_cond_accept = 98,
};

// Bytes the reader cannot account for: an encrypted or compressed stream, an operation it
// does not know, a message that does not fit its description. Counting on past it would be
// counting wrong.
class WireError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One field of a message as the wire carries it.
struct FieldLayout
{
    enum Kind : uint8_t
    {
        Fixed,   // `size` bytes, padding included
        Text,    // `size` bytes of text, padded to four
        Counted, // a length, then that many bytes padded to four
    };
    Kind kind = Fixed;
    uint32_t size = 0;
};

// The layout of a message: its fields, each with its null flag (sent as a bitmap ahead).
using MessageLayout = std::vector<FieldLayout>;

// The message description of a statement (the BLR the client sends with it).
MessageLayout parseMessageBlr(std::span<const uint8_t> blr);

// How the server answers a client packet.
enum class Reply
{
    None,         // not at all
    One,          // with one packet
    Rows,         // rows, each a packet, until one without a row, or an error
    RowThenState, // a row (or none) and then a response
};

struct ClientPacket
{
    int op = 0;
    size_t size = 0;
    Reply reply = Reply::One;
    // The layout of the rows the answer carries (Rows, RowThenState); null when none.
    std::shared_ptr<const MessageLayout> rows;
};

struct ServerPacket
{
    int op = 0;
    size_t size = 0;
    bool withRow = false; // op_fetch_response / op_sql_response carrying a row
};

// The client's side of one connection. Remembers each statement's message layouts, which a
// packet may leave out when they have not changed.
class ClientReader
{
public:
    // The packet that starts `data` once all of it is there; nothing while some is missing.
    std::optional<ClientPacket> next(std::span<const uint8_t> data);

private:
    std::map<int, std::shared_ptr<const MessageLayout>> bind_, select_;
};

// The server's side of one connection.
class ServerReader
{
public:
    // `rows`: the layout of the rows of the answer the server is giving now (see
    // ClientPacket::rows), null when it carries none.
    std::optional<ServerPacket> next(std::span<const uint8_t> data, const MessageLayout *rows);
    int protocol() const { return protocol_; }

private:
    int protocol_ = 0;
};

// Whether `packet` is the last of the answer to a request that gets `reply`.
bool endsAnswer(Reply reply, const ServerPacket &packet);

std::string opName(int op);

} // namespace kassa::test::wire
