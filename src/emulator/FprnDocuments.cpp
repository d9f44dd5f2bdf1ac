// The registrar emulator's documents and its fiscal shift: the sale receipt step by step, the
// reports and the annulment of a check, each printed on the journal with the state it leaves.
#include "emulator/FprnDevice.h"

#include "fiscal/FiscalAccessCodes.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kassa::fprn {

namespace {

// Counters come from a file a person may edit; they must not overflow into nonsense.
int64_t plus(int64_t a, int64_t b)
{
    // __builtin_add_overflow returns true when the sum does not fit. Every caller throws while the
    // new state is still only the copy `next`, so state_ and the journal are left as they were.
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw std::overflow_error("Переполнение счётчика регистратора");
    return sum;
}

// Used where a net amount is the check sum less its discount, for example 1500 − 200 = 1300
// kopecks.
int64_t minus(int64_t a, int64_t b)
{
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        throw std::overflow_error("Переполнение счётчика регистратора");
    return difference;
}

// Whole kopecks of a non-negative amount up to the limit, or nullopt.
std::optional<int64_t> kopecks(double roubles, double limit)
{
    // NaN fails every comparison, so the negated tests reject it along with infinities, negatives
    // and values above the limit. 19.99 becomes 1999.
    if (!std::isfinite(roubles) || roubles < 0 || roubles > limit)
        return std::nullopt;
    return std::llround(roubles * 100);
}

// The number's text never depends on the locale the till runs in.
std::string money(int64_t kop)
{
    const bool negative = kop < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the int64 minimum. For -5, a is
    // 5, the whole part is "0", and since cents is 5 it takes ".0", giving "-0.05".
    const uint64_t a = negative ? 0 - static_cast<uint64_t>(kop) : static_cast<uint64_t>(kop);
    const uint64_t cents = a % 100;
    // Built by appending: the optimiser misreads a string put in front of another as an
    // overlapping copy.
    std::string text = negative ? "-" : "";
    text += std::to_string(a / 100);
    text += cents < 10 ? ".0" : ".";
    text += std::to_string(cents);
    return text;
}

// Thousandths become a decimal with trailing zeros dropped. For 1500 the fraction 500 gives
// "1500".substr(1) = "500", then "5", so the text is "1.5". For 2050, adding 1000 keeps the
// leading zero: "050", then "05", so the text is "2.05".
std::string quantity(int64_t thousandths)
{
    std::string text = std::to_string(thousandths / 1000);
    if (const int64_t frac = thousandths % 1000; frac != 0) {
        std::string digits = std::to_string(frac + 1000).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

// Text the till sends is printed on one journal line.
std::string oneLine(std::string text)
{
    // A newline inside a caption or item name would otherwise split one journal entry across
    // lines.
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string now()
{
    // localtime_r fills the caller's tm, so no static buffer is shared; 32 bytes hold "dd.mm.yyyy
    // HH:MM".
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32] = {};
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm);
    return buf;
}

// Maps an entered mode to the access code it requires. setMode never looks up mode 0, and any
// value outside 1–3 gets an empty view.
std::string_view modePassword(int64_t mode)
{
    switch (mode) {
    case 1:
        return kFiscalSalePassword;
    case 2:
        return kFiscalXReportPassword;
    case 3:
        return kFiscalZReportPassword;
    default:
        return {};
    }
}

} // namespace

// The header is built from `next`, so it shows the document number being issued and the shift as
// it will be after this document.
std::string FprnDevice::documentHeader(std::string_view title, const FprnState &next) const
{
    std::string shift = next.sessionOpened ? "Смена №" + std::to_string(next.shiftNumber)
                                           : std::string("Смена закрыта");
    return "\n======== " + std::string(title) + " ========\n" + shift + "  Документ №" +
           std::to_string(next.documentNumber) + "  " + now() + "\n";
}

// Moves the open check's net sum into the cancelled counters and clears the check fields of
// `next`. For a 1500-kopeck check with a 200 discount, cancelledKop grows by 1300. checkNumber is
// kept, so the next check continues the numbering; the caller commits.
std::string FprnDevice::annulment(FprnState &next) const
{
    const int64_t sum = minus(next.checkKop, next.checkDiscountKop);
    next.cancelledCount = plus(next.cancelledCount, 1);
    next.cancelledKop = plus(next.cancelledKop, sum);
    next.checkState = 0;
    next.checkLines = 0;
    next.checkKop = 0;
    next.checkDiscountKop = 0;
    return "---- ЧЕК №" + std::to_string(next.checkNumber) + " АННУЛИРОВАН, сумма " + money(sum) +
           " ----\n";
}

int32_t FprnDevice::newDocument()
{
    // Reads the Mode property, not mode_, so a sale check can be opened without a prior SetMode.
    if (integer("Mode") != 1)
        return failWith(kWrongMode, "Чек открывается только в режиме регистрации (Mode = 1)");
    if (text("Password") != kFiscalSalePassword)
        return failWith(kBadPassword, "Неверный пароль режима регистрации");
    FprnState next = state_;
    std::string out;
    // A check left open by a failed sale is annulled, so that the sale can be tried again.
    if (next.checkState != 0)
        out += annulment(next);
    // A new shift restarts check numbering at 0, so the increment below makes its first check №1.
    if (!next.sessionOpened) {
        next.sessionOpened = true;
        next.shiftNumber = plus(next.shiftNumber, 1);
        next.checkNumber = 0;
        out += "\n######## ОТКРЫТИЕ СМЕНЫ №" + std::to_string(next.shiftNumber) + "  " + now() +
               " ########\n";
    }
    // Document numbers run on across shifts, because a Z report does not reset them.
    next.documentNumber = plus(next.documentNumber, 1);
    next.checkNumber = plus(next.checkNumber, 1);
    next.checkState = 1;
    out += documentHeader("КАССОВЫЙ ЧЕК №" + std::to_string(next.checkNumber), next);
    commit(next, out);
    // mode_ is set only after commit has returned.
    mode_ = 1;
    return succeed();
}

int32_t FprnDevice::registration()
{
    if (state_.checkState == 0)
        return failWith(kNoCheck, "Чек не открыт");
    // Limits keep price × quantity within 64 bits.
    const auto price = kopecks(number("Price"), 1.0e7);
    if (!price)
        return failWith(kBadValue, "Недопустимая цена (Price)");
    const double q = number("Quantity");
    // A quantity outside (0, 100000], or NaN, yields 0, which the next test rejects. So does one
    // that rounds to 0, such as 0.0004; 1.5 becomes 1500.
    const int64_t milli = std::isfinite(q) && q > 0 && q <= 1.0e5 ? std::llround(q * 1000) : 0;
    if (milli <= 0)
        return failWith(kBadValue, "Недопустимое количество (Quantity)");
    const int64_t department = integer("Department");
    if (department < 0 || department > 99)
        return failWith(kBadValue, "Недопустимый номер отдела (Department)");
    // Rounds halves up to the kopeck. 1999 × 1500 = 2998500; adding 500 gives 2999000, and
    // dividing by 1000 gives 2999, so 19.99 × 1.5 costs 29.99. At the limits, 1e9 × 1e8 stays
    // within int64.
    const int64_t sum = (*price * milli + 500) / 1000;
    FprnState next = state_;
    next.checkKop = plus(next.checkKop, sum);
    next.checkLines = plus(next.checkLines, 1);
    std::string out = oneLine(text("Name")) + "\n    " + money(*price) + " x " + quantity(milli) +
                      " = " + money(sum);
    // Department 0 prints no department.
    if (department != 0)
        out += "  отдел " + std::to_string(department);
    commit(next, out + "\n");
    return succeed();
}

int32_t FprnDevice::addField()
{
    // Captions are queued in memory only, not in FprnState, so they are lost with the device
    // object and printed only by printField.
    fields_.push_back({text("Caption"), boolean("FontBold"), boolean("FontUnderline")});
    return succeed();
}

int32_t FprnDevice::printField()
{
    std::string out;
    for (const Field &f : fields_) {
        std::string line = oneLine(f.caption);
        // Underline is applied inside bold, so a caption with both prints as **__text__**.
        if (f.underline)
            line = "__" + line + "__";
        if (f.bold)
            line = "**" + line + "**";
        out += line + "\n";
    }
    if (!out.empty())
        appendToFile(folder_ / kJournalFile, out);
    fields_.clear();
    return succeed();
}

int32_t FprnDevice::summDiscount()
{
    if (state_.checkState == 0)
        return failWith(kNoCheck, "Чек не открыт");
    if (integer("Destination") != 0)
        return failWith(kBadValue, "Скидка даётся только на весь чек (Destination = 0)");
    const auto discount = kopecks(number("Summ"), 1.0e13);
    if (!discount)
        return failWith(kBadValue, "Недопустимая сумма скидки (Summ)");
    // The limit is what remains after earlier discounts. With a 1000-kopeck check and 300 already
    // discounted, at most 700 more is accepted.
    if (*discount > minus(state_.checkKop, state_.checkDiscountKop))
        return failWith(kDiscountTooBig, "Скидка больше суммы чека");
    FprnState next = state_;
    next.checkDiscountKop += *discount;
    commit(next, "Скидка на чек: -" + money(*discount) + "\n");
    return succeed();
}

int32_t FprnDevice::closeCheck()
{
    if (state_.checkState == 0)
        return failWith(kNoCheck, "Чек не открыт");
    if (state_.checkLines == 0)
        return failWith(kEmptyCheck, "В чеке нет ни одной продажи");
    const int64_t type = integer("TypeClose");
    if (type < 0 || type > 3)
        return failWith(kBadValue, "Недопустимый вид оплаты (TypeClose)");
    const int64_t total = minus(state_.checkKop, state_.checkDiscountKop);
    FprnState next = state_;
    next.salesCount = plus(next.salesCount, 1);
    // Sales take the gross check sum, discounts take the discount, and the grand total takes the
    // net. For 1500 with 200 off, these grow by 1500, 200 and 1300, and ИТОГ prints 13.00.
    next.salesKop = plus(next.salesKop, next.checkKop);
    next.discountKop = plus(next.discountKop, next.checkDiscountKop);
    next.grandTotalKop = plus(next.grandTotalKop, total);
    next.checkState = 0;
    next.checkLines = 0;
    next.checkKop = 0;
    next.checkDiscountKop = 0;
    // Cash is named; other kinds print their number. The paid amount always equals the total.
    const std::string payment =
        type == 0 ? std::string("Наличными") : "Вид оплаты " + std::to_string(type);
    commit(next, "ИТОГ: " + money(total) + "\n" + payment + ": " + money(total) + "\n---- ЧЕК №" +
                     std::to_string(state_.checkNumber) + " ЗАКРЫТ ----\n");
    return succeed();
}

int32_t FprnDevice::getStatus()
{
    return succeed();
}

int32_t FprnDevice::setMode()
{
    const int64_t mode = integer("Mode");
    if (mode < 0 || mode > 3)
        return failWith(kBadValue, "Недопустимый режим (Mode)");
    // Only Mode 1 is allowed while a check is open; this test comes before the password test, so
    // an open check is reported even with a wrong code.
    if (state_.checkState != 0 && mode != 1)
        return failWith(kCheckOpen, "Открыт чек: смена режима невозможна");
    if (mode != 0 && text("Password") != modePassword(mode))
        return failWith(kBadPassword, "Неверный пароль режима " + std::to_string(mode));
    mode_ = mode;
    return succeed();
}

int32_t FprnDevice::report()
{
    const int64_t type = integer("ReportType");
    if (type != 1 && type != 2)
        return failWith(kBadValue, "Недопустимый тип отчёта (ReportType)");
    const bool z = type == 1;
    // Checks mode_, the mode entered through SetMode, unlike newDocument, which reads the Mode
    // property.
    if (mode_ != (z ? 3 : 2))
        return failWith(kWrongMode, z ? "Z-отчёт печатается в режиме гашения (Mode = 3)"
                                      : "X-отчёт печатается в режиме отчётов (Mode = 2)");
    if (state_.checkState != 0)
        return failWith(kCheckOpen, "Открыт чек: отчёт невозможен");
    if (z && !state_.sessionOpened)
        return failWith(kSessionClosed, "Смена не открыта");
    FprnState next = state_;
    next.documentNumber = plus(next.documentNumber, 1);
    std::string out = documentHeader(z ? "Z-ОТЧЁТ" : "X-ОТЧЁТ", next);
    out += "Чеков продажи: " + std::to_string(next.salesCount) + "\n";
    out += "Сумма продаж: " + money(next.salesKop) + "\n";
    out += "Скидки: " + money(next.discountKop) + "\n";
    // Net sales are gross sales less discounts, for example 150000 − 2000 = 148000 kopecks.
    out += "Итог продаж: " + money(minus(next.salesKop, next.discountKop)) + "\n";
    out += "Аннулировано чеков: " + std::to_string(next.cancelledCount) + " на сумму " +
           money(next.cancelledKop) + "\n";
    out += "Необнуляемая сумма: " + money(next.grandTotalKop) + "\n";
    // A Z report zeroes only the shift's counters. The shift number, document number and grand
    // total persist, so the next NewDocument opens shift shiftNumber + 1.
    if (z) {
        out += "---- СМЕНА №" + std::to_string(next.shiftNumber) + " ЗАКРЫТА ----\n";
        next.sessionOpened = false;
        next.checkNumber = 0;
        next.salesCount = next.salesKop = next.discountKop = 0;
        next.cancelledCount = next.cancelledKop = 0;
    } else {
        out += "---- отчёт без гашения ----\n";
    }
    commit(next, out);
    // After a Z report the device returns to mode 0, so another report needs SetMode again.
    if (z)
        mode_ = 0;
    return succeed();
}

int32_t FprnDevice::cancelCheck()
{
    if (state_.checkState == 0)
        return failWith(kNoCheck, "Чек не открыт");
    FprnState next = state_;
    // Unlike newDocument, an annulment here prints no header of its own.
    const std::string out = annulment(next);
    commit(next, out);
    return succeed();
}

} // namespace kassa::fprn
