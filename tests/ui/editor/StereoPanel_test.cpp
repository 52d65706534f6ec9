// The stereo product's panel inside its product editor: the knobs bound to their parameters,
// a drag on a knob as one host gesture and one undo entry, the meter's geometry (also after a
// resize) and the pixels of the whole panel at scales 1 and 2.
#include "ui/editor/EditorTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Library.h"
#include "engine/gfx/Surface.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/StereoPanel.h"
#include "products/stereo/StereoProduct.h"
#include "products/stereo/TipletStereoMeter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace corvid::stereo {
namespace {

using StereoEditor = ProductEditor<StereoPanel>;

// The engine's services held as a format adapter holds them while it lives: the colour
// theme and the bundle's fonts and icons every editor is drawn with. Without them the text
// takes the system's default face and colour, and the footer's resize handle has no icon.
struct StereoEngineServices
{
    StereoEngineServices() { acquireGlobals(); }
    ~StereoEngineServices() { releaseGlobals(); }
    StereoEngineServices(const StereoEngineServices&) = delete;
    StereoEngineServices& operator=(const StereoEngineServices&) = delete;
};

// An instance from the registry, as a host makes it, with its panel filled as a window
// showing it would; the history applies to the instance and starts empty.
struct ShownStereo
{
    ShownStereo() : instance(ModuleRegistry::create(productId("wtst"), HostContext{1, 1, nullptr}))
    {
        editor = std::dynamic_pointer_cast<StereoEditor>(instance.editor);
        if (!editor)
            return;
        panel = editor->getPanel();
        model = std::dynamic_pointer_cast<StereoEditorModel>(instance.editorModel);
        history = editor->getUndoHandler();
        history->setContext(&instance);
        instance.controller->setPresetEdited(true);
        history->clear();
        panel->populate();
        settleStereo();
    }

    // The editor's UI keeps its own clock (the frame's expanders started on it); every
    // change here is immediate, so validating is enough.
    void settleStereo()
    {
        for (int i = 0; i < 3; ++i)
            editor->ui->validate();
    }

    // The panel at a scale showing a reading with negative correlation, so the meter's
    // marker, bar and alert zone all show.
    std::shared_ptr<Surface> renderReading(float scale)
    {
        UI& ui = *editor->ui;
        ui.root()->setFixedSize(UITiplet::width, 131);
        ui.setUIScale(scale);
        model->panPosition.setRawValue(0.6f, ParameterSource::host);
        model->correlation.setRawValue(-0.5f, ParameterSource::host);
        settleStereo();
        return test::renderAll(ui);
    }

