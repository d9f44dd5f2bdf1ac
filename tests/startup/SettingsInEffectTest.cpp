// The station's MY_PARAM rows as the whole program applies them: each case sets its rows on the
// server, starts the program, does what the rows change (a sale to the receipt way they choose,
// a dish cell's price, a personal account's discount) and looks at what came out: the
// registrar's journal, the bytes on a serial line, the print requests, the screens.
#include "order/DishCell.h"
#include "payment/Unit_Sdacha.h"
#include "payment/Unit_White.h"
#include "pricing/Unit_Nacenka.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"
#include "support/SettingsRows.h"
#include "support/TextForm.h"

#include <QLabel>
#include <QPrinterInfo>
#include <QTabWidget>
#include <atomic>
#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kassa;
using namespace kassa::test;

namespace {

// A receipt printer on a serial line: a pseudo-terminal whose master side takes every byte as
// it comes, on a thread of its own. The test keeps a slave open so the line's settings stay.
class SerialPrinter
{
public:
    SerialPrinter()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        name_ = ptsname(master_);
        slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0)
            throw std::runtime_error("pseudo-terminal slave does not open");
        reader_ = std::thread([this] {
            char buf[4096];
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard lock(m_);
                    got_.append(buf, size_t(n));
                }
            }
        });
    }
    ~SerialPrinter()
    {
        finish();
        ::close(slave_);
        ::close(master_);
    }

    const std::string &name() const { return name_; }
    // The line's speed as the till set it, while its port is open.
    speed_t speed() const
    {
        termios t{};
        return ::tcgetattr(slave_, &t) == 0 ? cfgetospeed(&t) : B0;
    }
    // Everything sent: the program has ended, so what it wrote is already in the master's
    // buffer and the reader takes it within a few polls.
    std::string finish()
    {
        if (reader_.joinable()) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (;;) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0)
                    break;
                if (std::chrono::steady_clock::now() >= end) {
                    ADD_FAILURE() << "the line's bytes were still not all taken after 20 s";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            stop_ = true;
            reader_.join();
        }
        std::lock_guard lock(m_);
        return got_;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::string got_;
};

// Cyrillic of UTF-8 text in a single-byte code page, worked out here from the code tables, not
// from the till's converters: 1251, or 866 with Ё and ё as Е and е, as the serial printer's
// rule has it.
std::string codePage(const std::string &utf8, bool cp866)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        unsigned b = 0;
        if (cp == 0xAB || cp == 0xBB) // « and »: no letters, their 1251 bytes stay as they are
            b = cp;
        else if (cp == 0x401) // Ё
            b = cp866 ? 0x85 : 0xA8;
        else if (cp == 0x451) // ё
            b = cp866 ? 0xA5 : 0xB8;
        else if (cp >= 0x410 && cp <= 0x42F) // А..Я
            b = cp866 ? 0x80 + (cp - 0x410) : 0xC0 + (cp - 0x410);
        else if (cp >= 0x430 && cp <= 0x43F) // а..п
            b = cp866 ? 0xA0 + (cp - 0x430) : 0xE0 + (cp - 0x430);
        else if (cp >= 0x440 && cp <= 0x44F) // р..я
            b = cp866 ? 0xE0 + (cp - 0x440) : 0xF0 + (cp - 0x440);
        else
            throw std::logic_error("no such letter in the table");
        out += char(b);
    }
    return out;
}

// A serial receipt line of `width` characters: text left, amount right, dots between.
std::string dotted(const std::string &left, const std::string &amount, size_t width)
{
    const size_t letters = QString::fromStdString(left).size();
    return left +
           std::string(width > letters + amount.size() ? width - letters - amount.size() : 0, '.') +
           amount;
}

// What the cashier does once logged in.
enum class Does
{
    Look,          // nothing: the order screen as the start built it
    Sell,          // one Борщ, paid with 20,00
    SellOnAccount, // one Борщ, then the account with a fixed 5 %, paid with 20,00
    ChooseAccount, // one Борщ, then the account with the cumulative discount
};

