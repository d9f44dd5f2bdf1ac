// What the dish-button cells offer: the 405 slots, their price captions, the settings rows that
// fill them and the tab captions, and the design geometry of the two cell layouts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class Transaction;

// One cell's dish; Kod 0 is an empty cell.
struct ButtonSlot
{
    int64_t Kod = 0;
    std::string Name;
    std::string PriceText;
    double Cena = 0;
    int Section = 0;
    int MaxPercent = 0;
    bool operator==(const ButtonSlot &) const = default;
};

// Shared by both layouts. Cells are numbered from 1, so the slots are indexed 1 to
// ButtonSlotCount by cell number; element 0 is never used.
inline constexpr int ButtonSlotCount = 405;
using ButtonSlots = std::array<ButtonSlot, ButtonSlotCount + 1>;

// The price caption of a dish button: "<roubles><rub> <kopecks, two digits><kop>", the price
// rounded to whole kopecks with halves to the even neighbour. `rub` and `kop` are the settings
// NAME_RUB and NAME_KOP. A price that is not a finite number of kopecks throws
// std::range_error.
std::string PriceText(double cena, std::string_view rub = "р", std::string_view kop = "к");

// Main: the window layout of Form_Main, 24 cells with pictures per tab. P2: the full-screen
// layout of Form_P2, 45 text-only cells per tab.
enum class ButtonLayout
{
    Main,
    P2
};

inline constexpr int TabCount = 9;

int cellsPerTab(ButtonLayout layout);
int columnsPerTab(ButtonLayout layout);
int cellCount(ButtonLayout layout);
// NAME_PARAM of the cell rows runs from prefix + "1" to prefix + "999", of the tab rows from
// prefix + "1" to prefix + "9".
std::string_view cellKeyPrefix(ButtonLayout layout);
std::string_view tabKeyPrefix(ButtonLayout layout);

// Tab 1 to 9 of cell n; within its tab the cells run row by row, left to right, from 0.
int tabOfCell(int n, ButtonLayout layout);
int rowOfCell(int n, ButtonLayout layout);
int columnOfCell(int n, ButtonLayout layout);

// Design-size geometry, in pixels of the 800 x 600 screen.
struct CellRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CellRect &) const = default;
};

// The parts of a cell, relative to its panel.
struct CellDesign
{
    bool pictures = false;
    CellRect image; // empty when the layout has no pictures
    CellRect memo;
    CellRect edit;
    CellRect button;
    int memoFontPx = 13;
    int editFontPx = 13;
};

const CellDesign &cellDesign(ButtonLayout layout);
// The panel of cell n within its tab page.
CellRect panelRect(int n, ButtonLayout layout);

// One cell row of MY_PARAM joined with its dish.
struct CellRow
{
    int cell = 0;     // INTEGER_PARAM
    int64_t kod = 0;  // KOD_BLUDO_CALC_PROGRAM, taken as a 32-bit signed integer
    std::string name; // MENU_STR.NAME
    double cena = 0;
    int section = 0;
    int maxPercent = 0;
    int colour = 0;    // FLOAT_PARAM rounded, 0 when NULL; a colour only when > 0
    std::string image; // IMAGE_PARAM bytes (a bitmap file), main layout only; empty when none
    bool operator==(const CellRow &) const = default;
};

// The statement that reads the cell rows of the layout.
std::string cellRowsStatement(ButtonLayout layout);

// The cell rows of the layout whose dish is an active dish of the open shift's menu, in the
// order the server returns them (no defined order).
std::vector<CellRow> loadCellRows(Transaction &read, ButtonLayout layout);

// Captions of tabs 1 to 9 (element 0 unused): "Раздел1" to "Раздел9" unless a tab row names
// the tab.
std::array<std::string, TabCount + 1> loadTabCaptions(Transaction &read, ButtonLayout layout);

// Clears all slots, then fills one per row; a later row for the same cell wins.
void fillSlots(ButtonSlots &slots, const std::vector<CellRow> &rows, std::string_view rub = "р",
               std::string_view kop = "к");

// The first cell of the layout whose slot holds the dish, 0 when none does (and for Kod 0,
// which marks the empty slots).
int cellOfDish(const ButtonSlots &slots, int64_t kod, ButtonLayout layout);

} // namespace kassa
