// Seeded mutations of what the back office may leave in the rows the till reads at its start and
// at login: the menu, the cells, the settings, the staff, the shift. Each round changes one to
// three values (NULLs, type extremes, over-long texts, bytes outside code page 1251, mangled
// originals), starts the whole program, logs in, presses the three dish cells and closes the order.
// The till either takes a value and works with it, or refuses the start with one box that says why
// and ends cleanly; it never crashes, hangs, shows a total it cannot read back, or keeps another
// till waiting.
#include "db/DbError.h"
#include "payment/Unit_Sdacha.h"
#include "pricing/NumberFormat.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"

#include <QLabel>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <variant>

using namespace kassa;
using namespace kassa::test;

namespace {

// Rounds of one run: each starts the whole program, so a few dozen keep it to seconds. The
// seed is fixed, so a failure repeats; KASSA_FUZZ_ROUNDS runs longer by hand.
constexpr int DefaultRounds = 24;

enum class Kind
{
    Text,
    Char1,
    SmallInt,
    Int,
    BigInt,
    Double,
    Memo,
};

// A column the till reads, in one row, named by a fixed key (no outside text reaches the SQL).
struct Target
{
    const char *table;
    const char *key; // "KOD = 1", "NAME_PARAM = '2anel1'"
    const char *column;
    Kind kind;
    int length = 0; // texts
};

const Target Targets[] = {
    {"MENU_STR", "KOD = 1", "NAME", Kind::Text, 100},
    {"MENU_STR", "KOD = 2", "NAME", Kind::Text, 100},
    {"MENU_STR", "KOD = 1", "CENA", Kind::Double},
    {"MENU_STR", "KOD = 2", "CENA", Kind::Double},
    {"MENU_STR", "KOD = 1", "STATUS", Kind::Char1},
    {"MENU_STR", "KOD = 3", "S_KOD", Kind::Text, 50},
    {"MENU_STR", "KOD = 1", "SECTION", Kind::SmallInt},
    {"MENU_STR", "KOD = 2", "MAX_PERCENT", Kind::SmallInt},
    {"MENU_STR", "KOD = 3", "KOD_BLUDO_CALC_PROGRAM", Kind::BigInt},
    {"MENU_STR", "KOD = 2", "KOD_MENU", Kind::BigInt},
    {"MENU_STR", "KOD = 1", "KOD_MENU_GROUP", Kind::BigInt},
    {"MY_PARAM", "NAME_PARAM = '2anel1'", "STRING_PARAM", Kind::Text, 250},
    {"MY_PARAM", "NAME_PARAM = '2anel2'", "INTEGER_PARAM", Kind::Int},
    {"MY_PARAM", "NAME_PARAM = '2anel3'", "NAME_PARAM", Kind::Text, 20},
    // The settings rows the start reads, in the columns it reads them from.
    {"MY_PARAM", "NAME_PARAM = 'StepOkr'", "INTEGER_PARAM", Kind::Int},
    {"MY_PARAM", "NAME_PARAM = 'StepOkr'", "NAME_PARAM", Kind::Text, 20},
    {"MY_PARAM", "NAME_PARAM = 'DisZakItog'", "STRING_PARAM", Kind::Text, 250},
    {"MY_PARAM", "NAME_PARAM = 'DisZakHead'", "MEMO_PARAM", Kind::Memo, 2000},
    {"MY_PARAM", "NAME_PARAM = 'DisZakTail'", "MEMO_PARAM", Kind::Memo, 2000},
    {"MY_PARAM", "NAME_PARAM = 'DisZakTab'", "STRING_PARAM", Kind::Text, 250},
    {"MY_PARAM", "NAME_PARAM = 'NAME_RUB'", "STRING_PARAM", Kind::Text, 250},
    {"MY_PARAM", "NAME_PARAM = 'NAME_KOP'", "STRING_PARAM", Kind::Text, 250},
    {"MY_PARAM", "NAME_PARAM = 'PERIOD'", "INTEGER_PARAM", Kind::Int},
    {"MY_PARAM", "NAME_PARAM = 'DAYS'", "INTEGER_PARAM", Kind::Int},
    {"MY_PARAM", "NAME_PARAM = 'LS_ONLY_CARD'", "INTEGER_PARAM", Kind::Int},
    {"MY_PARAM", "NAME_PARAM = 'LockTimeout'", "INTEGER_PARAM", Kind::Int},
    {"PERSON", "KOD = 1", "FIO", Kind::Text, 50},
    {"PERSON", "KOD = 1", "STATUS_PERSON", Kind::SmallInt},
    {"PERSON", "KOD = 1", "NACENKA_ENABLED", Kind::SmallInt},
    {"PERSON", "KOD = 1", "NACENKA_PERCENT", Kind::SmallInt},
    {"PERSON", "KOD = 1", "NACENKA_NAME", Kind::Text, 100},
    {"PERSON", "KOD = 3", "LOGIN", Kind::Text, 20},
    {"SMENA", "KOD = 7", "STATUS", Kind::Int},
    {"SMENA", "KOD = 7", "KOD_MENU", Kind::BigInt},
    {"SPISOK_MENU", "KOD = 1", "NAME", Kind::Text, 100},
};

using Value = std::variant<std::monostate, int64_t, double, std::string>;
struct Raw // bytes stored as they are, whatever the code page
{
    std::string bytes;
};

std::string mangle(std::string s, std::mt19937 &rng)
{
    const int steps = 1 + static_cast<int>(rng() % 3);
    // Whole UTF-8 characters only: the text stays one the back office could have typed.
    auto boundary = [&](size_t at) {
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    for (int i = 0; i < steps; ++i) {
        const size_t at = boundary(s.empty() ? 0 : rng() % s.size());
        switch (rng() % 3) {
        case 0: {
            const char *const pieces[] = {"Ж", "9", "-", ".", " "};
            const std::string piece = pieces[rng() % std::size(pieces)];
            std::string run;
            for (size_t n = 1 + rng() % 30; n > 0; --n)
                run += piece;
            s.insert(at, run);
            break;
        }
        case 1:
            s.erase(at, boundary(std::min(s.size(), at + 1 + rng() % 4)) - at);
            break;
        default:
            s.insert(at, "\xC2\xAB\xE2\x80\x94\xE2\x84\x96"); // «—№
            break;
        }
    }
    return s;
}

template<typename T> int64_t pickInt(std::mt19937 &rng)
{
    const int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const int64_t pool[] = {0, -1, 1, 2, 99, 100, 101, lo, hi, lo + 1, hi - 1};
    if (rng() % 4 == 0)
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    return pool[rng() % std::size(pool)];
}

// A value for the target, or Raw bytes; NULL now and then whatever the kind.
std::variant<Value, Raw> pickValue(const Target &t, std::mt19937 &rng)
{
    if (rng() % 6 == 0)
        return Value{};
    switch (t.kind) {
    case Kind::Memo:
    case Kind::Text: {
        switch (rng() % 6) {
        case 0:
            return Value{std::string()};
        case 1: {
            std::string s;
            for (int i = 0; i < t.length; ++i)
                s += "Ж";
            return Value{s};
        }
        case 2:
            return Raw{std::string("\x98\xC1\x98", 3)}; // 0x98 is no character of 1251
        case 3: {
            const char *const digits[] = {"101", "-1", "99999999999999999999", "1e300", " 7 "};
            return Value{std::string(digits[rng() % std::size(digits)])};
        }
        default: {
            std::string s = mangle("Борщ 101", rng);
            // What the column holds at most, in code-page characters (two UTF-8 bytes each
            // for Cyrillic here, so the cut stays inside the column).
            while (!s.empty() && s.size() > static_cast<size_t>(t.length))
                s.pop_back();
            while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
                s.pop_back();
            if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0)
                s.pop_back();
            return Value{s};
        }
        }
    }
    case Kind::Char1: {
        const char *const pool[] = {"0", "1", "2", "A", " ", "Ж"};
        return Value{std::string(pool[rng() % std::size(pool)])};
    }
    case Kind::SmallInt:
        return Value{pickInt<int16_t>(rng)};
    case Kind::Int:
        return Value{pickInt<int32_t>(rng)};
    case Kind::BigInt:
        return Value{pickInt<int64_t>(rng)};
    case Kind::Double: {
        const double pool[] = {0,    -0.005, 0.005,  0.004999, 1e300, -1e300,
                               1e15, 12.25,  1e-300, 99999.99, -1,    7e9};
        if (rng() % 4 == 0)
            return Value{std::uniform_real_distribution<double>(-1e6, 1e6)(rng)};
        return Value{pool[rng() % std::size(pool)]};
    }
    }
    return Value{};
}

std::string describe(const Target &t, const std::variant<Value, Raw> &v)
{
    std::string text = std::string(t.table) + "." + t.column + " [" + t.key + "] = ";
    if (std::holds_alternative<Raw>(v))
        return text + "raw bytes";
    const Value &value = std::get<Value>(v);
    if (std::holds_alternative<std::monostate>(value))
        return text + "NULL";
    if (const int64_t *i = std::get_if<int64_t>(&value))
        return text + std::to_string(*i);
    if (const double *d = std::get_if<double>(&value))
        return text + std::to_string(*d);
    return text + "'" + std::get<std::string>(value) + "'";
}

// Writes the value as the back office would; false when the server itself refuses it (a value
// its column cannot hold never reaches a till), or when no row has the key any more (an
// earlier change of the round moved it): a change that changed nothing is not counted.
bool store(TestDatabase &db, const Target &t, const std::variant<Value, Raw> &v)
{
    Transaction tr(db.db(), TransactionParams::write());
    Query there(tr, std::string("SELECT COUNT(*) FROM ") + t.table + " WHERE " + t.key);
    there.open();
    const bool found = there.field(0).asInt64() > 0;
    there.close();
    if (!found) {
        tr.rollbackQuietly();
        return false;
    }
    Query q(tr, std::string("UPDATE ") + t.table + " SET " + t.column + " = :V WHERE " + t.key);
    if (const Raw *raw = std::get_if<Raw>(&v)) {
        q.setBytes("V", raw->bytes);
    } else {
        const Value &value = std::get<Value>(v);
        if (const int64_t *i = std::get_if<int64_t>(&value))
            q.setInt("V", *i);
        else if (const double *d = std::get_if<double>(&value))
            q.setDouble("V", *d);
        else if (const std::string *s = std::get_if<std::string>(&value))
            t.kind == Kind::Memo ? q.setMemo("V", *s) : q.setText("V", *s);
        else
            q.setNull("V");
    }
    try {
        q.execute();
        tr.commit();
        return true;
    } catch (const DbError &) {
        tr.rollbackQuietly();
        return false;
    }
}

class ServerValuesFuzz : public ProgramFixture
{
protected:
    static int countRows(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, sql);
        q.open();
        return static_cast<int>(q.field(0).asInt64());
    }

