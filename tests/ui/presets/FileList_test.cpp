// The listing: folders before presets in the state's order, rows or a grid of three to a
// row, rebuilt on every listing change and every change of its options.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/presets/FileList.h"
#include "engine/ui/presets/FolderItem.h"
#include "engine/ui/presets/ThumbnailView.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/widgets/GridContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Feeds listings to a FileList and checks the order, layout and reuse of its items, the area it
// repaints, and, inside a Scroller, which rows and thumbnails it makes. setListing writes numbered
// nodes into the fixture's current state and signals the change; the list rebuilds on that signal,
// and names reads the result back from its container. Since setListing uses the state member, a
// test that swaps the state must also pass the new one to the list. Without a scroller the list
// makes all its rows, which serves as the reference for the scrolled one.
class FileListTest : public test::BrowserFixture
{
protected:
    FileListTest() : BrowserFixture(500, 400) {}

    std::shared_ptr<FileList> addList(bool grid)
    {
        auto list = std::make_shared<FileList>();
        list->grid = grid;
        // Makes the layout an explicit choice even when grid is false; one test below leaves this
        // step out to see what the list does by itself.
        list->invalidate(&list->grid);
        list->model = model;
        list->setState(state);
        ui->root()->addChild(list);
        frame();
        return list;
    }

    void setListing(int folders, int files)
    {
        // The index goes into the name, f0, f1 and p0, p1, so later checks can tell from an item
        // which row it is.
        state->folders.clear();
        state->files.clear();
        for (int i = 0; i < folders; ++i)
            state->folders.push_back(folderNode({L"user", L"f" + std::to_wstring(i)}));
        for (int i = 0; i < files; ++i)
            state->files.push_back(fileNode({L"user", L"p" + std::to_wstring(i)}));
        state->listingChanged.emit(*state, -1);
        frame();
    }

    // The items' names in order: folders as "dir:" + name.
    static std::vector<std::wstring> names(const FileList& list)
    {
        std::vector<std::wstring> out;
        // Children of neither type are passed over, so the size of the result counts the folders
        // and presets, not the container's children.
        for (const auto& child : list.container()->children()) {
            if (auto folder = std::dynamic_pointer_cast<FolderItem>(child))
                out.push_back(L"dir:" + folder->folder().info.name);
            else if (auto file = std::dynamic_pointer_cast<FileItem>(child))
                out.push_back(file->file().info.name);
        }
        return out;
    }
};

TEST_F(FileListTest, FoldersComeFirstThenPresetsInTheStatesOrder)
{
    auto list = addList(false);
    setListing(3, 1);
    EXPECT_EQ(names(*list), (std::vector<std::wstring>{L"dir:f0", L"dir:f1", L"dir:f2", L"p0"}));
    ASSERT_FALSE(std::dynamic_pointer_cast<GridContainer>(list->container()));
    const auto& rows = list->container()->children();
    EXPECT_LT(rows[0]->bounds().bottom, rows[3]->bounds().bottom) << "a column of rows";
}

TEST_F(FileListTest, SevenCellsFillRowsOfThreeThreeAndOne)
{
    auto list = addList(true);
    setListing(0, 0);
    EXPECT_TRUE(list->container()->children().empty()) << "an empty folder gives an empty grid";
    setListing(2, 5);
    // Cells in one grid row share the same top, and the map sorts by it, so the counts come out
    // from the top row down. Two folders and five presets fill one run of seven cells: 3, 3 and 1,
    // with no break between the kinds.
    std::map<float, int> cellsPerRow;
    for (const auto& cell : list->container()->children())
        ++cellsPerRow[cell->bounds().top];
    std::vector<int> counts;
    for (const auto& [top, n] : cellsPerRow)
        counts.push_back(n);
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 1}));
}

TEST_F(FileListTest, ChangingLayoutOrDetailsRecreatesEveryItemInOrder)
{
    auto list = addList(true);
    setListing(1, 3);
    const auto before = names(*list);
    // Holding the old items keeps them alive, so a new item cannot be given the address of an old
    // one and pass for it in the comparison.
    std::vector<std::shared_ptr<UIComponent>> previous = list->container()->children();

    list->grid = false;
    list->invalidate(&list->grid);
    frame();
    EXPECT_EQ(names(*list), before);
    for (const auto& item : list->container()->children())
        EXPECT_EQ(std::find(previous.begin(), previous.end(), item), previous.end()) << "a new item";
    EXPECT_FALSE(std::dynamic_pointer_cast<FileItem>(list->container()->children()[1])->isGrid());

    // Taken again after the first rebuild, so that the details change is measured against the rows
    // and not the earlier cells. Index 1 is the first preset, as one folder stands before it.
    previous = list->container()->children();
    list->showDetails = false;
    list->invalidate(&list->showDetails);
    frame();
    EXPECT_EQ(names(*list), before);
    EXPECT_NE(list->container()->children()[1], previous[1]);
}

