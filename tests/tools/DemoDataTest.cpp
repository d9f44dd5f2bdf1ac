// The demo database as the demo command builds it: logins a cashier can use, cards that are
// found by their encoded code, and an open shift with its menu.
#include "db/Query.h"
#include "db/Scramble.h"
#include "db/ScriptRunner.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <array>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace kassa;
using kassa::test::readSqlFile;
using kassa::test::TestDatabase;

// Builds the demo database, then fills in its staff secrets from the same TSV text that the loop
// below reads back. Each data line is checked against what the database now holds: the login, the
// password and F as DecodeSeeded turns them back to text, the status, and the card code.
TEST(DemoData, StaffSecretsDecodeAndCardsAreFound)
{
    TestDatabase t;
    runScript(t.db(), readSqlFile("demo.sql"));
    const std::string tsv = readSqlFile("demo-secrets.tsv");
    fillStaffSecrets(t.db(), tsv);

    Transaction read(t.db(), TransactionParams::read());
    Query person(read, "SELECT LOGIN, PASSW, F, STATUS_PERSON FROM PERSON WHERE KOD = :KD");
    Query byCard(read, "SELECT KOD FROM PERSON WHERE SCANCODE = :SC");
    Query accountByCard(read, "SELECT KOD FROM LS WHERE SCANCODE = :SC");
    std::istringstream in(tsv);
    std::string line;
    // The first line is read and thrown away, so it is never checked as data.
    std::getline(in, line);
    int people = 0;
    std::set<int> statuses;
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::istringstream cells(line);
        // Splitting on tabs loses empty trailing cells, since getline yields nothing after a final
        // tab. resize(6) pads a short line with empty cells, so c[5] can always be tested, and
        // cuts off any cells past the sixth.
        for (std::string cell; std::getline(cells, cell, '\t');)
            c.push_back(cell);
        c.resize(6);
        // For PERSON lines the cells are KOD, login, password, status and card code, in that
        // order.
        if (c[0] == "PERSON") {
            ++people;
            person.setInt("KD", std::stoll(c[1]));
            person.open();
            ASSERT_FALSE(person.eof()) << c[1];
            EXPECT_EQ(person["LOGIN"].asText(), c[2]);
            EXPECT_EQ(DecodeSeeded(person["PASSW"].asBytes()), c[3]) << c[2];
            // F decodes to the status text followed by the login, e.g. status "0" and login
            // "admin" give "0admin".
            EXPECT_EQ(DecodeSeeded(person["F"].asBytes()), c[4] + c[2]);
            // The status is compared as text, so a cell written as "00" would not match a status
            // of 0.
            EXPECT_EQ(std::to_string(person["STATUS_PERSON"].asInt()), c[4]) << c[2];
            statuses.insert(person["STATUS_PERSON"].asInt());
            person.close();
        }
        // A card is looked up for every line that has one. PERSON lines are searched in PERSON and
        // all other lines in LS. The column holds the encoded form, so the plain code from the TSV
        // is encoded before matching.
        if (!c[5].empty()) {
            Query &q = c[0] == "PERSON" ? byCard : accountByCard;
            q.setBytes("SC", EncodeCardCode(c[5]));
            q.open();
            ASSERT_FALSE(q.eof()) << "card " << c[5];
            EXPECT_EQ(q["KOD"].asText(), c[1]);
            q.close();
        }
    }
    // Over all PERSON lines, the statuses seen must be exactly 0 to 4: none may be missing and no
    // other value may appear.
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2, 3, 4}));

    // The menu query the till runs at start finds the open shift's dishes on sale.
    Query menu(read, "SELECT MENU_STR.KOD_BLUDO_CALC_PROGRAM, MENU_STR.NAME, MENU_STR.CENA, "
                     "MENU_STR.STATUS, MENU_STR.S_KOD, MENU_STR.SECTION, MENU_STR.MAX_PERCENT "
                     "FROM MENU_STR\nJOIN SPISOK_MENU ON SPISOK_MENU.KOD = MENU_STR.KOD_MENU\n"
                     "JOIN SMENA ON SMENA.KOD_MENU = SPISOK_MENU.KOD\n"
                     "WHERE SMENA.STATUS < 10 AND MENU_STR.STATUS = 1 ORDER BY NAME");
    int dishes = 0;
    for (menu.open(); !menu.eof(); menu.next())
        ++dishes;
    // The menu query counts as finding the open shift only if at least 50 rows come back from
    // shifts with STATUS below 10.
    EXPECT_GE(dishes, 50);
    // A further query on the same read transaction, run after the menu has been read through, must
    // still find the PERSON row with KOD 2.
    Query keepAlive(read, "SELECT * FROM PERSON WHERE KOD = 2");
    keepAlive.open();
    EXPECT_FALSE(keepAlive.eof());
}

