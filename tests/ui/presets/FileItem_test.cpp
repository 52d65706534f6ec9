// A preset of the listing: its texts as written with hashtag and author links, selection
// and opening by clicks, the heart's colours, and the selected item kept in view.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/ui/presets/FileItem.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

using Links = std::vector<std::pair<std::wstring, std::wstring>>;

// Puts FileItem rows and grid cells into a window and checks their texts, links, clicks, heart and
// scrolling. makeItem only configures an item, for tests that place it in a container of their
// own; addItem also adds it to the root and runs a frame, which gives it the bounds that the click
// helpers read. linksOf reads the links from a label's source lines, while linkPoint needs the
// laid-out pieces to find a place to click. Items take the state held when they are made, so a
// test that wants a fresh state replaces it first.
class FileItemTest : public test::BrowserFixture
{
protected:
    FileItemTest() : BrowserFixture(600, 300) {}

    // A row gets a fixed height of 20, which the scroll arithmetic further down counts on; a grid
    // cell is left to find its own height.
    std::shared_ptr<FileItem> makeItem(const WujFileNode& node, bool grid = false, bool details = true)
    {
        auto item = std::make_shared<FileItem>(grid);
        item->setBrowserModel(model);
        item->setFile(node);
        item->setBrowserState(state);
        item->setShowDetails(details);
        if (!grid)
            item->setFixedHeight(20);
        return item;
    }
    std::shared_ptr<FileItem> addItem(const WujFileNode& node, bool grid = false)
    {
        auto item = makeItem(node, grid);
        ui->root()->addChild(item);
        frame();
        return item;
    }

    // Pairs each link's target with the text it covers. A run's start and length index the
    // displayed text, so the two can differ: the author line gives the target "auth" with the
    // author's name as text.
    static Links linksOf(const Label& label)
    {
        Links links;
        for (const auto& line : label.sourceLines())
            for (const auto& run : line.runs)
                if (run.isLink())
                    links.emplace_back(run.link, label.displayText().substr(size_t(run.start), size_t(run.length)));
        return links;
    }
    // The window point over the first laid-out piece of a link.
    static Point linkPoint(const Label& label, const std::wstring& link)
    {
        // Piece rectangles are relative to the label, so the label's window position is added to
        // the middle of the piece. With the label at x 10 and a piece from 4 to 24, the point is
        // at 10 + 14 = 24.
        const Rect box = label.boundsInWindow();
        for (const auto& line : label.laidOutLines())
            for (const auto& piece : line.pieces)
                if (piece.link == link)
                    return {box.left + (piece.rectangle.left + piece.rectangle.right) / 2,
                            box.top + (piece.rectangle.top + piece.rectangle.bottom) / 2};
        // ADD_FAILURE records the failure without returning, so a point outside the window
        // follows, where a click hits no item.
        ADD_FAILURE() << "no link piece";
        return {-1, -1};
    }
};

TEST_F(FileItemTest, TextsFromTheFileShowAsWrittenWithTheirLinks)
{
    struct Case
    {
        std::wstring name;
        std::wstring description;
        bool unreadable;
        std::wstring shownDescription;
        Links tags;
    };
    // In the first text only the leading #ab becomes a link; #a, #12, x#ab and ##ab stay plain. A
    // tag may hold a hyphen, but the full stop after it is left out. Line breaks and tabs vanish
    // without leaving a space, brackets and bars show literally, and an unreadable file shows its
    // notice in place of the description, so the #ab in it gives no link.
    const std::vector<Case> cases = {
        {L"Pad", L"#ab #a #12 x#ab ##ab", false, L"#ab #a #12 x#ab ##ab", {{L"#ab", L"#ab"}}},
        {L"Pad", L"dark #a-b.", false, L"dark #a-b.", {{L"#a-b", L"#a-b"}}},
        {L"Pad", L"one\r\ntwo\tthree", false, L"onetwothree", {}},
        {L"[c=x|y]", L"[u|z] #ab", false, L"[u|z] #ab", {{L"#ab", L"#ab"}}},
        {L"Lost", L"#ab", true, L"[File missing]", {}},
    };
    for (const auto& c : cases) {
        // Narrowing character by character is enough for the trace, as the descriptions in the
        // table are plain ASCII.
        SCOPED_TRACE(std::string(c.description.begin(), c.description.end()));
        WujFileNode node = fileNode({L"user", L"p"}, c.name);
        node.info.description = c.description;
        node.info.author = L"Jo [x|y]";
        node.info.unreadable = c.unreadable;
        auto item = addItem(node);
        EXPECT_EQ(item->nameLabel()->displayText(), c.name);
        EXPECT_TRUE(linksOf(*item->nameLabel()).empty()) << "a name is never a link";
        EXPECT_EQ(item->descriptionLabel()->displayText(), c.shownDescription);
        EXPECT_EQ(linksOf(*item->descriptionLabel()), c.tags);
        EXPECT_EQ(linksOf(*item->authorLabel()), (Links{{L"auth", L"Jo [x|y]"}}));
        item->removeFromParent();
    }
}

