// The nine tabs of dish cells of one order screen.
#pragma once

#include "order/ButtonSlots.h"

#include <array>
#include <string>
#include <vector>

class QTabWidget;
class QWidget;

namespace kassa {

class DishCell;
struct CellRow;

struct DishPages
{
    DishPages(QWidget *screen, ButtonLayout layout, int x, int y, int width, int height);

    // Cell N, 1-based.
    DishCell *cell(int n) const { return cells[n]; }
    void clearAll();
    // The cells named by the rows and the tab captions; `pictures` only for the main layout.
    void show(const ButtonSlots &buttonSlots, const std::vector<CellRow> &rows,
              const std::array<std::string, TabCount + 1> &captions);

    // The tab font made as small as needed (down to a floor) for every caption to show whole.
    void fitTabCaptions();

    ButtonLayout layout;
    QTabWidget *PageControl1;
    std::vector<DishCell *> cells; // index 0 unused
};

} // namespace kassa