    Point centreOf(const UIComponent& c) const
    {
        const Rect b = c.boundsInWindow();
        return {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    }

    test::BundleResources resources;
    StereoEngineServices services;
    PluginInstance instance;
    std::shared_ptr<StereoEditor> editor;
    std::shared_ptr<StereoPanel> panel;
    std::shared_ptr<StereoEditorModel> model;
    std::shared_ptr<UndoHandler> history;
};

TEST(StereoPanel, RegisteredEditorShowsThePanelAndFillsItOnlyWhenShown)
{
    PluginInstance instance = ModuleRegistry::create(productId("wtst"), HostContext{1, 1, nullptr});
    auto editor = std::dynamic_pointer_cast<StereoEditor>(instance.editor);
    ASSERT_NE(editor, nullptr);
    const auto& panel = editor->getPanel();
    EXPECT_EQ(panel->knobRow(), nullptr) << "a panel never shown has no controls";
    EXPECT_EQ(panel->frame(), nullptr) << "nor a frame";
    EXPECT_FLOAT_EQ(panel->fixedSize().height, LazyTipletPanel::frameHeight(StereoPanel::contentHeight, 1));
    EXPECT_FLOAT_EQ(editor->ui->root()->fixedSize().width, UITiplet::width);
    panel->populate();
    ASSERT_NE(panel->frame(), nullptr);
    EXPECT_EQ(panel->frame()->contentArea->fixedSize().height, StereoPanel::contentHeight);
    EXPECT_NE(panel->knobRow(), nullptr);
}

TEST(StereoPanel, KnobsAndMeterAreBoundToTheirParameters)
{
    ShownStereo s;
    ASSERT_NE(s.editor, nullptr);
    StereoPanel& p = *s.panel;
    StereoEditorModel& m = *s.model;
    const std::pair<TipletKnob*, ParameterBase*> bound[] = {
        {p.midKnob().get(), &m.mid}, {p.widthKnob().get(), &m.width}, {p.panKnob().get(), &m.pan}};
    for (auto [knob, parameter] : bound) {
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), parameter) << parameter->name.str();
        EXPECT_EQ(knob->sizeVariant, 1);
    }
    EXPECT_EQ(p.panKnob()->origin, 0.5f);
    EXPECT_EQ(p.midKnob()->origin, 0.0f);
    // Left to right: Mid, Width, Pan.
    EXPECT_LT(p.midKnob()->boundsInWindow().left, p.widthKnob()->boundsInWindow().left);
    EXPECT_LT(p.widthKnob()->boundsInWindow().left, p.panKnob()->boundsInWindow().left);
    EXPECT_EQ(p.meter()->panPosition.get(), &m.panPosition);
    EXPECT_EQ(p.meter()->correlation.get(), &m.correlation);
    EXPECT_EQ(p.meter()->size().width, StereoPanel::meterWidth);
    EXPECT_EQ(p.meter()->size().height, TipletStereoMeter::height);
    EXPECT_EQ(p.meter()->getStyle<styles::DocTag>(), m.panPosition.helpText.str());
    EXPECT_EQ(m.width.getText(), L"100\u202F%");
    EXPECT_EQ(m.pan.getText(), L"<C>");
}

TEST(StereoPanel, DragOnAKnobIsOneHostGestureAndOneUndoEntry)
{
    ShownStereo s;
    ASSERT_NE(s.editor, nullptr);
    const std::shared_ptr<ParameterBase> hostWidth = s.model->getHostParameter(1);
    ASSERT_EQ(hostWidth.get(), &s.model->width);
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    hostWidth->onGestureBegin.connect(token, [&](ParameterBase&) { ++begins; });
    hostWidth->onGestureEnd.connect(token, [&](ParameterBase&) { ++ends; });
    const ParameterRawData before = hostWidth->getRaw();
    const int32_t counter = s.history->getChangeCounter();

    UI& ui = *s.editor->ui;
    const Point c = s.centreOf(*s.panel->widthKnob());
    // The pointer works in pixels: the standalone frame opens at its preferred scale.
    const float px = ui.pixelScale();
    ui.mouseMoveTo(c.x * px, c.y * px);
    ui.mouseDown(0);
    ui.mouseMove(c.x * px, (c.y - 15) * px, 0, -15 * px);
    ui.mouseMove(c.x * px, (c.y - 30) * px, 0, -15 * px);
    ui.mouseUp(0);
    ui.validate();

    EXPECT_GT(hostWidth->getNormalised(), 0.5f);
    EXPECT_NE(hostWidth->getRaw(), before);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(s.history->getChangeCounter(), counter + 1);
    s.history->undo();
    EXPECT_EQ(hostWidth->getRaw(), before);
}

struct StereoMeterCase
{
    float balance;
    float correlation;
    int32_t balanceColumn;
    int32_t spread;
};

