// The order screen's table views: the start-up re-creation, the cursor, deleted lines, and two
// views sharing Kassa.dbf.
#include "order/OrderTables.h"

#include "db/Codepage.h"

#include "support/TempFolder.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <iterator>
#include <random>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string emptyImage()
{
    const auto &image = EmptyDbfImage();
    return {reinterpret_cast<const char *>(image.data()), image.size()};
}

DbfLine dish(int64_t kod, double kolvo = 1)
{
    return {kod,          "Блюдо №" + std::to_string(kod),
            kod * 1.25,   kolvo,
            std::nullopt, "",
            int(kod % 6), int(kod % 3) * 5};
}

std::vector<DbfLine> walkForward(DbfView &view)
{
    std::vector<DbfLine> lines;
    for (view.first(); !view.eof(); view.next())
        lines.push_back(view.current());
    return lines;
}

std::vector<DbfLine> walkBackward(DbfView &view)
{
    std::vector<DbfLine> lines;
    for (view.last(); !view.bof(); view.prior())
        lines.insert(lines.begin(), view.current());
    return lines;
}

class OrderTablesTest : public ::testing::Test
{
protected:
    TempFolder folder_;
    OrderTables tables_{folder_.path()};
};

} // namespace

TEST(OrderTablesStart, DiscardsWhatAPreviousRunLeft)
{
    TempFolder folder;
    {
        OrderTables previous(folder.path());
        previous.TKassa.append(dish(1));
        previous.TKassa.append(dish(2));
        previous.TKassa.deleteCurrent();
        previous.TMenu.append(dish(3));
        previous.TMenu2.append(dish(4));
    }
    // A file the previous run left half written is replaced just the same.
    std::ofstream(folder.path() / Menu2DbfName, std::ios::binary | std::ios::trunc) << "\x03garb";

    OrderTables tables(folder.path());
    for (const char *name : {KassaDbfName, MenuDbfName, Menu2DbfName})
        EXPECT_EQ(fileBytes(folder.path() / name), emptyImage()) << name;
    for (DbfView *view : {&tables.TKassa, &tables.TMenu, &tables.TMenu2}) {
        SCOPED_TRACE(view->name());
        EXPECT_TRUE(view->active());
        EXPECT_TRUE(view->isEmpty());
        EXPECT_TRUE(view->eof() && view->bof());
    }
    EXPECT_FALSE(tables.TCount.active());
    EXPECT_EQ(tables.TCount.fileName(), folder.path() / KassaDbfName);
    EXPECT_TRUE(tables.countLines().empty());
    EXPECT_FALSE(tables.TCount.active());
}

TEST(OrderTablesStart, FolderThatCannotBeWrittenStopsWithTheSystemError)
{
    TempFolder folder;
    try {
        OrderTables tables(folder.path() / "missing");
        FAIL() << "no error";
    } catch (const std::system_error &e) {
        EXPECT_NE(std::string(e.what()).find(KassaDbfName), std::string::npos) << e.what();
    }
}

