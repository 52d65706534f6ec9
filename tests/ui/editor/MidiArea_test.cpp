// The modular hosts' MIDI page on a multiband host instance made by its VST3 factory and fed
// MIDI through the adapter's processing call: which wheels and rows it shows and where each
// host puts them, the wheels' release, the fixed rows' bars, MIDI learn on the learnable rows
// (with a support folder that cannot take the bindings), hover, highlight pulses, the
// background style and the pixels at backing scales 1 and 2.
#include "platform/SettingsTestSupport.h"
#include "ui/editor/PitchMidiTestInstance.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/MidiBindings.h"
#include "engine/platform/SettingsFile.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/TipletCloseButton.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/modules/TipletWheel.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/modular/ui/MidiArea.h"
#include "products/modular/ui/ModulationSourceBinder.h"
#include "products/modular/ui/ModulationSourceWheel.h"

#include <boost/filesystem.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace corvid::modular {
namespace {

constexpr float kPageWidth = 599;
constexpr float kPageHeight = 120;

// The MIDI page on a processing instance, in a window of the multiband host's page size.
class MidiPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.emplace([this](const std::string& support) { prepareSupport(support); });
        ASSERT_TRUE(h->model);
        model = h->model;
        ui = test::makeUI(clock, kPageWidth, kPageHeight);
        build(MidiAreaLayout::multibandHost());
    }
    void TearDown() override
    {
        if (ui)
            ui->root()->removeAllChildren();
        page.reset();
        ui.reset();
        model.reset();
        h.reset();
    }
    virtual void prepareSupport(const std::string&) {}

    void build(const MidiAreaLayout& layout)
    {
        ui->root()->removeAllChildren();
        page = std::make_shared<MidiArea>(model->share(&model->midi), layout);
        page->setFixedSize(kPageWidth, kPageHeight);
        ui->root()->addChild(page);
        frame();
        wheels = corvid::test::controlsOf<ModulationSourceWheel>(page);
        rows = corvid::test::controlsOf<ModulationSourceBinder>(page);
    }
    void frame()
    {
        clock.now += 20;
        ui->validate();
    }
    void process()
    {
        h->process();
        frame();
    }
    void controllerMoves(int controller, double value)
    {
        h->changes.add(test::PitchMidiTestInstance::midiProxy(controller), 0, value);
        process();
    }
    void click(const std::shared_ptr<UIComponent>& c, float dx = 40, float dy = 8)
    {
        const Rect b = c->boundsInWindow();
        ui->mouseMoveTo(b.left + dx, b.top + dy);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    TipletMidiBinder& binder(int row) { return *rows[size_t(row)]->midiBinder(); }
    std::wstring text(int row) { return binder(row).label()->text(); }
    MidiModulationSourceEditorModel& learnable(int k) { return model->midi.sources[size_t(3 + k)]; }
    ModulationSourceId sourceOf(const SingleValueSourceEditorModel& m) const
    {
        return {ModulationOwner::self, uint16_t(m.source.getIndex())};
    }
    // What the product's bindings file holds for the slot: the target, or -1.
    int storedBinding(int slot)
    {
        SettingsFile file(L"wgnd.midi", h->support + "/");
        return MidiBindings::tableFromTree(file.getChild(L"bindings", boost::property_tree::ptree()))[size_t(slot)];
    }

    test::BundleResources resources;
    std::optional<test::PitchMidiTestInstance> h;
    std::shared_ptr<gondra::GondraEditorModel> model;
    test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<MidiArea> page;
    std::vector<std::shared_ptr<ModulationSourceWheel>> wheels;
    std::vector<std::shared_ptr<ModulationSourceBinder>> rows;
};

