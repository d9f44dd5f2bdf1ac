// The operator PIN as the station keeps it: a salted slow hash that only the right PIN matches,
// never the PIN itself, and the question asked only when a PIN is set.
#include "startup/OperatorPin.h"
#include "common/LocalFile.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::RecordingDialogs;
using kassa::test::TempFolder;

namespace {
// Few rounds, so that the table runs quickly; the count is part of what is stored.
constexpr int QuickRounds = 1000;
} // namespace

TEST(OperatorPin, OnlyTheRightPinMatches)
{
    const std::string stored = hashPin("2468", QuickRounds);
    struct Case
    {
        const char *name;
        std::string pin;
        bool matches;
    };
    const Case cases[] = {
        {"the PIN", "2468", true},
        {"one digit off", "2469", false},
        {"a prefix", "246", false},
        {"longer", "24680", false},
        {"empty", "", false},
        {"with a line ending", "2468\n", false},
        {"zero byte after it", std::string("2468\0", 5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pinMatches(stored, c.pin), c.matches) << c.name;
}

TEST(OperatorPin, StoredFormHoldsASaltedHashNotThePin)
{
    const std::string a = hashPin("135790", QuickRounds);
    const std::string b = hashPin("135790", QuickRounds);
    EXPECT_NE(a, b) << "each hash has a salt of its own";
    EXPECT_EQ(a.find("135790"), std::string::npos);
    EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u) << a;
    // Salt and hash in hex: 16 and 32 bytes.
    const size_t salt = a.find('$', 19);
    ASSERT_NE(salt, std::string::npos);
    EXPECT_EQ(salt - 19, 32u);
    EXPECT_EQ(a.size() - salt - 1, 64u);
    EXPECT_TRUE(pinMatches(b, "135790"));
}

TEST(OperatorPin, DamagedStoredFormsMatchNothing)
{
    const std::string good = hashPin("1234", QuickRounds);
    const size_t lastSep = good.rfind('$');
    std::string flipped = good;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    const std::string cases[] = {
        "",
        "1234",
        "pbkdf2-sha256$1000$$" + good.substr(lastSep + 1),
        "pbkdf2-sha1" + good.substr(13),
        "pbkdf2-sha256$abc" + good.substr(good.find('$', 14)),
        "pbkdf2-sha256$10" + good.substr(good.find('$', 14)),        // too few rounds
        "pbkdf2-sha256$999999999" + good.substr(good.find('$', 14)), // too many
        good.substr(0, good.size() - 2),                             // hash cut short
        good + "00",                                                 // hash too long
        good.substr(0, lastSep) + "$zz" + good.substr(lastSep + 3),  // not hex
        good + "$extra",
        flipped,
    };
    for (const std::string &stored : cases)
        EXPECT_FALSE(pinMatches(stored, "1234")) << stored;
}

TEST(OperatorPin, PinsThatCannotBeSet)
{
    struct Case
    {
        std::string pin;
        bool refused;
    };
    const Case cases[] = {
        {"", true},
        {"123", true},
        {"1234", false},
        {std::string(64, '7'), false},
        {std::string(65, '7'), true},
        {"12\t34", true},
        {"12\x7f"
         "34",
         true},
        {"пин-код", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pinRefusal(c.pin).has_value(), c.refused) << c.pin;
}

TEST(OperatorPin, FileInTheStationFolderAndTheQuestion)
{
    TempFolder dir;
    int asked = 0;
    std::optional<std::string> answer = "8642";
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(checkOperatorPin(dir.path(), ask), PinCheck::NotSet);
    EXPECT_EQ(asked, 0) << "no PIN: nothing is asked";

    EXPECT_THROW(writeOperatorPin(dir.path(), "12"), std::invalid_argument);
    EXPECT_FALSE(readOperatorPinHash(dir.path()));

    writeOperatorPin(dir.path(), "8642");
    const auto bytes = readFileBytes(dir.path() / OperatorPinFileName);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find("8642"), std::string::npos);
    EXPECT_NE(bytes->find("pbkdf2-sha256$600000$"), std::string::npos) << *bytes;

    struct Case
    {
        std::optional<std::string> answer;
        PinCheck check;
    };
    const Case cases[] = {
        {"8642", PinCheck::Accepted},
        {"8641", PinCheck::Refused},
        {"", PinCheck::Refused},
        {std::nullopt, PinCheck::Cancelled},
    };
    for (const Case &c : cases) {
        answer = c.answer;
        asked = 0;
        EXPECT_EQ(checkOperatorPin(dir.path(), ask), c.check) << c.answer.value_or("(cancel)");
        EXPECT_EQ(asked, 1);
    }

    // A damaged file keeps the settings shut rather than open.
    writeFileBytes(dir.path() / OperatorPinFileName, "garbage\r\n");
    answer = "8642";
    EXPECT_EQ(checkOperatorPin(dir.path(), ask), PinCheck::Refused);

    EXPECT_TRUE(clearOperatorPin(dir.path()));
    EXPECT_FALSE(clearOperatorPin(dir.path()));
    EXPECT_EQ(checkOperatorPin(dir.path(), ask), PinCheck::NotSet);
}

TEST(OperatorPin, ScreensOpenOnlyPastThePin)
{
    TempFolder dir;
    RecordingDialogs dialogs;
    std::optional<std::string> answer;
    const auto ask = [&] { return answer; };
    // The wait after a wrong PIN is over at once here; what it does is proven below.
    LoginClock::time_point now{};
    LoginThrottle wait([&now] { return now += std::chrono::hours(1); });
    EXPECT_TRUE(operatorPinOpens(dir.path(), dialogs, ask, wait));
    EXPECT_TRUE(dialogs.boxes.empty());

    writeOperatorPin(dir.path(), "2580");
    struct Case
    {
        std::optional<std::string> answer;
        bool opens;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"2580", true, {}},
        {"0000", false, {std::string(MsgWrongPin)}},
        {std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        dialogs.boxes.clear();
        answer = c.answer;
        EXPECT_EQ(operatorPinOpens(dir.path(), dialogs, ask, wait), c.opens);
        EXPECT_EQ(dialogs.texts(), c.boxes);
    }
}

// Wrong PINs one after another: after each the next waits longer, and during the wait nothing is
// asked, not even the right PIN; a right one after the wait starts the count again. A station
// without a PIN never waits.
TEST(OperatorPin, WrongPinsMakeTheNextWait)
{
    using namespace std::chrono_literals;
    TempFolder dir;
    RecordingDialogs dialogs;
    LoginClock::time_point now{};
    LoginThrottle wait([&now] { return now; });
    int asked = 0;
    std::string typed;
    const auto ask = [&]() -> std::optional<std::string> {
        ++asked;
        return typed;
    };
    const auto tryPin = [&](const char *pin) {
        typed = pin;
        dialogs.boxes.clear();
        return operatorPinOpens(dir.path(), dialogs, ask, wait);
    };
    writeOperatorPin(dir.path(), "2580");
    EXPECT_FALSE(tryPin("0000"));
    EXPECT_FALSE(tryPin("2580")) << "the right PIN taken during the wait";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialogs.texts(),
              std::vector<std::string>{"Неверный PIN-код оператора ! Повторите через 1 с."});
    now += 1s;
    EXPECT_FALSE(tryPin("1111"));
    now += 1s;
    EXPECT_FALSE(tryPin("2580")) << "the right PIN taken during the second, longer wait";
    EXPECT_EQ(dialogs.texts(),
              std::vector<std::string>{"Неверный PIN-код оператора ! Повторите через 1 с."});
    now += 1s;
    EXPECT_TRUE(tryPin("2580"));
    EXPECT_EQ(wait.failures(), 0);
    EXPECT_EQ(asked, 3);

    clearOperatorPin(dir.path());
    wait.failed();
    EXPECT_TRUE(tryPin("")) << "no PIN set, and the screen waited";
}