// Adding dishes, changing and removing lines and moving the cursor at random, against a list
// that stands for the order: the cursor's line after every step and, at the end, the live lines
// seen by TKassa both ways and by a fresh TCount.
TEST_F(OrderTablesTest, RandomEditingMatchesAPlainList)
{
    std::mt19937 random(20240611);
    std::vector<DbfLine> model;
    std::size_t cursor = 0;
    DbfView &kassa = tables_.TKassa;
    const auto removeAtCursor = [&] {
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(cursor));
        if (cursor == model.size() && cursor > 0)
            --cursor;
    };

    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned op = random() % 100;
        if (op < 45) { // a dish pressed: raise its line or append one
            const int kod = 1 + int(random() % 12);
            const auto it = std::find_if(model.begin(), model.end(),
                                         [&](const DbfLine &l) { return l.KOD == kod; });
            ASSERT_EQ(kassa.locateKod(kod), it != model.end());
            if (it != model.end()) {
                cursor = std::size_t(it - model.begin());
                kassa.setKolvo(*kassa.current().KOLVO + 1);
                *it->KOLVO += 1;
            } else {
                kassa.append(dish(kod));
                model.push_back(dish(kod));
                cursor = model.size() - 1;
            }
        } else if (op < 60 && !model.empty()) { // a quantity typed: 0 or less removes the line
            const double kolvo = (int(random() % 7) - 2) * 0.5;
            if (kolvo > 0) {
                kassa.setKolvo(kolvo);
                model[cursor].KOLVO = kolvo;
            } else {
                kassa.deleteCurrent();
                removeAtCursor();
            }
        } else if (op < 72) {
            kassa.next();
            cursor = std::min(cursor + 1, model.empty() ? 0 : model.size() - 1);
        } else if (op < 84) {
            kassa.prior();
            cursor = cursor == 0 ? 0 : cursor - 1;
        } else if (op < 90) {
            kassa.first();
            cursor = 0;
        } else if (op < 94) {
            kassa.last();
            cursor = model.empty() ? 0 : model.size() - 1;
        } else if (op < 98 && !model.empty()) {
            kassa.deleteCurrent();
            removeAtCursor();
        } else if (op >= 98) {
            kassa.emptyAll();
            model.clear();
            cursor = 0;
        }
        ASSERT_EQ(kassa.isEmpty(), model.empty());
        if (!model.empty()) {
            ASSERT_EQ(kassa.current(), model[cursor]);
        }
    }

    ASSERT_GT(model.size(), 3u);
    EXPECT_EQ(walkForward(kassa), model);
    EXPECT_EQ(walkBackward(kassa), model);
    EXPECT_EQ(kassa.recordCount(), int(model.size()));
    EXPECT_EQ(tables_.countLines(), model);
    tables_.TCount.open();
    EXPECT_EQ(walkForward(tables_.TCount), model);
    tables_.TCount.close();
    // The deleted lines are still in the file.
    const fs::path file = folder_.path() / KassaDbfName;
    const uint32_t records = DbfTable(file, DbfAccess::ReadOnly).physicalCount();
    EXPECT_GT(records, model.size());
    // Every change reached the disk: with no view open the file is read afresh.
    kassa.close();
    const std::string bytes = fileBytes(file);
    EXPECT_EQ(bytes.size(), 289 + std::size_t(records) * 273 + 1);
    EXPECT_EQ(bytes.back(), '\x1a');
    kassa.open();
    EXPECT_EQ(walkForward(kassa), model);
}

TEST_F(OrderTablesTest, CursorAtTheEdgesOfTheOrder)
{
    DbfView &kassa = tables_.TKassa;
    EXPECT_THROW(kassa.current(), DbfError);
    kassa.next();
    kassa.prior();
    EXPECT_TRUE(kassa.eof() && kassa.bof());

    kassa.append(dish(1));
    kassa.append(dish(2));
    kassa.append(dish(3));
    EXPECT_EQ(kassa.current().KOD, 3);
    EXPECT_FALSE(kassa.eof() || kassa.bof());

    kassa.first();
    EXPECT_TRUE(kassa.bof());
    kassa.prior(); // nothing before the first line
    EXPECT_EQ(kassa.current().KOD, 1);
    kassa.next();
    EXPECT_EQ(kassa.current().KOD, 2);
    EXPECT_FALSE(kassa.eof() || kassa.bof());
    kassa.last();
    EXPECT_TRUE(kassa.eof());
    kassa.next(); // nothing after the last line
    EXPECT_EQ(kassa.current().KOD, 3);

    kassa.deleteCurrent(); // the last line: back to the one before
    EXPECT_EQ(kassa.current().KOD, 2);
    EXPECT_TRUE(kassa.eof());
    kassa.first();
    kassa.deleteCurrent(); // otherwise on to the next
    EXPECT_EQ(kassa.current().KOD, 2);
    EXPECT_FALSE(kassa.eof());
    kassa.deleteCurrent();
    EXPECT_TRUE(kassa.isEmpty() && kassa.eof() && kassa.bof());
    EXPECT_THROW(kassa.deleteCurrent(), DbfError);
}

TEST_F(OrderTablesTest, BookmarkSurvivesAppendsAndOtherDeletions)
{
    DbfView &kassa = tables_.TKassa;
    kassa.append(dish(1));
    kassa.append(dish(2));
    const DbfBookmark mark = kassa.bookmark();
    kassa.append(dish(3));
    kassa.first();
    kassa.deleteCurrent();
    kassa.append(dish(4));
    ASSERT_TRUE(kassa.gotoBookmark(mark));
    EXPECT_EQ(kassa.current().KOD, 2);
    kassa.deleteCurrent();
    EXPECT_FALSE(kassa.gotoBookmark(mark));
    EXPECT_EQ(kassa.current().KOD, 3);
}

