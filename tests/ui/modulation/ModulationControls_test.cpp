// Modulation assignment control by control: the knobs popup's content and layout,
// the knob's texts and its behaviour when its modulation goes away, the selector handler's
// popup and announcements, the meta-mode overlay and the add overlay.
#include "ui/modulation/ModulationTestSupport.h"

#include "engine/core/NumberText.h"
#include "engine/ui/modulation/AddOverlay.h"
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/platform/x11/DragPayload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::ModulationFixture;
using test::place;

// Drives the modulation controls with simulated mouse, key and clock input, or by writing the
// model and its shared globals directly, then reads back what they show. Some tests build a popup
// or a knob on their own and steer it through the selected, highlighted and maxed-out values in
// the globals; others go through the fixture's control, whose handler opens the popup on hover or
// when a source is picked up. Changes in the model reach a popup as a rebuild and a knob as new
// text or a new pie. Where a test aims the pointer at a laid-out child, it runs a frame first so
// that the position exists.
std::wstring percentText(int value)
{
    // The value is already in percent: callers pass 50 for an amount of 0.5 and -25 for -0.25.
    return formatNumber(false, 0, L"%", static_cast<float>(value));
}

// Adds access to the bubble's text, which the tests compare as the user would read it.
class ModulationControls : public ModulationFixture
{
protected:
    // Reads the text from the parameter the bubble displays, not from the model. This also works
    // for a knob without a modulation or one that has let go of it, where the bubble still has
    // something to say.
    std::wstring bubbleText(const ModulationKnob& knob) const
    {
        return knob.valueOverlay.bubble()->parameter()->getText();
    }
};

// ---- popup layout ----

