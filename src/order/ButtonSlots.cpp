/*
 * Maps settings rows of MY_PARAM to the dish-button cells of two layouts and turns them into
 * captions and geometry. A fixed table per layout gives cells per tab, columns, the total cell
 * count and the key prefixes, and every per-layout function reads from it. Cell numbers start at 1
 * and are split into tab, row and column by integer arithmetic, which panelRect turns into design
 * pixels. loadCellRows and loadTabCaptions read the server rows; fillSlots then turns the cell
 * rows into ButtonSlots with price captions, and cellOfDish searches those slots back for a dish
 * code.
 */
#include "order/ButtonSlots.h"

#include "db/Query.h"
#include "db/Rounding.h"
#include "db/Transaction.h"
#include "pricing/NumberFormat.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kassa {

namespace {

// Keeps the sign and pads a magnitude below 10 with a zero: 5 gives "05", -5 gives "-05", 42 gives
// "42".
std::string twoDigits(int64_t v)
{
    const int64_t magnitude = v < 0 ? -v : v;
    // Built by appending: the optimiser misreads a string put in front of another as an
    // overlapping copy.
    std::string text = v < 0 ? "-" : "";
    if (magnitude < 10)
        text += '0';
    text += std::to_string(magnitude);
    return text;
}

// A colour that does not fit an integer is no colour at all.
int roundColour(const Field &f)
{
    const std::optional<double> v = f.optDouble();
    // A NULL or non-finite value gives 0. Otherwise the value is rounded half to even, so 255.5
    // gives 256.
    if (!v || !std::isfinite(*v))
        return 0;
    const long double r = roundHalfEven(*v);
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(r);
}

// The fixed facts of one layout: cells per tab, columns per row, total cells, the key prefixes for
// cell and tab rows, and the WHERE clause appended to the cell statement.
struct LayoutInfo
{
    int perTab;
    int columns;
    int cells;
    std::string_view cellKey;
    std::string_view tabKey;
    const char *lastLine;
};

// The statement's last line bounds the key family and the cell numbers of the layout.
const LayoutInfo &info(ButtonLayout layout)
{
    // 216 is 9 tabs of 24 cells in 4 columns; for P2, 405 is 9 tabs of 45 in 5 columns. The cell
    // numbers in the WHERE clause match these totals.
    static const LayoutInfo main{24,
                                 4,
                                 216,
                                 "2anel",
                                 "2akladka",
                                 "WHERE NAME_PARAM >= '2anel1' AND NAME_PARAM <= '2anel999' AND "
                                 "INTEGER_PARAM >= 1 AND INTEGER_PARAM <= 216 AND SMENA.STATUS < "
                                 "10 AND MENU_STR.STATUS = '1'"};
    static const LayoutInfo p2{45,
                               5,
                               405,
                               "Panel",
                               "zakladka",
                               "WHERE NAME_PARAM >= 'Panel1' AND NAME_PARAM <= 'Panel999' AND "
                               "INTEGER_PARAM >= 1 AND INTEGER_PARAM <= 405 AND SMENA.STATUS < "
                               "10 AND MENU_STR.STATUS = '1'"};
    // Any layout other than Main gets the P2 facts.
    return layout == ButtonLayout::Main ? main : p2;
}

// Each cell row's STRING_PARAM holds a dish code as text and is matched to the dish's code cast to
// text; the joins through the menu list to SMENA tie the dish to a shift.
constexpr const char *CellRowsSql =
    "SELECT MY_PARAM.NAME_PARAM, MY_PARAM.STRING_PARAM, MY_PARAM.IMAGE_PARAM, "
    "MY_PARAM.MEMO_PARAM,\n"
    "MY_PARAM.INTEGER_PARAM, MY_PARAM.FLOAT_PARAM, MENU_STR.CENA, MENU_STR.NAME, "
    "MENU_STR.KOD_BLUDO_CALC_PROGRAM, MENU_STR.SECTION, MENU_STR.MAX_PERCENT FROM MY_PARAM\n"
    "JOIN MENU_STR ON CAST(MENU_STR.KOD_BLUDO_CALC_PROGRAM AS VARCHAR(25)) = "
    "MY_PARAM.STRING_PARAM\n"
    "JOIN SPISOK_MENU ON SPISOK_MENU.KOD = MENU_STR.KOD_MENU\n"
    "JOIN SMENA ON SMENA.KOD_MENU = SPISOK_MENU.KOD\n";

} // namespace

