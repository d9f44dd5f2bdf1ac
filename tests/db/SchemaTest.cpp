// The stand-in server schema: the objects the till relies on, and what CLOSE_ZAKAZ promises.
#include "db/Query.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <map>

using namespace kassa;
using kassa::test::TestDatabase;

namespace {

// Column types by the server's type numbers; "" = any type (the schema leaves it open).
const std::map<std::string, const char *> TypeNumber = {
    {"bigint", "16"}, {"integer", "8"}, {"smallint", "7"}, {"double", "27"},    {"varchar", "37"},
    {"char", "14"},   {"date", "12"},   {"time", "13"},    {"timestamp", "35"}, {"blob", "261"},
};

// One table to look up and the columns it must have, each with a key of TypeNumber or "" to accept
// any type.
struct TableColumns
{
    const char *table;
    std::vector<std::pair<const char *, const char *>> columns; // name, type or ""
};

// Every table and column the test requires, and a column with "" is checked for presence only.
const std::vector<TableColumns> Expected = {
    {"MY_PARAM",
     {{"KOD", "bigint"},
      {"NAME_PARAM", "varchar"},
      {"STRING_PARAM", "varchar"},
      {"INTEGER_PARAM", "integer"},
      {"FLOAT_PARAM", "double"},
      {"DATE_PARAM", "timestamp"},
      {"MEMO_PARAM", "blob"},
      {"IMAGE_PARAM", "blob"}}},
    {"MY_LOG", {{"K_LOGIN", ""}, {"NAME_PERSON", ""}, {"ARM", ""}, {"TEXT", ""}}},
    {"MY_VERSION", {{"NUMBER_VER", "integer"}, {"NAME_VER", ""}}},
    {"PERSON",
     {{"KOD", "bigint"},
      {"FIO", "varchar"},
      {"LOGIN", "varchar"},
      {"PASSW", "varchar"},
      {"SCANCODE", "varchar"},
      {"F", "varchar"},
      {"STATUS_PERSON", "smallint"},
      {"NACENKA_ENABLED", "smallint"},
      {"NACENKA_NAME", "varchar"},
      {"NACENKA_PERCENT", "smallint"}}},
    {"SMENA", {{"KOD", "bigint"}, {"KOD_MENU", "bigint"}, {"STATUS", "integer"}}},
    {"SPISOK_MENU", {{"KOD", ""}}},
    {"MENU_STR",
     {{"KOD", "bigint"},
      {"KOD_MENU", "bigint"},
      {"KOD_BLUDO_CALC_PROGRAM", "bigint"},
      {"NAME", "varchar"},
      {"CENA", "double"},
      {"STATUS", "char"},
      {"S_KOD", "varchar"},
      {"SECTION", "smallint"},
      {"MAX_PERCENT", "smallint"},
      {"KOD_MENU_GROUP", "bigint"}}},
    {"MENU_GROUP",
     {{"KOD", "bigint"},
      {"NAME_GROUP", ""},
      {"KOD_PARTNER_CALC_PROGRAM", ""},
      {"NAME_PARTNER_CALC_PROGRAM", ""}}},
    {"ZAKAZ", {{"KOD", "integer"},          {"KOD_SMENA", "integer"},
               {"KOD_MENU", "integer"},     {"KOD_PERSON", "integer"},
               {"STATUS", "integer"},       {"DATE_OPEN", "date"},
               {"TIME_OPEN", "time"},       {"SUMMA", "double"},
               {"NEW_SUMMA", "double"},     {"PERCENT_NACENKA", "integer"},
               {"NAME_NACENKA", ""},        {"NACENKA", "double"},
               {"KASSA_SUMMA", "double"},   {"KOD_LS", "integer"},
               {"TIP_LS", "integer"},       {"PERCENT", "integer"},
               {"FLAG_SKIDKA", "integer"},  {"KASSA", "double"},
               {"SUMMA_NACENKA", "double"}, {"NUMBER_ZAKAZ", ""},
               {"DATE_CLOSE", ""},          {"TIME_CLOSE", ""}}},
    {"ZAKAZ_STR",
     {{"KOD_ZAKAZ", "integer"},
      {"KOD_BLUDO_CALC", "integer"},
      {"KOLVO", "double"},
      {"PRINT_SECTION", "integer"},
      {"CENA", "double"},
      {"KOD_BLUDO", "integer"},
      {"NAME_BLUDO", ""},
      {"STATUS", "integer"},
      {"PERCENT", "integer"},
      {"ENABLE_PERCENT", "integer"},
      {"KOD_GROUP", "integer"},
      {"NAME_GROUP", ""},
      {"KOD_PARTNER", "integer"},
      {"NAME_PARTNER", ""}}},
    {"LS",
     {{"KOD", "bigint"},
      {"FIO", "varchar"},
      {"PASPORT", "varchar"},
      {"SUMMA", "double"},
      {"STATUS", "char"},
      {"PERCENT", "smallint"},
      {"TIP", "smallint"},
      {"TIP_SKIDKI", "smallint"},
      {"DATE_REG", "date"},
      {"SCANCODE", "varchar"},
      {"DOP", "blob"},
      {"USE_NAC", "char"},
      {"PERCENT_NAC", "integer"}}},
    {"SKIDKA_NAKOPL", {{"KOD", "bigint"}, {"SUMMA", "double"}, {"PERCENT", "smallint"}}},
    {"ACTIONS_TURN",
     {{"STATUS", "integer"},
      {"KOD_ACTION", "integer"},
      {"KOD_ZAKAZ", "integer"},
      {"KOD_PERSON", "integer"}}},
};

} // namespace