TEST_F(MidiPage, TwoWheelsAndSixRowsWhereEachHostPutsThem)
{
    const struct
    {
        const char* name;
        MidiAreaLayout layout;
        float wheelX, secondWheelX, fixedX, learnableX;
    } cases[] = {{"multiband host", MidiAreaLayout::multibandHost(), 20, 20 + 70 + 8, 188, 385},
                 {"small host", MidiAreaLayout::smallHost(), 50, 50 + 70 + 20, 252, 446}};
    MidiEditorModel& midi = model->midi;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.layout);
        ASSERT_EQ(wheels.size(), 2u);
        ASSERT_EQ(rows.size(), 6u);
        const struct
        {
            const wchar_t* caption;
            SingleValueSourceEditorModel* source;
            float x;
        } wheelCases[] = {{L"Pitch", &midi.pitchWheel, c.wheelX}, {L"Mod", &midi.modWheel, c.secondWheelX}};
        for (size_t w = 0; w < 2; ++w) {
            const auto& wheel = wheels[w];
            EXPECT_EQ(wheel->caption()->text(), wheelCases[w].caption);
            EXPECT_EQ(wheel->wheel()->dragHandler.getParameter().get(), &wheelCases[w].source->value);
            EXPECT_EQ(wheel->wheel()->modulationSelector().source, sourceOf(*wheelCases[w].source));
            EXPECT_EQ(wheel->boundsInWindow().left, wheelCases[w].x) << w;
            EXPECT_EQ(wheel->boundsInWindow().top, 8) << w;
            EXPECT_EQ(wheel->size().width, 70);
            EXPECT_EQ(wheel->wheel()->size().width, 40);
            EXPECT_EQ(wheel->wheel()->size().height, 103);
            EXPECT_FALSE(wheel->wheel()->label() && wheel->wheel()->label()->visibility() == UIComponent::Visible)
                << "the caption names the wheel";
        }
        // Note, velocity, pressure, then the first three learnable sources; the last three
        // learnable sources have no row.
        for (size_t r = 0; r < 6; ++r) {
            const bool learnableRow = r >= 3;
            MidiModulationSourceEditorModel& source = midi.sources[r];
            const Rect b = rows[r]->boundsInWindow();
            EXPECT_EQ(b.left, learnableRow ? c.learnableX : c.fixedX) << r;
            EXPECT_EQ(b.top, 8 + 37 * float(r % 3)) << r;
            EXPECT_EQ(rows[r]->size().width, 182) << r;
            EXPECT_EQ(rows[r]->size().height, 37) << r;
            EXPECT_EQ(binder(int(r)).size().height, 17) << r;
            EXPECT_EQ(binder(int(r)).size().width, 182) << r;
            EXPECT_EQ(binder(int(r)).parameter().get(), &source.value) << r;
            EXPECT_EQ(binder(int(r)).enabled, learnableRow) << r;
            EXPECT_EQ(binder(int(r)).modulationSelectorHandler().source, sourceOf(source)) << r;
        }
        for (const auto& row : rows)
            for (size_t unshown = 6; unshown < midi.sources.size(); ++unshown)
                EXPECT_NE(row->midiBinder()->parameter().get(), &midi.sources[unshown].value);
    }
}

// The pitch wheel springs back to the centre when let go; the mod wheel stays.
TEST_F(MidiPage, OnlyThePitchWheelReturnsOnRelease)
{
    const struct
    {
        int wheel;
        Parameter<float, false>* parameter;
        bool returns;
    } cases[] = {{0, &model->midi.pitchWheel.value, true}, {1, &model->midi.modWheel.value, false}};
    for (const auto& c : cases) {
        const Rect b = wheels[size_t(c.wheel)]->wheel()->boundsInWindow();
        const float x = b.left + 20, y = b.top + 60;
        ui->mouseMoveTo(x, y);
        frame();
        ui->mouseDown(0);
        for (float dy : {10.0f, 20.0f, 30.0f}) {
            ui->mouseMoveTo(x, y - dy);
            frame();
        }
        const float dragged = c.parameter->value;
        EXPECT_GT(dragged, 0.1f) << c.wheel;
        ui->mouseUp(0);
        frame();
        EXPECT_FLOAT_EQ(c.parameter->value, c.returns ? 0.0f : dragged) << c.wheel;
    }
}

