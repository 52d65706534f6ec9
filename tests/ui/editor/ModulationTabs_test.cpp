// The multiband host's modulation area with placeholder pages: the tab row's layout, tab
// selection by clicks, the glow of the tab whose source is highlighted (what repaints, when it
// stops, the clock wrapping), dispatch during a modulation drag, and its pixels at scales 1 and 2.
#include "ui/editor/GondraEditorRigs.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraModulationTabs.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid::gondra {
namespace {

using modular::ModulationArea;
using modular::ModulationAreaButton;
using modular::ownSourceId;

// Runs on a 599 by 141 window whose pages are bare probes, so what is drawn comes from the tab row
// alone. The inherited window supplies the model, the UI and a clock that tests set by hand;
// `dirty` gathers repaint requests until a test empties it.
class TabsFixture : public ::testing::Test, protected corvid::test::GondraEditorWindow
{
protected:
    TabsFixture() : corvid::test::GondraEditorWindow(599, 141)
    {
        // Connected before the area is built, so its first repaints are gathered too. The region
        // only grows from here: a test that measures one step has to empty it just before.
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
        build();
    }
    void build()
    {
        // A test may build a second time, and the old area must leave the root first or two areas
        // would lie on top of each other. On the first call there is none yet.
        if (area)
            ui->root()->removeChild(area);
        ModulationPages pages;
        for (auto& p : placeholders)
            p = std::make_shared<test::Probe>();
        // The numbering follows the tab order, so placeholder i is the page of tab i; the layout
        // test relies on this.
        pages.lfos = {placeholders[0], placeholders[1]};
        pages.envelopes = {placeholders[2], placeholders[3]};
        pages.pitch = placeholders[4];
        pages.midi = placeholders[5];
        pages.snake = placeholders[6];
        area = makeModulationArea(model, pages);
        area->setFixedSize(599, 141);
        ui->root()->addChild(area);
        // Lays the new area out, without which the bounds that `centreOf` and `bottomPixel` read
        // would not be there yet.
        frame();
    }
    void highlight(ModulationSourceId id)
    {
        // Takes effect at the next frame, so callers follow it with `frame`. An empty id clears
        // the highlight.
        model->getGlobals()->highlightedSource.setRawValue(id, ParameterSource::user);
    }
    const std::shared_ptr<ModulationAreaButton>& tab(int i) const { return area->getButtons()[size_t(i)]; }
    Point centreOf(int i) const
    {
        const Rect b = tab(i)->boundsInWindow();
        return {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    }
    void click(int i)
    {
        // The position is passed on in units, which are pixels only at a backing scale of 1; a
        // test that clicks at another scale would have to multiply it.
        const Point p = centreOf(i);
        ui->mouseMoveTo(p.x, p.y);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    std::vector<int> visiblePages() const
    {
        // Collects the indices instead of returning the first, so a comparison with one index also
        // fails when two pages show at once or none does.
        std::vector<int> shown;
        for (size_t j = 0; j < area->getPages().size(); ++j)
            if (area->getPages()[j]->isVisible())
                shown.push_back(int(j));
        return shown;
    }
    // The pixel in the middle of a tab's bottom row: the glow's strongest part.
    uint32_t bottomPixel(const Surface& s, int i) const
    {
        const Rect b = tab(i)->boundsInWindow();
        const float scale = ui->pixelScale();
        // Scales before stepping back one pixel, which gives the last device row at any whole
        // scale: a tab ending at 21 gives row 20 at scale 1 and row 41 at scale 2.
        return s.pixel(int32_t((b.left + b.right) / 2 * scale), int32_t(b.bottom * scale) - 1);
    }
    std::vector<int> pulsing() const
    {
        // Reads a pulse from the tab still waiting for an update. Callers render first, so the
        // answer belongs to the state just painted.
        std::vector<int> found;
        for (int i = 0; i < 7; ++i)
            if (tab(i)->isUpdatePending())
                found.push_back(i);
        return found;
    }

    std::array<std::shared_ptr<test::Probe>, 7> placeholders;
    std::shared_ptr<ModulationArea> area;
    // The token the dirty listener is connected with. Like `dirty`, it is initialised before the
    // constructor's body runs, which is where the connection is made.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    Region dirty;
};

TEST_F(TabsFixture, ANewAreaShowsTheFirstTabOverPagesBelowTheRow)
{
    const wchar_t* titles[] = {L"LFO 1", L"LFO 2", L"ENV 1", L"ENV 2", L"PITCH", L"MIDI", L"SNAKE"};
    ASSERT_EQ(area->getButtons().size(), 7u);
    ASSERT_EQ(area->getPages().size(), 7u);
    // The tab row is child 0, so page i is child i + 1 below.
    EXPECT_EQ(area->children().front(), area->getTabRow());
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tab(i)->getLabel()->text(), titles[i]);
        EXPECT_EQ(tab(i)->tag, i);
        EXPECT_EQ(tab(i)->isSelected(), i == 0);
        EXPECT_FALSE(tab(i)->mouseChildren());
        // Tabs are 80 wide with a gap of 1, so tab i starts at 81 * i. The last one covers 486 to
        // 566, and the filler takes what remains from 567 to 599.
        EXPECT_EQ(tab(i)->bounds(), (Rect{81.0f * float(i), 0, 81.0f * float(i) + 80, 21}));
        const auto& page = area->getPages()[size_t(i)];
        EXPECT_EQ(page, placeholders[size_t(i)]);
        EXPECT_EQ(area->children()[size_t(i) + 1], page);
        EXPECT_EQ(page->visibility(), i == 0 ? UIComponent::Visible : UIComponent::Hidden);
        EXPECT_EQ(page->bounds(), (Rect{0, 21, 599, 141})) << "laid out while hidden";
    }
    EXPECT_EQ(area->getTabRow()->children().back(), area->getFiller());
    EXPECT_EQ(area->getFiller()->bounds(), (Rect{567, 0, 599, 21}));
    EXPECT_EQ(area->getFiller()->backgroundColor(), themePalette().panel_background);