TEST_F(ModulationControls, KnobCellsFillLinesAndCentreTheLastOne)
{
    // One layout: how many modulations the target has, the direction of the lines, and where each
    // knob must land, in child order.
    struct Case
    {
        const char* what;
        int modulations;
        bool vertical;
        std::vector<Point> margins; // left, top of each knob
    };
    // Cells are 13 units wide and five fill a line of 65. With seven knobs the second line holds
    // two, 26 units wide, so it starts at (65 - 26) / 2 = 19.5 and its second knob sits at 32.5.
    // Vertical lines swap the two axes. A single short line starts at 0, as there is no longer
    // line to centre it against.
    const Case cases[] = {
        {"three on one line", 3, false, {{0, 0}, {13, 0}, {26, 0}}},
        {"seven: the second line is centred",
         7,
         false,
         {{0, 0}, {13, 0}, {26, 0}, {39, 0}, {52, 0}, {19.5f, 13}, {32.5f, 13}}},
        {"vertical lines", 7, true, {{0, 0}, {0, 13}, {0, 26}, {0, 39}, {0, 52}, {13, 19.5f}, {13, 32.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removal moves later modulations down, so slot 0 stays the one to remove until none is
        // left from the previous case.
        while (active() > 0)
            t.model->removeModulationAt(0);
        // Each modulation gets its own source, because a modulation is looked up by its pair of
        // source and target.
        for (int i = 0; i < c.modulations; ++i)
            t.model->addModulation({7, static_cast<uint16_t>(i)}, gainTarget());
        auto popup = std::make_shared<ModulationKnobsPopup>(t.model, c.vertical, true);
        popup->setKnobsPerLine(5);
        popup->setTargetId(gainTarget());
        // No frame runs in this test, so the properties are validated by hand before the margins
        // are read.
        popup->validateProperties();
        const auto& children = popup->getTargetGroup()->children();
        // Must stop the test on a mismatch: the loop below indexes the expected margins by child
        // number and would read past their end.
        ASSERT_EQ(children.size(), c.margins.size());
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_FLOAT_EQ(children[i]->margins().left, c.margins[i].x) << i;
            EXPECT_FLOAT_EQ(children[i]->margins().top, c.margins[i].y) << i;
        }
    }
}

TEST_F(ModulationControls, TheSelectedSourceGetsOneLargerKnobAndTheEllipsisOnlyOverExistingOnes)
{
    // The popup is never added to the window here; writing the selected source is enough to make
    // it build the pending knob.
    auto popup = std::make_shared<ModulationKnobsPopup>(t.model, false, true);
    popup->setTargetId(gainTarget());
    globals().selectedSource.setRawValue(lfo, ParameterSource::user);
    ASSERT_EQ(popup->getTargetGroup()->children().size(), 1u) << "no ellipsis without a modulation yet";
    auto pending = popup->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    EXPECT_FLOAT_EQ(pending->fixedSize().width, 19);
    // The pending knob is 19 units against the usual 13. Half of the extra 6 goes above the line,
    // hence -3, which keeps it centred on its neighbours.
    EXPECT_FLOAT_EQ(pending->margins().top, -3);

    // While a knob is pending only the meta mode's begin and end rebuild (none here).
    t.model->addModulation(envelope, gainTarget());
    // Compares the knob itself: the popup must still hold the same object although its own target
    // has just gained a modulation.
    EXPECT_EQ(popup->getPendingKnob(), pending);
    popup->rebuild();
    // The envelope's modulation gets no knob of its own while a source is selected; it only makes
    // the ellipsis appear.
    EXPECT_EQ(popup->getTargetGroup()->children().size(), 2u) << "ellipsis, then the selected source's knob";

    // An excluded source offers nothing; so does an audio-rate source without that target.
    popup->excludedSources = {lfo};
    // The exclusion list is assigned as a plain field, so the test asks for the rebuild itself.
    popup->rebuild();
    // Even the ellipsis goes, although the envelope still modulates this target.
    EXPECT_TRUE(popup->getTargetGroup()->children().empty());
    // The exclusion list still holds only the LFO, so it is not what keeps this source out.
    globals().selectedSource.setRawValue({ModulationOwner::self, 0x8001}, ParameterSource::user);
    EXPECT_TRUE(popup->getTargetGroup()->children().empty());
}

TEST_F(ModulationControls, MaxedOutTogglesThePendingKnobWithoutARebuild)
{
    auto popup = std::make_shared<ModulationKnobsPopup>(t.model, false, true);
    popup->setTargetId(gainTarget());
    globals().selectedSource.setRawValue(lfo, ParameterSource::user);
    // Keep this pointer from before the limit changes: a popup that rebuilt and made an equal new
    // knob would pass the enabled checks but fail the comparisons with it.
    auto pending = popup->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    globals().sourceMaxedOut.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(popup->getPendingKnob(), pending);
    EXPECT_FALSE(pending->isEnabled());
    globals().sourceMaxedOut.setRawValue(0, ParameterSource::user);
    EXPECT_EQ(popup->getPendingKnob(), pending);
    EXPECT_TRUE(pending->isEnabled());
}

TEST_F(ModulationControls, TheLinkButtonSelectsTheSourceAndStopsAtItsLimit)
{
    auto popup = std::make_shared<ModulationKnobsPopup>(t.model, false, false);
    popup->setKnobsPerLine(7);
    popup->setSourceId({ModulationOwner::self, 0x8000});
    ASSERT_NE(popup->getLinkFade(), nullptr);
    // Nine different targets for one source, added while the popup is open, so the popup has to
    // follow each addition.
    for (uint16_t i = 0; i < 9; ++i)
        t.model->addModulation({ModulationOwner::self, 0x8000}, {7, i});
    EXPECT_EQ(popup->getSourceGroup()->children().size(), 9u);
    EXPECT_EQ(popup->getLinkFade(), nullptr) << "an audio-rate source stops at nine";

    // The same popup is turned to a source without modulations, and the link button has to come
    // back.
    popup->setSourceId(lfo);
    auto link = popup->getLinkFade();
    ASSERT_NE(link, nullptr);
    // The checks above need no layout, but the click below does: the popup must be in the window
    // and have had a frame before the button's centre means anything.
    ui->root()->addChild(popup);
    frame();
    const Point p = centreOf(*link->children().front());
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    // The press on the link button only selects the source in the globals; no modulation is
    // created by it.
    EXPECT_EQ(globals().selectedSource.value, lfo);
}

TEST_F(ModulationControls, KnobsOfAmountModulationsUseTheirOwnColour)
{
    auto m = t.model->addModulation(lfo, gainTarget());
    // The target is derived from the slot that m occupies. The popup below must be given the same
    // id, or it would look at a different target and list nothing.
    t.model->addModulation(envelope, {ModulationOwner::slot, static_cast<uint16_t>(0x8000 | m->getIndex())});
    auto popup = std::make_shared<ModulationKnobsPopup>(t.model, false, true);
    popup->setTargetId({ModulationOwner::slot, static_cast<uint16_t>(0x8000 | m->getIndex())});
    ASSERT_EQ(popup->getTargetGroup()->children().size(), 1u);
    // The active colour is also what the pie is drawn in, so this style decides how the knob
    // looks.
    EXPECT_EQ(popup->getTargetGroup()->children()[0]->getStyle<styles::ActiveColor>(), themePalette().aux_modulation);
}

TEST_F(ModulationControls, AClosedPopupNoLongerRebuilds)
{
    auto popup = std::make_shared<ModulationKnobsPopup>(t.model, false, true);
    popup->setTargetId(gainTarget());
    // Set before closing so that the check after it can tell a cleared highlight from one that was
    // never there.
    globals().highlightedSource.setRawValue(lfo, ParameterSource::user);
    popup->close();
    EXPECT_EQ(globals().highlightedSource.value, ModulationSourceId{});
    // This is the popup's own target, so a popup that still listened would gain a knob. The local
    // pointer keeps the closed popup alive to be asked.
    t.model->addModulation(lfo, gainTarget());
    EXPECT_TRUE(popup->getTargetGroup()->children().empty());
}

// ---- the knob ----

TEST_F(ModulationControls, TheBubbleNamesTheOtherEndOrHints)
{
    auto m = t.model->addModulation(lfo, gainTarget());
    m->amount.setRawValue(0.5f, ParameterSource::user);
    // The knob starts without a modulation and without a parent; its bubble must have a text even
    // then.
    auto knob = std::make_shared<ModulationKnob>();
    EXPECT_EQ(bubbleText(*knob), L"Drag to modulate");
    // The role picks the end that is named: in a target's popup the user knows the target, so the
    // source is shown, and the other way round in a source's popup.
    knob->setModulation(m, ModulationKnob::inTargetPopup);
    EXPECT_EQ(bubbleText(*knob), L"LFO | " + percentText(50));
    knob->setModulation(m, ModulationKnob::inSourcePopup);
    EXPECT_EQ(bubbleText(*knob), L"Gain | " + percentText(50));
    m->amount.setRawValue(-0.25f, ParameterSource::user);
    // The knob is not told about the change; its text follows the amount of the modulation it
    // holds.
    EXPECT_EQ(bubbleText(*knob), L"Gain | " + percentText(-25));
}

TEST_F(ModulationControls, AKnobWhoseModulationIsRemovedShowsPlainTextAndEditsNothing)
{
    auto first = t.model->addModulation(lfo, gainTarget());
    auto second = t.model->addModulation(envelope, {ModulationOwner::self, 0});
    first->amount.setRawValue(0.5f, ParameterSource::user);
    // The two amounts differ so that the texts below show which modulation the knob is reading: 50
    // belongs to the removed one, -100 to the one that takes its slot.
    second->amount.setRawValue(-1.0f, ParameterSource::user);
    auto knob = place<ModulationKnob>(ui->root(), 10, 10, 13, 13);
    knob->setModulation(first, ModulationKnob::inTargetPopup);
    frame();

    // Removing the first moves the second into its slot: the knob must not take it over.
    t.model->removeModulation(first);
    // The old pointer now leads to the second modulation's data, so a knob that merely kept its
    // pointer would show and edit the wrong one.
    ASSERT_EQ(first.get(), &globals().slots[0]);
    EXPECT_TRUE(knob->hasLetGo());
    EXPECT_EQ(knob->getModulation(), nullptr);
    EXPECT_EQ(bubbleText(*knob), percentText(50)) << "the last amount, without a name";

    // 100 units up would add 0.5, so a knob still attached to the slot would change -1.0 to -0.5.
    dragKnob(*knob, 0, -100);
    EXPECT_FLOAT_EQ(globals().slots[0].amount.value, -1.0f) << "the moved modulation is left alone";
    EXPECT_EQ(active(), 1) << "and no press creates anything";
}

TEST_F(ModulationControls, ThePieShowsTheAmountAndADisabledKnobIsGreyed)
{
    auto m = t.model->addModulation(lfo, gainTarget());
    auto knob = place<ModulationKnob>(ui->root(), 20, 20, 13, 13);
    // A pure green, so that the pie can be told from everything else by its colour channels.
    knob->setStyle<styles::ActiveColor>(0xFF00FF00u);
    knob->setModulation(m, ModulationKnob::inTargetPopup);
    // Which quarters of the pie are drawn: top left, top right, bottom right, bottom left.
    auto quarters = [&] {
        // Renders afresh on each call, so every amount and the disabled state are read from their
        // own picture.
        auto surface = test::renderAll(*ui);
        std::string drawn;
        // The knob covers 20 to 33, so its centre is at 26.5; 24 and 28 lie on either side of it,
        // inside the ring.
        const int at[4][2] = {{24, 24}, {28, 24}, {28, 28}, {24, 28}};
        for (const auto& p : at) {
            const uint32_t c = surface->pixel(p[0], p[1]);
            // Counts a pixel as pie when green is high and red is low: 0xFF00FF00 passes with
            // green 255 and red 0, while white or light grey fails on red.
            drawn += ((c >> 8) & 0xFF) > 0x80 && ((c >> 16) & 0xFF) < 0x60 ? '#' : '.';
        }
        return drawn;
    };
    // The pie starts at the top and grows clockwise for positive amounts, anticlockwise for
    // negative ones: 0.25 fills the top right quarter, -0.25 the top left. At 1 and -1 the full
    // circle looks the same.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "...."}, {0.25f, ".#.."}, {-0.25f, "#..."}, {0.5f, ".##."}, {1.0f, "####"}, {-1.0f, "####"}};
    for (const auto& [amount, drawn] : cases) {
        m->amount.setRawValue(amount, ParameterSource::user);
        EXPECT_EQ(quarters(), drawn) << amount;
    }

    knob->setEnabled(false);
    // The amount is still -1 from the last case, which drew four quarters, so their absence comes
    // from disabling alone.
    EXPECT_EQ(quarters(), "....") << "drawn through the disabled colour matrix";
    EXPECT_FALSE(knob->isMouseEnabled());
}

// The knob's render margin reaches far past its ring, so a neighbour's repaint often meets the
// knob without meeting anything it draws. Repainted over the window as it was, the strips beside
// the ring (within the margin) and the square around the whole ring give a full render's
// pixels: a placeholder, an idle knob with its pie, a hovered one with the dashed ring and the
// plus, at whole and fractional scales.
TEST_F(ModulationControls, ARepaintBesideOrAroundTheRingLaidOverTheWindowGivesAFullRender)
{
    auto m = t.model->addModulation(lfo, gainTarget());
    m->amount.setRawValue(0.4f, ParameterSource::user);
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        // 0 is a placeholder, 1 an idle knob with a modulation, 2 the same knob under the pointer.
        for (const int state : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " state " << state);
            ui->root()->removeAllChildren();
            ui->setBackingScale(scale);
            // Mouse positions are in device pixels, hence the scaling. The pointer is parked away
            // from the knob's place before the new knob is made, so that a hover from the previous
            // state does not carry over.
            ui->mouseMoveTo(250 * scale, 150 * scale);
            auto knob = place<ModulationKnob>(ui->root(), 20, 20, 13, 13);
            if (state > 0)
                knob->setModulation(m, ModulationKnob::inTargetPopup);
            if (state == 2)
                ui->mouseMoveTo(26 * scale, 26 * scale);
            // Ten frames outlast the knob's fades, which take five or six, so the full render and
            // the repaints below show the same settled state.
            for (int k = 0; k < 10; ++k)
                frame();
            const auto full = test::renderAll(*ui);
            // Units to device pixels, outwards.
            const auto box = [scale](float l, float t, float r, float b) {
                // Rounding outwards keeps partly covered pixels in the region. At scale 1.5 the
                // strip from 37 to 47 runs from 55.5 to 70.5 and becomes 55 to 71.
                return IRect{int32_t(std::floor(l * scale)), int32_t(std::floor(t * scale)), int32_t(std::ceil(r * scale)),
                             int32_t(std::ceil(b * scale))};
            };
            // The ring reaches at most 9 units from the centre (26.5, 26.5), the margin 15 from
            // the knob's edges.
            const IRect regions[] = {box(16, 16, 37, 37), box(6, 10, 16, 43), box(37, 10, 47, 43),
                                     box(10, 6, 43, 16), box(10, 37, 43, 47)};
            // The ring spans 17.5 to 35.5 and the margin 5 to 48. The square from 16 to 37
            // therefore holds the whole ring, and the four strips touch the margin without
            // touching the ring.
            for (const IRect& r : regions) {
                auto screen = test::renderAll(*ui);
                // The first render only supplies a surface of the right size. After the clear,
                // what stands inside the region comes from the repaint below, so anything it
                // leaves out shows up as a difference.
                screen->canvas().clear(0);
                ui->render(screen->canvas(), Region(r));
                // The region's pixels alone, compared with the full render's.
                int32_t differing = 0;
                // Pixels must match exactly; each one that differs adds one to the count.
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x)
                        differing += screen->pixel(x, y) != full->pixel(x, y);
                EXPECT_EQ(differing, 0) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
            }
        }
    }
}