TEST_F(MidiPage, FixedRowsShowTheirBindingsLearnNothingAndBarTheirOutputs)
{
    const wchar_t* names[] = {L"Note", L"Velocity", L"Pressure"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(text(r), names[r]);
        click(rows[size_t(r)]);
        EXPECT_FALSE(binder(r).learning) << r;
        EXPECT_EQ(text(r), names[r]);
        EXPECT_FALSE(binder(r).closeButton()->visibility() == UIComponent::Visible) << r;
    }

    // Note 60 is (60 − 69) / 120 from the root, which output 1 shows as 0.4625.
    h->events.noteOn(0, 60, 0.5f);
    process();
    ASSERT_NEAR(model->midi.outputs[0].value.getNormalised(), 0.4625f, 1e-5f);
    auto surface = test::renderAll(*ui);
    const Rect b = binder(0).boundsInWindow();
    const auto end = int32_t(b.left + 0.4625f * 182);
    const uint32_t active = binder(0).getStyle<styles::ActiveColor>();
    EXPECT_EQ(surface->pixel(end - 2, int32_t(b.top)), active);
    EXPECT_NE(surface->pixel(end + 2, int32_t(b.top)), active);
    // The source's own value is not what the bar shows.
    EXPECT_NE(model->midi.sources[0].value.getNormalised(), model->midi.outputs[0].value.getNormalised());
}

TEST_F(MidiPage, ALearnableRowBindsTheFirstDeliberateControllerTheHostSends)
{
    EXPECT_EQ(text(3), L"Click to bind");
    click(rows[3]);
    ASSERT_TRUE(binder(3).learning);
    EXPECT_EQ(text(3), L"Move MIDI controller");

    // Mod wheel, pitch bend, pressure and a note with its velocity do not end learning.
    controllerMoves(1, 0.5);
    controllerMoves(129, 0.75);
    controllerMoves(128, 0.5);
    h->events.noteOn(0, 64, 0.8f);
    process();
    frame();
    EXPECT_TRUE(binder(3).learning);
    EXPECT_TRUE(binder(3).hasLayerPaint()) << "pulses while learning";

    controllerMoves(74, 0.5);
    frame();
    EXPECT_FALSE(binder(3).learning);
    EXPECT_EQ(text(3), L"CC #74");
    EXPECT_EQ(model->getModulationSourceName(sourceOf(learnable(0))), L"CC #74");
    EXPECT_EQ(storedBinding(74), learnable(0).value.index);
    EXPECT_TRUE(binder(3).closeButton()->visibility() == UIComponent::Visible);

    // The row's text and the source's name come from two tables: they differ for the
    // controllers with a name.
    click(rows[4]);
    controllerMoves(64, 1.0);
    frame();
    EXPECT_EQ(text(4), L"CC #64 - Sustain Pedal");
    EXPECT_EQ(model->getModulationSourceName(sourceOf(learnable(1))), L"Sustain Pedal");

    // A bound row does not learn again until its binding is removed.
    click(rows[3]);
    EXPECT_FALSE(binder(3).learning);
    controllerMoves(74, 0.75);
    EXPECT_GT(learnable(0).value.getNormalised(), 0.5f);
    click(binder(3).closeButton(), 4, 4);
    EXPECT_EQ(text(3), L"Click to bind");
    EXPECT_EQ(learnable(0).value.getNormalised(), 0.0f);
    EXPECT_EQ(storedBinding(74), -1);
    EXPECT_EQ(storedBinding(64), learnable(1).value.index);
}

