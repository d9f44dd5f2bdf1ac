// The dish-button slots: price captions, cell geometry, and the cell and tab rows read from the
// real server.
#include "order/ButtonSlots.h"

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/TestDatabase.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>

using namespace kassa;
using kassa::test::TestDatabase;

namespace kassa {
void PrintTo(const CellRow &r, std::ostream *os)
{
    *os << "{cell " << r.cell << ", kod " << r.kod << ", " << r.name << ", " << r.cena << ", s"
        << r.section << ", max " << r.maxPercent << ", colour " << r.colour << ", image "
        << r.image.size() << " bytes}";
}
} // namespace kassa

namespace {

TEST(ButtonSlotsPriceText, RoundsKopecksHalfToEven)
{
    struct Case
    {
        const char *name;
        double cena;
        const char *text;
    };
    const Case cases[] = {
        {"half kopecks", 12.5, "12р 50к"},
        {"below a rouble", 0.99, "0р 99к"},
        {"whole roubles", 100, "100р 00к"},
        {"a half kopeck to the even neighbour below", 0.125, "0р 12к"},
        {"a half kopeck to the even neighbour above", 0.375, "0р 38к"},
        {"one kopeck", 0.01, "0р 01к"},
        {"zero", 0, "0р 00к"},
        // The product is formed in extended precision: 0.025 is slightly above its decimal and
        // 0.015 slightly below, which plain double multiplication would hide as exact halves.
        {"extended product above a half", 0.025, "0р 03к"},
        {"extended product below a half", 0.015, "0р 01к"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PriceText(c.cena), c.text) << c.name;
    EXPECT_EQ(PriceText(7.05, "руб.", "коп."), "7руб. 05коп.") << "the settings' words";
    // A price no cell can show is named in the message as the till writes its numbers.
    try {
        PriceText(2.5e16);
        ADD_FAILURE() << "no refusal";
    } catch (const std::range_error &e) {
        EXPECT_STREQ(e.what(), "Цена 2,5E16 вне допустимых пределов");
    }
}

TEST(ButtonSlotsGeometry, CellsRunRowByRowOnNineTabs)
{
    struct Case
    {
        ButtonLayout layout;
        int cell;
        int tab;
        CellRect panel;
    };
    const Case cases[] = {
        {ButtonLayout::Main, 1, 1, {0, 0, 197, 67}},
        {ButtonLayout::Main, 4, 1, {594, 0, 196, 67}}, // the last column is narrower
        {ButtonLayout::Main, 5, 1, {0, 68, 197, 67}},
        {ButtonLayout::Main, 24, 1, {594, 340, 196, 67}},
        {ButtonLayout::Main, 25, 2, {0, 0, 197, 67}},
        {ButtonLayout::Main, 216, 9, {594, 340, 196, 67}},
        {ButtonLayout::P2, 1, 1, {1, 0, 157, 47}},
        {ButtonLayout::P2, 7, 1, {159, 47, 157, 47}},
        {ButtonLayout::P2, 45, 1, {633, 376, 157, 47}},
        {ButtonLayout::P2, 46, 2, {1, 0, 157, 47}},
        {ButtonLayout::P2, 405, 9, {633, 376, 157, 47}},
    };
    for (const Case &c : cases) {
        const bool main = c.layout == ButtonLayout::Main;
        EXPECT_EQ(tabOfCell(c.cell, c.layout), c.tab) << (main ? "main " : "p2 ") << c.cell;
        EXPECT_EQ(panelRect(c.cell, c.layout), c.panel) << (main ? "main " : "p2 ") << c.cell;
    }
}

TEST(ButtonSlotsFill, ClearsAllThenTheLaterRowForACellWins)
{
    ButtonSlots slots;
    slots[7] = {55, "Старое", "1р 00к", 1, 1, 1};

    const std::vector<CellRow> rows = {
        {5, 101, "Борщ", 12.5, 2, 10, 0, {}}, {5, 103, "Чай", 0.125, 1, 0, 0, {}},
        {1, 106, "Хлеб", 2, 3, 5, 0, {}},     {40, 106, "Хлеб", 2, 3, 5, 0, {}},
        {300, 105, "Сок", 40, 4, 0, 0, {}},
    };
    fillSlots(slots, rows, "руб", "коп");

    EXPECT_EQ(slots[5], (ButtonSlot{103, "Чай", "0руб 12коп", 0.125, 1, 0}));
    EXPECT_EQ(slots[7], ButtonSlot{}) << "cleared before filling";
    EXPECT_EQ(slots[40], slots[1]) << "one dish may sit on two cells";

    EXPECT_EQ(cellOfDish(slots, 106, ButtonLayout::Main), 1) << "the first of its cells";
    EXPECT_EQ(cellOfDish(slots, 101, ButtonLayout::Main), 0) << "its cell went to another dish";
    EXPECT_EQ(cellOfDish(slots, 105, ButtonLayout::Main), 0) << "beyond the main layout's cells";
    EXPECT_EQ(cellOfDish(slots, 105, ButtonLayout::P2), 300);
    EXPECT_EQ(cellOfDish(slots, 0, ButtonLayout::P2), 0) << "empty slots hold no dish";
}

// An open shift on menu 1 and a closed one on menu 2, with dishes on both menus.
struct ButtonSlotsServer : ::testing::Test
{
    TestDatabase t;
    Transaction read{t.db(), TransactionParams::read()};
    Transaction write{t.db(), TransactionParams::write()};

    // Bytes of a picture, with a zero byte inside: BLOBs must come back whole.
    const std::string picture = std::string("BM\x00\x01\xff", 5) + "picture";

    ButtonSlotsServer()
    {
        run("INSERT INTO SPISOK_MENU (KOD, NAME) VALUES (1, 'Обед')");
        run("INSERT INTO SPISOK_MENU (KOD, NAME) VALUES (2, 'Вчера')");
        run("INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (1, 1, 1)");
        run("INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (2, 2, 10)");
        dish(11, 1, 101, "Борщ", 12.5, '1', 2, 10);
        dish(12, 1, 102, "Снято с продажи", 5, '0', 1, 0);
        dish(13, 2, 201, "Из закрытой смены", 3, '1', 1, 0);
        dish(14, 1, 103, "Чай", 0.125, '1', 1, 0);
        write.commit();
    }

    void run(const char *sql) { Query(write, sql).execute(); }

    void dish(int64_t kod, int64_t menu, int64_t code, const char *name, double cena, char status,
              int section, int maxPercent)
    {
        Query q(write, "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, "
                       "STATUS, SECTION, MAX_PERCENT) VALUES (:K, :M, :B, :N, :C, :S, :SE, :P)");
        q.setInt("K", kod);
        q.setInt("M", menu);
        q.setInt("B", code);
        q.setText("N", name);
        q.setDouble("C", cena);
        q.setText("S", std::string(1, status));
        q.setInt("SE", section);
        q.setInt("P", maxPercent);
        q.execute();
    }

    void param(const char *key, std::optional<std::string> text, std::optional<int> cell = {},
               std::optional<double> colour = {}, std::optional<std::string> image = {})
    {
        Query q(write, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM, "
                       "FLOAT_PARAM, IMAGE_PARAM) VALUES (:N, :S, :I, :F, :IM)");
        q.setText("N", key);
        text ? q.setText("S", *text) : q.setNull("S");
        cell ? q.setInt("I", *cell) : q.setNull("I");
        colour ? q.setDouble("F", *colour) : q.setNull("F");
        image ? q.setBlob("IM", *image) : q.setNull("IM");
        q.execute();
    }

    std::vector<CellRow> rowsByCell(ButtonLayout layout)
    {
        std::vector<CellRow> rows = loadCellRows(read, layout);
        std::sort(rows.begin(), rows.end(),
                  [](const CellRow &a, const CellRow &b) { return a.cell < b.cell; });
        return rows;
    }
};

TEST_F(ButtonSlotsServer, OnlyActiveDishesOfTheOpenShiftWithinTheLayoutsCells)
{
    param("2anel1", "101", 1, 254.5, picture);
    param("2anel2", "102", 2); // dish not on sale
    param("2anel3", "201", 3); // dish of the closed shift's menu
    param("2anel4", "999", 4); // no such dish
    param("2anel12", "103", 30);
    param("2anel13", "101", 31, 255.5); // the same dish on a second cell
    param("2anel99", "101", 217);       // beyond the main layout's 216 cells
    param("Panel1", "103", 217);
    param("Panel2", "101", 406); // beyond the full-screen layout's 405 cells
    param("Panel3", "101", 5, 0, picture);
    write.commit();

    const CellRow borsch{1, 101, "Борщ", 12.5, 2, 10, 254, picture};
    const CellRow tea{30, 103, "Чай", 0.125, 1, 0, 0, {}};
    CellRow borschAgain = borsch;
    borschAgain.cell = 31;
    borschAgain.colour = 256;
    borschAgain.image.clear();
    EXPECT_EQ(rowsByCell(ButtonLayout::Main), (std::vector<CellRow>{borsch, tea, borschAgain}))
        << "colours round halves to the even neighbour";

    CellRow p2Borsch = borsch;
    p2Borsch.cell = 5;
    p2Borsch.colour = 0;
    p2Borsch.image.clear(); // the full-screen layout has no pictures
    CellRow p2Tea = tea;
    p2Tea.cell = 217;
    EXPECT_EQ(rowsByCell(ButtonLayout::P2), (std::vector<CellRow>{p2Borsch, p2Tea}));
}

TEST_F(ButtonSlotsServer, TabCaptionsFromTheLayoutsTabRows)
{
    param("2akladka2", "Супы");
    param("2akladka3", ""); // an empty caption is a caption
    param("2akladka5", std::nullopt);
    param("zakladka4", "Напитки");
    write.commit();

    const std::array<std::string, 10> main = loadTabCaptions(read, ButtonLayout::Main);
    EXPECT_EQ(std::vector<std::string>(main.begin() + 1, main.end()),
              (std::vector<std::string>{"Раздел1", "Супы", "", "Раздел4", "", "Раздел6", "Раздел7",
                                        "Раздел8", "Раздел9"}));
    const std::array<std::string, 10> p2 = loadTabCaptions(read, ButtonLayout::P2);
    EXPECT_EQ(std::vector<std::string>(p2.begin() + 1, p2.end()),
              (std::vector<std::string>{"Раздел1", "Раздел2", "Раздел3", "Напитки", "Раздел5",
                                        "Раздел6", "Раздел7", "Раздел8", "Раздел9"}));
}

} // namespace