TEST_F(ModulationControls, HeldSlotsAreFoundAgainBySourceAndTarget)
{
    auto first = t.model->addModulation(lfo, gainTarget());
    auto second = t.model->addModulation(envelope, gainTarget());
    // Takes the modulation in slot 1, the one that will move when slot 0 is removed.
    HeldModulation held(second);
    ASSERT_EQ(held.current(), second);
    t.model->removeModulation(first);
    // current() looks only at the slot it was given and does not follow the move; find() searches
    // by source and target instead.
    EXPECT_EQ(held.current(), nullptr) << "slot 1 is no longer in use";
    EXPECT_EQ(held.find().get(), &globals().slots[0]) << "the modulation moved down";
    t.model->removeModulationAt(0);
    EXPECT_EQ(held.find(), nullptr);
}

TEST_F(ModulationControls, APlaceholderFadesInFiveTicksAndOutInSix)
{
    auto knob = place<ModulationKnob>(ui->root(), 10, 10, 13, 13);
    frame();
    EXPECT_FLOAT_EQ(knob->getIdleFade(), 1.0f);
    ui->mouseMoveTo(16, 16);
    int ticks = 0;
    // The cap of 20 ends the loop if the fade never finishes, so that the test fails on the count
    // instead of hanging.
    while (knob->getIdleFade() > 0.0f && ticks < 20) {
        frame();
        ++ticks;
    }
    // The idle fade goes from 1 to 0 while the pointer is over the knob and back to 1 after it
    // leaves; a tick is one frame.
    EXPECT_EQ(ticks, 6);
    ui->mouseMoveTo(250, 150);
    ticks = 0;
    while (knob->getIdleFade() < 1.0f && ticks < 20) {
        frame();
        ++ticks;
    }
    EXPECT_EQ(ticks, 5);
}