// The page's hover fades the link icon of a wheel's or a row's modulation knobs in while the
// pointer is over it; the amount knobs stay.
TEST_F(MidiPage, HoverFadesTheLinkIconOfTheControlUnderThePointer)
{
    const std::shared_ptr<UIComponent> controls[] = {wheels[0], wheels[1], rows[0], rows[5]};
    auto linkTarget = [](const std::shared_ptr<UIComponent>& c) {
        if (auto w = std::dynamic_pointer_cast<ModulationSourceWheel>(c))
            return w->modulationKnobs()->getLinkFade()->targetOpacity();
        return std::dynamic_pointer_cast<ModulationSourceBinder>(c)->modulationKnobs()->getLinkFade()->targetOpacity();
    };
    for (const auto& c : controls)
        ASSERT_EQ(linkTarget(c), 0.0f);
    for (const auto& c : controls) {
        const Rect b = c->boundsInWindow();
        ui->mouseMoveTo(b.left + 10, b.top + 8);
        frame();
        for (const auto& other : controls)
            EXPECT_EQ(linkTarget(other), other == c ? 1.0f : 0.0f);
    }
    ui->mouseMoveTo(kPageWidth - 5, kPageHeight - 5);
    frame();
    for (const auto& c : controls)
        EXPECT_EQ(linkTarget(c), 0.0f);
}

TEST_F(MidiPage, WheelsAndRowsPulseWhileTheirSourceIsHighlighted)
{
    GlobalsEditorModel& globals = *model->getGlobals();
    const struct
    {
        const char* name;
        std::shared_ptr<UIComponent> pulsing;
        ModulationSourceId source;
    } cases[] = {{"pitch wheel", wheels[0]->wheel(), sourceOf(model->midi.pitchWheel)},
                 {"velocity row", rows[1]->midiBinder(), sourceOf(model->midi.sources[1])},
                 {"learnable row", rows[4]->midiBinder(), sourceOf(learnable(1))}};
    for (const auto& c : cases) {
        globals.highlightedSource.setRawValue(c.source, ParameterSource::user);
        frame();
        for (const auto& other : cases)
            EXPECT_EQ(other.pulsing->hasLayerPaint(), other.pulsing == c.pulsing) << c.name << " / " << other.name;
        globals.highlightedSource.setRawValue({}, ParameterSource::user);
        frame();
        EXPECT_FALSE(c.pulsing->hasLayerPaint()) << c.name;
    }
    globals.selectedSource.setRawValue(sourceOf(model->midi.modWheel), ParameterSource::user);
    frame();
    EXPECT_TRUE(wheels[1]->wheel()->hasLayerPaint());
    globals.selectedSource.setRawValue({}, ParameterSource::user);
    frame();
}

TEST_F(MidiPage, TheBackgroundFollowsTheMainBackgroundStyle)
{
    EXPECT_EQ(page->backgroundColor(), themePalette().main_background);
    ui->root()->setStyle<styles::MainBackgroundColor>(0xFF204060);
    frame();
    EXPECT_EQ(page->backgroundColor(), 0xFF204060u) << "inherited";
    page->setStyle<styles::MainBackgroundColor>(0xFF603010);
    frame();
    EXPECT_EQ(page->backgroundColor(), 0xFF603010u) << "its own";
}

// Idle ticks repaint nothing; a moved wheel repaints only within its own column.
TEST_F(MidiPage, RepaintsOnlyWhatChanged)
{
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    // The first block publishes the outputs the fixed rows show.
    process();
    // The modulation knobs fade in once, when the page is made.
    for (int k = 0; k < 20; ++k)
        frame();
    test::renderAll(*ui);
    dirty.setEmpty();
    for (int k = 0; k < 5; ++k)
        frame();
    process();
    EXPECT_TRUE(dirty.isEmpty()) << "idle, and a block that changes nothing";
    controllerMoves(1, 0.5);
    frame();
    ASSERT_FALSE(dirty.isEmpty()) << "the mod wheel moved";
    const IRect moved = dirty.bounds();
    const Rect wheel = wheels[1]->boundsInWindow();
    EXPECT_GE(moved.left, int32_t(wheel.left) - 1);
    EXPECT_LE(moved.right, int32_t(wheel.right) + 1);
}