TEST_F(OrderTablesTest, TwoViewsOverOneFileSeeEachOthersPostedChanges)
{
    DbfView &kassa = tables_.TKassa;
    DbfView &count = tables_.TCount;
    kassa.append(dish(1));
    kassa.append(dish(2));
    count.open();
    EXPECT_EQ(count.lines(), (std::vector{dish(1), dish(2)}));

    // TCount stays open while TKassa changes the file under it.
    kassa.setKolvo(2.5);
    count.last();
    EXPECT_EQ(count.current().KOLVO, 2.5);
    kassa.deleteCurrent();
    EXPECT_THROW(count.current(), DbfError); // its line is gone
    EXPECT_EQ(count.lines(), std::vector{dish(1)});
    kassa.append(dish(3));
    count.first();
    count.next();
    EXPECT_EQ(count.current(), dish(3));

    // TCount only reads.
    const std::string before = fileBytes(folder_.path() / KassaDbfName);
    EXPECT_THROW(count.append(dish(4)), DbfError);
    EXPECT_THROW(count.setKolvo(9), DbfError);
    EXPECT_THROW(count.deleteCurrent(), DbfError);
    EXPECT_THROW(count.emptyAll(), DbfError);
    EXPECT_EQ(fileBytes(folder_.path() / KassaDbfName), before);
    count.close();

    // Emptying the order opens TKassa again if it was closed.
    kassa.close();
    tables_.emptyOrder();
    EXPECT_TRUE(kassa.active() && kassa.isEmpty());
    EXPECT_TRUE(tables_.countLines().empty());
}

TEST_F(OrderTablesTest, RefusedChangeLeavesTheLineAsItWas)
{
    DbfView &kassa = tables_.TKassa;
    kassa.append(dish(1));
    const std::string before = fileBytes(folder_.path() / KassaDbfName);

    EXPECT_THROW(kassa.setKolvo(1e15), DbfError);
    DbfLine renamed = dish(1);
    renamed.NAME = "Суп 🍲 дня";
    EXPECT_THROW(kassa.post(renamed), CodepageError);
    DbfLine wrongSection = dish(2);
    wrongSection.SECTION = 100;
    EXPECT_THROW(kassa.append(wrongSection), DbfError);

    EXPECT_EQ(fileBytes(folder_.path() / KassaDbfName), before);
    EXPECT_EQ(kassa.lines(), std::vector{dish(1)});
    EXPECT_EQ(kassa.current(), dish(1));
}

// The menu tables may hold one code twice; the dish-button builder removes one record per
// button, and entry by code finds the first record with the code.
TEST_F(OrderTablesTest, LocateKodFindsTheFirstLiveMatchOfA32BitCode)
{
    DbfView &menu = tables_.TMenu2;
    DbfLine first = dish(7);
    first.NAME = "Первый";
    DbfLine second = dish(7);
    second.NAME = "Второй";
    menu.append(dish(4294967297)); // 2^32 + 1: no 32-bit code is this one
    menu.append(first);
    menu.append(second);
    menu.append(dish(-5));

    EXPECT_FALSE(menu.locateKod(1));
    EXPECT_TRUE(menu.eof());
    EXPECT_EQ(menu.current().KOD, -5); // left on the last line, as a walk would be

    ASSERT_TRUE(menu.locateKod(7));
    EXPECT_EQ(menu.current().NAME, "Первый");
    menu.deleteCurrent();
    ASSERT_TRUE(menu.locateKod(7));
    EXPECT_EQ(menu.current().NAME, "Второй");
    menu.deleteCurrent();
    EXPECT_FALSE(menu.locateKod(7));
    EXPECT_TRUE(menu.locateKod(-5));
    EXPECT_EQ(menu.recordCount(), 2);
}