TEST_F(ModulationControls, HoveringATargetPopupsKnobHighlightsItsSourceUntilTheDragEnds)
{
    auto m = t.model->addModulation(lfo, gainTarget());
    auto knob = place<ModulationKnob>(ui->root(), 10, 10, 13, 13);
    knob->setModulation(m, ModulationKnob::inTargetPopup);
    frame();
    ui->mouseMoveTo(16, 16);
    EXPECT_EQ(globals().highlightedSource.value, lfo);
    EXPECT_TRUE(knob->isBubbleShown());
    ui->mouseDown(0);
    // The pointer is far outside the knob now, yet the pressed button keeps the highlight until
    // the release below.
    ui->mouseMoveTo(250, 150);
    EXPECT_EQ(globals().highlightedSource.value, lfo) << "kept while dragging";
    ui->mouseUp(0);
    EXPECT_EQ(globals().highlightedSource.value, ModulationSourceId{});
    EXPECT_FALSE(knob->isBubbleShown());
}

// ---- the selector handler ----

TEST_F(ModulationControls, TheHandlerAnnouncesItsControlAndOpensThePopupUnderIt)
{
    std::vector<int32_t> kinds;
    auto token = std::make_shared<int>(0);
    ui->root()->eventSlot<ModulationAreaEvent>().connect(token, [&](ModulationAreaEvent& e) { kinds.push_back(e.kind); });
    // The fixture has already registered the control, before this listener existed. Taking the
    // parameter away and giving it back produces both announcements where they can be heard.
    area->handler.setParameter(nullptr);
    area->handler.setParameter(gainParameter());
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], ModulationAreaEvent::Unregister);
    EXPECT_EQ(kinds[1], ModulationAreaEvent::Register);
    EXPECT_TRUE(area->handler.isRegistered());

    EXPECT_EQ(area->handler.getPopup(), nullptr);
    t.model->addModulation(lfo, gainTarget());
    hoverControl();
    auto popup = area->handler.getPopup();
    ASSERT_NE(popup, nullptr);
    // The popup has no size before it is laid out, and its left margin depends on its width.
    frame();
    const float w = popup->size().width;
    // The control's centre is at 120. Half the width is rounded down so that the margin is a whole
    // number: a width of 13 would give 120 - 6 = 114.
    EXPECT_FLOAT_EQ(popup->margins().left, 120 - std::floor(w * 0.5f));
    // The control's bottom edge is at 90, so an overlap of 2 puts the popup at 88.
    EXPECT_FLOAT_EQ(popup->margins().top, 88) << "centred under the control, overlapping it by 2";

    // Within 15 units of the popup still counts as over it.
    const Rect r = popup->boundsInWindow();
    ui->mouseMoveTo(r.right + 14, r.bottom);
    frame();
    EXPECT_EQ(area->handler.getPopup(), popup);
    ui->mouseMoveTo(280, 190);
    frame();
    EXPECT_EQ(area->handler.getPopup(), nullptr);
}

