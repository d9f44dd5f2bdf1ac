// The page receipt's layout in millimetres on an A4-proportioned sheet, drawn through a small
// canvas so the layout is a plain function: the printer's canvas draws it, a test's records it.
#pragma once

#include "common/LocalSettings.h"
#include "receipts/ReceiptData.h"

#include <map>
#include <string>
#include <utility>

namespace kassa {

struct WorkstationSettings;

// What the page receipt is drawn on, in device pixels. Drawing failures are thrown.
class PageCanvas
{
public:
    virtual ~PageCanvas() = default;
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;
    virtual void setFont(const std::string &family, int pointSize, bool bold) = 0;
    // Measured with the font set last.
    virtual int textHeight(const std::string &text) = 0;
    virtual int textWidth(const std::string &text) = 0;
    // Text with its top-left corner at (x, y).
    virtual void drawText(int x, int y, const std::string &text) = 0;
    virtual void drawLine(int x1, int y1, int x2, int y2, int penWidth) = 0;
    virtual void newPage() = 0;
};

struct PageReceiptSettings
{
    PrintPageParams page;
    std::string DisZakTab =
        "N  Наименование                                 К-во     Цена       Сумма";
    bool DisZakTabE = false;
    std::string DisZakItog = "ИТОГО:";
    std::string NAME_RUB = "р";
    std::string NAME_KOP = "к";
};
PageReceiptSettings pageReceiptSettings(const WorkstationSettings &s, const PrintPageParams &page);

// The page geometry in device pixels and millimetres.
struct PageGeometry
{
    int H = 0;     // printable page height, pixels
    double kx = 0; // pixels per millimetre across
    double ky = 0; // and down
    int lx = 0;    // left edge, pixels
    int ty = 0;    // top edge, pixels
    int W = 0;     // printable width, millimetres
    int n = 0;     // columns, millimetres from the left edge: name,
    int m = 0;     // the name's limit,
    int q = 0;     // quantity,
    int p = 0;     // price,
    int s = 0;     // sum
};
PageGeometry pageGeometry(const PrintPageParams &page, int pageWidth, int pageHeight);

// Lays the receipt out on `canvas`, which holds the first page already.
class PageReceiptLayout
{
public:
    PageReceiptLayout(PageCanvas &canvas, const PageReceiptSettings &settings);

    void draw(const ReceiptData &d);

    const PageGeometry &geometry() const { return g_; }
    int pages() const { return pages_; }

private:
    void PrinterTextAt(int x, int &L, bool rule, const std::string &text, int h, bool bold = false);
    void fitFont(int h, bool bold);

    PageCanvas &c_;
    const PageReceiptSettings &s_;
    PageGeometry g_;
    int pages_ = 1;
    bool pageUsed_ = false;
    // Point size and the height of "Q" per text height and weight: fitting costs up to fifty
    // measurements, and a font is set on the canvas only when it changes.
    struct Fitted
    {
        int size = 0;
        int q = 0;
    };
    std::map<std::pair<int, bool>, Fitted> fitted_;
    std::pair<int, bool> current_{-1, false};
    int q_ = 0;
};

} // namespace kassa