TEST_F(FileItemTest, AClickSelectsADoubleClickSelectsThenAsksToOpen)
{
    auto item = addItem(fileNode({L"user", L"p"}));
    std::vector<std::string> events;
    state->selectedFileChanged.connect([&] { events.push_back("selected"); });
    state->openRequested.connect([&] { events.push_back("open"); });

    // The second press is sent as mouseDoubleClick in place of another mouseDown. The whole
    // sequence must yield one "selected" and then one "open", so the second press does not report
    // the selection again.
    const Point at = centreOf(*item->nameLabel());
    ui->mouseMoveTo(at.x, at.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(events, (std::vector<std::string>{"selected", "open"}));
    EXPECT_EQ(state->selectedFile.location, (Location{L"user", L"p"}));
    EXPECT_TRUE(item->isCurrent());
    EXPECT_EQ(item->backgroundColor(), themePalette().selection_background);
}

TEST_F(FileItemTest, LinksStartASearchWithoutSelectingTheItem)
{
    struct Case
    {
        bool author;
        std::wstring query;
    };
    for (const Case& c : {Case{true, L"by:\"John Doe\""}, Case{false, L"#ab"}}) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
        // A new state for each case, so that the location and the empty selection checked below
        // come from this click and not from the one before.
        state = std::make_shared<BrowserViewState>();
        WujFileNode node = fileNode({L"user", L"p"});
        node.info.description = L"bright #ab";
        node.info.author = L"John Doe";
        auto item = addItem(node);
        const auto& label = c.author ? item->authorLabel() : item->descriptionLabel();
        // The author link's target is the fixed word "auth", and the query is built from the name,
        // as by:"John Doe" with quotes around the space. A tag is its own target and its own
        // query.
        clickAt(linkPoint(*label, c.author ? L"auth" : L"#ab"));
        EXPECT_EQ(state->currentLocation().type, BrowserLocation::SearchResults);
        EXPECT_EQ(state->currentLocation().query, c.query);
        EXPECT_TRUE(state->selectedFile.location.empty()) << "the link consumed the click";
        item->removeFromParent();
    }
}

TEST_F(FileItemTest, TheHeartShowsAndTogglesTheFavourite)
{
    const ThemePalette& palette = themePalette();
    auto item = addItem(fileNode({L"user", L"p"}));
    // Not a favourite: the low 24 bits of the text colour stay and the top byte becomes 0x44, so
    // 0xFF102030 would give 0x44102030.
    EXPECT_EQ(item->heart()->color(), (palette.text & 0x00FFFFFFu) | 0x44000000u);

    clickAt(centreOf(*item->favoriteToggle()));
    EXPECT_TRUE(model->isFavorite({L"user", L"p"}));
    EXPECT_EQ(item->heart()->color(), palette.active);
    EXPECT_TRUE(state->selectedFile.location.empty()) << "the heart does not select";

    // The item is selected first and the favourite then cleared in the model, not by a click. The
    // heart has to follow the model, and its faint colour now derives from the selection's
    // foreground instead of the text colour.
    state->setSelectedFile(item->file());
    model->setFavorite({L"user", L"p"}, false);
    frame();
    EXPECT_EQ(item->heart()->color(), (palette.selection_foreground & 0x00FFFFFFu) | 0x44000000u);
}