TEST_F(ModulationControls, AControlWithoutTargetsNeverOpensOrRegisters)
{
    area->handler.setParameter(nullptr);
    // The model does have a modulation for the control's former target, so only the handler's
    // missing target keeps the popup away. Both ways to open one are tried, the hover and the
    // drag.
    t.model->addModulation(lfo, gainTarget());
    hoverControl();
    pickUp(lfo);
    EXPECT_EQ(area->handler.getPopup(), nullptr);
    EXPECT_FALSE(area->handler.isRegistered());
}

TEST_F(ModulationControls, AReceiverThatConsumesTheRequestKeepsThePopupAway)
{
    auto token = std::make_shared<int>(0);
    control->eventSlot<ModulationAreaEvent>().connect(token, [](ModulationAreaEvent& e) {
        // The event is passed by reference, and the handler reads this flag back before it opens
        // its popup.
        if (e.kind == ModulationAreaEvent::RequestPopup)
            e.consumed = true;
    });
    pickUp(lfo);
    // Consuming the request stops the popup alone; the handler still takes part in the drag.
    EXPECT_TRUE(area->handler.isDragActive());
    EXPECT_EQ(area->handler.getPopup(), nullptr);
}

TEST_F(ModulationControls, AnAudioRateSourceOnlyOpensControlsWithAnAudioRateTarget)
{
    pickUp({ModulationOwner::self, 0x8000});
    EXPECT_EQ(area->handler.getPopup(), nullptr);
    // The third argument gives the control an audio-rate target next to its ordinary one.
    area->handler.setTarget(t.model, gainTarget(), {ModulationOwner::self, 0x8001});
    area->handler.setAnchor(0.5f, 1.0f); // any change refreshes nothing by itself
    // The source has to be put down and picked up again, because the new target counts from the
    // next drag on.
    putDown();
    pickUp({ModulationOwner::self, 0x8000});
    EXPECT_NE(area->handler.getPopup(), nullptr);
}