TEST(StereoPanel, MeterGeometryFollowsReadingsAndWidth)
{
    ShownStereo s;
    ASSERT_NE(s.editor, nullptr);
    TipletStereoMeter& meter = *s.panel->meter();
    StereoEditorModel& m = *s.model;
    for (const StereoMeterCase c : {StereoMeterCase{0.5f, 1.0f, 69, 0}, {0.5f, 0.0f, 69, 35}, {0.5f, -1.0f, 69, 70},
                              {0.0f, 0.0f, 0, 35}, {1.0f, 0.5f, 138, 17}}) {
        m.panPosition.setRawValue(c.balance, ParameterSource::host);
        m.correlation.setRawValue(c.correlation, ParameterSource::host);
        EXPECT_EQ(meter.columns, 139);
        EXPECT_EQ(meter.inPhaseHalfWidth, 35);
        EXPECT_EQ(meter.balanceColumn, c.balanceColumn) << c.balance << " " << c.correlation;
        EXPECT_EQ(meter.spread, c.spread) << c.balance << " " << c.correlation;
    }
    // A new width alone moves the columns.
    m.panPosition.setRawValue(0.5f, ParameterSource::host);
    m.correlation.setRawValue(0.0f, ParameterSource::host);
    meter.setFixedWidth(85);
    s.editor->ui->validate();
    EXPECT_EQ(meter.columns, 79);
    EXPECT_EQ(meter.balanceColumn, 39);
    EXPECT_EQ(meter.inPhaseHalfWidth, 20);
    EXPECT_EQ(meter.spread, 20);
}

TEST(StereoPanel, MeterMadeBeforeLayoutCatchesUpWhenSized)
{
    auto meter = std::make_shared<TipletStereoMeter>(std::shared_ptr<Parameter<float, false>>(), nullptr);
    EXPECT_EQ(meter->columns, -6);
    test::ManualClock clock;
    auto ui = test::makeUI(clock, 200, 50);
    meter->setFixedWidth(145);
    ui->root()->addChild(meter);
    ui->validate();
    EXPECT_EQ(meter->columns, 139);
    EXPECT_EQ(meter->inPhaseHalfWidth, 35);
}

class StereoPanelPixels : public ::testing::TestWithParam<float>
{
};

TEST_P(StereoPanelPixels, PanelRendersAsReviewed)
{
    const float scale = GetParam();
    ShownStereo s;
    ASSERT_NE(s.editor, nullptr);
    auto surface = s.renderReading(scale);
    ASSERT_EQ(surface->width(), int32_t(UITiplet::width * scale));

    // The meter's marker (column 83, x = 86 + 6) in the active colour, the bar's far end in
    // the alert colour, the centre of the bar near the marker in the foreground colour.
    const Rect meter = s.panel->meter()->boundsInWindow();
    auto at = [&](float x, float y) { return surface->pixel(int32_t(x * scale), int32_t(y * scale)); };
    EXPECT_EQ(at(meter.left + 86.5f, meter.top + 1), themePalette().active);
    EXPECT_EQ(at(meter.left + 86.5f - 40, meter.top + 5), themePalette().alert);
    EXPECT_EQ(at(meter.left + 86.5f - 10, meter.top + 5), themePalette().foreground);
    EXPECT_EQ(at(meter.left + 86.5f - 10, meter.top + 1), themePalette().panel_background);

    test::writeSnapshot(*surface, "stereo-panel", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 17728518406874078665ull : 7406908776915220119ull;
    EXPECT_EQ(test::pixelChecksum(*surface), reviewed) << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(Scales, StereoPanelPixels, ::testing::Values(1.0f, 2.0f));

// The engine keeps its theme and resource folder in the process after its last user went;
// the panel must look the same whether or not another user came and went before it.
TEST(StereoPanel, PixelsDoNotDependOnAnEarlierEngineUser)
{
    std::shared_ptr<Surface> first;
    {
        ShownStereo s;
        ASSERT_NE(s.editor, nullptr);
        first = s.renderReading(1);
    }
    {
        test::BundleResources resources;
        StereoEngineServices services;
    }
    ShownStereo s;
    ASSERT_NE(s.editor, nullptr);
    EXPECT_EQ(test::differingPixels(*first, *s.renderReading(1)), 0);
}

} // namespace
} // namespace corvid::stereo
