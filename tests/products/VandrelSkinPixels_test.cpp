// Off-screen pixels of the flagship's widgets in the generated skin, at backing scales 1
// and 2: a button in its four looks, the bypass switch, the panel background, a Glisk knob
// idle, hovered (overlay) and dragged (hard light), the meter at -12 dB with its clip light,
// and a read-out with its text field. Reviewed once by eye (CORVID_SNAPSHOT_DIR writes the
// PNGs), then pinned.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Region.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/KnobParameterLabel.h"
#include "products/vandrel/ui/Meter.h"
#include "products/vandrel/ui/SkinImages.h"

#include <cmath>
#include <cwchar>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace corvid::vandrel {
namespace vandrel_skin_pixels_test {

// Makes a parameter that maps linearly from min to max. It has no formatter, so it suits widgets
// that draw a value and not its text.
std::shared_ptr<Parameter<float, false>> makeFloat(const std::wstring& name, float min, float max, float value)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(name, value, std::make_shared<LinearMapper<float>>(min, max), nullptr, false, L"", false, 1, 2, true);
    return p;
}

// Each test runs once per backing scale, taken from GetParam(), and compares checksums of the
// rendered window with the value pinned for that scale. A test calls setUp() itself with the
// window size it needs; until then ui is null.
class VandrelSkinPixels : public ::testing::TestWithParam<float>
{
protected:
    // Other tests of this executable ran without the bundle and cached empty pictures.
    VandrelSkinPixels()
    {
        // Members are initialised before this body runs, so the test bundle is already in place
        // when the caches are emptied, and the next lookup loads from it.
        releaseGraphicsCaches();
        clearResourceCache();
    }
    ~VandrelSkinPixels() override
    {
        // The window goes first, while the bundle its pictures came from still exists. Then the
        // bundle is dropped, and only after that is the resource root set up again for the tests
        // that follow.
        ui.reset();
        resources.reset();
        initResourceRoot();
    }
    void setUp(float width, float height)
    {
        ui = corvid::test::makeUI(clock, width, height);
        ui->root()->setBackgroundColor(0xFF1B1F27);
        ui->setBackingScale(GetParam());
        frame();
    }
    // The clock moves before validate(), so whatever depends on time is brought up to the new
    // moment.
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    // The checksum of the picture now, written for review when asked.
    uint64_t snapshot(const std::string& name)
    {
        // Every snapshot moves the clock on by 20 ms, so adding or removing one also shifts the
        // time at which later pictures in the same test are taken.
        frame();
        auto surface = corvid::test::renderAll(*ui);
        corvid::test::writeSnapshot(*surface, "vandrel-" + name, GetParam());
        return corvid::test::pixelChecksum(*surface);
    }
    void expectPinned(const std::string& name, uint64_t sum, uint64_t atScale1, uint64_t atScale2)
    {
        EXPECT_EQ(sum, GetParam() == 1 ? atScale1 : atScale2) << name << " " << sum;
    }

    // Built at once through in_place. It is an optional so that the destructor can end it at a
    // chosen point and not after its own body.
    std::optional<corvid::test::BundleResources> resources{std::in_place};
    // Time passes only when a test adds to it, which keeps pictures that depend on time the same
    // from run to run. Declared before ui, which is made with it, so it is also destroyed later.
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui;
};