TEST(Schema, HasEveryTableAndColumnTheTillUses)
{
    TestDatabase t;
    Transaction read(t.db(), TransactionParams::read());
    // Finds one column of one table and its type number. RDB$RELATION_FIELDS names the column's
    // domain in RDB$FIELD_SOURCE, and RDB$FIELDS holds that domain's type.
    Query col(read, "SELECT F.RDB$FIELD_TYPE, F.RDB$CHARACTER_SET_ID "
                    "FROM RDB$RELATION_FIELDS RF "
                    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                    "WHERE RF.RDB$RELATION_NAME = :T AND RF.RDB$FIELD_NAME = :C");
    // The one query is rebound, opened and closed for each column in turn.
    for (const auto &[table, columns] : Expected) {
        for (const auto &[name, type] : columns) {
            col.setText("T", table);
            col.setText("C", name);
            col.open();
            // An empty result means the column is absent, and ASSERT ends the test at the first
            // such column.
            ASSERT_FALSE(col.eof()) << table << "." << name << " missing";
            // An empty type string skips the type check. Otherwise the name goes through
            // TypeNumber, whose at() throws for a name not in the map.
            if (*type) {
                EXPECT_EQ(col.field(0).asText(), TypeNumber.at(type)) << table << "." << name;
            }
            col.close();
        }
    }
    Query q(read, "SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE");
    q.open();
    // Only the first seven characters are compared, so any trailing padding of the name does not
    // matter.
    EXPECT_EQ(q.field(0).asText().substr(0, 7), "WIN1251");
    // setSql swaps the statement of the same Query before it is opened again.
    q.setSql("SELECT MAX(NUMBER_VER) FROM MY_VERSION");
    q.open();
    EXPECT_EQ(q.field(0).asInt(), 59);
}

TEST(Schema, CloseZakazNumbersPerShiftAndSumsTheMarkup)
{
    TestDatabase t;
    Transaction tr(t.db(), TransactionParams::write());
    // Inserts an order with status 1 and zero SUMMA, with PERCENT_NACENKA and NACENKA taken from
    // the case.
    Query order(tr, "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA, PERCENT_NACENKA, NACENKA) "
                    "VALUES (:KD, :KS, 1, 0, :PN, :NC)");
    Query line(tr,
               "INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA, STATUS) VALUES (:KZ, :KV, :CN, 1)");
    // Closes the order given by :K, and the 5 passed here is the STATUS the checks below expect
    // afterwards.
    Query close(tr, "EXECUTE PROCEDURE CLOSE_ZAKAZ :K, 5, 0");
    // Reads back what CLOSE_ZAKAZ filled in: the number, close date and time, markup sum and
    // status.
    Query result(tr, "SELECT NUMBER_ZAKAZ, DATE_CLOSE, TIME_CLOSE, SUMMA_NACENKA, STATUS "
                     "FROM ZAKAZ WHERE KOD = :K");
    struct Case
    {
        const char *name;
        int kod, smena, percent;
        double nacenka;
        std::vector<std::pair<double, double>> lines; // quantity, price
        int number;
        double summaNacenka;
    };
    // The second case sums 0.5 × 20.00 + 1 × 2.35 = 12.35, and 10 % of that is 123.5 kopecks,
    // rounded to the even 124. The fourth has 3 × 34.45 = 103.35, whose 15 % is 1550.25 kopecks,
    // so 15.50. With percent 0, the third expects exactly its NACENKA of 7.77.
    const Case cases[] = {
        // 10 % of 12.25 is 122.5 kopecks: half to the even 122.
        {"half kopeck down", 1, 7, 10, 0, {{1, 12.25}}, 1, 1.22},
        {"half kopeck up", 2, 7, 10, 0, {{0.5, 20.0}, {1, 2.35}}, 2, 1.24},
        {"per-line markups", 3, 7, 0, 7.77, {{2, 10.0}}, 3, 7.77},
        {"another shift starts at one", 4, 8, 15, 0, {{3, 34.45}}, 1, 15.50},
    };
    // Cases run in order inside one transaction, so the three orders on shift 7 get numbers 1, 2
    // and 3, and shift 8 starts again at 1. Reordering the cases changes the expected numbers.
    for (const auto &c : cases) {
        order.setInt("KD", c.kod);
        order.setInt("KS", c.smena);
        order.setInt("PN", c.percent);
        order.setDouble("NC", c.nacenka);
        order.execute();
        // Each line is tied to its order by KOD_ZAKAZ and inserted with status 1.
        for (const auto &[qty, price] : c.lines) {
            line.setInt("KZ", c.kod);
            line.setDouble("KV", qty);
            line.setDouble("CN", price);
            line.execute();
        }
        close.setInt("K", c.kod);
        close.execute();
        result.setInt("K", c.kod);
        result.open();
        EXPECT_EQ(result["NUMBER_ZAKAZ"].asText(), std::to_string(c.number)) << c.name;
        // DOUBLE_EQ allows for the rounded sum coming back as a double.
        EXPECT_DOUBLE_EQ(result["SUMMA_NACENKA"].asDouble(), c.summaNacenka) << c.name;
        EXPECT_EQ(result["STATUS"].asInt(), 5) << c.name;
        // The procedure must stamp both the close date and the close time.
        EXPECT_FALSE(result["DATE_CLOSE"].isNull()) << c.name;
        EXPECT_FALSE(result["TIME_CLOSE"].isNull()) << c.name;
        result.close();
    }
    // Rolling back keeps the test orders out of the database.
    tr.rollback();
}