    static void reseed(TestDatabase &t)
    {
        for (const char *table : {"MENU_STR", "MY_PARAM", "PERSON", "SMENA", "SPISOK_MENU",
                                  "MY_LOG", "ZAKAZ_STR", "ZAKAZ"})
            exec(t, std::string("DELETE FROM ") + table);
        seedStaff(t);
        seedMenu(t);
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal')");
        // The settings rows the start reads, each with a value a back office would store.
        for (const char *row :
             {"('StepOkr', NULL, 50, NULL)", "('DisZakItog', 'Итого:', NULL, NULL)",
              "('DisZakHead', NULL, NULL, 'Кафе «Ёлка»')", "('DisZakTail', NULL, NULL, 'Спасибо!')",
              "('DisZakTab', 'N Блюдо Сумма', NULL, NULL)", "('NAME_RUB', 'руб.', NULL, NULL)",
              "('NAME_KOP', 'коп.', NULL, NULL)", "('PERIOD', NULL, 1, NULL)",
              "('DAYS', NULL, 30, NULL)", "('LS_ONLY_CARD', NULL, 0, NULL)",
              "('LockTimeout', NULL, 5, NULL)"})
            exec(t, std::string("INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM, "
                                "MEMO_PARAM) VALUES ") +
                        row);
    }