TEST_F(ModulationControls, HidingTheControlClosesThePopupAndUnregisters)
{
    pickUp(lfo);
    ASSERT_NE(area->handler.getPopup(), nullptr);
    // The drag goes on while the control is hidden, which is why showing it again brings the popup
    // back without another pick-up.
    control->setVisibility(UIComponent::Hidden);
    EXPECT_EQ(area->handler.getPopup(), nullptr);
    EXPECT_FALSE(area->handler.isRegistered());
    control->setVisibility(UIComponent::Visible);
    EXPECT_TRUE(area->handler.isRegistered());
    EXPECT_NE(area->handler.getPopup(), nullptr);
}

TEST_F(ModulationControls, TheHighlightFollowsTheGlobalsAndPulses)
{
    area->handler.source = envelope;
    int changes = 0;
    bool lastState = false;
    auto token = std::make_shared<int>(0);
    area->handler.onHighlightChanged.connect(token, [&](UIComponent&, bool on) {
        ++changes;
        lastState = on;
    });
    globals().highlightedTarget.setRawValue(gainTarget(), ParameterSource::user);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(lastState);
    EXPECT_EQ(area->handler.highlightColor(), themePalette().modulation);
    // The pulse starts at its peak: 0.15, the level where the cosine is zero, plus a swing of
    // 0.30.
    EXPECT_NEAR(area->handler.highlightPulse(), 0.45f, 1e-5f);
    // The clock counts milliseconds, so a full period is about 1572 of them.
    clock.now += 393; // a quarter period: cos passes zero
    EXPECT_NEAR(area->handler.highlightPulse(), 0.15f, 0.01f);
    globals().highlightedSource.setRawValue(envelope, ParameterSource::user);
    // The handler reports again although it was already highlighted; writing the same value once
    // more, as below, reports nothing.
    EXPECT_EQ(changes, 2) << "the source matches too now";
    globals().highlightedSource.setRawValue(envelope, ParameterSource::user);
    EXPECT_EQ(changes, 2);
    // Both are cleared before the state is checked, as the handler matched on the target and on
    // the source.
    globals().highlightedTarget.setRawValue({}, ParameterSource::user);
    globals().highlightedSource.setRawValue({}, ParameterSource::user);
    EXPECT_FALSE(lastState);
    EXPECT_EQ(area->handler.highlightPulse(), 0.0f);
}

