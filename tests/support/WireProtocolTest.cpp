// The relay's reader of the server's wire protocol, over byte streams laid out by hand the way
// the client library sends them: whatever the reads, the packets it finds are the ones that
// were sent, and what it cannot read it refuses.
#include "support/WireProtocol.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kassa::test::wire;

namespace {

using Bytes = std::vector<uint8_t>;

// XDR, written out independently of the reader.
struct Xdr
{
    Bytes b;
    Xdr &u32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(v >> shift));
        return *this;
    }
    Xdr &opaque(const Bytes &data)
    {
        u32(static_cast<uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
    Xdr &str(const std::string &s) { return opaque(Bytes(s.begin(), s.end())); }
    Xdr &raw(const Bytes &data)
    {
        b.insert(b.end(), data.begin(), data.end());
        return *this;
    }
};

// VARCHAR(10) in WIN1251, INTEGER, BIGINT: each with its null flag.
const Bytes ParamsBlr = {5, 2, 4, 0, 6, 0,  38, 52, 0, 10,  0, 7,
                         0, 8, 0, 7, 0, 16, 0,  7,  0, 255, 76};
// One column: CHAR(3).
const Bytes RowBlr = {5, 2, 4, 1, 2, 0, 14, 3, 0, 7, 0, 255, 76};

Bytes prepare()
{
    return Xdr{}
        .u32(op_prepare_statement)
        .u32(1)
        .u32(0xFFFF)
        .u32(3)
        .str("SELECT A FROM T WHERE B = ? AND C = ? AND D = ?")
        .str("\x04\x07")
        .u32(65535)
        .b;
}

// The parameters 'abc', NULL, 5: the bitmap flags the second; the null sends nothing more.
Bytes execute()
{
    return Xdr{}
        .u32(op_execute)
        .u32(7)
        .u32(1)
        .opaque(ParamsBlr)
        .u32(0)
        .u32(1)
        .raw({0b010, 0, 0, 0}) // null bitmap, padded
        .u32(3)
        .raw({'a', 'b', 'c', 0}) // VARCHAR
        .u32(0)
        .u32(5) // BIGINT
        .b;
}

Bytes fetch(bool withBlr)
{
    return Xdr{}.u32(op_fetch).u32(7).opaque(withBlr ? RowBlr : Bytes{}).u32(0).u32(200).b;
}

Bytes freeStatement()
{
    return Xdr{}.u32(op_free_statement).u32(7).u32(1).b;
}

Bytes concat(const std::vector<Bytes> &parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The client's packets as the relay finds them: `stream` arrives in reads of `chunk` bytes.
std::vector<std::pair<int, size_t>> packetsOf(const Bytes &stream, size_t chunk)
{
    ClientReader reader;
    std::vector<std::pair<int, size_t>> found;
    Bytes pending;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        pending.insert(pending.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() +
                           static_cast<std::ptrdiff_t>(std::min(stream.size(), at + chunk)));
        while (auto p = reader.next(pending)) {
            found.emplace_back(p->op, p->size);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(p->size));
        }
    }
    EXPECT_TRUE(pending.empty()) << pending.size() << " bytes left over";
    return found;
}

} // namespace

TEST(WireProtocol, FindsEveryPacketHoweverTheBytesAreRead)
{
    // A statement's round: prepared, run with parameters (a null among them), its rows fetched
    // twice (the second time without repeating their description), freed, then a commit.
    const std::vector<Bytes> packets = {prepare(),       execute(),
                                        fetch(true),     fetch(false),
                                        freeStatement(), Xdr{}.u32(op_commit).u32(1).b};
    std::vector<std::pair<int, size_t>> expected;
    for (const Bytes &p : packets)
        expected.emplace_back(static_cast<int>(p[3]), p.size());
    const Bytes stream = concat(packets);
    ASSERT_EQ(execute().size(), 4u * 6 + 24 + 20) << "the hand-laid message is 20 bytes";

    struct Reads
    {
        const char *name;
        size_t chunk;
    };
    for (const Reads reads : {Reads{"all in one read", stream.size()}, Reads{"byte by byte", 1},
                              Reads{"three bytes a read", 3}, Reads{"64 bytes a read", 64}}) {
        SCOPED_TRACE(reads.name);
        EXPECT_EQ(packetsOf(stream, reads.chunk), expected);
    }
}

