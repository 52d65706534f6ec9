// The arrow buttons beside a preset name: enabled while the browser lists presets, stepping
// its selection with wrap-around, following only the last view they were given.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/ui/presets/BrowserButtons.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/widgets/Buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Runs the buttons against real listings of a scratch folder, through its own model `presets`; the
// inherited in-memory `model` is not used by the views made here.
class BrowserButtonsTest : public test::BrowserFixture
{
protected:
    BrowserButtonsTest() : BrowserFixture(900, 450) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        presets = std::make_shared<BrowserModel>(test::scratchOperations<test::GainOperations>(folder));
        // Three names that sort A, B, C: with so short a list, one step from either end already
        // wraps. makeView() counts on exactly these three files.
        for (const char* name : {"A.wtgn", "B.wtgn", "C.wtgn"})
            test::writeBytes(folder / (std::string("factory/") + name), test::presetBytes(test::jsonMetadata("texture", "Ann")));
        boost::filesystem::create_directories(folder / "user/Empty");
        buttons = std::make_shared<SmallBrowserButtons>();
        buttons->setFixedHeight(40);
        // The views are 800 wide in a 900 wide UI, so a left margin of 850 keeps the buttons clear
        // of them and a click meets a button, not a view.
        buttons->setMarginsLeftTop(850, 10);
    }
    void TearDown() override
    {
        // Buttons, views and model go before the base class stops the queue. The views also hang
        // on the root, so dropping the shared pointers alone would leave them alive.
        buttons.reset();
        for (auto& v : views)
            v->removeFromParent();
        views.clear();
        presets.reset();
        BrowserFixture::TearDown();
    }

    // A view listing the factory's three presets (or still listing, when not settled).
    std::shared_ptr<BrowserView> makeView(bool settled = true)
    {
        auto view = std::make_shared<BrowserView>(presets);
        view->setFixedSize(800, 450);
        // One counter for all views of a test, so a test compares it with a value taken just
        // before its click.
        view->selectionChanged.connect([this] { ++selections; });
        ui->root()->addChild(view);
        views.push_back(view);
        frame();
        // Unsettled, the view comes back after a single frame, with its listing possibly still on
        // the worker.
        if (settled) {
            EXPECT_TRUE(pumpUntil([&] { return view->isInitialised() && !view->isListing(); }));
            EXPECT_EQ(view->getState()->files.size(), 3u);
        }
        return view;
    }
    void showButtons()
    {
        ui->root()->addChild(buttons);
        frame();
    }
    void click(const std::shared_ptr<TextButton>& button) { clickAt(centreOf(*button)); }
    static std::wstring selectedName(const BrowserView& view)
    {
        // An unselected view has an empty location, on which back() must not be called.
        const auto& l = view.getSelectedFile().location;
        return l.empty() ? L"" : l.back();
    }
    // Both helpers want the two buttons to agree. With one on and one off, enabled() and
    // disabled() are both false, so a test asks for the state it expects instead of negating the
    // other.
    bool enabled() const { return buttons->upButton()->isEnabled() && buttons->downButton()->isEnabled(); }
    bool disabled() const { return !buttons->upButton()->isEnabled() && !buttons->downButton()->isEnabled(); }

    test::ScratchFolder folder;
    std::shared_ptr<BrowserModel> presets;
    std::shared_ptr<SmallBrowserButtons> buttons;
    std::vector<std::shared_ptr<BrowserView>> views;
    int selections = 0;
};

TEST_F(BrowserButtonsTest, WithoutAViewBothAreEnabledAndClicksDoNothing)
{
    auto view = makeView();
    view->setSelectedFile(fileNode({L"factory", L"B.wtgn"}));
    showButtons();
    const int before = selections;
    click(buttons->upButton());
    click(buttons->downButton());
    EXPECT_TRUE(enabled());
    EXPECT_EQ(selections, before);
    EXPECT_EQ(selectedName(*view), L"B.wtgn");
}

