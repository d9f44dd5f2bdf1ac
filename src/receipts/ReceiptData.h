// What a receipt printed after the commit shows, gathered once from the closed order, so the
// serial and the page layouts are plain functions of it.
#pragma once

#include "pricing/NumberFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class Transaction;

struct ReceiptItem
{
    std::string NAME;
    double CENA = 0;
    double KOLVO = 0;
    double NACENKA = 0; // markup of the whole line
    double SUMMA = 0;   // line sum in whole kopecks

    bool operator==(const ReceiptItem &) const = default;
};

struct ReceiptData
{
    std::vector<std::string> header;
    std::vector<std::string> tail;

    // Closed for a typed amount: one line of that amount instead of the order's lines.
    bool typedAmount = false;
    double MoneyGiven = 0;

    // The closed order as the server numbered it; texts in the station's forms.
    std::string NUMBER_ZAKAZ;
    std::string DATE_CLOSE;
    std::string TIME_CLOSE;

    std::vector<ReceiptItem> items;
    bool perLine = false; // MarkupMode PerLine: the prices carry the lines' markups
    double OrderMarkupSum = 0;
    int DiscountPercent = 0;

    // The whole-order markup line, when the receipt carries one.
    bool markupLine = false;
    std::string NAME_NACENKA;
    double SUMMA_NACENKA = 0;

    // Kept with a receipt owed, which prints later as it was composed.
    char DecimalSeparator = kassa::DecimalSeparator;

    bool operator==(const ReceiptData &) const = default;
};

// Sums of the order's lines: S = Σ SUMMA, G = Σ CENA × KOLVO, N = Σ NACENKA.
struct ReceiptSums
{
    double S = 0;
    double G = 0;
    double N = 0;
};
ReceiptSums receiptSums(const ReceiptData &d);

// Unit price and line amount as printed: with per-line markups the markup is spread over the
// quantity.
double itemPrice(const ReceiptItem &item, bool perLine);
double itemAmount(const ReceiptItem &item, bool perLine);

// Whole kopecks of an amount, so the optional lines do not appear on floating-point noise.
int64_t receiptKopecks(double roubles);

// The server's part of the receipt of the order `orderKey`, read through `read`: its number,
// date and time, and the markup line's name and sum when `d` carries that line.
void readReceiptServerPart(ReceiptData &d, Transaction &read, int64_t orderKey);

// The closing's part of a receipt made whole: `header`, `tail` and the server's part.
ReceiptData completeReceipt(ReceiptData closingPart, int64_t orderKey, Transaction &read,
                            const std::vector<std::string> &header,
                            const std::vector<std::string> &tail);

} // namespace kassa