// What came out of the run.
struct Seen
{
    std::string journal;  // the registrar's
    std::string serial;   // bytes on the serial line
    int64_t orders = 0;   // stored orders
    int64_t requests = 0; // print requests, and of them with the fiscal action
    int64_t fiscalRequests = 0;
    std::vector<std::string> boxes;
    std::vector<std::string> log; // MY_LOG texts
    std::string cellPrice;        // cell 1's price as shown
    int discount = -1;            // the order's discount percent after the account
    std::string discountLabel;
    int pauses = 0;                  // print notices shown
    speed_t speedWhilePrinting = B0; // the serial line's speed at the first notice
    bool systemHasPrinter = false;
};

struct SettingsCase
{
    const char *name;
    std::vector<Param> rows;
    Does does = Does::Sell;
    const char *login = "kassir"; // her own markup: 10 % on the whole order, "Зал"
    bool throughServer = false;   // KassaPrt.txt routes receipts through the server
    std::function<void(const Seen &)> check;
};

void PrintTo(const SettingsCase &c, std::ostream *os)
{
    *os << c.name;
}

const Param Fiskal{"fiskal"};
const Param SerialOn{"zakazcomexists"};
// The serial printer on the case's line as the back office sets it up: 9600 baud, 40
// characters, no cutter, mode 0, code page 1251.
const Param SerialLine{"PrtZakazCom", "<pty>", 9600, 40.0, {}, "N"};

bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

bool pageReceiptRefused(const Seen &s)
{
    return std::ranges::any_of(s.boxes, [](const std::string &b) {
        return b.starts_with("Чек не напечатан: в системе не задан принтер по умолчанию");
    });
}

// A sale that went out as the page receipt: the order stored, nothing printed elsewhere, and,
// on a machine whose printing system has no default printer, the box saying so.
void expectPageReceipt(const Seen &s)
{
    EXPECT_EQ(s.orders, 1);
    EXPECT_FALSE(has(s.journal, "КАССОВЫЙ ЧЕК")) << s.journal;
    EXPECT_TRUE(s.serial.empty());
    EXPECT_EQ(s.requests, 0);
    if (!s.systemHasPrinter) {
        EXPECT_TRUE(pageReceiptRefused(s)) << ::testing::PrintToString(s.boxes);
    }
}

// The serial receipt of the kassir's sale of one Борщ at 12,25 with her 10 % on the whole
// order (1,22, half to even), worked out by hand; `number` is the line with the order's
// number, date and time.
struct SerialLayout
{
    size_t width = 40;
    bool cp866 = false;
    std::vector<std::string> head, tail;
    std::string captionNac = "Наценка:", captionItog = "ИТОГО:";
    bool markupLine = true;
    std::string emphasisOn = "\x1b\x21\x21", emphasisOff = "\x1b\x21\x01";
    std::string cut;
    // The account's discount line, caption and amount, when the order has one.
    std::optional<std::pair<std::string, std::string>> discount;
    std::string total = "13,47";
};

std::string expectedSerial(const SerialLayout &l, const std::string &number)
{
    auto text = [&](const std::string &utf8) { return codePage(utf8, l.cp866) + "\r\n"; };
    std::string r;
    for (const std::string &h : l.head)
        r += text(h);
    r += number;
    r += text("Борщ");
    const std::string price = "12,25x1=12,25";
    r += text(std::string(l.width - price.size(), ' ') + price);
    r += text(dotted("Начислено", "12,25", l.width));
    if (l.discount)
        r += text(dotted(l.discount->first, l.discount->second, l.width));
    if (l.markupLine) {
        r += text(l.captionNac);
        r += text(dotted("Зал", "1,22", l.width));
    }
    r += l.emphasisOn;
    r += text(l.captionItog + "  " + l.total);
    r += l.emphasisOff;
    r += "\n";
    for (const std::string &t : l.tail)
        r += text(t);
    return r + l.cut;
}

