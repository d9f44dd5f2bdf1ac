// The rows one closing writes: the order and its lines, as bound to the statements. The same
// values are kept in a pending record, so that an order is stored again exactly as it was.
#pragma once

#include "db/DbValue.h"
#include "startup/LoginResults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class Query;

struct ZakazRow
{
    int64_t KOD = 0; // OrderKey
    int64_t KOD_SMENA = 0;
    int64_t KOD_MENU = 0;
    int64_t KOD_PERSON = 0;
    DbTimestamp serverNow; // DATE_OPEN and TIME_OPEN
    double SUMMA = 0;
    int64_t PERCENT_NACENKA = 0;
    std::string NAME_NACENKA;
    double NACENKA = 0;
    double KASSA_SUMMA = 0;
    std::optional<int64_t> KOD_LS;
    int64_t TIP_LS = 0;
    int64_t PERCENT = 0;
    int64_t FLAG_SKIDKA = 0;
};

struct ZakazStrRow
{
    int64_t KOD_BLUDO_CALC = 0;
    double KOLVO = 0;
    double CENA = 0;
    int64_t KOD_BLUDO = 0;
    std::string NAME_BLUDO;
    int64_t PERCENT = 0;
    int64_t ENABLE_PERCENT = 0;
    int64_t KOD_GROUP = 0;
    std::string NAME_GROUP;
    int64_t KOD_PARTNER = 0;
    std::string NAME_PARTNER;
};

// The server variant's print request, stored with the order.
struct ActionRow
{
    int64_t STATUS = 10;
    int64_t KOD_ACTION = 10;
    int64_t KOD_PERSON = 0;
};

// Statement texts of the closing.
inline constexpr const char *SqlShiftCheck = OpenShiftStatement;
inline constexpr const char *SqlNewOrderKey = "SELECT GEN_ID(MY_GEN, 1) FROM RDB$DATABASE";
inline constexpr const char *SqlServerNow = "EXECUTE PROCEDURE MYDATETIME";
inline constexpr const char *SqlInsertZakaz =
    "INSERT INTO ZAKAZ (KOD, KOD_SMENA, KOD_MENU, KOD_PERSON, STATUS, DATE_OPEN, TIME_OPEN, "
    "SUMMA, NEW_SUMMA, PERCENT_NACENKA, NAME_NACENKA, NACENKA, KASSA_SUMMA, KOD_LS, TIP_LS, "
    "PERCENT, FLAG_SKIDKA)\n"
    "VALUES (:KD, :KS, :KM, :KP, :ST, :DO, :TO, :SS, :NS, :PN, :NN, :NC, :KK, :KLS, :TLS, :PLS, "
    ":FLS)";
inline constexpr const char *SqlMenuRow = "SELECT KOD, NAME, KOD_MENU_GROUP, CENA FROM MENU_STR "
                                          "WHERE KOD_BLUDO_CALC_PROGRAM = :CP AND KOD_MENU = :KM";
inline constexpr const char *SqlGroupRow =
    "SELECT KOD, NAME_GROUP, KOD_PARTNER_CALC_PROGRAM, NAME_PARTNER_CALC_PROGRAM FROM MENU_GROUP "
    "WHERE KOD = :KG";
inline constexpr const char *SqlInsertZakazStr =
    "INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOD_BLUDO_CALC, KOLVO, PRINT_SECTION, CENA, KOD_BLUDO, "
    "NAME_BLUDO, STATUS, PERCENT, ENABLE_PERCENT, KOD_GROUP, NAME_GROUP, KOD_PARTNER, "
    "NAME_PARTNER) VALUES (:KZ, :KD, :KV, :PS, :CN, :KB, :NB, :ST, :PR, :EP, :KG, :NG, :KP, :NP)";
inline constexpr const char *SqlCloseZakaz =
    "EXECUTE PROCEDURE CLOSE_ZAKAZ (:KOD_ZAKAZA, :STATUS_CLOSE, :MY_KOD_SMENA)";
inline constexpr const char *SqlInsertAction =
    "INSERT INTO ACTIONS_TURN (STATUS, KOD_ACTION, KOD_ZAKAZ, KOD_PERSON) VALUES (:S, :A, :Z, :P)";
inline constexpr const char *SqlMarkupLine =
    "SELECT SUMMA_NACENKA, NAME_NACENKA FROM ZAKAZ WHERE KOD = :K";
// A closed order: any status above the fiscal sale's "receipt printing" one.
inline constexpr const char *SqlOrderExists = "SELECT KOD FROM ZAKAZ WHERE KOD = :K AND STATUS > 2";
inline constexpr const char *SqlOrderStatus = "SELECT STATUS FROM ZAKAZ WHERE KOD = :K";

// ZAKAZ.STATUS of a fiscal sale committed before its receipt prints (the till's closing
// script): its number is taken, but no peer counts it as closed (they count STATUS > 2) until
// its receipt is out and the order is finished with 5.
inline constexpr int64_t ReceiptPrintingStatus = 2;
inline constexpr int64_t ClosedStatus = 5;

// Binds and executes the inserts.
void insertZakaz(Query &q, const ZakazRow &row);
void insertZakazStr(Query &q, int64_t orderKey, const ZakazStrRow &row);
// CLOSE_ZAKAZ with the closed status.
void closeZakaz(Query &q, int64_t orderKey);
// One of the closing script's procedures that take the order's key alone.
void executeForOrder(Query &q, int64_t orderKey);
void insertAction(Query &q, int64_t orderKey, const ActionRow &row);

} // namespace kassa
