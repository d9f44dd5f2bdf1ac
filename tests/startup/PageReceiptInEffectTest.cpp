// The page receipt's MY_PARAM rows as the whole program applies them: each case sets its rows
// on the server, starts the program with its page printer writing a PDF file, sells one dish
// and reads the receipt's text back out of the file.
#include "payment/Unit_Sdacha.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"
#include "support/SettingsRows.h"
#include "support/TextForm.h"

#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <cctype>
#include <fstream>
#include <sstream>

using namespace kassa;
using namespace kassa::test;

namespace {

struct PageCase
{
    const char *name;
    std::vector<Param> rows;
    // The receipt's lines, each with its runs of blanks as one; "N <order>" stands for the
    // order's line.
    std::vector<std::string> lines;
};

void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << c.name;
}

// The kassir's sale of one Борщ at 12,25 with her 10 % "Зал" markup on the whole order: 1,22
// (half to even), 13,47 in all. The total's caption is followed by a blank and the money words
// glued to the figures.
const std::vector<std::string> Body = {"1 Борщ 1 12,25 12,25", "ВСЕГО 12,25", "Зал 1,22"};

std::vector<std::string> receipt(std::vector<std::string> head, std::vector<std::string> table,
                                 const std::string &total, std::vector<std::string> tail)
{
    std::vector<std::string> r = std::move(head);
    r.push_back("N <order>");
    r.insert(r.end(), table.begin(), table.end());
    r.insert(r.end(), Body.begin(), Body.end());
    r.push_back(total);
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
}

const std::string CustomTable = "№ Блюдо Кол-во Цена Сумма";

const PageCase Cases[] = {
    {"WithoutRowsTheDefaults", {}, receipt({}, {}, "ИТОГО: 13р47к", {})},
    {"EveryRowSet",
     {{"DisZakTabE"},
      {"DisZakTab", CustomTable},
      {"DisZakItog", "К оплате:"},
      {"DisZakHead", {}, {}, {}, {}, "Кафе «Ёлка»\r\nул. Лесная, 1"},
      {"DisZakTail", {}, {}, {}, {}, "Спасибо!\r\nЖдём снова"},
      {"NAME_RUB", "руб."},
      {"NAME_KOP", "коп."}},
     receipt({"Кафе «Ёлка»", "ул. Лесная, 1"}, {CustomTable}, "К оплате: 13руб.47коп.",
             {"Спасибо!", "Ждём снова"})},
    {"TableSwitchAlonePrintsTheDefaultHeading",
     {{"DisZakTabE"}},
     receipt({}, {"N Наименование К-во Цена Сумма"}, "ИТОГО: 13р47к", {})},
    {"TableTextWithoutItsSwitchIsLeftOff",
     {{"DisZakTab", CustomTable}},
     receipt({}, {}, "ИТОГО: 13р47к", {})},
};

// "N <number> от <dd.mm.yyyy> / <h:mm:ss>", blanks squeezed: digits where the form has "9".
bool isOrderLine(const std::string &line)
{
    const std::string from = " от ";
    const size_t mid = line.find(from);
    if (!line.starts_with("N ") || mid == std::string::npos || mid == 2)
        return false;
    const std::string_view number = std::string_view(line).substr(2, mid - 2);
    const std::string_view when = std::string_view(line).substr(mid + from.size());
    return std::ranges::all_of(
               number, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
           (matchesForm(when, "99.99.9999 / 99:99:99") ||
            matchesForm(when, "99.99.9999 / 9:99:99"));
}

// The PDF's text as lines in reading order, blanks squeezed, empty lines dropped; the order's
// line ("N <number>   от <dd.mm.yyyy> / <h:mm:ss>") as "N <order>".
std::vector<std::string> pdfLines(const fs::path &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", "-enc", "UTF-8", QString::fromStdString(pdf.string()), "-"});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "pdftotext did not finish within 30 s: " << p.errorString().toStdString();
        return {};
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::istringstream text(p.readAllStandardOutput().toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        std::string squeezed;
        for (char c : line) {
            const bool blank = c == ' ' || c == '\t' || c == '\f' || c == '\r';
            if (!blank)
                squeezed += c;
            else if (!squeezed.empty() && squeezed.back() != ' ')
                squeezed += ' ';
        }
        if (!squeezed.empty() && squeezed.back() == ' ')
            squeezed.pop_back();
        if (squeezed.empty())
            continue;
        lines.push_back(isOrderLine(squeezed) ? "N <order>" : squeezed);
    }
    return lines;
}

class PageReceiptInEffect : public ProgramFixture, public ::testing::WithParamInterface<PageCase>
{
protected:
    static Step atPayment(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Sdacha.get()); },
                std::move(action)};
    }
};

TEST_P(PageReceiptInEffect, RowOnTheServerChangesThePrintedPage)
{
    const PageCase &c = GetParam();
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    // The registrar is beside the program, as at a till: without the `fiskal` row it is not used.
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";
    if (!c.rows.empty()) {
        Transaction write(t.db(), TransactionParams::write());
        insertParams(write, c.rows);
        write.commit();
    }
    const fs::path pdf = folder / "receipt.pdf";
    int printed = 0;

    runProgram({atLogin([&](Program &p) {
                    // No registrar, no serial printer, no routing: the sale's receipt is the
                    // page, and the page is a file.
                    p.pagePrinter = [&] {
                        ++printed;
                        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
                        printer->setOutputFormat(QPrinter::PdfFormat);
                        printer->setOutputFileName(QString::fromStdString(pdf.string()));
                        printer->setPageSize(QPageSize(QPageSize::A4));
                        return printer;
                    };
                    typeLogin(p, "kassir", "kassir1");
                }),
                atMainScreen([](Program &p) {
                    p.Form_Main->PressDishButton(1);
                    p.Form_Main->ReleaseDishButton(1);
                    EXPECT_EQ(p.Form_Main->parts.Panel999->text(), "13,47");
                    p.Form_Main->parts.BtnKassa->click();
                }),
                atPayment([](Program &p) {
                    TForm_Sdacha &s = *p.Form_Sdacha;
                    s.keys->Btn_Two->click();
                    s.keys->Btn_Zero->click();
                    s.Btn_Close->click();
                }),
                atMainScreen([](Program &p) {
                    EXPECT_FALSE(p.order->isOpen()) << "the sale went through";
                    p.endProgram();
                })});

    EXPECT_EQ(printed, 1) << "one receipt, on the page printer";
    EXPECT_TRUE(dialogs.texts().empty()) << ::testing::PrintToString(dialogs.texts());
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(pdfLines(pdf), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageReceiptInEffect, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<PageCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