// The start-up loading hands a whole menu over at once; blocks of records and a batch that
// starts within one are where a gathered write could go wrong.
TEST_F(OrderTablesTest, AppendManyAddsLinesAsAppendsWouldOrNoneAtAll)
{
    DbfView &many = tables_.TMenu;
    DbfView &single = tables_.TMenu2;
    std::vector<DbfLine> menu;
    for (int64_t kod = 1; kod <= 300; ++kod)
        menu.push_back(dish(kod));
    many.append(dish(1000));
    single.append(dish(1000));
    many.appendMany(menu);
    for (const DbfLine &line : menu)
        single.append(line);
    const fs::path manyFile = folder_.path() / MenuDbfName;
    const fs::path singleFile = folder_.path() / Menu2DbfName;
    EXPECT_EQ(fileBytes(manyFile), fileBytes(singleFile));
    EXPECT_EQ(many.current(), menu.back());
    EXPECT_FALSE(many.eof() || many.bof());
    EXPECT_EQ(many.recordCount(), 301);

    std::vector<DbfLine> refused = menu;
    refused[150].SECTION = 100;
    const std::string before = fileBytes(manyFile);
    try {
        many.appendMany(refused);
        ADD_FAILURE() << "accepted";
    } catch (const DbfError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("151"), std::string::npos) << message;
        EXPECT_NE(message.find("SECTION"), std::string::npos) << message;
    }
    many.appendMany({});
    EXPECT_EQ(fileBytes(manyFile), before);
    EXPECT_EQ(many.recordCount(), 301);

    // Emptying marks the records of every block in one write, as deleting them one by one does.
    many.emptyAll();
    for (single.first(); !single.isEmpty();)
        single.deleteCurrent();
    EXPECT_EQ(fileBytes(manyFile), fileBytes(singleFile));
    many.close();
    many.open();
    EXPECT_TRUE(many.isEmpty());
}

// The menu goes into both menu tables encoded once: the second file must be what appending
// the same lines would have written, names as given included, whatever either held before.
TEST_F(OrderTablesTest, MenuLoadedIntoBothTablesAsAppendsWouldWriteThem)
{
    std::vector<DbfLine> menu;
    for (int64_t kod = 1; kod <= 300; ++kod)
        menu.push_back(dish(kod));
    menu[0].NAME = "Салат «Весна» – с луком"; // the file holds its nearest form
    menu[299].NAME = "Чай…";
    // A record of the order table's own beside the copies: they land after it, in its numbers.
    tables_.TMenu2.append(dish(1000));
    tables_.TMenu2.append(dish(1001));
    tables_.TMenu2.deleteCurrent();
    tables_.appendMenu(menu);
    EXPECT_EQ(tables_.TMenu2.current().NAME, "Чай…") << "the cursor on the last copy";
    EXPECT_FALSE(tables_.TMenu2.eof() || tables_.TMenu2.bof());

    TempFolder other;
    OrderTables expected(other.path());
    expected.TMenu2.append(dish(1000));
    expected.TMenu2.append(dish(1001));
    expected.TMenu2.deleteCurrent();
    for (const DbfLine &line : menu) {
        expected.TMenu.append(line);
        expected.TMenu2.append(line);
    }
    for (const char *file : {MenuDbfName, Menu2DbfName}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(fileBytes(folder_.path() / file), fileBytes(other.path() / file));
    }
    std::vector<DbfLine> withFirst{dish(1000)};
    withFirst.insert(withFirst.end(), menu.begin(), menu.end());
    EXPECT_EQ(walkForward(tables_.TMenu), menu);
    EXPECT_EQ(walkForward(tables_.TMenu2), withFirst) << "the names as given, not as stored";
    EXPECT_EQ(tables_.TMenu2.recordCount(), 301);

    // Copies come only from live records, never from a table onto itself.
    tables_.TMenu.last();
    tables_.TMenu.deleteCurrent();
    const std::string before = fileBytes(folder_.path() / Menu2DbfName);
    EXPECT_THROW(tables_.TMenu2.appendCopies(tables_.TMenu, 1), DbfError);
    EXPECT_THROW(tables_.TMenu2.appendCopies(tables_.TMenu, 301), DbfError);
    EXPECT_THROW(tables_.TMenu2.appendCopies(tables_.TMenu2, 1), DbfError);
    EXPECT_EQ(fileBytes(folder_.path() / Menu2DbfName), before);
    EXPECT_EQ(tables_.TMenu2.recordCount(), 301);
}
