/*
 * Derives a receipt's totals and its printed per-item figures from the order's lines, and fills in
 * the fields only the server knows. readReceiptServerPart reads the order's number, close date and
 * time, and, when the receipt carries a markup line, that line's name and sum. completeReceipt
 * sets the header and tail texts first and then calls it.
 */
#include "receipts/ReceiptData.h"

#include "db/DbValue.h"
#include "db/Query.h"
#include "pricing/LinePricing.h"

namespace kassa {

ReceiptSums receiptSums(const ReceiptData &d)
{
    ReceiptSums s;
    for (const ReceiptItem &item : d.items) {
        s.S += item.SUMMA;
        s.G += item.CENA * item.KOLVO;
        s.N += item.NACENKA;
    }
    return s;
}

// Example: CENA 100, KOLVO 3 and NACENKA 30 give a unit price of 110 here and an amount of 330
// from itemAmount; without perLine both ignore NACENKA and give 100 and 300.
double itemPrice(const ReceiptItem &item, bool perLine)
{
    // A line of no quantity has no unit share of its markup.
    if (perLine && item.KOLVO != 0)
        return item.CENA + item.NACENKA / item.KOLVO;
    return item.CENA;
}

double itemAmount(const ReceiptItem &item, bool perLine)
{
    return perLine ? item.CENA * item.KOLVO + item.NACENKA : item.CENA * item.KOLVO;
}

int64_t receiptKopecks(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

void readReceiptServerPart(ReceiptData &d, Transaction &read, int64_t orderKey)
{
    Query QRead1(read, "Select NUMBER_ZAKAZ, DATE_CLOSE, TIME_CLOSE FROM ZAKAZ WHERE KOD = :K");
    QRead1.setInt("K", orderKey);
    QRead1.open();
    // When no row matches, the number, date and time stay as they were; a null date or time leaves
    // only that text unchanged.
    if (!QRead1.eof()) {
        d.NUMBER_ZAKAZ = QRead1["NUMBER_ZAKAZ"].asText();
        if (!QRead1["DATE_CLOSE"].isNull())
            d.DATE_CLOSE = formatDate(QRead1["DATE_CLOSE"].asDate());
        if (!QRead1["TIME_CLOSE"].isNull())
            d.TIME_CLOSE = formatTime(QRead1["TIME_CLOSE"].asTime());
    }
    QRead1.close();

    if (d.markupLine) {
        Query q(read, "SELECT SUMMA_NACENKA, NAME_NACENKA FROM ZAKAZ WHERE KOD = :K");
        q.setInt("K", orderKey);
        q.open();
        if (!q.eof()) {
            d.SUMMA_NACENKA = q["SUMMA_NACENKA"].isNull() ? 0 : q["SUMMA_NACENKA"].asDouble();
            d.NAME_NACENKA = q["NAME_NACENKA"].asText();
        }
        q.close();
    }
}

ReceiptData completeReceipt(ReceiptData closingPart, int64_t orderKey, Transaction &read,
                            const std::vector<std::string> &header,
                            const std::vector<std::string> &tail)
{
    closingPart.header = header;
    closingPart.tail = tail;
    readReceiptServerPart(closingPart, read, orderKey);
    return closingPart;
}

} // namespace kassa