TEST(WireProtocol, TellsWhichServerPacketEndsAnAnswer)
{
    ClientReader client;
    ASSERT_TRUE(client.next(execute()));
    const auto f = client.next(fetch(true));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->reply, Reply::Rows);
    ASSERT_TRUE(f->rows);

    // Two rows (one of them null), then the end of the batch; an error ends it as well.
    const Bytes row =
        Xdr{}.u32(op_fetch_response).u32(0).u32(1).raw({0, 0, 0, 0}).raw({'x', 'y', 'z', 0}).b;
    const Bytes nullRow = Xdr{}.u32(op_fetch_response).u32(0).u32(1).raw({1, 0, 0, 0}).b;
    const Bytes end = Xdr{}.u32(op_fetch_response).u32(100).u32(0).b;
    const Bytes error = Xdr{}
                            .u32(op_response)
                            .u32(0)
                            .u32(0)
                            .u32(0)
                            .str("")
                            .u32(1) // isc_arg_gds
                            .u32(335544569)
                            .u32(2) // isc_arg_string
                            .str("Token unknown")
                            .u32(19) // isc_arg_sql_state
                            .str("42000")
                            .u32(0)
                            .b;
    const Bytes dummy = Xdr{}.u32(op_dummy).b;
    struct Case
    {
        const char *name;
        Bytes packet;
        size_t size;
        bool ends;
    };
    for (const Case &c : {Case{"a row", row, 20, false}, Case{"a null row", nullRow, 16, false},
                          Case{"the end", end, 12, true}, Case{"an error", error, 72, true},
                          Case{"a keep-alive", dummy, 4, false}}) {
        SCOPED_TRACE(c.name);
        ServerReader server;
        // Every prefix is incomplete; the whole is one packet.
        for (size_t n = 0; n < c.packet.size(); ++n)
            EXPECT_FALSE(server.next({c.packet.data(), n}, f->rows.get())) << n;
        const auto p = server.next(c.packet, f->rows.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->size, c.size);
        EXPECT_EQ(endsAnswer(Reply::Rows, *p), c.ends);
    }

    // A procedure's single row comes before the response that ends the answer.
    const Bytes sqlRow =
        Xdr{}.u32(op_sql_response).u32(1).raw({0, 0, 0, 0}).raw({'a', 'b', 'c', 0}).b;
    ServerReader server;
    const auto p = server.next(sqlRow, f->rows.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size, sqlRow.size());
    EXPECT_FALSE(endsAnswer(Reply::RowThenState, *p));
    EXPECT_TRUE(endsAnswer(Reply::RowThenState, *server.next(error, nullptr)));
}

TEST(WireProtocol, RefusesWhatItCannotCount)
{
    struct Case
    {
        const char *name;
        Bytes client;
        Bytes server;
        const char *says;
    };
    const Bytes compressedAccept = Xdr{}.u32(op_accept).u32(0xFFFF800Fu).u32(1).u32(0x105).b;
    const Bytes oldAccept = Xdr{}.u32(op_accept).u32(10).u32(1).u32(5).b;
    for (const Case &c : {
             Case{"encryption asked for",
                  Xdr{}.u32(op_crypt).str("Arc4").str("Symmetric").b,
                  {},
                  "encrypt"},
             Case{"an encrypted stream", {0x8e, 0x21, 0x07, 0xd3, 1, 2, 3, 4}, {}, "know"},
             Case{"rows with no description", fetch(false), {}, "no description"},
             Case{"a compressed link", {}, compressedAccept, "compressed"},
             Case{"a protocol without null bitmaps", {}, oldAccept, "protocol 10"},
         }) {
        SCOPED_TRACE(c.name);
        try {
            if (!c.client.empty())
                ClientReader{}.next(c.client);
            else
                ServerReader{}.next(c.server, nullptr);
            ADD_FAILURE() << "read without complaint";
        } catch (const WireError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }

    // A protocol 15 link without compression is read.
    ServerReader server;
    const auto accepted =
        server.next(Xdr{}.u32(op_accept).u32(0xFFFF800Fu).u32(1).u32(5).b, nullptr);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(server.protocol(), 15);
}