TEST_F(BrowserButtonsTest, DisabledWhileNothingIsListedEnabledByTheFirstFiles)
{
    // A listing still running: nothing listed yet.
    auto view = makeView(false);
    // Guards the premise: had the listing already arrived, the disabled check below would test
    // nothing.
    ASSERT_TRUE(view->getState()->files.empty());
    buttons->setBrowserView(view);
    showButtons();
    EXPECT_TRUE(disabled());
    ASSERT_TRUE(pumpUntil([&] { return view->isInitialised() && !view->isListing(); }));
    frame();
    EXPECT_TRUE(enabled());
    click(buttons->downButton());
    EXPECT_EQ(selectedName(*view), L"A.wtgn") << "disabled buttons would not take the click";

    // An empty folder.
    view->getState()->openFolder(folderNode({L"user", L"Empty"}, false));
    // openFolder() starts a new listing, so the result has to be pumped in before the empty list
    // means anything.
    ASSERT_TRUE(pumpUntil([&] { return !view->isListing(); }));
    frame();
    EXPECT_TRUE(view->getState()->files.empty());
    EXPECT_TRUE(disabled());
}

TEST_F(BrowserButtonsTest, ArrowsStepWithWrapAroundAndStartAtTheFirstFromOutside)
{
    struct Case
    {
        const wchar_t* from; // empty: nothing of the listing selected
        bool down;
        const wchar_t* to;
    };
    const Case cases[] = {
        {L"C.wtgn", true, L"A.wtgn"}, {L"A.wtgn", false, L"C.wtgn"}, {L"A.wtgn", true, L"B.wtgn"},
        {L"C.wtgn", false, L"B.wtgn"}, {L"", true, L"A.wtgn"},        {L"", false, L"A.wtgn"},
    };
    auto view = makeView();
    buttons->setBrowserView(view);
    showButtons();
    for (const Case& c : cases) {
        // `*c.from` is the first character, so an empty string selects a default node, whose empty
        // location matches no listed file.
        view->setSelectedFile(*c.from ? fileNode({L"factory", c.from}) : WujFileNode{});
        // Read after the selection is set up, so that only the click can account for the one extra
        // signal.
        const int before = selections;
        click(c.down ? buttons->downButton() : buttons->upButton());
        // C is the last of three, so down leads to A, and up from A leads to C. From outside the
        // list both directions land on A; up does not start at the end.
        EXPECT_EQ(selectedName(*view), c.to) << (c.down ? "down from " : "up from ") << c.from;
        EXPECT_EQ(selections, before + 1) << "the owner loads on each step";
    }
}

TEST_F(BrowserButtonsTest, ASecondViewReplacesTheFirst)
{
    auto first = makeView();
    auto second = makeView();
    first->setSelectedFile(fileNode({L"factory", L"A.wtgn"}));
    second->setSelectedFile(fileNode({L"factory", L"A.wtgn"}));
    // The view has listeners of its own, so the binding is measured as one more than this count,
    // not as a fixed number.
    const size_t listeners = first->fileListChanged.connectionCount();
    buttons->setBrowserView(first);
    ASSERT_EQ(first->fileListChanged.connectionCount(), listeners + 1);
    buttons->setBrowserView(second);
    showButtons();
    EXPECT_EQ(buttons->browserView(), second);
    EXPECT_EQ(first->fileListChanged.connectionCount(), listeners) << "the first view is let go";

    click(buttons->downButton());
    EXPECT_EQ(selectedName(*second), L"B.wtgn") << "one step: the first binding's clicks are gone";
    EXPECT_EQ(selectedName(*first), L"A.wtgn");

    // The list is emptied by hand and the signal sent by hand, so no listing has to run. The
    // buttons stay enabled because the second view still lists three presets.
    first->getState()->files.clear();
    first->fileListChanged.emit(*first);
    frame();
    EXPECT_TRUE(enabled()) << "the first view's list no longer counts";
    second->getState()->files.clear();
    second->fileListChanged.emit(*second);
    frame();
    EXPECT_TRUE(disabled());

    buttons->clearBrowserView();
    // The list goes from empty to one file, which would enable buttons that were still bound.
    second->getState()->files.push_back(fileNode({L"factory", L"A.wtgn"}));
    second->fileListChanged.emit(*second);
    frame();
    EXPECT_TRUE(disabled()) << "cleared: the last state stays";
}

} // namespace
} // namespace corvid