    // Starts the program and plays the cashier: the network screen is left, the login tried
    // once as the administrator, the three cells pressed on the order screen, then the end.
    int runAsCashier(std::string &totalShown)
    {
        bool loginTried = false, pressed = false, paid = false;
        return runDriven([&](Program &program) {
            if (QApplication::activeModalWidget() == program.Form_Net.get() && program.Form_Net &&
                program.Form_Net->isVisible()) {
                program.Form_Net->reject();
            } else if (program.Form_Vhod && program.Form_Vhod->isVisible() &&
                       QApplication::activeModalWidget() == program.Form_Vhod.get()) {
                if (loginTried) {
                    program.endProgram(); // the login was refused
                } else {
                    loginTried = true;
                    typeLogin(program, "admin", "admin1");
                }
            } else if (program.Form_Sdacha && program.Form_Sdacha->isVisible() &&
                       QApplication::activeModalWidget() == program.Form_Sdacha.get()) {
                // "Чек" once, without money typed; a refused closing is left with Escape.
                if (paid)
                    program.Form_Sdacha->reject();
                paid = true;
                program.Form_Sdacha->Btn_Close->click();
            } else if (!pressed && program.Form_Main && program.Form_Main->isVisible() &&
                       !QApplication::activeModalWidget()) {
                pressed = true;
                for (int cell = 1; cell <= 3; ++cell) {
                    program.Form_Main->PressDishButton(cell);
                    program.Form_Main->ReleaseDishButton(cell);
                }
                totalShown = program.Form_Main->parts.Panel999->text().toStdString();
                if (program.order->isOpen())
                    program.Form_Main->parts.BtnKassa->click(); // the payment screen
                program.endProgram();
            }
        });
    }
};

} // namespace