TEST_F(FileItemTest, AnEmptyAuthorHidesTheIconInTheListAndTheLineInTheGrid)
{
    auto row = addItem(fileNode({L"user", L"p"}));
    auto cell = addItem(fileNode({L"user", L"q"}), true);
    for (const auto& item : {row, cell}) {
        // The author label's parent is the whole author line, and that line's first child is the
        // icon. The row keeps its line and the cell gives it up; the icon is hidden in both.
        const auto& authorRow = item->authorLabel()->parent();
        EXPECT_EQ(authorRow->visibility(), item->isGrid() ? UIComponent::Gone : UIComponent::Visible);
        EXPECT_EQ(authorRow->children().front()->visibility(), UIComponent::Hidden) << "the icon keeps its place";
    }
}

TEST_F(FileItemTest, TheSelectedItemIsScrolledIntoViewAgainAfterARelayout)
{
    // A view 100 high over twenty rows of 20, 400 in all. With the column's margins at zero, item
    // i starts at i * 20.
    auto scroller = std::make_shared<Scroller>(1);
    scroller->setFixedSize(400, 100);
    auto column = std::make_shared<VListContainer>();
    column->setMargins(0, 0, 0, 0);
    scroller->content()->addChild(column);
    std::vector<std::shared_ptr<FileItem>> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back(makeItem(fileNode({L"user", L"p" + std::to_wstring(i)})));
        // The items are given the scroller by hand because no list creates them here; they need it
        // to bring themselves into view.
        items.back()->scroller = scroller;
        column->addChild(items.back());
    }
    ui->root()->addChild(scroller);
    frame();
    ASSERT_EQ(scroller->targetOffset(), 0);

    state->setSelectedFile(items[15]->file());
    frame();
    // The offset runs negative as the content moves up.
    const float shown = -scroller->targetOffset();
    // Item 15 spans 300 to 320, so its bottom edge is in a view of 100 once the content has moved
    // up by at least 320 - 100 = 220.
    EXPECT_GE(shown, 15 * 20 + 20 - 100);

    // Back at the top, item 15 is out of sight. Growing item 0 from 20 to 30 pushes it to 310 to
    // 330, so the offset has to end at least 10 beyond the earlier one.
    scroller->scrollTo(false, 0);
    frame();
    items[0]->setFixedHeight(30); // moves the selected item
    frame();
    EXPECT_GE(-scroller->targetOffset(), shown + 10) << "scrolled to its new place";

    scroller->scrollTo(false, 0);
    state->selectedFileChanged.emit(*state, state->selectedFile, -1);
    frame();
    EXPECT_EQ(scroller->targetOffset(), 0) << "already current and not moved: nothing scrolls";
}

TEST_F(FileItemTest, ReselectingRestylesTwoItemsAndAssignsNoText)
{
    std::vector<std::shared_ptr<FileItem>> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(addItem(fileNode({L"user", L"p" + std::to_wstring(i)})));
        items.back()->setMarginTop(float(i * 20));
    }
    // Selected before the counters are connected, so that the restyling this causes is not
    // counted.
    state->setSelectedFile(items[1]->file());
    frame();
    std::vector<int> texts(items.size()), restyled(items.size());
    auto token = std::make_shared<int>(0);
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& label = items[i]->nameLabel();
        // A property's signal is looked up by the address of the property, which works because
        // text() returns a reference to the stored string. The index is captured by value, as the
        // loop variable is gone when the handlers run.
        label->onPropertyChanged(&label->text()).connect(token, [&texts, i] { ++texts[i]; });
        // Sets a flag and does not count, so several style signals for one change still read as 1.
        label->onStylesChanged().connect(token, [&restyled, i] { restyled[i] = 1; });
    }

    state->setSelectedFile(items[2]->file());
    frame();
    EXPECT_EQ(texts, (std::vector<int>{0, 0, 0, 0}));
    // Item 1 loses the selection and item 2 gains it; items 0 and 3 must stay untouched.
    EXPECT_EQ(restyled, (std::vector<int>{0, 1, 1, 0}));
}

} // namespace
} // namespace corvid
