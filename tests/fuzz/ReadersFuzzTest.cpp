// Every reader of outside bytes fed with seeded mutations of a small corpus: the local settings
// files, the password file, the order table's records and files, and the hex arguments of
// kassa-util. Under the sanitizers a reader must take the value, keep its default or give a
// clear error of its own kind; it must not crash, hang or hand on something it cannot give
// back.
#include "common/LocalFile.h"
#include "common/LocalSettings.h"
#include "common/NetFile.h"
#include "db/Codepage.h"
#include "order/DbfTable.h"
#include "scanner/ScannerConfig.h"
#include "startup/DbPassword.h"
#include "support/BuildPaths.h"
#include "support/TempFolder.h"
#include "tools/HexText.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <typeinfo>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Mutations per target: enough to reach the odd corners of these small formats, few enough for
// a few seconds under the sanitizers. The seed is fixed, so a failure repeats.
constexpr int Rounds = 3000;

std::string corpusFile(const std::string &name)
{
    const auto bytes = readFileBytes(fs::path(kassa::test::built::fuzzCorpus) / name);
    if (!bytes)
        throw std::runtime_error("missing corpus file " + name);
    return *bytes;
}

// Bytes that tend to matter: line ends, NUL, code-page edges, digits and signs.
constexpr unsigned char Interesting[] = {0x00, '\r', '\n', 0x98, 0xFF, 0xC0, 0xB8, 0x7F,
                                         '-',  '+',  '9',  '0',  ' ',  '=',  ',',  '.'};

std::string mutate(std::string s, std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (rng() % 7) {
        case 0:
            if (!s.empty())
                s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)),
                     static_cast<char>(Interesting[pick(sizeof Interesting)]));
            break;
        case 2:
            if (!s.empty()) {
                const size_t at = pick(s.size());
                s.erase(at, 1 + pick(8));
            }
            break;
        case 3:
            if (!s.empty()) {
                const size_t at = pick(s.size());
                const std::string chunk = s.substr(at, 1 + pick(16));
                s.insert(pick(s.size() + 1), chunk);
            }
            break;
        case 4:
            s.resize(pick(s.size() + 1));
            break;
        case 5:
            s.insert(pick(s.size() + 1), "99999999999999999999");
            break;
        default:
            if (!s.empty())
                s[pick(s.size())] = static_cast<char>(rng() & 0xFF);
            break;
        }
    }
    return s;
}

// The errors a reader gives for bytes it cannot take: its own kind, never a plain bug's (an
// out_of_range from a bad index, a bad_alloc from a length read as a size).
using OwnError = std::function<bool(const std::exception &)>;
template<typename... Error> OwnError ownErrors()
{
    return [](const std::exception &e) { return (dynamic_cast<const Error *>(&e) || ...); };
}
// Exactly this type, for a reader whose refusals are plain runtime errors: a subclass thrown by
// the library underneath is not its refusal.
template<typename Error> OwnError exactly()
{
    return [](const std::exception &e) { return typeid(e) == typeid(Error); };
}
const OwnError NoError = [](const std::exception &) { return false; };