TEST_F(ServerValuesFuzz, TakenOrRefusedNeverACrashOrAHang)
{
    const char *env = std::getenv("KASSA_FUZZ_ROUNDS");
    const int rounds = env ? std::max(1, std::atoi(env)) : DefaultRounds;
    std::mt19937 rng(20261213);
    TestDatabase t;
    useDatabase(t);
    // The registrar emulator prints the receipts, names and all, in its own code page.
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";
    int startsRefused = 0, ordersEntered = 0, ordersStored = 0, changesMade = 0;
    for (int round = 0; round < rounds; ++round) {
        reseed(t);
        std::string what;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < changes; ++i) {
            const Target &target = Targets[rng() % std::size(Targets)];
            const auto value = pickValue(target, rng);
            if (store(t, target, value)) {
                what += describe(target, value) + "; ";
                ++changesMade;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + what);
        dialogs.boxes.clear();
        dialogs.onBox = [&](const RecordingDialogs::Box &box) {
            EXPECT_TRUE(otherTillCanLog(t)) << box.text;
        };
        std::string total;
        EXPECT_EQ(runAsCashier(total), 0);
        dialogs.onBox = nullptr;

        const bool refusedStart =
            !dialogs.boxes.empty() && dialogs.boxes[0].text.starts_with(DbOpenFailed);
        if (refusedStart) {
            EXPECT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.texts());
            EXPECT_GT(dialogs.boxes[0].text.size(), DbOpenFailed.size() + 2)
                << "a refusal without its cause";
        }
        if (!total.empty()) {
            const auto shown = parseSignedDecimal(total, ',');
            EXPECT_TRUE(shown && std::isfinite(*shown)) << "total shown: " << total;
        }
        for (const auto &box : dialogs.boxes)
            EXPECT_EQ(box.text.find("не является числом"), std::string::npos)
                << "the till cannot read back its own display: " << box.text;
        if (refusedStart)
            ++startsRefused;
        if (!total.empty())
            ++ordersEntered;
        ordersStored += static_cast<int>(countRows(t, "SELECT COUNT(*) FROM ZAKAZ"));
        const auto log = logLines(t);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back().ends_with("|Завершение работы")) << log.back();
        EXPECT_TRUE(otherTillCanLog(t));
        if (HasFailure())
            break; // the first round that breaks a rule tells enough
    }
    // How far the rounds got, so that a change that refuses everything shows.
    std::printf("%d rounds, %d changes made: %d starts refused, %d orders entered, %d stored\n",
                rounds, changesMade, startsRefused, ordersEntered, ordersStored);
    RecordProperty("changes", changesMade);
    EXPECT_GE(changesMade, rounds) << "most picked changes never reached a row";
    EXPECT_GT(ordersStored, 0);
}