TEST_F(ModulationControls, ModulatedStateIsReportedAfterEveryChangeAndMovesAreAnnounced)
{
    std::vector<bool> reports;
    std::vector<ModulationAreaEvent> events;
    auto token = std::make_shared<int>(0);
    area->handler.onModulatedChanged.connect(token, [&](UIComponent&, bool on) { reports.push_back(on); });
    ui->root()->eventSlot<ModulationAreaEvent>().connect(token, [&](ModulationAreaEvent& e) { events.push_back(e); });
    auto m = t.model->addModulation(lfo, gainTarget());
    t.model->addModulation(envelope, {ModulationOwner::self, 0}); // another parameter's
    t.model->removeModulation(m);
    // One report per change in the model, even one that concerns another parameter: added, still
    // modulated, removed.
    EXPECT_EQ(reports, (std::vector<bool>{true, true, false}));

    control->setMarginsLeftTop(120, 60);
    frame();
    ASSERT_FALSE(events.empty());
    // Only the last event is checked, since others may come before it.
    EXPECT_EQ(events.back().kind, ModulationAreaEvent::Update);
    EXPECT_EQ(events.back().target, gainTarget());
    EXPECT_FLOAT_EQ(events.back().offsetY, -2.0f);
}

TEST_F(ModulationControls, TheEllipsisOpensTheParametersContextPopup)
{
    // The ellipsis appears only when the target already has a modulation; this one comes from
    // another source than the one picked up.
    t.model->addModulation(envelope, gainTarget());
    std::vector<std::shared_ptr<ParameterBase>> asked;
    auto token = std::make_shared<int>(0);
    ui->root()->eventSlot<ParameterContextEvent>().connect(token, [&](ParameterContextEvent& e) {
        asked = e.parameters();
        EXPECT_EQ(e.context(), nullptr);
    });
    pickUp(lfo);
    auto popup = area->handler.getPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->getTargetGroup()->children().size(), 2u);
    const auto ellipsis = popup->getTargetGroup()->children().front();
    const Point p = centreOf(*ellipsis);
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    // Also proves that the listener ran, without which the check inside it would never be made.
    ASSERT_EQ(asked.size(), 1u);
    // Compares addresses: the popup must be asked for the model's own parameter.
    EXPECT_EQ(asked[0].get(), &t.model->gain);
}