    // The selected tab in the main background colour, the others and the filler in the panel colour.
    auto s = test::renderAll(*ui);
    EXPECT_EQ(s->pixel(40, 10), themePalette().main_background);
    // One point in tab 1, one in tab 6 and one in the filler.
    for (int x : {81 + 40, 6 * 81 + 40, 580})
        EXPECT_EQ(s->pixel(x, 10), themePalette().panel_background) << x;

    // The filler keeps the colour it was built with.
    ui->root()->setStyle<styles::PanelBackgroundColor>(0xFF102030);
    // Gives the new style a frame in which to reach the filler; without it the next check would
    // pass even if the filler followed the style.
    frame();
    EXPECT_EQ(area->getFiller()->backgroundColor(), themePalette().panel_background);
}

// The small host's sizes: taller tabs, a wider area, the pages below the taller row.
TEST_F(TabsFixture, TabSizesComeFromTheOwner)
{
    ui->root()->removeChild(area);
    auto small = std::make_shared<ModulationArea>(model, SizeF{70, 29});
    for (int i = 0; i < 7; ++i)
        small->addTab(L"T" + std::to_wstring(i), std::make_shared<UIComponent>(), model, {});
    small->setFixedSize(695, 149);
    // The root was made for the 599 wide area and has to grow along with this one.
    ui->root()->setFixedSize(695, 149);
    ui->root()->addChild(small);
    frame();
    EXPECT_EQ(small->getButtons()[6]->bounds(), (Rect{6 * 71, 0, 6 * 71 + 70, 29}));
    // Seven tabs of 70 plus a gap each end at 7 * 71 = 497, and the filler has the rest.
    EXPECT_EQ(small->getFiller()->bounds(), (Rect{497, 0, 695, 29}));
    EXPECT_EQ(small->getPages()[3]->bounds(), (Rect{0, 29, 695, 149}));
    EXPECT_EQ(small->selectedTab(), 0);
}

TEST_F(TabsFixture, AClickSelectsItsTabAtTheRelease)
{
    // Press on "ENV 2": nothing yet; release there: selected.
    const Point env2 = centreOf(3);
    ui->mouseMoveTo(env2.x, env2.y);
    ui->mouseDown(0);
    // A frame between press and release, so that a selection made by the press alone would show up
    // here.
    frame();
    EXPECT_EQ(area->selectedTab(), 0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(area->selectedTab(), 3);
    EXPECT_EQ(visiblePages(), std::vector<int>{3});

    // Pressed on "MIDI", released over a page: no change.
    const Point midi = centreOf(5);
    ui->mouseMoveTo(midi.x, midi.y);
    ui->mouseDown(0);
    // At y 80 the pointer is well inside the page, which starts at 21.
    ui->mouseMoveTo(midi.x, 80);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(area->selectedTab(), 3);
    EXPECT_EQ(visiblePages(), std::vector<int>{3});

    // The selected tab again: nothing visible changes.
    auto before = test::renderAll(*ui);
    click(3);
    // The first picture was taken with the pointer over a page. It has to be over a page again, or
    // a hovered tab could make the two differ.
    ui->mouseMoveTo(300, 80);
    frame();
    auto after = test::renderAll(*ui);
    EXPECT_EQ(test::differingPixels(*before, *after), 0);
    EXPECT_EQ(visiblePages(), std::vector<int>{3});

    // A new area does not carry the selection over.
    build();
    // `build` also replaced the placeholder pages, so neither the area nor its pages remember tab
    // 3.
    EXPECT_EQ(area->selectedTab(), 0);
    EXPECT_EQ(visiblePages(), std::vector<int>{0});
}

TEST_F(TabsFixture, TheTabHoldingTheHighlightedSourcePulses)
{
    std::vector<ModulationSourceId> midi = modular::midiPageSources(model->midi);
    // The count is asserted before indexing. The order goes row by row, so positions here differ
    // from those in `midi.sources`: entry 3 is source 3, the first learnable one, but entry 7 is
    // source 5.
    ASSERT_EQ(midi.size(), 8u);
    // The page's rows: the first group's note, velocity, pressure beside the first three
    // learnable sources.
    EXPECT_EQ(midi[0], ownSourceId(model->midi.modWheel.source));
    EXPECT_EQ(midi[1], ownSourceId(model->midi.pitchWheel.source));
    EXPECT_EQ(midi[2], ownSourceId(model->midi.sources[0].source));
    EXPECT_EQ(midi[3], ownSourceId(model->midi.sources[3].source));
    EXPECT_EQ(midi[7], ownSourceId(model->midi.sources[5].source));

    // `pulsing` lists the tabs expected to glow. The learnable sources start at index 3, so the
    // sixth is index 8.
    const struct
    {
        const char* name;
        int selected;
        ModulationSourceId source;
        std::vector<int> pulsing;
    } cases[] = {
        {"LFO 1 on another tab", 2, ownSourceId(model->lfos[0].source), {0}},
        {"LFO 1 selected", 0, ownSourceId(model->lfos[0].source), {}},
        {"ENV 2", 0, ownSourceId(model->envelopes[1].source), {3}},
        {"pitch", 0, ownSourceId(model->pitch.source), {4}},
        {"a macro: no tab", 0, ownSourceId(model->macros[2].source), {}},
        {"MIDI's sixth learnable source: not on the page", 0, ownSourceId(model->midi.sources[8].source), {}},
        {"none", 0, {}, {}},
    };
    // The cases share one area, so each also tests the change from the one before. From the first
    // to the second the source stays LFO 1 and only the selection moves from tab 2 to tab 0, which
    // must end the pulse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        area->selectTab(c.selected);
        highlight(c.source);
        frame();
        test::renderAll(*ui);
        EXPECT_EQ(pulsing(), c.pulsing);
    }
    // Tab 0 is still selected from the last case, so the MIDI tab is free to pulse for each of its
    // sources.
    for (size_t k = 0; k < midi.size(); ++k) {
        SCOPED_TRACE(k);
        highlight(midi[k]);
        frame();
        test::renderAll(*ui);
        EXPECT_EQ(pulsing(), std::vector<int>{5});
    }
    EXPECT_TRUE(tab(6)->getSources().empty()) << "the game never pulses";
}

TEST_F(TabsFixture, APressedTabDoesNotGlow)
{
    // Selects a third tab, because a selected tab would not glow whether pressed or not.
    area->selectTab(2);
    highlight(ownSourceId(model->lfos[1].source));
    frame();
    test::renderAll(*ui);
    EXPECT_EQ(pulsing(), std::vector<int>{1});
    const Point p = centreOf(1);
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(0);
    frame();
    auto pressed = test::renderAll(*ui);
    EXPECT_EQ(pulsing(), std::vector<int>{});
    // While held, the tab already has the selected tab's background, with no glow mixed into its
    // bottom row.
    EXPECT_EQ(bottomPixel(*pressed, 1), themePalette().main_background);
    // Still pressed, the pointer gone off it: it glows again.
    ui->mouseMoveTo(p.x, 80);
    frame();
    test::renderAll(*ui);
    EXPECT_EQ(pulsing(), std::vector<int>{1});
    // Released over the page, so the press ends without selecting the tab.
    ui->mouseUp(0);
}

TEST_F(TabsFixture, OnlyThePulsingTabRepaintsAndTheGlowEndsAtTheNextPaint)
{
    area->selectTab(2);
    // Paints and settles the selection change first; otherwise its repaint of other tabs would be
    // counted against the pulse.
    test::renderAll(*ui);
    frame();
    dirty.setEmpty();
    highlight(ownSourceId(model->lfos[1].source));
    const float scale = ui->pixelScale();
    const Rect b = tab(1)->boundsInWindow();
    // The tab in device pixels, rounded outwards so that a partly covered pixel still counts as
    // the tab's.
    const IRect tabPixels{int32_t(b.left * scale), int32_t(b.top * scale), int32_t(std::ceil(b.right * scale)),
                          int32_t(std::ceil(b.bottom * scale))};
    for (int tick = 0; tick < 5; ++tick) {
        SCOPED_TRACE(tick);
        frame();
        // Must come before the bounds are compared, since an empty region says nothing about where
        // a repaint lies.
        ASSERT_FALSE(dirty.isEmpty());
        const IRect d = dirty.bounds();
        EXPECT_GE(d.left, tabPixels.left);
        EXPECT_GE(d.top, tabPixels.top);
        EXPECT_LE(d.right, tabPixels.right);
        EXPECT_LE(d.bottom, tabPixels.bottom);
        // Paints this tick and then empties the region, so each tick is judged by its own repaint.
        test::renderAll(*ui);
        dirty.setEmpty();
    }
    auto glowing = test::renderAll(*ui);
    EXPECT_NE(bottomPixel(*glowing, 1), themePalette().panel_background);

    highlight({});
    frame();
    auto plain = test::renderAll(*ui);
    EXPECT_EQ(bottomPixel(*plain, 1), themePalette().panel_background);
    EXPECT_EQ(pulsing(), std::vector<int>{});
    dirty.setEmpty();
    // The picture without the glow has been painted by now, so two further frames must ask for
    // nothing.
    frame();
    frame();
    EXPECT_TRUE(dirty.isEmpty()) << "nothing repaints once the glow has gone";
}

TEST_F(TabsFixture, AnotherSourceOfTheSameTabRestartsThePulseAndTheClockMayWrap)
{
    // Keeps the MIDI tab unselected, since the selected tab does not pulse.
    area->selectTab(0);
    highlight(ownSourceId(model->midi.modWheel.source));
    // No time passes, so this is the pulse at its very start, at full strength.
    frame(0);
    auto full = test::renderAll(*ui);
    const uint32_t fullGlow = bottomPixel(*full, 5);
    EXPECT_NE(fullGlow, themePalette().panel_background);
    // A quarter period on (|cos| near 0): the glow has sunk below the bottom row.
    frame(393);
    auto low = test::renderAll(*ui);
    EXPECT_EQ(bottomPixel(*low, 5), themePalette().panel_background);
    // Another source on the same MIDI page. The tab stays the same, so only a restart tied to the
    // source can bring back the full glow with no time passing.
    highlight(ownSourceId(model->midi.sources[4].source));
    frame(0);
    auto restarted = test::renderAll(*ui);
    EXPECT_EQ(bottomPixel(*restarted, 5), fullGlow) << "full strength again";

    // Across the wrap of the 32-bit clock the pulse goes on: 40 ms after its start.
    clock.now = 0xFFFFFFF0u;
    // Lets the UI meet the jumped clock before the new pulse begins, 16 ms ahead of the wrap.
    ui->validate();
    highlight(ownSourceId(model->midi.sources[1].source));
    // The clock goes from 0xFFFFFFF0 to 0x18, that is 24. Only a difference taken in 32 unsigned
    // bits still yields 40.
    frame(40);
    auto wrapped = test::renderAll(*ui);
    EXPECT_EQ(pulsing(), std::vector<int>{5});
    EXPECT_NE(bottomPixel(*wrapped, 5), themePalette().panel_background);
}

TEST_F(TabsFixture, TabsTakeClicksDuringAModulationDrag)
{
    // Picks a macro as the source being dragged, so the drag has nothing to do with the pitch tab
    // clicked below.
    model->getGlobals()->selectedSource.setRawValue(ownSourceId(model->macros[0].source), ParameterSource::user);
    ui->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
    frame();
    EXPECT_FALSE(tab(4)->isMetaModeFiltered());
    click(4);
    EXPECT_EQ(area->selectedTab(), 4);
    ui->endMetaMode();
}

// Wherever the tab lies and whatever the pulse's strength, the glow is the gradient filled over
// the tab: the row rendered with the glow equals the row rendered without it with the gradient
// drawn over the tab afterwards (the title hidden, as it would lie over the glow). On whole
// pixels at scales 1, 2 and 4, and between them at 1.5.
TEST_F(TabsFixture, TheGlowIsTheGradientFilledOverTheTab)
{
    const struct
    {
        float scale;
        float top;
        uint32_t ms; // since the pulse started
    } cases[] = {{1, 0, 0}, {1, 3, 130}, {2, 0, 310}, {2, 5, 600}, {4, 1, 90}, {1.5f, 2, 200}, {1.5f, 3, 450}};
    // Keeps the theme's red, green and blue and replaces the alpha by 0x80.
    const uint32_t glowColour = (themePalette().modulation & 0x00FFFFFFu) | 0x80000000u;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " top " << c.top << " at " << c.ms << " ms");
        ui->setBackingScale(c.scale);
        // Moves the row down, which at scale 1.5 can put it between pixels: a top of 3 lands at
        // 4.5.
        area->setMarginsLeftTop(0, c.top);
        area->selectTab(2);
        tab(1)->getLabel()->setVisibility(UIComponent::Hidden);
        // Besides giving a picture without glow, this ends the pulse left by the previous case.
        // Otherwise the same source would stay highlighted and `c.ms` would not count from a new
        // start.
        highlight({});
        frame();
        auto expected = test::renderAll(*ui);
        highlight(ownSourceId(model->lfos[1].source));
        frame(c.ms);
        auto shown = test::renderAll(*ui);