// A support folder that cannot take the bindings: the learned binding works for the session,
// the failure is logged once, and nothing escapes the tick.
class MidiPageUnwritableSupport : public MidiPage, public ::testing::WithParamInterface<const char*>
{
protected:
    void prepareSupport(const std::string& support) override
    {
        if (std::string(GetParam()) == "read-only folder") {
            ::chmod(support.c_str(), 0555);
        } else {
            // A file whose status cannot be read: a link to itself.
            boost::filesystem::create_symlink("wgnd.midi.conf", support + "/wgnd.midi.conf");
        }
    }
    void TearDown() override
    {
        if (h)
            ::chmod(h->support.c_str(), 0755);
        MidiPage::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, MidiPageUnwritableSupport, ::testing::Values("read-only folder", "link loop"));

TEST_P(MidiPageUnwritableSupport, KeepsTheLearnedBindingForTheSessionAndLogsOnce)
{
    if (std::string(GetParam()) == "read-only folder" && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    testsupport::WarningCapture warnings;
    click(rows[3]);
    controllerMoves(74, 0.5);
    frame();
    EXPECT_EQ(text(3), L"CC #74");
    controllerMoves(74, 0.25);
    EXPECT_NEAR(learnable(0).value.getNormalised(), 0.25f, 1e-6f) << "the binding drives the source";
    EXPECT_EQ(warnings.take().size(), 1u);
}

class MidiPagePixels : public MidiPage, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, MidiPagePixels, ::testing::Values(1.0f, 2.0f));

// One row learning, one bound, a bar lit on each column.
TEST_P(MidiPagePixels, OneRowLearningAndOneBoundAsReviewed)
{
    const float scale = GetParam();
    click(rows[3]);
    controllerMoves(74, 0.6);
    click(rows[4]);
    h->events.noteOn(0, 72, 0.7f);
    process();
    const std::wstring third = text(3), fourth = text(4);
    ASSERT_TRUE(binder(4).learning) << std::string(third.begin(), third.end()) << " / "
                                    << std::string(fourth.begin(), fourth.end());
    // Off the rows (the pointer is in device pixels), until the link icons have faded out.
    ui->setBackingScale(scale);
    ui->mouseMoveTo((kPageWidth - 5) * scale, (kPageHeight - 5) * scale);
    for (int k = 0; k < 15; ++k)
        frame();
    ASSERT_TRUE(binder(4).learning);
    auto surface = test::renderAll(*ui);
    test::writeSnapshot(*surface, "midi-page", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 11830424444628847697ull : 1715498658144496436ull;
    EXPECT_EQ(corvid::test::pixelChecksum(*surface), reviewed) << std::dec << corvid::test::pixelChecksum(*surface);
}

// A wheel moved by the host repaints the window its cylinder turns in, clear of the caption
// and the amount knobs beside it: laid over the page as it was, those pixels are a full
// render's, for both wheels, to the ends and back.
TEST_P(MidiPagePixels, AMovedWheelRepaintsItsCylinderAloneAsAFullRenderWould)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    // The modulation knobs fade in once, when the page is made.
    for (int k = 0; k < 20; ++k)
        frame();
    auto screen = test::renderAll(*ui);
    Parameter<float, false>* values[] = {&model->midi.pitchWheel.value, &model->midi.modWheel.value};
    for (int w = 0; w < 2; ++w) {
        for (const float to : {0.6f, 0.61f, 1.0f, 0.0f, 0.35f}) {
            SCOPED_TRACE(testing::Message() << "wheel " << w << " to " << to);
            dirty.setEmpty();
            values[w]->setNormalised(to, ParameterSource::host);
            frame();
            ASSERT_FALSE(dirty.isEmpty());
            const Rect caption = wheels[size_t(w)]->caption()->boundsInWindow();
            EXPECT_LT(dirty.bounds().right, int32_t(caption.left * scale)) << "the caption is left alone";
            ui->render(screen->canvas(), dirty);
            EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
        }
    }
}

} // namespace
} // namespace corvid::modular