std::string cellRowsStatement(ButtonLayout layout)
{
    // The base statement ends with a newline, so the WHERE clause starts on a line of its own.
    return std::string(CellRowsSql) + info(layout).lastLine;
}

namespace {

constexpr const char *TabRowsSql =
    "SELECT NAME_PARAM, STRING_PARAM FROM MY_PARAM WHERE NAME_PARAM >= :S1 AND NAME_PARAM <= :S2";

// Position of the tab number in a tab key: "2akladka1", "zakladka1".
constexpr size_t TabDigitIndex = 8;

} // namespace

std::string PriceText(double cena, std::string_view rub, std::string_view kop)
{
    // The product is formed in extended precision, as every money intermediate of the till.
    const long double kopecks = roundHalfEven(static_cast<long double>(cena) * 100);
    // The negated comparison also refuses NaN and infinities, since any comparison with NaN is
    // false; it keeps the conversion to int64_t defined.
    if (!(std::fabs(kopecks) < 1e18L))
        throw std::range_error("Цена " + formatGeneral(cena) + " вне допустимых пределов");
    const auto v = static_cast<int64_t>(kopecks);
    // For example, 12.5 gives 1250 kopecks, printed as "12р 50к"; 0.05 gives "0р 05к"; 0.125 gives
    // 12.5 kopecks, which rounds to the even 12.
    std::string text = std::to_string(v / 100);
    text += rub;
    text += ' ';
    text += twoDigits(v % 100);
    text += kop;
    return text;
}

int cellsPerTab(ButtonLayout layout)
{
    return info(layout).perTab;
}

int columnsPerTab(ButtonLayout layout)
{
    return info(layout).columns;
}

int cellCount(ButtonLayout layout)
{
    return info(layout).cells;
}

std::string_view cellKeyPrefix(ButtonLayout layout)
{
    return info(layout).cellKey;
}

std::string_view tabKeyPrefix(ButtonLayout layout)
{
    return info(layout).tabKey;
}

int tabOfCell(int n, ButtonLayout layout)
{
    // Main, cell 25: 24 / 24 + 1 is tab 2; cell 216 is tab 9.
    return (n - 1) / cellsPerTab(layout) + 1;
}

int rowOfCell(int n, ButtonLayout layout)
{
    // Main, cell 30: its place in tab 2 is (29 % 24) = 5, so row 5 / 4 = 1 and column 5 % 4 = 1.
    return ((n - 1) % cellsPerTab(layout)) / columnsPerTab(layout);
}

int columnOfCell(int n, ButtonLayout layout)
{
    return ((n - 1) % cellsPerTab(layout)) % columnsPerTab(layout);
}

const CellDesign &cellDesign(ButtonLayout layout)
{
    // Main cells have a picture area and 13 px fonts; P2 cells have no picture and an 11 px edit
    // font.
    static const CellDesign main{
        true, {2, 6, 55, 55}, {61, 2, 133, 41}, {65, 42, 72, 21}, {135, 43, 59, 21}, 13, 13};
    static const CellDesign p2{false, {}, {2, 1, 149, 21}, {2, 30, 72, 16}, {112, 23, 40, 21},
                               13,    11};
    return layout == ButtonLayout::Main ? main : p2;
}