TEST_F(FileListTest, AListingBeforeAnyLayoutChoiceBuildsRows)
{
    // Built without addList, so grid is neither set nor invalidated before the first listing
    // arrives.
    auto list = std::make_shared<FileList>();
    list->model = model;
    list->setState(state);
    ui->root()->addChild(list);
    setListing(1, 2);
    ASSERT_EQ(names(*list).size(), 3u);
    EXPECT_FALSE(std::dynamic_pointer_cast<GridContainer>(list->container())) << "rows, not grid cells";
    EXPECT_FALSE(std::dynamic_pointer_cast<FileItem>(list->container()->children()[1])->isGrid());
}

TEST_F(FileListTest, OnlyTheCurrentStatesListingRebuilds)
{
    auto list = addList(false);
    // Keeps the replaced state alive, so that it can still change and signal after the list has
    // moved on to another.
    auto first = state;
    state = std::make_shared<BrowserViewState>();
    list->setState(state);
    setListing(0, 2);
    EXPECT_EQ(names(*list).size(), 2u);

    // The old state gains a file and signals. A list still listening to it would rebuild here; the
    // names must stay those of the second state.
    first->files.push_back(fileNode({L"user", L"old"}));
    first->listingChanged.emit(*first, -1);
    frame();
    EXPECT_EQ(names(*list), (std::vector<std::wstring>{L"p0", L"p1"}));
}

TEST_F(FileListTest, ChangingTheSelectionRepaintsOnlyTheTwoRowsItMovesBetween)
{
    auto list = addList(false);
    setListing(1, 5);
    // The first selection and its frame come before the listener is connected, so the collected
    // region holds only what moving the selection repaints.
    state->setSelectedFile(state->files[1]);
    frame();
    Region dirty;
    auto token = std::make_shared<int>(0);
    // Joins what is reported over the whole frame, so a repaint split into several regions is
    // still seen in full.
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    state->setSelectedFile(state->files[3]);
    frame();
    const auto& rows = list->container()->children();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // The row's pixels less a margin at its top and bottom, where a neighbour's heart
        // reaches with its antialiasing outset.
        const Rect r = rows[i]->boundsInWindow();
        const IRect inside{int32_t(r.left), int32_t(r.top) + 3, int32_t(r.right), int32_t(r.bottom) - 3};
        const bool moved = i == 2 || i == 4; // the folder row comes first
        EXPECT_EQ(dirty.intersects(inside), moved);
    }
}

// A list in a 200-high view, as the browser shows it.
struct ScrolledList
{
    std::shared_ptr<Scroller> view = std::make_shared<Scroller>(1);
    std::shared_ptr<FileList> list = std::make_shared<FileList>();
};