// Both demo layouts name all nine tabs and put a few dishes on sale on each, so that no tab of
// the order screen looks unfinished.
TEST(DemoData, NineNamedTabsWithDishesInBothLayouts)
{
    TestDatabase t;
    runScript(t.db(), readSqlFile("demo.sql"));
    Transaction read(t.db(), TransactionParams::read());
    std::set<std::string> onSale;
    // Only dishes whose STATUS equals '1' count as on sale, and their codes are kept for matching
    // layout cells.
    Query dishes(read, "SELECT KOD_BLUDO_CALC_PROGRAM FROM MENU_STR WHERE STATUS = '1'");
    for (dishes.open(); !dishes.eof(); dishes.next())
        onSale.insert(dishes.field(0).asText());

    struct Layout
    {
        const char *tabKey, *cellKey;
        int cellsPerTab;
    };
    // Each layout gives the key prefix of its tab captions, the key prefix of its cells, and how
    // many cells one tab holds. The keys are used exactly as they stand.
    for (const Layout layout : {Layout{"2akladka", "2anel", 24}, Layout{"zakladka", "Panel", 45}}) {
        SCOPED_TRACE(layout.tabKey);
        std::set<std::string> captions;
        Query tabs(read, "SELECT NAME_PARAM, STRING_PARAM FROM MY_PARAM WHERE NAME_PARAM = :N");
        for (int k = 1; k <= 9; ++k) {
            // The caption key is the prefix plus the tab number, e.g. "zakladka3".
            tabs.setText("N", layout.tabKey + std::to_string(k));
            tabs.open();
            ASSERT_FALSE(tabs.eof()) << "tab " << k << " has no caption";
            const std::string caption = tabs["STRING_PARAM"].asText();
            EXPECT_FALSE(caption.empty()) << k;
            EXPECT_EQ(caption.find("Раздел"), std::string::npos) << caption;
            captions.insert(caption);
            tabs.close();
        }
        // The nine captions must be non-empty, free of the searched word, and all different.
        EXPECT_EQ(captions.size(), 9u) << "nine different captions";

        // Tabs are indexed 1 to 9 directly, so slot 0 stays unused.
        std::array<int, 10> perTab{};
        Query cells(read, "SELECT NAME_PARAM, INTEGER_PARAM, STRING_PARAM FROM MY_PARAM");
        const std::string prefix = layout.cellKey;
        for (cells.open(); !cells.eof(); cells.next()) {
            const std::string name = cells["NAME_PARAM"].asText();
            // A name counts only if it is the cell prefix followed by one or more digits:
            // "Panel12" counts, while "Panel" and "Panel1a" are skipped.
            if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
                name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
                continue;
            // INTEGER_PARAM is a cell position counted from 1. With 45 cells a tab, position 45
            // falls on tab 1, 46 on tab 2 and 405 on tab 9. With 24 cells a tab, position 217
            // would give tab 10 and fail the assertion.
            const int tab = (cells["INTEGER_PARAM"].asInt() - 1) / layout.cellsPerTab + 1;
            ASSERT_TRUE(tab >= 1 && tab <= 9) << name;
            // A cell counts only when its STRING_PARAM is the code of a dish on sale.
            if (onSale.count(cells["STRING_PARAM"].asText()))
                ++perTab[static_cast<size_t>(tab)];
        }
        for (int k = 1; k <= 9; ++k)
            EXPECT_GE(perTab[static_cast<size_t>(k)], 3) << "dishes on tab " << k;
    }
}