CellRect panelRect(int n, ButtonLayout layout)
{
    const int row = rowOfCell(n, layout);
    const int column = columnOfCell(n, layout);
    if (layout == ButtonLayout::Main) {
        const bool last = column == columnsPerTab(layout) - 1;
        // Cells sit on a 198 x 68 grid; the last of the four columns is one pixel narrower. Cell
        // 30 gives {198, 68, 197, 67}. In P2, cell 7 (row 1, column 1) gives {159, 47, 157, 47}.
        return {column * 198, row * 68, last ? 196 : 197, 67};
    }
    return {1 + column * 158, row * 47, 157, 47};
}

std::vector<CellRow> loadCellRows(Transaction &read, ButtonLayout layout)
{
    Query q(read, cellRowsStatement(layout));
    q.open();
    std::vector<CellRow> rows;
    while (!q.eof()) {
        CellRow row;
        row.cell = q["INTEGER_PARAM"].asInt();
        // Dish codes are 32-bit on the buttons and in the order table alike.
        row.kod = static_cast<int32_t>(q["KOD_BLUDO_CALC_PROGRAM"].asInt64());
        row.name = q["NAME"].asText();
        row.cena = q["CENA"].asDouble();
        row.section = q["SECTION"].asInt();
        row.maxPercent = q["MAX_PERCENT"].asInt();
        row.colour = roundColour(q["FLOAT_PARAM"]);
        // The P2 statement selects IMAGE_PARAM as well, but the bytes are kept only for Main.
        if (layout == ButtonLayout::Main)
            row.image = q["IMAGE_PARAM"].asBytes();
        rows.push_back(std::move(row));
        q.next();
    }
    return rows;
}

std::array<std::string, TabCount + 1> loadTabCaptions(Transaction &read, ButtonLayout layout)
{
    std::array<std::string, TabCount + 1> captions;
    // Each tab first gets a default caption ending in its number, so a tab with no row of its own
    // still has a caption.
    for (int k = 1; k <= TabCount; ++k)
        captions[k] = "Раздел" + std::to_string(k);

    const std::string prefix(tabKeyPrefix(layout));
    Query q(read, TabRowsSql);
    // The bounds compare as text, so keys such as prefix + "10" also fall within them.
    q.setText("S1", prefix + "1");
    q.setText("S2", prefix + "9");
    q.open();
    while (!q.eof()) {
        const std::string key = q["NAME_PARAM"].asText();
        // Only the character right after the prefix counts, and it must be 1 to 9; a later row
        // with the same character overwrites an earlier one.
        if (key.size() > TabDigitIndex && key[TabDigitIndex] >= '1' && key[TabDigitIndex] <= '9')
            captions[key[TabDigitIndex] - '0'] = q["STRING_PARAM"].asText();
        q.next();
    }
    return captions;
}

void fillSlots(ButtonSlots &slots, const std::vector<CellRow> &rows, std::string_view rub,
               std::string_view kop)
{
    // Every slot is reset first, so a cell with no row ends up empty (Kod 0). If PriceText throws,
    // the earlier rows are already filled and the rest stay empty.
    slots.fill(ButtonSlot{});
    for (const CellRow &row : rows) {
        // Cell numbers outside 1 to 405 have no slot and are skipped.
        if (row.cell < 1 || row.cell > ButtonSlotCount)
            continue;
        ButtonSlot &slot = slots[row.cell];
        slot.PriceText = PriceText(row.cena, rub, kop);
        slot.Cena = row.cena;
        slot.Name = row.name;
        slot.Kod = row.kod;
        slot.Section = row.section;
        slot.MaxPercent = row.maxPercent;
    }
}

int cellOfDish(const ButtonSlots &slots, int64_t kod, ButtonLayout layout)
{
    // Kod 0 marks an empty slot; no dish lives there.
    if (kod == 0)
        return 0;
    // The search stops at the layout's own cell count, so for Main the slots above 216 are never
    // examined.
    for (int n = 1; n <= cellCount(layout); ++n)
        if (slots[n].Kod == kod)
            return n;
    return 0;
}

} // namespace kassa