TEST_F(FileListTest, RowsInAViewAreMadeOnlyNearItAndStandWhereTheWholeListPutsThem)
{
    // The reference list has no scroller. It shares the state with the scrolled one, so a single
    // setListing fills both with the same 303 rows.
    auto whole = addList(false);
    ScrolledList shown;
    shown.view->setFixedSize(400, 200);
    shown.view->setMarginsLeftTop(0, 0);
    shown.list->grid = false;
    shown.list->model = model;
    // The list needs the scroller itself to know which part is in sight; being a child of its
    // content is a separate step.
    shown.list->scroller = shown.view;
    shown.list->setState(state);
    shown.view->content()->addChild(shown.list);
    ui->root()->addChild(shown.view);
    frame();
    setListing(3, 300);
    frame();
    const FileList& list = *shown.list;
    ASSERT_EQ(whole->container()->children().size(), 303u);
    const float rowHeight = whole->container()->children()[5]->size().height;
    ASSERT_GT(rowHeight, 0);
    EXPECT_EQ(list.firstRowMade(), 0u);
    // The limit is three view heights of rows and two more: were a row 20 high, 3 * 200 / 20 + 2 =
    // 32 out of 303.
    EXPECT_LE(list.lastRowMade(), size_t(3 * 200 / rowHeight) + 2) << "rows for the view and a view below";
    EXPECT_EQ(list.size().height, whole->size().height) << "as tall as with every row";

    // A row's place in the list, made or not, against the whole list's.
    auto rowTop = [](const FileList& l, size_t row) -> float {
        const float listTop = l.boundsInWindow().top;
        for (const auto& child : l.container()->children()) {
            if (auto file = std::dynamic_pointer_cast<FileItem>(child)) {
                if (file->file().location.back() == L"p" + std::to_wstring(row - 3))
                    return child->boundsInWindow().top - listTop;
            } else if (auto folder = std::dynamic_pointer_cast<FolderItem>(child)) {
                if (row < 3 && folder->folder().location.back() == L"f" + std::to_wstring(row))
                    return child->boundsInWindow().top - listTop;
            }
        }
        return -1;
    };
    for (size_t row : {size_t(0), size_t(2), size_t(3), size_t(10)})
        EXPECT_EQ(rowTop(list, row), rowTop(*whole, row)) << "row " << row;

    // Scrolled to the middle: the rows there are made, the first ones are gone.
    shown.view->scrollTo(false, -rowHeight * 150);
    frame();
    frame();
    // Row 150 is now at the top of the view. The made range has to start at or before it and reach
    // 165 or further, yet stay within 50 to 250 and under 100 children.
    EXPECT_GT(list.firstRowMade(), 50u);
    EXPECT_LT(list.lastRowMade(), 250u);
    EXPECT_LE(list.firstRowMade(), 150u);
    EXPECT_GE(list.lastRowMade(), 165u);
    EXPECT_LT(list.container()->children().size(), 100u);
    for (size_t row : {size_t(150), size_t(160)})
        EXPECT_EQ(rowTop(list, row), rowTop(*whole, row)) << "row " << row;
    // The rows that are not made must still count towards the height, or the scroll range would
    // shrink as rows come and go.
    EXPECT_EQ(list.size().height, whole->size().height);

    // Selecting a preset far below scrolls to it; it is made and shown as selected.
    state->setSelectedFile(state->files[280]);
    // Preset 280 is row 283 after the three folders. The range is read as half-open, so the last
    // row made must be greater than 283. It is tested ahead of the positions, because rowTop gives
    // -1 for a row that is not made. Both edges of the row must lie within the view.
    auto inView = [&] {
        const float top = rowTop(list, 283) + list.boundsInWindow().top;
        return list.firstRowMade() <= 283 && list.lastRowMade() > 283 && top >= shown.view->boundsInWindow().top
               && top + rowHeight <= shown.view->boundsInWindow().bottom;
    };
    // Stops as soon as the row is fully in view; the limit of 100 frames keeps a scroll that never
    // arrives from hanging the test.
    for (int i = 0; i < 100 && !inView(); ++i)
        frame(); // the scroller glides there frame by frame
    ASSERT_TRUE(inView()) << list.firstRowMade() << "-" << list.lastRowMade() << " at " << shown.view->scrollOffset();
    // Stays false when no made row is current; otherwise it tells whether the current row is the
    // selected preset.
    bool current = false;
    for (const auto& child : list.container()->children())
        if (auto file = std::dynamic_pointer_cast<FileItem>(child); file && file->isCurrent())
            current = file->file().location == state->files[280].location;
    EXPECT_TRUE(current);
}

TEST_F(FileListTest, AScrolledGridLoadsThumbnailsOnlyForCellsInSight)
{
    auto scroller = std::make_shared<Scroller>(1);
    scroller->setFixedSize(400, 200);
    auto list = std::make_shared<FileList>();
    list->grid = true;
    list->model = model;
    // With the scroller known, the grid can tell which of its thirty cells are in sight.
    list->scroller = scroller;
    list->setState(state);
    scroller->content()->addChild(list);
    ui->root()->addChild(scroller);
    frame();
    setListing(0, 30);
    test::renderAll(*ui);
    // 85 high cells: the first three rows show in 200. The worker takes the requests one
    // by one: wait until the nine shown cells have their pictures, so that any request made
    // with theirs has been taken too.
    ASSERT_TRUE(operations->waitForRequests(9));
    ASSERT_TRUE(pumpUntil([&] {
        const auto& cells = list->container()->children();
        // The first nine children are the cells in sight, as the listing has no folders. A cell
        // without a thumbnail yet counts as not loaded, so the wait goes on.
        return std::all_of(cells.begin(), cells.begin() + 9, [](const std::shared_ptr<UIComponent>& cell) {
            auto* item = dynamic_cast<FileItem*>(cell.get());
            return item && item->thumbnail() && item->thumbnail()->isLoaded();
        });
    }));
    const auto requested = operations->takenRequests();
    EXPECT_EQ(requested.size(), 9u);
    // Drops the leading letter and reads the rest as a number: p7 gives 7. The nine cells in sight
    // are p0 to p8, so 9 or more would be a cell below the view.
    for (const auto& location : requested)
        EXPECT_LT(std::stoi(std::string(location.back().begin() + 1, location.back().end())), 9);
}

} // namespace
} // namespace corvid