// The order's line as sent: "N <number>   от <date> / <time>" in the station's forms
// (dd.mm.yyyy and h:mm:ss); empty when no line has that form.
std::string numberLine(const std::string &serial, bool cp866)
{
    const size_t at = serial.find("N ");
    const size_t end = serial.find("\r\n", at);
    if (at == std::string::npos || end == std::string::npos)
        return {};
    const std::string line = serial.substr(at, end + 2 - at);
    // Digits where the form has "9", everything else as it stands.
    const std::string from = "   " + codePage("от", cp866) + " ";
    const size_t mid = line.find(from);
    if (mid == std::string::npos)
        return {};
    const std::string number = line.substr(2, mid - 2);
    const std::string when = line.substr(mid + from.size());
    const bool numberOk = !number.empty() && std::ranges::all_of(number, [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    const bool whenOk = matchesForm(when, "99.99.9999 / 99:99:99\r\n") ||
                        matchesForm(when, "99.99.9999 / 9:99:99\r\n");
    return numberOk && whenOk ? line : std::string();
}

void expectSerialReceipt(const Seen &s, const SerialLayout &l)
{
    const std::string number = numberLine(s.serial, l.cp866);
    ASSERT_FALSE(number.empty()) << "no order line in: " << s.serial;
    EXPECT_EQ(s.serial, expectedSerial(l, number));
    EXPECT_EQ(s.orders, 1);
    EXPECT_FALSE(has(s.journal, "КАССОВЫЙ ЧЕК")) << s.journal;
    EXPECT_EQ(s.requests, 0);
    EXPECT_FALSE(pageReceiptRefused(s));
}

// The fiscal receipt of that sale, the markup line after the dish when it is carried.
void expectFiscalReceipt(const Seen &s, bool markupLine)
{
    EXPECT_EQ(s.orders, 1);
    const size_t check = s.journal.find("КАССОВЫЙ ЧЕК");
    ASSERT_NE(check, std::string::npos) << s.journal;
    const std::string receipt = s.journal.substr(check);
    EXPECT_TRUE(has(receipt, "Борщ\n    12.25 x 1 = 12.25\n")) << receipt;
    EXPECT_EQ(has(receipt, "Зал\n    1.22 x 1 = 1.22\n"), markupLine) << receipt;
    EXPECT_TRUE(has(receipt, markupLine ? "ИТОГ: 13.47\n" : "ИТОГ: 12.25\n")) << receipt;
    EXPECT_TRUE(s.serial.empty());
    EXPECT_EQ(s.requests, 0);
    EXPECT_FALSE(pageReceiptRefused(s));
}

// The account the cumulative rows decide on: 5000,00 on its own sum; 500,00 bought two days
// ago and 5000,00 twenty days ago; over 100,00 gives 3 %, over 1000,00 gives 7 %. The order
// keeps the cashier's own 10 %.
void expectDiscount(const Seen &s, int percent)
{
    EXPECT_EQ(s.discount, percent);
    EXPECT_EQ(s.discountLabel, "Скидка " + std::to_string(percent) + " %");
    EXPECT_EQ(std::ranges::count(s.log, "Назначен Л/Сч \"Петров\". Скидка = " +
                                            std::to_string(percent) + "%, наценка = 10%"),
              1)
        << ::testing::PrintToString(s.log);
}

const SettingsCase Cases[] = {
    // The receipt way: the print routing, then the serial printer, then the registrar, else
    // the page printer.
    {"NoReceiptRowsPrintOnThePage", {}, Does::Sell, "kassir", false, expectPageReceipt},
    {"FiskalPrintsOnTheRegistrarWithTheMarkupLine",
     {Fiskal},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) { expectFiscalReceipt(s, true); }},
    {"NacFiskalLeavesTheMarkupLineOffTheRegistrar",
     {Fiskal, {"nac-fiskal"}},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) { expectFiscalReceipt(s, false); }},
    {"SerialPrinterWinsOverTheRegistrar",
     {Fiskal, SerialOn, SerialLine},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) { expectSerialReceipt(s, {}); }},
    {"SerialRowsWithoutZakazcomexistsAreNotUsed",
     {SerialLine, {"LengthBufferCom", {}, 40}},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) {
         expectPageReceipt(s);
         EXPECT_EQ(s.pauses, 0);
     }},
    {"RoutingThroughTheServerWinsOverEveryPrinter",
     {Fiskal, SerialOn, SerialLine},
     Does::Sell,
     "kassir",
     true,
     [](const Seen &s) {
         EXPECT_EQ(s.orders, 1);
         EXPECT_EQ(s.requests, 1);
         EXPECT_EQ(s.fiscalRequests, 1) << "the registrar is on: the request says so";
         EXPECT_TRUE(s.serial.empty());
         EXPECT_FALSE(has(s.journal, "КАССОВЫЙ ЧЕК")) << s.journal;
         EXPECT_FALSE(pageReceiptRefused(s));
     }},
    {"RoutingThroughTheServerWithoutTheRegistrar",
     {},
     Does::Sell,
     "kassir",
     true,
     [](const Seen &s) {
         EXPECT_EQ(s.requests, 1);
         EXPECT_EQ(s.fiscalRequests, 0);
         EXPECT_FALSE(pageReceiptRefused(s));
     }},
    // The serial receipt's own rows, and the receipt rows it shares with the page.
    {"SerialReceiptWithItsRowsOnTheirDefaults",
     {SerialOn, SerialLine},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) {
         expectSerialReceipt(s, {});
         EXPECT_EQ(s.pauses, 0) << "the receipt is shorter than the default chunk";
     }},
    {"SerialReceiptWithEveryRowSet",
     {SerialOn,
      {"PrtZakazCom", "<pty>", 19200, 32.0, DayOne, "Bx"},
      {"DisZakNac", "Надбавка:"},
      {"DisZakItog", "Всего:"},
      {"DisZakHead", {}, {}, {}, {}, "Кафе «Ёлка»\r\nул. Лесная, 1"},
      {"DisZakTail", {}, {}, {}, {}, "Спасибо!"},
      {"LengthBufferCom", {}, 200}},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) {
         SerialLayout l;
         l.width = 32;
         l.cp866 = true;
         l.head = {"Кафе «Ёлка»", "ул. Лесная, 1"};
         l.tail = {"Спасибо!"};
         l.captionNac = "Надбавка:";
         l.captionItog = "Всего:";
         l.emphasisOn = "\x1b\x21\x20";
         l.emphasisOff = "\x1b\x21\x40";
         l.cut = "\x1d\x56\x01";
         expectSerialReceipt(s, l);
         // 200 / 4 = 50 counted characters between notices: the heading and number lines
         // (13 + 15 + 32) pass them, then the dish and its two lines (6 + 34 + 34), then the
         // markup line and the total with the tail (34 + 15 + 10).
         EXPECT_EQ(s.pauses, 3);
         EXPECT_EQ(s.speedWhilePrinting, speed_t(B19200));
     }},
    {"NacFiskalLeavesTheMarkupLineOffTheSerialReceipt",
     {SerialOn, SerialLine, {"nac-fiskal"}},
     Does::Sell,
     "kassir",
     false,
     [](const Seen &s) {
         SerialLayout l;
         l.markupLine = false;
         expectSerialReceipt(s, l);
     }},
    {"SerialReceiptCarriesTheDiscountCaption",
     {SerialOn, SerialLine, {"DisZakSkid", "Скидка по карте:"}},
     Does::SellOnAccount,
     "kassir",
     false,
     [](const Seen &s) {
         // 5 % off 12,25 is 11,6375, to 11,64 with the line's bias: 0,61 given; the total is
         // 11,64 and the 1,22 markup.
         SerialLayout l;
         l.discount = {"Скидка по карте:", "0,61"};
         l.total = "12,86";
         expectSerialReceipt(s, l);
     }},
    // The money words of the dish cells.
    {"DishCellsShowTheDefaultMoneyWords",
     {},
     Does::Look,
     "kassir",
     false,
     [](const Seen &s) { EXPECT_EQ(s.cellPrice, "12р 25к"); }},
    {"DishCellsShowNameRubAndNameKop",
     {{"NAME_RUB", "руб."}, {"NAME_KOP", "коп."}},
     Does::Look,
     "kassir",
     false,
     [](const Seen &s) { EXPECT_EQ(s.cellPrice, "12руб. 25коп."); }},
    // The cumulative discount of a personal account.
    {"WithoutPeriodTheAccountsSumDecides",
     {{"DAYS", {}, 7}},
     Does::ChooseAccount,
     "kassir",
     false,
     [](const Seen &s) { expectDiscount(s, 7); }},
    {"PeriodZeroIsOff",
     {{"PERIOD", {}, 0}, {"DAYS", {}, 7}},
     Does::ChooseAccount,
     "kassir",
     false,
     [](const Seen &s) { expectDiscount(s, 7); }},
    {"PeriodOfSevenDaysCountsLastWeeksOrders",
     {{"PERIOD", {}, 1}, {"DAYS", {}, 7}},
     Does::ChooseAccount,
     "kassir",
     false,
     [](const Seen &s) { expectDiscount(s, 3); }},
    {"PeriodOfThirtyDaysCountsBothOrders",
     {{"PERIOD", {}, 1}, {"DAYS", {}, 30}},
     Does::ChooseAccount,
     "kassir",
     false,
     [](const Seen &s) { expectDiscount(s, 7); }},
    {"PeriodOfOneDayFindsNothing",
     {{"PERIOD", {}, 1}, {"DAYS", {}, 1}},
     Does::ChooseAccount,
     "kassir",
     false,
     [](const Seen &s) { expectDiscount(s, 0); }},
};