// Runs `read` over the mutations of `seed`. A reader may refuse with its own error, saying
// what is wrong; anything else is a fault.
void fuzz(const std::string &seed, const std::function<void(const std::string &)> &read,
          const OwnError &own, int rounds = Rounds)
{
    std::mt19937 rng(20261213);
    for (int round = 0; round < rounds; ++round) {
        const std::string input = round == 0 ? seed : mutate(seed, rng);
        try {
            read(input);
        } catch (const std::exception &e) {
            ASSERT_TRUE(own(e)) << "round " << round << ": " << typeid(e).name() << ": "
                                << e.what();
            ASSERT_STRNE(e.what(), "") << "an error without a word, round " << round;
        }
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The mutated input on disk, quickly: the readers' own writes are durable, this one needs not be.
void put(const fs::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST(ReadersFuzz, SettingsFilesTakeKeepOrRefuse)
{
    TempFolder folder;
    const fs::path dir = folder.path();
    const OwnError localFile = ownErrors<LocalFileError>();
    auto inFile = [&](std::string name, auto read) {
        return [=](const std::string &bytes) {
            put(dir / name, bytes);
            read();
        };
    };

    for (const char *seed : {"Net.txt", "Net-local.txt"})
        fuzz(corpusFile(seed),
             inFile(NetFileName,
                    [&] {
                        if (const auto net = readNetFile(dir)) {
                            // What was read goes back out unchanged, or the next start reads
                            // garbage.
                            writeNetFile(dir, *net);
                            const auto again = readNetFile(dir);
                            ASSERT_TRUE(again);
                            EXPECT_EQ(again->mode, net->mode);
                            EXPECT_EQ(again->database, net->database);
                        }
                    }),
             localFile, Rounds / 30); // each round writes the file back durably
    fuzz(corpusFile("screen.txt"), inFile(ScreenFileName, [&] { readScreenFull(dir); }), localFile);
    fuzz(corpusFile("KassaPrt.txt"),
         inFile(KassaPrtFileName, [&] { readPrintsThroughServer(dir); }), localFile);
    // Whatever the bytes, every value is one the page layout can use: a line out of its range
    // keeps its default.
    int pageParamsTaken = 0;
    fuzz(corpusFile("MyPrtPar.txt"),
         inFile(PrintParamsFileName,
                [&] {
                    const PrintPageParams p = readPrintPageParams(dir);
                    EXPECT_TRUE(p.leftMarginMm >= 0 && p.leftMarginMm <= 100) << p.leftMarginMm;
                    EXPECT_TRUE(p.topMarginMm >= 0 && p.topMarginMm <= 143) << p.topMarginMm;
                    EXPECT_TRUE(p.widthPercent >= 1 && p.widthPercent <= 100) << p.widthPercent;
                    EXPECT_TRUE(p.heightPercent >= 1 && p.heightPercent <= 100) << p.heightPercent;
                    EXPECT_TRUE(p.linePitchMm >= 1 && p.linePitchMm <= 297) << p.linePitchMm;
                    EXPECT_TRUE(p.textHeightMm >= 1 && p.textHeightMm <= 297) << p.textHeightMm;
                    if (p != PrintPageParams{})
                        ++pageParamsTaken;
                    if (::testing::Test::HasFailure())
                        FAIL() << "taken from: "
                               << ::testing::PrintToString(
                                      *readFileBytes(dir / PrintParamsFileName));
                }),
         localFile);
    EXPECT_GT(pageParamsTaken, Rounds / 2) << "the mutations hardly ever reach the values";
    fuzz(encodePswFile("masterkey"),
         inFile(std::string(PswFileName), [&] { (void)readDbPassword(dir); }), localFile);
    // The scanner's file is only read: the control is made, never started here.
    fuzz(corpusFile(ScannerIniName),
         inFile(ScannerIniName,
                [&] {
                    (void)parseScannerIni(*readFileBytes(dir / ScannerIniName));
                    (void)makeConfiguredScanner(dir);
                }),
         exactly<std::runtime_error>());
}

TEST(ReadersFuzz, OrderTableRecordsAndFiles)
{
    DbfLine line;
    line.KOD = 101;
    line.NAME = "Котлета по-киевски";
    line.CENA = 12.34;
    line.KOLVO = 2;
    line.SECTION = 3;
    line.PERCENT2 = 5;
    const std::string record = encodeDbfRecord(line);
    fuzz(
        record,
        [&](const std::string &bytes) {
            // Records have one length; the table never hands a shorter or longer one over.
            std::string r = bytes;
            r.resize(record.size(), ' ');
            (void)isDeletedDbfRecord(r);
            (void)dbfRecordKod(r);
            (void)decodeDbfRecord(r);
        },
        ownErrors<DbfError, CodepageError>());

    TempFolder folder;
    const fs::path file = folder.path() / "Kassa.dbf";
    writeEmptyDbf(file);
    {
        DbfTable t(file, DbfAccess::ReadWrite);
        t.append(line);
        line.KOD = 102;
        line.NAME = "Компот";
        t.append(line);
    }
    const std::string image = *readFileBytes(file);
    fuzz(
        image,
        [&](const std::string &bytes) {
            put(file, bytes);
            DbfTable t(file, DbfAccess::ReadOnly);
            for (uint32_t i = 0; i < t.physicalCount(); ++i) {
                (void)t.isDeleted(i);
                (void)t.read(i);
            }
        },
        ownErrors<DbfError, CodepageError>());
}

TEST(ReadersFuzz, HexArgumentsRoundTrip)
{
    fuzz(
        corpusFile("hex.txt"),
        [](const std::string &text) {
            if (const auto bytes = fromHex(text)) {
                std::string lower = text;
                for (char &c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_EQ(toHex(*bytes), lower);
            }
        },
        NoError); // a text that is no hex is an empty answer, not an error
}