        const Rect b = tab(1)->boundsInWindow();
        // The gradient is as tall as the tab and slides down as the pulse weakens. At level 1 it
        // starts at the tab's top; at 0.5 a 21 high tab has it from 10.5 to 31.5, so its bottom
        // edge reaches half strength; at level 0 it lies wholly below the tab.
        const float h = b.height(), y0 = h - pulseLevel(int32_t(c.ms)) * h;
        Canvas& canvas = expected->canvas();
        // Sets the whole matrix instead of adding to what rendering left behind, then moves to the
        // tab's corner so the gradient can use the tab's own coordinates.
        canvas.setMatrix(Matrix::makeScale(c.scale, c.scale));
        canvas.translate(b.left, b.top);
        Paint glow;
        glow.setAntiAlias(true);
        glow.setGradient(Gradient::makeLinear(Point{0, y0}, Point{0, y0 + h}, {0x00000000u, glowColour}));
        canvas.drawRoundRect(RoundRect::makeRectRadii(Rect{0, 0, b.width(), h}, {2, 2, 0, 0}), glow);
        EXPECT_EQ(test::pixelChecksum(*shown), test::pixelChecksum(*expected));
    }
}

// The parameter is the backing scale.
class TabPixels : public TabsFixture, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, TabPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(TabPixels, TheRowWithOneTabSelectedAndAnotherAtFullPulseAsReviewed)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    area->selectTab(2);
    highlight(ownSourceId(model->lfos[1].source));
    frame(0);
    auto s = test::renderAll(*ui);
    // Written before the checks, so the picture is there to look at when one of them fails.
    test::writeSnapshot(*s, "modulation-tabs", scale);
    // Transparent at the top of "LFO 2", the modulation colour at alpha 0x80 over the panel at the bottom.
    const Rect b = tab(1)->boundsInWindow();
    // Ten units in from the left keeps clear of the rounded corner.
    const uint32_t top = s->pixel(int32_t((b.left + 10) * scale), 0);
    const uint32_t bottom = bottomPixel(*s, 1);
    const uint32_t panel = themePalette().panel_background, glow = themePalette().modulation;
    for (int shift : {16, 8, 0}) {
        EXPECT_NEAR(int((top >> shift) & 0xFF), int((panel >> shift) & 0xFF), 3) << shift;
        // Alpha 0x80 over an opaque panel, per channel: panel 40 and glow 200 give (40 * 127 + 200
        // * 128) / 255 = 120. The tolerance is needed because the last row's centre lies just
        // above the gradient's end, at 20.5 of 21 units at scale 1.
        const int expected = (int((panel >> shift) & 0xFF) * 0x7F + int((glow >> shift) & 0xFF) * 0x80) / 0xFF;
        EXPECT_NEAR(int((bottom >> shift) & 0xFF), expected, 6) << shift;
    }
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 1017158909168799863ull : 1626089487640080210ull;
    // A single changed pixel fails this. After an intended change of look, both scales need a new
    // value, which the failure message prints.
    EXPECT_EQ(corvid::test::pixelChecksum(*s), reviewed) << std::dec << corvid::test::pixelChecksum(*s);
}

} // namespace
} // namespace corvid::gondra
