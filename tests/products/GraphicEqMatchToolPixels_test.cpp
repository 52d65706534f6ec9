// Off-screen pixels of the match tool's options panel at backing scales 1 and 2, in its three
// states: nothing recorded, recorded, recorded with a stored target. Dimmed rows go through
// the disabled colour matrix; the record button turns to the alert colour while recording.
#include "products/GraphicEqMatchToolSupport.h"

#include "engine/core/model/PersistentName.h"
#include "engine/gfx/Surface.h"
#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"

#include <cstdlib>

namespace corvid::graphiceq {
namespace {

class MatchPanelPixels : public test::MatchToolFixture, public ::testing::TestWithParam<float>
{
protected:
    float scale() const { return GetParam(); }
    std::shared_ptr<Surface> render(const std::string& name)
    {
        ui->setBackingScale(scale());
        frame();
        auto surface = corvid::test::renderAll(*ui);
        corvid::test::writeSnapshot(*surface, name, scale());
        return surface;
    }
    // The pixel under a point of a component, `dx` units in from its left edge.
    uint32_t pixelIn(const Surface& s, const UIComponent& c, float dx) const
    {
        const Point p = c.localToWindow({dx, c.size().height / 2});
        return s.pixel(int32_t(p.x * scale()), int32_t(p.y * scale()));
    }
    // How many pixels of a component's box are close to `colour`.
    int countNear(const Surface& s, const UIComponent& c, uint32_t colour) const
    {
        const Point a = c.localToWindow({0, 0});
        int n = 0;
        for (int y = int(a.y * scale()); y < int((a.y + c.size().height) * scale()); ++y)
            for (int x = int(a.x * scale()); x < int((a.x + c.size().width) * scale()); ++x)
                if (near(s.pixel(x, y), colour, 24))
                    ++n;
        return n;
    }
    static bool near(uint32_t a, uint32_t b, int tolerance)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }
    void recorded() { model->profile.available.setRawValue(1, ParameterSource::host); }
    void withTarget()
    {
        model->reference.referenceName->setName(L"Pink", ParameterSource::host);
        model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    }
};

TEST_P(MatchPanelPixels, ThreeStatesDimTheRowsThatCannotBeUsedYet)
{
    showTool();
    const auto face = tool->getHandler().sourceDropDown;
    ASSERT_TRUE(face);
    const auto nothing = render("match-panel-nothing-recorded");
    recorded();
    const auto ready = render("match-panel-recorded");
    withTarget();
    const auto full = render("match-panel-recorded-target");

    // The picker's face: dimmed through the disabled matrix until a profile exists.
    const ColorMatrix dim = tool->getTargetRow()->getStyle<styles::DisabledColorMatrix>();
    const uint32_t lit = pixelIn(*ready, *face, 4);
    EXPECT_TRUE(near(pixelIn(*nothing, *face, 4), dim.apply(lit), 2))
        << std::hex << pixelIn(*nothing, *face, 4) << " " << dim.apply(lit);
    EXPECT_NE(pixelIn(*nothing, *face, 4), lit);

    // The knobs' row: dimmed until there is a target too. Its most saturated blue (a knob's
    // value arc) goes through the same matrix.
    const auto knobRow = tool->getControlsRow();
    const Point a = knobRow->localToWindow({0, 0});
    int bestX = -1, bestY = -1, best = 0;
    for (int y = int(a.y * scale()); y < int((a.y + knobRow->size().height) * scale()); ++y)
        for (int x = int(a.x * scale()); x < int((a.x + knobRow->size().width) * scale()); ++x) {
            const uint32_t p = full->pixel(x, y);
            const int blue = int(p & 0xFF) - int((p >> 16) & 0xFF);
            if (blue > best) {
                best = blue;
                bestX = x;
                bestY = y;
            }
        }
    ASSERT_GT(best, 60);
    EXPECT_TRUE(near(ready->pixel(bestX, bestY), dim.apply(full->pixel(bestX, bestY)), 3))
        << std::hex << ready->pixel(bestX, bestY) << " " << dim.apply(full->pixel(bestX, bestY));

    // The check marks in green: the input's once recorded, the target's once stored.
    const uint32_t green = 0xFF4CBF4A;
    EXPECT_EQ(countNear(*nothing, *tool->getInputDoneIcon(), green), 0);
    EXPECT_GT(countNear(*ready, *tool->getInputDoneIcon(), green), 0);
    EXPECT_EQ(countNear(*ready, *tool->getTargetDoneIcon(), green), 0);
    EXPECT_GT(countNear(*full, *tool->getTargetDoneIcon(), green), 0);
}

TEST_P(MatchPanelPixels, TheRecordButtonShowsStopInTheAlertColour)
{
    showTool();
    const auto button = tool->getRecordButton();
    const auto idle = render("match-panel-idle");
    EXPECT_EQ(pixelIn(*idle, *button, 3), themePalette().control_background);
    tool->onRecordClicked();
    ASSERT_TRUE(tool->isRecording());
    // Away from the button, so the face is not the hovered one.
    ui->mouseMoveTo(kWidth - 5, kBarHeight + 200);
    const auto recording = render("match-panel-recording");
    EXPECT_EQ(pixelIn(*recording, *button, 3), button->getStyle<styles::AlertColor>());
    EXPECT_EQ(button->text(), L"Stop");
    tool->onRecordClicked();
    frame();
    EXPECT_EQ(button->text(), L"Record");
}

INSTANTIATE_TEST_SUITE_P(Scales, MatchPanelPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid::graphiceq