class SettingsInEffect : public ProgramFixture, public ::testing::WithParamInterface<SettingsCase>
{
protected:
    static void store(TestDatabase &t, const std::vector<Param> &rows, const std::string &pty)
    {
        if (rows.empty())
            return;
        Transaction write(t.db(), TransactionParams::write());
        // "<pty>" in a row's text stands for the serial line the case's printer listens on.
        insertParams(write, rows,
                     [&](const std::string &text) { return text == "<pty>" ? pty : text; });
        write.commit();
    }
    static int64_t count(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, sql);
        q.open();
        return q.field(0).asInt64();
    }
    static Step atPayment(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Sdacha.get()); },
                std::move(action)};
    }
    static Step atNacenka(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Nacenka.get()); },
                std::move(action)};
    }
    static void press(Program &p, int cell)
    {
        p.Form_Main->PressDishButton(cell);
        p.Form_Main->ReleaseDishButton(cell);
    }
};

TEST_P(SettingsInEffect, RowOnTheServerChangesWhatTheTillDoes)
{
    const SettingsCase &c = GetParam();
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    // The registrar is always beside the program: only `fiskal` may send receipts to it.
    fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
    std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";
    if (c.throughServer)
        std::ofstream(folder / "KassaPrt.txt") << "1\r\n";
    exec(t, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
            "VALUES (1, 'Петров', 5000, 5, 1, " +
                std::string(c.does == Does::ChooseAccount ? "0" : "1") + ", 'N', 0)");
    exec(t, "INSERT INTO SKIDKA_NAKOPL (KOD, SUMMA, PERCENT) VALUES (1, 100, 3)");
    exec(t, "INSERT INTO SKIDKA_NAKOPL (KOD, SUMMA, PERCENT) VALUES (2, 1000, 7)");
    exec(t, "INSERT INTO ZAKAZ (KOD, KOD_LS, DATE_OPEN, KASSA, STATUS) VALUES (-1, 1, "
            "CURRENT_DATE - 2, 500, 5)");
    exec(t, "INSERT INTO ZAKAZ (KOD, KOD_LS, DATE_OPEN, KASSA, STATUS) VALUES (-2, 1, "
            "CURRENT_DATE - 20, 5000, 5)");
    if (c.does == Does::SellOnAccount) // the dish takes up to 10 % off
        exec(t, "UPDATE MENU_STR SET MAX_PERCENT = 10 WHERE KOD = 1");
    SerialPrinter printer;
    store(t, c.rows, printer.name());

    Seen seen;
    seen.systemHasPrinter = !QPrinterInfo::defaultPrinter().isNull();
    // Every print notice is counted as it shows and let go at once: the pause is the till's,
    // the wait is not this test's business.
    struct NoticeWatch : QObject
    {
        Seen &seen;
        SerialPrinter &printer;
        NoticeWatch(Seen &s, SerialPrinter &p)
            : seen(s)
            , printer(p)
        {
        }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show) {
                if (++seen.pauses == 1)
                    seen.speedWhilePrinting = printer.speed();
                QTimer::singleShot(0, o, [o] { static_cast<TForm_White *>(o)->accept(); });
            }
            return false;
        }
    } watch(seen, printer);

    std::vector<Step> steps{atLogin([&](Program &p) {
        p.Form_White->installEventFilter(&watch);
        typeLogin(p, c.login, c.login == std::string("kassir") ? "kassir1" : "admin1");
    })};
    auto pay = [&] {
        steps.push_back(atPayment([](Program &p) {
            TForm_Sdacha &s = *p.Form_Sdacha;
            s.keys->Btn_Two->click();
            s.keys->Btn_Zero->click();
            s.Btn_Close->click();
        }));
        steps.push_back(atMainScreen([](Program &p) {
            EXPECT_FALSE(p.order->isOpen()) << "the sale went through";
            p.endProgram();
        }));
    };
    auto account = [&] {
        steps.push_back(atMainScreen([](Program &p) {
            press(p, 1);
            p.Form_Main->parts.BtnLS->click();
        }));
        steps.push_back(atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            n.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(n.accounts().size(), 1u);
            n.AssignAccount();
        }));
    };
    switch (c.does) {
    case Does::Look:
        steps.push_back(atMainScreen([&](Program &p) {
            seen.cellPrice = p.Form_Main->pages.cell(1)->Edit->text().toStdString();
            p.endProgram();
        }));
        break;
    case Does::Sell:
        steps.push_back(atMainScreen([](Program &p) {
            press(p, 1);
            EXPECT_EQ(p.Form_Main->parts.Panel999->text(), "13,47");
            p.Form_Main->parts.BtnKassa->click();
        }));
        pay();
        break;
    case Does::SellOnAccount:
        account();
        steps.push_back(atMainScreen([](Program &p) { p.Form_Main->parts.BtnKassa->click(); }));
        pay();
        break;
    case Does::ChooseAccount:
        account();
        steps.push_back(atMainScreen([&](Program &p) {
            seen.discount = p.order->pricing.DiscountPercent;
            seen.discountLabel = p.Form_Main->parts.JvLabel1->text().toStdString();
            p.endProgram();
        }));
        break;
    }
    runProgram(steps);

    seen.serial = printer.finish();
    seen.journal = readFileBytes(folder / "fprn-journal.txt").value_or("");
    seen.orders = count(t, "SELECT COUNT(*) FROM ZAKAZ WHERE KOD > 0 AND STATUS = 5");
    seen.requests = count(t, "SELECT COUNT(*) FROM ACTIONS_TURN");
    seen.fiscalRequests = count(t, "SELECT COUNT(*) FROM ACTIONS_TURN WHERE KOD_ACTION = 20");
    seen.boxes = dialogs.texts();
    for (const std::string &line : logLines(t))
        seen.log.push_back(line.substr(line.rfind('|') + 1));
    c.check(seen);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsInEffect, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
