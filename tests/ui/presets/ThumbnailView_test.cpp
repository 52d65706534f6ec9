// The thumbnail of a grid cell: requested only when painted in sight, dropped when the
// file changes, kept for the same file, and never set by a request that was dropped.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/ui/presets/ThumbnailView.h"
#include "engine/ui/widgets/ProgressSpinner.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using test::BrowserFixture;
using test::NamedThumbnail;

// Checks when a thumbnail view asks for its picture and which answer it accepts. addView places a
// view over the shared model, painting through renderAll triggers the request, and pumpUntil waits
// for the background result. The fixture's operations log the requests and can hold them back,
// which lets a test change the file while one is still running. Tests therefore have to render
// before they wait.
class ThumbnailViewTest : public BrowserFixture
{
protected:
    std::shared_ptr<ThumbnailView> addView(const Location& location, float top = 0)
    {
        auto view = std::make_shared<ThumbnailView>();
        view->setFixedSize(120, 62);
        view->setMarginsLeftTop(0, top);
        view->model = model;
        view->setFile(fileNode(location));
        ui->root()->addChild(view);
        frame();
        return view;
    }

    static std::wstring shownName(const ThumbnailView& view)
    {
        // A missing picture gives an empty name too, since the cast of a null pointer is null.
        auto* named = dynamic_cast<NamedThumbnail*>(view.thumbnail().get());
        return named ? named->name : std::wstring();
    }
};

TEST_F(ThumbnailViewTest, OnlyCellsPaintedInSightRequest)
{
    auto seen = addView({L"factory", L"seen"});
    // Set far down so that it is out of sight, while the empty one at 100 lies just below the
    // first view, which ends at 62.
    auto below = addView({L"factory", L"below"}, 400);
    auto empty = addView({}, 100);
    test::renderAll(*ui);
    // Painting again must not repeat the request, as the single logged entry below confirms.
    test::renderAll(*ui);
    ASSERT_TRUE(pumpUntil([&] { return seen->isLoaded(); }));
    EXPECT_EQ(operations->takenRequests(), (std::vector<Location>{{L"factory", L"seen"}}));
    EXPECT_EQ(shownName(*seen), L"seen");
    EXPECT_FALSE(below->isLoaded());
    EXPECT_FALSE(empty->isLoaded()) << "an empty location never asks";
    frame();
    EXPECT_EQ(seen->spinner()->visibility(), UIComponent::Gone);
    EXPECT_EQ(empty->spinner()->visibility(), UIComponent::Visible);
}

TEST_F(ThumbnailViewTest, ThePresetWithoutAPictureShowsTheCross)
{
    auto view = addView({L"factory", L"none"});
    test::renderAll(*ui);
    ASSERT_TRUE(pumpUntil([&] { return view->isLoaded(); }));
    // Loaded without a picture is a state of its own: the request has ended and there is nothing
    // to show but the cross.
    EXPECT_EQ(view->thumbnail(), nullptr);
    const auto surface = test::renderAll(*ui);
    // The view is 120 by 62, so (60, 31) is its centre. The second point, 14 to the right and 3
    // up, misses the arms, and the shift leaves its alpha alone, which must be 0.
    EXPECT_EQ(surface->pixel(60, 31), themePalette().main_background) << "the cross's middle";
    EXPECT_EQ(surface->pixel(60 + 14, 31 - 3) >> 24, 0u) << "beside the arms nothing is drawn";
}

TEST_F(ThumbnailViewTest, TheSameFileKeepsItsPictureAndAsksNothing)
{
    auto view = addView({L"factory", L"a"});
    test::renderAll(*ui);
    ASSERT_TRUE(pumpUntil([&] { return view->isLoaded(); }));
    const auto picture = view->thumbnail();

    // Same location but another name: the location decides whether it is the same file, and the
    // view keeps its old node, so the name stays "a".
    view->setFile(fileNode({L"factory", L"a"}, L"renamed"));
    frame();
    test::renderAll(*ui);
    EXPECT_TRUE(view->isLoaded());
    EXPECT_EQ(view->thumbnail(), picture);
    EXPECT_EQ(view->file().info.name, L"a");
    EXPECT_EQ(operations->takenRequests().size(), 1u);
}

TEST_F(ThumbnailViewTest, AFileChangeShowsTheSpinnerAndTheDroppedRequestsEndIsIgnored)
{
    // Holds the request back, so that the file can change while it is still running.
    operations->setOpen(false);
    auto view = addView({L"factory", L"old"});
    test::renderAll(*ui);
    ASSERT_TRUE(operations->waitForRequests(1)) << "the old request is running";

    view->setFile(fileNode({L"factory", L"new"}));
    frame();
    EXPECT_FALSE(view->isLoaded());
    EXPECT_EQ(view->spinner()->visibility(), UIComponent::Visible);
    test::renderAll(*ui); // asks for the new file behind the old request

    // The dropped request ends first; it must neither set a picture nor end the new one.
    operations->setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return view->isLoaded(); }));
    EXPECT_EQ(shownName(*view), L"new");
    // Both requests did run, in order, so the old answer was really there to be ignored.
    EXPECT_EQ(operations->takenRequests(), (std::vector<Location>{{L"factory", L"old"}, {L"factory", L"new"}}));
}

} // namespace
} // namespace corvid