// ---- the meta-mode overlay ----

TEST_F(ModulationControls, TheOverlayCancelsAnAssignmentOnEscapeOrAPressOnEmptySpace)
{
    auto overlay = std::make_shared<ModulationMetaModeOverlay>();
    overlay->setMargins(0);
    ui->root()->addChild(overlay);
    frame();
    EXPECT_FALSE(overlay->isVisible());

    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool ends;
    };
    // Moving the pointer must not end the assignment, even over empty space; only Escape or a
    // press there does.
    const Case cases[] = {
        {"moves", [&] { ui->mouseMoveTo(280, 10); ui->mouseMoveTo(290, 20); }, false},
        {"escape", [&] { ui->keyDown(KeyCodes::Escape); }, true},
        {"a press on empty space", [&] { ui->mouseMoveTo(280, 10); ui->mouseDown(0); ui->mouseUp(0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins its own mode, because the one before may have ended it.
        ui->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_TRUE(overlay->isArmed());
        c.act();
        EXPECT_EQ(ui->metaMode() == nullptr, c.ends);
        // Ends the mode for the case that leaves it running, so that the overlay is hidden again
        // before the next one.
        ui->endMetaMode();
        EXPECT_FALSE(overlay->isVisible());
    }
}

TEST_F(ModulationControls, TheOverlayLeavesOtherModesAndTakenPressesAlone)
{
    auto overlay = std::make_shared<ModulationMetaModeOverlay>();
    ui->root()->addChild(overlay);
    frame();
    ui->beginMetaMode(std::make_shared<FileDragDropMetaModePayload>());
    // The overlay shows for a file drag too, so being visible does not mean that it may end the
    // mode.
    EXPECT_TRUE(overlay->isVisible());
    ui->keyDown(KeyCodes::Escape);
    EXPECT_NE(ui->metaMode(), nullptr) << "a file drag is not ended by it";
    // The file drag has to be over before a source is picked up, as the rest of the test needs the
    // assignment's own mode.
    ui->endMetaMode();

    // The placeholder's press starts the assignment and is taken on the way up.
    pickUp(lfo);
    auto pending = area->handler.getPopup()->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    dragKnob(*pending, 0, -10);
    EXPECT_NE(ui->metaMode(), nullptr);
    EXPECT_EQ(active(), 1);
}

// ---- the add overlay ----

TEST_F(ModulationControls, TheAddOverlayFadesFromWhereItIsAndReportsPresses)
{
    auto overlay = place<AddOverlay>(ui->root(), 10, 10, 100, 20);
    int clicks = 0;
    auto token = std::make_shared<int>(0);
    overlay->onClicked.connect(token, [&] { ++clicks; });
    frame();
    EXPECT_FLOAT_EQ(overlay->visibility(), 1.0f);
    ui->mouseMoveTo(50, 20);
    // Half of the 200 ms fade from 1 to 0. The value is worked out from the clock when asked for,
    // so no frame is needed.
    clock.now += 100;
    EXPECT_NEAR(overlay->visibility(), 0.5f, 1e-4f);
    ui->mouseMoveTo(250, 150);
    EXPECT_NEAR(overlay->visibility(), 0.5f, 1e-4f) << "the way back starts where the fade was";
    clock.now += 50; // every fade takes 0.2 s, however far it goes
    // A quarter of the fade time covers a quarter of the way left: 0.5 + 0.25 * 0.5 = 0.625. At a
    // constant speed it would be 0.75.
    EXPECT_NEAR(overlay->visibility(), 0.625f, 1e-4f);
    // Well past the end of the fade, where the value must stay at 1.
    clock.now += 1000;
    EXPECT_FLOAT_EQ(overlay->visibility(), 1.0f);

    ui->mouseMoveTo(50, 20);
    ui->mouseDown(0);
    // The press itself is reported, and the release must not add a second click.
    EXPECT_EQ(clicks, 1);
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace corvid
