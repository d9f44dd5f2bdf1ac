/*
 * Binds the rows of one closing to the named parameters of the statement texts in ClosingRows.h
 * and executes each statement once. Each function expects `q` to be prepared with its matching
 * text: insertZakaz with SqlInsertZakaz, insertZakazStr with SqlInsertZakazStr, closeZakaz with
 * SqlCloseZakaz, insertAction with SqlInsertAction, and executeForOrder with any statement whose
 * only parameter is KOD_ZAKAZA. The bound names must stay in step with those texts.
 */
#include "closing/ClosingRows.h"

#include "db/Query.h"

namespace kassa {

void insertZakaz(Query &q, const ZakazRow &row)
{
    q.setInt("KD", row.KOD);
    q.setInt("KS", row.KOD_SMENA);
    q.setInt("KM", row.KOD_MENU);
    q.setInt("KP", row.KOD_PERSON);
    // Every order is inserted with STATUS 1 and NEW_SUMMA 0; ZakazRow has no fields for either, so
    // a replayed record stores them the same way.
    q.setInt("ST", 1);
    q.setDate("DO", row.serverNow.date);
    q.setTime("TO", row.serverNow.time);
    q.setDouble("SS", row.SUMMA);
    q.setDouble("NS", 0);
    q.setInt("PN", row.PERCENT_NACENKA);
    q.setText("NN", row.NAME_NACENKA);
    q.setDouble("NC", row.NACENKA);
    q.setDouble("KK", row.KASSA_SUMMA);
    // An absent KOD_LS is bound as SQL NULL, not as 0.
    if (row.KOD_LS)
        q.setInt("KLS", *row.KOD_LS);
    else
        q.setNull("KLS");
    q.setInt("TLS", row.TIP_LS);
    q.setInt("PLS", row.PERCENT);
    q.setInt("FLS", row.FLAG_SKIDKA);
    q.execute();
}

void insertZakazStr(Query &q, int64_t orderKey, const ZakazStrRow &row)
{
    // The order key comes from the caller, not from the row, so a line is tied to whatever key its
    // order was stored under.
    q.setInt("KZ", orderKey);
    q.setInt("KD", row.KOD_BLUDO_CALC);
    q.setDouble("KV", row.KOLVO);
    // PRINT_SECTION and STATUS are fixed at 1 for every line.
    q.setInt("PS", 1);
    q.setDouble("CN", row.CENA);
    q.setInt("KB", row.KOD_BLUDO);
    q.setText("NB", row.NAME_BLUDO);
    q.setInt("ST", 1);
    q.setInt("PR", row.PERCENT);
    q.setInt("EP", row.ENABLE_PERCENT);
    q.setInt("KG", row.KOD_GROUP);
    q.setText("NG", row.NAME_GROUP);
    q.setInt("KP", row.KOD_PARTNER);
    q.setText("NP", row.NAME_PARTNER);
    q.execute();
}

void closeZakaz(Query &q, int64_t orderKey)
{
    q.setInt("KOD_ZAKAZA", orderKey);
    // ClosedStatus is 5, above the STATUS > 2 that peers count as closed; MY_KOD_SMENA is always
    // bound as 0.
    q.setInt("STATUS_CLOSE", ClosedStatus);
    q.setInt("MY_KOD_SMENA", 0);
    q.execute();
}

void executeForOrder(Query &q, int64_t orderKey)
{
    q.setInt("KOD_ZAKAZA", orderKey);
    q.execute();
}

void insertAction(Query &q, int64_t orderKey, const ActionRow &row)
{
    // The order's key comes from the argument, while STATUS and KOD_ACTION come from the row,
    // which defaults both to 10.
    q.setInt("S", row.STATUS);
    q.setInt("A", row.KOD_ACTION);
    q.setInt("Z", orderKey);
    q.setInt("P", row.KOD_PERSON);
    q.execute();
}

} // namespace kassa