INSTANTIATE_TEST_SUITE_P(Scales, VandrelSkinPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(VandrelSkinPixels, ButtonInItsFourLooks)
{
    setUp(60, 40);
    auto button = std::make_shared<CorvidButton>();
    button->setImages(loadButtonImages(L"VnDl/undo/"));
    button->setFixedSize(30, 30);
    button->setMarginsLeftTop(15, 5);
    ui->root()->addChild(button);
    const uint64_t idle = snapshot("button-idle");
    // The button covers 15 to 45 across and 5 to 35 down, so this is its centre.
    ui->mouseMoveTo(30, 20);
    const uint64_t hovered = snapshot("button-hovered");
    ui->mouseDown(0);
    const uint64_t pressed = snapshot("button-pressed");
    ui->mouseUp(0);
    // The pointer leaves the button before it is disabled, so the last picture shows the disabled
    // look without any hover.
    ui->mouseMoveTo(1, 1);
    button->setEnabled(false);
    const uint64_t disabled = snapshot("button-disabled");
    // These comparisons catch two looks that have become the same picture, even if their pins were
    // updated together.
    EXPECT_NE(idle, hovered);
    EXPECT_NE(hovered, pressed);
    EXPECT_NE(idle, disabled);
    expectPinned("idle", idle, 15104298185631378937ull, 601376859827214382ull);
    expectPinned("hovered", hovered, 11166623743366883607ull, 12436803638471723971ull);
    expectPinned("pressed", pressed, 13311791336797396966ull, 10594896779575891096ull);
    expectPinned("disabled", disabled, 14971206171726387398ull, 2906825706883473998ull);
}

TEST_P(VandrelSkinPixels, BypassSwitchOffAndOn)
{
    setUp(80, 80);
    auto p = std::make_shared<Parameter<bool, false>>();
    p->setup(L"Enabled", 0, std::make_shared<BoolMapper>(), nullptr, false, L"", false, 1, 2, true);
    auto toggle = std::make_shared<CorvidToggleButton>();
    toggle->setImages(loadButtonImages(L"VnDl/bypass/inactive_"), loadButtonImages(L"VnDl/bypass/active_"));
    toggle->setParameter(p);
    toggle->setMarginsLeftTop(9, 9);
    ui->root()->addChild(toggle);
    const uint64_t off = snapshot("switch-off");
    // The switch is turned through its parameter and not by a click, so it has to follow outside
    // changes, and the pointer adds no hover to either picture.
    p->setRawValue(1, ParameterSource::host);
    const uint64_t on = snapshot("switch-on");
    EXPECT_NE(off, on);
    expectPinned("off", off, 15595484282975376602ull, 7290929376718515453ull);
    expectPinned("on", on, 11089021937873379214ull, 1781186788928515164ull);
}

TEST_P(VandrelSkinPixels, PanelBackground)
{
    setUp(340, 240);
    auto panel = std::make_shared<PanelBackground>();
    // The window is larger than the panel on all sides, so the panel's edges are part of the
    // picture.
    panel->setFixedSize(300, 200);
    panel->setMarginsLeftTop(12, 12);
    ui->root()->addChild(panel);
    expectPinned("panel", snapshot("panel-background"), 17756590819114345463ull, 12158447648559205293ull);
}

TEST_P(VandrelSkinPixels, GliskKnobIdleHoveredAndDragged)
{
    setUp(220, 220);
    auto knob = std::make_shared<CorvidKnob>();
    KnobSkin skin;
    skin.normalImage = skinImage(L"VnDl/mid_glisk_knob.png");
    // The strip is one column of 128 frames stacked downwards, and the knob shows one of them
    // according to its value.
    skin.columns = 1;
    skin.rows = 128;
    skin.columnMajor = true;
    skin.frameCount = 128;
    knob->setSkin(skin);
    knob->setScale(0.78125f);
    knob->setHighlightRadius(62);
    // The top byte is the alpha: 0x40 is about a quarter for the hover highlight, and 0x80 about
    // half for the pressed one.
    knob->setHoverHighlightColor(0x40FFFFFFu);
    knob->setPressedHighlightColor(0x80E29ABAu);
    knob->setParameter(makeFloat(L"Mid Glisk", 0, 1, 0.35f));
    knob->setMarginsLeftTop(10, 10);
    ui->root()->addChild(knob);
    const uint64_t idle = snapshot("knob-idle");
    ui->mouseMoveTo(110, 110);
    const uint64_t hovered = snapshot("knob-hovered");
    // The mouse is pressed but not moved, so the value stays at 0.35 and the picture differs from
    // the hovered one through the highlight alone.
    ui->mouseDown(0);
    const uint64_t dragged = snapshot("knob-dragged");
    ui->mouseUp(0);
    EXPECT_NE(idle, hovered);
    EXPECT_NE(hovered, dragged);
    expectPinned("idle", idle, 11323797749954473574ull, 11516249372212084563ull);
    expectPinned("hovered", hovered, 7513840295924351860ull, 5975907615313538630ull);
    expectPinned("dragged", dragged, 8070328802459041490ull, 14781096251235696243ull);
}

// The skin's knob strips are written a frame to a band: a knob decodes only the frames it
// shows, not the whole strip (32 MiB for a Glisk one) when it first paints.
TEST_P(VandrelSkinPixels, KnobsDecodeOnlyTheFramesTheyShow)
{
    setUp(220, 220);
    for (const wchar_t* name : {L"VnDl/mid_glisk_knob.png", L"VnDl/high_glisk_knob.png", L"VnDl/trim_knob.png",
                                L"VnDl/mid_glisk_knob_bypassed.png", L"VnDl/high_glisk_knob_bypassed.png",
                                L"VnDl/trim_knob_bypassed.png"}) {
        // Copies each wide character into a char, which is enough because these names are plain
        // ASCII.
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        // Strips with the same bytes share one picture: each starts undecoded.
        releaseGraphicsCaches();
        KnobSkin skin;
        skin.normalImage = skinImage(name);
        ASSERT_TRUE(skin.normalImage);
        // The strip holds 128 frames one above the other, so this is the height of a single frame
        // in picture rows.
        const int32_t frameRows = skin.normalImage->height() / 128;
        // Loading the skin may read the picture's size but must not decode any rows before the
        // first paint.
        EXPECT_EQ(skin.normalImage->decodedRows(), 0);
        skin.columns = 1;
        skin.rows = 128;
        skin.columnMajor = true;
        skin.frameCount = 128;
        auto knob = std::make_shared<CorvidKnob>();
        knob->setSkin(skin);
        knob->setScale(0.78125f);
        auto value = makeFloat(L"Mid Glisk", 0, 1, 0.35f);
        knob->setParameter(value);
        knob->setMarginsLeftTop(10, 10);
        ui->root()->addChild(knob);
        snapshot("knob-frames");
        EXPECT_EQ(skin.normalImage->decodedRows(), frameRows);
        // A value of 0.9 lies far enough from 0.35 to pick another frame. The row count is a
        // running total, so it should now stand at two frames.
        value->setRawValue(0.9f, ParameterSource::host);
        snapshot("knob-frames");
        EXPECT_EQ(skin.normalImage->decodedRows(), 2 * frameRows);
        // Without this the knobs of earlier names would stay in the window and be painted along
        // with the next one.
        ui->root()->removeChild(knob);
    }
}

TEST_P(VandrelSkinPixels, MeterAtMinusTwelveWithTheClipLight)
{
    setUp(327, 170);
    auto meter = std::make_shared<Meter>();
    meter->setFixedSize(307, 150);
    meter->setMarginsLeftTop(10, 10);
    ui->root()->addChild(meter);
    // 10 to the power -1.2 is about 0.063, which is -12 dB when taken as a power ratio (10 log10);
    // as an amplitude it would be -24 dB. The peak, about 0.501, is -3 dB by the same reckoning.
    auto rms = makeFloat(L"VU RMS", 0, 10, std::pow(10.0f, -1.2f));
    auto peak = makeFloat(L"VU Peak", 0, 10, std::pow(10.0f, -0.3f));
    auto clips = std::make_shared<Parameter<int32_t, false>>();
    clips->setup(L"Clip Counter", 0, std::make_shared<LinearMapper<int32_t>>(0, 1000), nullptr, false, L"", false, 2, 0,
                 false);
    meter->setParameters(rms, peak, clips);
    // The levels do not change here, so each paint is asked for explicitly. Four paints 200 ms
    // apart give the meter 800 ms to come to rest at them.
    for (int i = 0; i < 4; ++i) {
        meter->redraw();
        clock.now += 200;
        corvid::test::renderAll(*ui);
    }
    // The count rises from 0 to 1 only after the levels have settled, so the clip light is the one
    // new thing in the final picture.
    clips->setRawValue(1, ParameterSource::host);
    clock.now += 200; // one more paint at the same levels: settled
    expectPinned("meter", snapshot("meter"), 12183823770559592585ull, 1955768238765978843ull);
}

// A new reading repaints only where the ball and the peak line were and are: that region laid
// over the window as it was gives a full render's pixels, frame after frame, through small
// moves, rises, falls, silence (the ball fades out) and back; a small move repaints under a
// fifth of the meter.
TEST_P(VandrelSkinPixels, ANewReadingRepaintsOnlyWhereTheBallAndTheLineMove)
{
    setUp(327, 170);
    auto meter = std::make_shared<Meter>();
    meter->setFixedSize(307, 150);
    meter->setMarginsLeftTop(10.5f, 10); // half a unit in, as on the panel
    ui->root()->addChild(meter);
    auto rms = makeFloat(L"VU RMS", 0, 10, 0.05f);
    auto peak = makeFloat(L"VU Peak", 0, 10, 0.3f);
    meter->setParameters(rms, peak, nullptr);
    frame();
    Region dirty;
    // The connection is tied to this token, which therefore has to stay alive until the end of the
    // test.
    auto token = std::make_shared<int>(0);
    // Regions are joined and not replaced, so several reports within one step all count.
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    // A full render to start from. This surface is kept through the whole loop, and each step
    // paints only its dirty region over it.
    auto screen = corvid::test::renderAll(*ui);
    const float s = GetParam();
    const Rect units = meter->boundsInWindow();
    // Rounds outwards to whole pixels. At scale 1 the meter runs from 10.5 to 317.5 across, so it
    // counts as 10 to 318, 308 pixels wide; at scale 2 the edges fall on 21 and 635, 614 wide.
    const IRect meterPixels = Rect{units.left * s, units.top * s, units.right * s, units.bottom * s}.roundOut();
    // Step 1 is the small move, 0.05 to 0.051 and 0.3 to 0.31. Zero comes twice in a row so the
    // fade has time to go on, 10 is the top of both ranges, and the last step repeats its values
    // so nothing new arrives.
    const struct
    {
        float rms, peak;
    } readings[] = {{0.05f, 0.3f}, {0.051f, 0.31f}, {0.5f, 0.9f}, {1, 1},      {0.001f, 0.01f}, {0, 0},
                    {0, 0},        {0.02f, 0.2f},   {10, 10},     {0.05f, 0.3f}, {0.05f, 0.3f}};
    for (size_t i = 0; i < std::size(readings); ++i) {
        SCOPED_TRACE(i);
        // Cleared before the values change, so the region holds only what this step reports.
        dirty.setEmpty();
        rms->setRawValue(readings[i].rms, ParameterSource::host);
        peak->setRawValue(readings[i].peak, ParameterSource::host);
        frame(16);
        ui->render(screen->canvas(), dirty);
        // The clock stands still between the partial and the full render, so both show the same
        // moment and must agree in every pixel. A spot missed in one step stays on the kept
        // surface and can show up in later steps too.
        EXPECT_EQ(corvid::test::differingPixels(*screen, *corvid::test::renderAll(*ui)), 0);
        if (i == 1) {
            const int32_t repainted = corvid::test::pixelsCovered(dirty, meterPixels);
            // Without this lower bound, a meter that reported no dirty region at all would meet
            // the limit below.
            EXPECT_GT(repainted, 0);
            EXPECT_LT(repainted, meterPixels.width() * meterPixels.height() / 5);
        }
    }
}

TEST_P(VandrelSkinPixels, ReadOutAndItsField)
{
    setUp(90, 90);
    auto knob = std::make_shared<CorvidKnob>();
    KnobSkin skin;
    skin.normalImage = skinImage(L"VnDl/trim_knob.png");
    skin.columns = 1;
    skin.rows = 128;
    skin.columnMajor = true;
    skin.frameCount = 128;
    knob->setSkin(skin);
    knob->setScale(0.49285713f);
    knob->setInverted(true);
    knob->setMarginsLeftTop(10, 10);
    // The label is given the knob it belongs to and is also added as its child further down, so it
    // is placed relative to the knob.
    auto label = std::make_shared<KnobParameterLabel>(knob);
    label->setMarginTop(24); // in the knob's middle, as the panel places it
    label->setStyle<styles::TextTypeFace>(L"VnDl/RobotoCondensed-Regular.ttf");
    label->setStyle<styles::TextSize>(12.0f);
    label->setStyle<styles::TextColor>(0xFF6C859Fu);
    label->setHorizontalAlignment(UIComponent::Center);
    auto trim = std::make_shared<Parameter<float, false>>();
    trim->setup(L"Trim", -3.5f, std::make_shared<LinearMapper<float>>(-12, 0), std::make_shared<TrimFormatter>(), false,
                L"", false, 1, 2, true);
    // Label and knob share one parameter, so the text -3.5 and the knob's frame show the same
    // value.
    label->setParameter(trim);
    knob->setParameter(trim);
    knob->addChild(label);
    ui->root()->addChild(knob);
    const uint64_t shown = snapshot("readout");
    // Opens the field directly, without the click and its delay, so no hover or press highlight
    // gets into the picture.
    label->beginEditing();
    const uint64_t editing = snapshot("readout-field");
    EXPECT_NE(shown, editing);
    expectPinned("shown", shown, 1616916959732568893ull, 17093649578291843246ull);
    expectPinned("editing", editing, 1102847124200930901ull, 6958684051587289193ull);
}

} // namespace vandrel_skin_pixels_test
} // namespace corvid::vandrel
