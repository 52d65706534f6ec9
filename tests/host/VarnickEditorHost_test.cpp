// The small modular host's editor through its installed loaders, at stored UI scales 1 and 2,
// on an X server of the test's own (large enough for the window at scale 2): the VST3 view
// opens the large view at 695 x 650 units and takes a host's resize of its height; closed, it
// has stored the size, and the next VST3 view and the VST2 editor open at it.
#include "formats/Vst3TestHost.h"
#include "host/InstalledProducts.h"
#include "host/LoadedEffects.h"
#include "host/PrivateXServer.h"

#include "engine/formats/vst2/abi/Vst2Abi.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <utility>

namespace corvid::test {
namespace {

using namespace Steinberg;

constexpr const char* kVarnick = "Varnick";
constexpr float kWidth = 695, kHeight = 650, kResizedHeight = 560;

class VarnickEditorHost : public ::testing::TestWithParam<float>
{
protected:
    static void SetUpTestSuite()
    {
        hostSupportFolder();
        display = &processXServer();
    }
    void SetUp() override
    {
        ASSERT_TRUE(display->available()) << "Xvfb could not be started";
        // The window's stored state: the scale alone, so it opens at its own size.
        std::ofstream settings(hostSupportFolder().path / (std::string(kVarnick) + ".conf"), std::ios::trunc);
        settings << "{\"scale\": " << scale() << "}";
    }
    static float scale() { return GetParam(); }
    static std::pair<int, int> pixels(float width, float height)
    {
        return {int(std::lround(width * scale())), int(std::lround(height * scale()))};
    }
    static std::pair<int, int> sizeOf(IPlugView& view)
    {
        ViewRect r;
        EXPECT_EQ(view.getSize(&r), kResultOk);
        return {r.getWidth(), r.getHeight()};
    }

    static inline PrivateXServer* display = nullptr;
};

TEST_P(VarnickEditorHost, ResizedWindowStoresItsSizeAndTheNextEditorOpensAtIt)
{
    {
        LoadedVst3Effect effect(kVarnick);
        ASSERT_TRUE(effect.ready());
        IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        ParentWindow parent;
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        // The large view, not the parameter list: its own size at the stored scale.
        const std::pair<int, int> opened = sizeOf(*view);
        const std::pair<int, int> expected = pixels(kWidth, kHeight);
        // The engine keeps the display it opened first: run in one process after other
        // harnesses, that can be a screen too small for scale 2, and the view shrinks to fit it
        // (a smaller scale, the height what the screen leaves). Nothing else here can be checked
        // at that scale.
        if (scale() > 1 && opened.first < expected.first && opened.second < expected.second) {
            view->removed();
            view->release();
            GTEST_SKIP() << "the engine's display cannot hold the view at scale " << scale() << ": opened at "
                         << opened.first << " x " << opened.second;
        }
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(view->canResize(), kResultTrue);
        // Not below its minimum height; the width stays what the scale makes it.
        ViewRect tooShort(0, 0, pixels(kWidth, kHeight).first, pixels(kWidth, 400).second);
        ASSERT_EQ(view->checkSizeConstraint(&tooShort), kResultOk);
        EXPECT_EQ(std::make_pair(tooShort.getWidth(), tooShort.getHeight()), pixels(kWidth, 508));

        ViewRect resized(0, 0, pixels(kWidth, kResizedHeight).first, pixels(kWidth, kResizedHeight).second);
        ASSERT_EQ(view->onSize(&resized), kResultOk);
        EXPECT_EQ(sizeOf(*view), pixels(kWidth, kResizedHeight));
        EXPECT_EQ(view->removed(), kResultOk);
        view->release();
    }
    {
        LoadedVst3Effect effect(kVarnick);
        ASSERT_TRUE(effect.ready());
        IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        ParentWindow parent;
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(sizeOf(*view), pixels(kWidth, kResizedHeight)) << "the next view opens at the stored size";
        EXPECT_EQ(view->removed(), kResultOk);
        view->release();
    }
    {
        LoadedVst2Effect effect(kVarnick);
        ASSERT_NE(effect.effect, nullptr);
        ASSERT_NE(effect.effect->flags & vst2::effFlagsHasEditor, 0);
        ParentWindow parent;
        ASSERT_EQ(effect.dispatch(vst2::effEditOpen, 0, 0, parent.handle()), 1);
        vst2::ERect* rect = nullptr;
        ASSERT_EQ(effect.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(std::make_pair(int(rect->right - rect->left), int(rect->bottom - rect->top)),
                  pixels(kWidth, kResizedHeight))
            << "the VST2 editor opens at the size the VST3 view stored";
        EXPECT_EQ(effect.dispatch(vst2::effEditClose), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, VarnickEditorHost, ::testing::Values(1.0f, 2.0f),
                         [](const auto& info) { return info.param > 1 ? "scale2" : "scale1"; });

} // namespace
} // namespace corvid::test
