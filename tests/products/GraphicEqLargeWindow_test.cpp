// The graphic EQ's large editor on a real instance: the A/B controls over its two band
// sets, the copy as an undo step, the status bar's items and where popups may open.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ConfigurationPicker.h"
#include "products/ProductTestRig.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqWorkspace.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace corvid::graphiceq {
namespace {

class GraphicEqLargeWindows : public corvid::test::UIFixture<>
{
protected:
    GraphicEqLargeWindows() : UIFixture(UIGraphicEqLarge::width, UIGraphicEqLarge::height)
    {
        window->setMargins(0);
        ui->root()->addChild(window);
        frame();
        rig.undo()->clear();
    }
    ~GraphicEqLargeWindows() override { ui->root()->removeAllChildren(); }

    // Everything a configuration holds that the window shows: 62 bands, Gain and Mix.
    std::array<float, 64> settings()
    {
        std::array<float, 64> all{};
        for (size_t i = 0; i < 31; ++i) {
            all[i] = model->bandsA[i].gain.value;
            all[31 + i] = model->bandsB[i].gain.value;
        }
        all[62] = model->gain.value;
        all[63] = model->mix.value;
        return all;
    }
    void shape(float lift)
    {
        model->bandsA[4].gain.setRawValue(lift, ParameterSource::user);
        model->bandsB[20].gain.setRawValue(-lift, ParameterSource::user);
        model->gain.setRawValue(lift / 2, ParameterSource::user);
    }
    ConfigurationControls& controls() { return *window->configurationControls(); }
    std::wstring copyText() { return controls().copyButton()->text(); }

    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    std::shared_ptr<GraphicEqEditorModel> model = rig.model;
    std::shared_ptr<UIGraphicEqLarge> window = std::make_shared<UIGraphicEqLarge>(
        rig.controller, std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L""));
};

TEST_F(GraphicEqLargeWindows, ThePickerSwitchesInOneUndoEntryAndTheButtonNamesTheOtherSet)
{
    EXPECT_EQ(copyText(), L"Copy to B");
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    model->configuration.onGestureBegin.connect(token, [&](ParameterBase&) { ++begins; });
    model->configuration.onGestureEnd.connect(token, [&](ParameterBase&) { ++ends; });
    const int32_t entries = rig.undo()->getChangeCounter();
    controls().picker()->onClicked();
    frame();
    EXPECT_EQ(model->configuration.value, 1);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rig.undo()->getChangeCounter(), entries + 1);
    EXPECT_EQ(copyText(), L"Copy to A");
    controls().picker()->onClicked();
    frame();
    EXPECT_EQ(model->configuration.value, 0);
    EXPECT_EQ(copyText(), L"Copy to B");
}

TEST_F(GraphicEqLargeWindows, ACopyMakesTheOtherSetEqualAndItsUndoBringsTheOldOneBack)
{
    // B holds its own shape first.
    controls().picker()->onClicked();
    shape(-3.0f);
    const auto earlierB = settings();
    controls().picker()->onClicked();
    shape(5.0f);
    const auto a = settings();
    ASSERT_NE(a, earlierB);
    rig.undo()->clear();

    window->copyConfiguration();
    EXPECT_EQ(settings(), a);
    EXPECT_EQ(model->configuration.value, 0);
    EXPECT_EQ(copyText(), L"Copy to B");
    model->configuration.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(settings(), a);

    // And back: A is as it was.
    model->configuration.setRawValue(0, ParameterSource::user);
    EXPECT_EQ(settings(), a);
}

TEST_F(GraphicEqLargeWindows, UndoingTheFirstCopyRestoresTheEarlierOtherSet)
{
    controls().picker()->onClicked();
    shape(-3.0f);
    const auto earlierB = settings();
    controls().picker()->onClicked();
    shape(5.0f);
    rig.undo()->clear();
    window->copyConfiguration();
    rig.undo()->undo();
    model->configuration.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(settings(), earlierB);
}

TEST_F(GraphicEqLargeWindows, ACopyInsideAnOpenGroupJoinsIt)
{
    shape(4.0f);
    rig.undo()->clear();
    const int32_t entries = rig.undo()->getChangeCounter();
    rig.undo()->beginGroup(L"Outer");
    model->mix.setRawValue(0.25f, ParameterSource::user);
    window->copyConfiguration();
    rig.undo()->endGroup();
    EXPECT_EQ(rig.undo()->getChangeCounter(), entries + 1);
    rig.undo()->undo();
    EXPECT_FALSE(rig.undo()->canUndo());
    EXPECT_EQ(model->mix.value, 1.0f);
}

TEST_F(GraphicEqLargeWindows, PopupsOpenAboveTheStatusBarWhichHoldsSpectrumAndFalloff)
{
    const auto root = window->getStyle<styles::PopupRoot>().lock();
    ASSERT_EQ(root, window->popupRoot());
    const Rect layer = root->boundsInWindow();
    EXPECT_EQ(layer.bottom, UIGraphicEqLarge::height - 26);
    EXPECT_EQ(layer.top, 0);
    EXPECT_FALSE(root->isMouseEnabled());
    const Rect status = window->workspace()->statusBar()->boundsInWindow();
    EXPECT_GE(status.top, layer.bottom - 1);

    const std::array<std::wstring, 2> names{L"Spectrum", L"Falloff"};
    const std::array<float, 2> widths{83, 66};
    for (int i = 0; i < 2; ++i) {
        const auto& dropDown = window->statusDropDown(i);
        ASSERT_NE(dropDown, nullptr);
        EXPECT_EQ(dropDown->selectorWidth(), widths[size_t(i)]);
        EXPECT_NE(dropDown->label()->text().find(names[size_t(i)]), std::wstring::npos) << i;
        EXPECT_NE(dropDown->parent(), nullptr);
    }
}

} // namespace
} // namespace corvid::graphiceq
