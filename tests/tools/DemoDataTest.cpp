// The demo database as the demo command builds it: logins a cashier can use, cards that are
// found by their encoded code, and an open shift with its menu.
#include "db/Query.h"
#include "db/Scramble.h"
#include "db/ScriptRunner.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace kassa;
using kassa::test::readSqlFile;
using kassa::test::TestDatabase;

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
    std::getline(in, line);
    int people = 0;
    std::set<int> statuses;
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            c.push_back(cell);
        c.resize(6);
        if (c[0] == "PERSON") {
            ++people;
            person.setInt("KD", std::stoll(c[1]));
            person.open();
            ASSERT_FALSE(person.eof()) << c[1];
            EXPECT_EQ(person["LOGIN"].asText(), c[2]);
            EXPECT_EQ(DecodeSeeded(person["PASSW"].asBytes()), c[3]) << c[2];
            EXPECT_EQ(DecodeSeeded(person["F"].asBytes()), c[4] + c[2]);
            EXPECT_EQ(std::to_string(person["STATUS_PERSON"].asInt()), c[4]) << c[2];
            statuses.insert(person["STATUS_PERSON"].asInt());
            person.close();
        }
        if (!c[5].empty()) {
            Query &q = c[0] == "PERSON" ? byCard : accountByCard;
            q.setBytes("SC", EncodeCardCode(c[5]));
            q.open();
            ASSERT_FALSE(q.eof()) << "card " << c[5];
            EXPECT_EQ(q["KOD"].asText(), c[1]);
            q.close();
        }
    }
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
    EXPECT_GE(dishes, 50);
    Query keepAlive(read, "SELECT * FROM PERSON WHERE KOD = 2");
    keepAlive.open();
    EXPECT_FALSE(keepAlive.eof());
}
