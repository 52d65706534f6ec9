// The multiband host's eight macros on a real instance: their grid and parts, the greyed look of
// a macro that modulates nothing, editing the name (and what of a typed name is stored), the
// link icon on hover, the rule that a macro's own knob never takes it, and the pixels at
// scales 1 and 2.
#include "ui/editor/GondraEditorRigs.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/EditBox.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/modular/ui/MacroArea.h"
#include "products/modular/ui/ModulationTabs.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid::gondra {
namespace {

using modular::MacroArea;
using modular::MacroComponent;
using modular::ownSourceId;

// Puts a macro area over the model's eight macros into a 700 by 200 window and checks it from both
// sides: changes to the model must show in the controls, and input to the controls must reach the
// model. Tests act through the model, the focus, the keyboard or the pointer, then usually call
// frame() so that the controls catch up before they are read. The helpers turn a macro's index
// into its component, its modulation source or its look. The pixel tests reuse the same setup at
// two backing scales, where positions in units must be multiplied by the scale to match pixels.
class MacroFixture : public ::testing::Test, protected corvid::test::GondraEditorWindow
{
protected:
    MacroFixture() : corvid::test::GondraEditorWindow(700, 200)
    {
        // The span views the model's own array instead of a copy, so edits to model->macros in the
        // tests reach the very objects the area shows.
        area = std::make_shared<MacroArea>(std::span(model->macros));
        // Narrower than the window: the 100 units left on the right hold the extra gain knob of
        // the assignment test.
        area->setFixedSize(600, 141);
        ui->root()->addChild(area);
        frame();
    }
    std::shared_ptr<MacroComponent> macro(int i) const { return area->getMacro(i); }
    ModulationSourceId sourceOf(int i) const { return ownSourceId(model->macros[size_t(i)].source); }
    ModulationTargetId targetOf(ParameterBase& p) const
    {
        return {ModulationOwner::self, static_cast<uint16_t>(p.index)};
    }
    // Needs both signs, a layer paint on the name and a disabled knob. A macro with just one of
    // them is neither greyed nor plain, so a half-finished change of look fails whichever of the
    // two a test expects.
    bool greyed(int i) const
    {
        const auto& box = macro(i)->getNameBox();
        return box->hasLayerPaint() && !macro(i)->getKnob()->enabled;
    }
    bool plain(int i) const { return !macro(i)->getNameBox()->hasLayerPaint() && macro(i)->getKnob()->enabled; }
    // Aims at the centre in window units without applying a backing scale, so it suits the tests
    // that leave the scale alone.
    void pointAt(const std::shared_ptr<UIComponent>& c)
    {
        const Rect b = c->boundsInWindow();
        ui->mouseMoveTo((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        frame();
    }
    // Sends one text event per wchar_t to whatever holds the focus, so the caller must focus a box
    // first. It runs no frame, which lets a test look at the state in the middle of typing.
    void typeText(const std::wstring& text)
    {
        for (wchar_t c : text)
            ui->textInput(int(c));
    }

    std::shared_ptr<MacroArea> area;
};

TEST_F(MacroFixture, EightMacrosFourToARowEachWithKnobNameAndModulations)
{
    ASSERT_EQ(area->children().size(), 1u);
    ASSERT_EQ(area->getGrid()->children().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto m = macro(i);
        const Rect b = m->boundsInWindow();
        // Each macro is compared with the top of its column and the start of its row. For i = 6
        // these are macro 2 (6 % 4) and macro 4 (6 / 4 * 4, with integer division).
        const Rect first = macro(i % 4)->boundsInWindow();
        const Rect rowStart = macro(i / 4 * 4)->boundsInWindow();
        EXPECT_EQ(b.left, first.left) << "column " << i % 4;
        EXPECT_EQ(b.top, rowStart.top) << "row " << i / 4;
        if (i % 4 > 0)
            EXPECT_GT(b.left, macro(i - 1)->boundsInWindow().left);
        // The one unit of slack lets the rows touch or overlap slightly through rounding without
        // failing.
        if (i >= 4)
            EXPECT_GT(b.top, macro(i - 4)->boundsInWindow().bottom - 1);
        EXPECT_EQ(m->ownId(), sourceOf(i));

        const auto& knob = m->getKnob();
        EXPECT_EQ(m->children().front(), knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), &model->macros[size_t(i)].value);
        EXPECT_EQ(knob->sizeVariant, 0) << "large";
        EXPECT_FALSE(knob->showLabel);
        EXPECT_FLOAT_EQ(knob->origin, 0.0f);
        EXPECT_EQ(knob->modulationSelector().source, sourceOf(i));
        // This list is what keeps a macro from being offered as a modulation source for its own
        // knob.
        EXPECT_EQ(knob->modulationSelector().excludedSources, std::vector<ModulationSourceId>{sourceOf(i)});

        const auto& info = m->getInfoArea();
        EXPECT_EQ(info->size().width, 135);
        EXPECT_EQ(info->size().height, 45);
        EXPECT_FALSE(info->isMouseEnabled());
        EXPECT_EQ(info->children().front(), m->getModulationKnobs());
        // The name box and the amount knobs share the left edge at 45, leaving 90 of the info
        // area's 135 units; the knobs start 20 units down.
        EXPECT_EQ(m->getNameBox()->bounds().left, 45);
        EXPECT_EQ(m->getNameBox()->bounds().right, 135);
        EXPECT_EQ(m->getModulationKnobs()->bounds().left, 45);
        EXPECT_EQ(m->getModulationKnobs()->bounds().top, 20);
        EXPECT_EQ(m->getModulationKnobs()->getKnobsPerLine(), 7);
        EXPECT_EQ(m->getNameBox()->text(), L"Macro " + std::to_wstring(i + 1));
        EXPECT_FALSE(m->getNameBox()->isMultiLine());
    }
}

TEST_F(MacroFixture, AMacroWithoutModulationsIsGreyed)
{
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(greyed(i)) << i;
        // Asserted first because the next check dereferences the optional filter.
        ASSERT_TRUE(macro(i)->getNameBox()->layerPaint().colorFilter().has_value());
        EXPECT_EQ(*macro(i)->getNameBox()->layerPaint().colorFilter(),
                  macro(i)->getStyle<styles::DisabledColorMatrix>());
    }
    // Two modulations from one source, removed one at a time below, show that the look depends on
    // whether any is left and not on the latest change.
    auto first = model->addModulation(sourceOf(2), targetOf(model->lanes[0].gain));
    ASSERT_NE(first, nullptr);
    frame();
    EXPECT_TRUE(plain(2));
    EXPECT_TRUE(greyed(1)) << "the others stay grey";
    auto second = model->addModulation(sourceOf(2), targetOf(model->lanes[1].pan));
    ASSERT_NE(second, nullptr);
    frame();
    EXPECT_TRUE(plain(2));
    // Slots compact on removal: each modulation is looked up again by source and target.
    model->removeModulation(model->findModulation(sourceOf(2), targetOf(model->lanes[0].gain)));
    frame();
    EXPECT_TRUE(plain(2)) << "one is left";
    model->removeModulation(model->findModulation(sourceOf(2), targetOf(model->lanes[1].pan)));
    frame();
    EXPECT_TRUE(greyed(2));
}

TEST_F(MacroFixture, TheNameBoxStoresOnEnterAndFocusLossAndRestoresOnEscape)
{
    // Index 2 is the third macro, hence the default name "Macro 3" expected below.
    MacroModulationSourceEditorModel& third = model->macros[2];
    const auto& box = macro(2)->getNameBox();
    ui->setFocus(box);
    frame();
    EXPECT_EQ(box->selectionStart(), 0) << "focus selects the whole name";
    EXPECT_EQ(box->selectionEnd(), int32_t(box->text().size()));

    // Focus selected the whole name, so the first letter replaces it and the box ends up with
    // "Drive" instead of "Macro 3Drive".
    typeText(L"Drive");
    EXPECT_EQ(third.persistentName.getName(), L"Macro 3") << "not stored while typing";
    ui->keyDown(KeyCodes::Return);
    frame();
    EXPECT_EQ(third.persistentName.getName(), L"Drive");
    EXPECT_EQ(ui->focused(), nullptr) << "Enter ends the editing";
    // The name hosts see keeps the macro's number and adds the user's name in brackets, so a
    // renamed macro can still be told apart.
    EXPECT_EQ(instance.controller->getParameterDisplayName(third.value), L"Macro 3 (Drive)");

    ui->setFocus(box);
    typeText(L"Fuzz");
    // Escape goes back to the last stored name, "Drive", and not to the default "Macro 3".
    ui->keyDown(KeyCodes::Escape);
    frame();
    EXPECT_EQ(box->text(), L"Drive");
    EXPECT_EQ(third.persistentName.getName(), L"Drive");
    EXPECT_EQ(ui->focused(), nullptr);

    // Clicking into another control keeps what was typed.
    ui->setFocus(box);
    typeText(L"Tone");
    ui->setFocus(macro(5)->getNameBox());
    frame();
    EXPECT_EQ(third.persistentName.getName(), L"Tone");
    ui->setFocus(nullptr);

    // The empty name is a name too.
    ui->setFocus(box);
    // One Delete empties the box because focusing it has selected the whole text.
    ui->keyDown(KeyCodes::Delete);
    ui->keyDown(KeyCodes::Return);
    frame();
    EXPECT_EQ(third.persistentName.getName(), L"");

    // A rename made elsewhere shows at once.
    third.persistentName.setName(L"Sweep", ParameterSource::state);
    // No frame() runs before this check, so the box has to take the new text during the setName
    // call itself.
    EXPECT_EQ(box->text(), L"Sweep");
}

// What of a typed name is stored: code points that are no Unicode scalar values and control
// characters go, everything else stays.
TEST_F(MacroFixture, AStoredNameHoldsNoControlCharactersOrNonCharacters)
{
    // Builds strings from plain numbers, since string literals cannot spell lone surrogates or
    // values past U+10FFFF. Each number becomes one wchar_t, so the larger ones need a 32-bit
    // wchar_t; a 16-bit one would cut 0x110000 down to 0.
    const auto w = [](std::initializer_list<uint32_t> cs) {
        std::wstring s;
        for (uint32_t c : cs)
            s.push_back(static_cast<wchar_t>(c));
        return s;
    };
    // The cases sit on the edges of the rule: 0xD800 and 0xDFFF are the first and last surrogates,
    // 0x110000 is the first value past Unicode and 0x10FFFF, the last one inside it, is kept. The
    // zero-width space 0x200B stays too, as it is a format character and not a control.
    const struct
    {
        const char* name;
        std::wstring typed;
        std::wstring stored;
    } cases[] = {
        {"plain", L"Drive 2", L"Drive 2"},
        {"empty", L"", L""},
        {"C0, DEL and C1 controls", w({'D', 0x01, 'r', 0x1B, 'i', 0x7F, 'v', 0x85, 'e', 0x9F}), L"Drive"},
        {"lone surrogates", w({0xD800, 'A', 0xDFFF}), L"A"},
        {"beyond U+10FFFF", w({'A', 0x110000, 'B'}), L"AB"},
        {"kept as typed", w({0xE9, ' ', 0x1F3B8, 0x200B, 0xFFFD, 0x10FFFF}),
         w({0xE9, ' ', 0x1F3B8, 0x200B, 0xFFFD, 0x10FFFF})},
    };
    MacroModulationSourceEditorModel& third = model->macros[2];
    const auto& box = macro(2)->getNameBox();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter is checked alone first, so a failure further down points to the box or to the
        // storing.
        EXPECT_EQ(modular::storableMacroName(c.typed), c.stored);
        ui->setFocus(box);
        // Each case starts with the previous name still in the box. Pasting over the full
        // selection replaces it, and for the empty case the paste has to clear "Drive 2".
        box->selectAll();
        box->paste(c.typed);
        ui->keyDown(KeyCodes::Return);
        frame();
        EXPECT_EQ(third.persistentName.getName(), c.stored);
        EXPECT_EQ(box->text(), c.stored) << "what was dropped leaves the box";
    }
    // A typed lone surrogate is dropped as well.
    ui->setFocus(box);
    box->selectAll();
    typeText(L"Ok");
    // Typed characters reach the box by another route than pasted text, so the filter has to hold
    // for both.
    ui->textInput(0xDC00);
    ui->keyDown(KeyCodes::Return);
    frame();
    EXPECT_EQ(third.persistentName.getName(), L"Ok");
}

TEST_F(MacroFixture, TheLinkFadesInWhileThePointerIsOverTheMacro)
{
    const auto& knobs = macro(3)->getModulationKnobs();
    ASSERT_NE(knobs->getLinkFade(), nullptr);
    // The target opacity is where the fade is heading, so these checks need not wait for the
    // animation to finish.
    EXPECT_EQ(knobs->getLinkFade()->targetOpacity(), 0.0f);
    pointAt(macro(3)->getKnob());
    EXPECT_EQ(knobs->getLinkFade()->targetOpacity(), 1.0f);
    pointAt(macro(3)->getNameBox());
    EXPECT_EQ(knobs->getLinkFade()->targetOpacity(), 1.0f) << "still over the macro";
    pointAt(macro(4)->getKnob());
    EXPECT_EQ(knobs->getLinkFade()->targetOpacity(), 0.0f);
    EXPECT_EQ(macro(4)->getModulationKnobs()->getLinkFade()->targetOpacity(), 1.0f);

    // Once the macro feeds its maximum of targets there is no link to show.
    const int maximum = model->macros[3].source.getMaxTargets();
    EXPECT_EQ(maximum, 14);
    int added = 0;
    for (int p = 0; p < model->getAnyParameterCount() && added < maximum; ++p) {
        auto parameter = model->getAnyParameter(p);
        if (!parameter || !parameter->modulatable)
            continue;
        // A refused pair returns null and is not counted, so the loop moves on to the next
        // parameter. Which targets are taken does not matter, as long as the assertion below finds
        // that 14 were.
        if (model->addModulation(sourceOf(3), targetOf(*parameter)))
            ++added;
    }
    ASSERT_EQ(added, maximum);
    frame();
    // Null and not merely transparent: at the maximum the link is gone altogether, so hovering has
    // nothing to fade in.
    EXPECT_EQ(knobs->getLinkFade(), nullptr);
}

TEST_F(MacroFixture, WhileAMacroIsBeingAssignedEveryControlButItsOwnKnobOffersIt)
{
    // A control outside the macros serves as the reference. Without it, a mode that offered
    // nothing anywhere would also explain the missing offer on macro 1's knob.
    auto gain = std::make_shared<TipletKnob>();
    gain->setParameter(model->share(&model->lanes[0].gain));
    gain->setMarginsLeftTop(620, 20);
    ui->root()->addChild(gain);
    frame();
    // The source is selected before meta mode starts, in the order the editor uses when a source
    // is picked up, so the popups know which source they are offering.
    model->getGlobals()->selectedSource.setRawValue(sourceOf(1), ParameterSource::user);
    ui->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
    frame();
    // The popup may be null, which counts as no offer; what makes an offer is a pending knob
    // inside it.
    const auto offers = [](TipletKnob& knob) {
        const auto& popup = knob.modulationSelector().getPopup();
        return popup && popup->getPendingKnob() != nullptr;
    };
    EXPECT_TRUE(offers(*gain));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(offers(*macro(i)->getKnob()), i != 1) << i;
    ui->endMetaMode();
    model->getGlobals()->selectedSource.setRawValue({}, ParameterSource::user);
    frame();
}

// The parameter comes in through WithParamInterface because MacroFixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class MacroPixels : public MacroFixture, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, MacroPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(MacroPixels, OneAssignedMacroAmongGreyedOnesAsReviewed)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    ASSERT_NE(model->addModulation(sourceOf(0), targetOf(model->lanes[0].gain)), nullptr);
    ASSERT_NE(model->addModulation(sourceOf(0), targetOf(model->lanes[1].mix)), nullptr);
    model->macros[0].value.setRawValue(0.6f, ParameterSource::user);
    // Macro 4 has a value but no modulation, so the picture also covers a greyed knob that is not
    // at zero.
    model->macros[4].value.setRawValue(0.3f, ParameterSource::user);
    // The new amount knobs fade to their idle look over a few ticks.
    for (int tick = 0; tick < 10; ++tick) {
        frame();
        test::renderAll(*ui);
    }
    auto s = test::renderAll(*ui);
    test::writeSnapshot(*s, "macro-area", scale);
    EXPECT_EQ(macro(0)->getModulationKnobs()->getSourceGroup()->children().size(), 3u) << "two knobs and the link";
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 10549316431358625740ull : 1814178973920149270ull;
    // The checksum covers the whole window, so a change to any pixel fails here and the snapshot
    // written above shows what moved.
    EXPECT_EQ(corvid::test::pixelChecksum(*s), reviewed) << std::dec << corvid::test::pixelChecksum(*s);
}

// A macro knob moved by the host repaints its ring alone, clear of the name box (which the
// greyed look draws through a colour-matrix layer): laid over the window as it was, those
// pixels are a full render's, for a greyed macro and an assigned one.
TEST_P(MacroPixels, AMovedKnobRepaintsItsRingAloneAsAFullRenderWould)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    Region dirty;
    auto life = std::make_shared<int>(0);
    // The callback writes into the local dirty by reference. The owner handed to connect, life, is
    // declared after dirty and so is destroyed before it.
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    ASSERT_NE(model->addModulation(sourceOf(0), targetOf(model->lanes[0].gain)), nullptr);
    // Lets the new amount knob finish fading first; a fade still running would add its own area to
    // the dirty region and blur what the moved knob repaints.
    for (int tick = 0; tick < 10; ++tick) {
        frame();
        test::renderAll(*ui);
    }
    auto screen = test::renderAll(*ui);
    const struct
    {
        // Macro 0 is the assigned one and macro 2 a greyed one. Each move starts where the last
        // one left that macro, so macro 0 crosses its whole range, from 0 to 1, and macro 2 jumps
        // up and back down.
        int macro;
        float to;
    } moves[] = {{0, 0.7f}, {0, 0.0f}, {0, 1.0f}, {2, 0.4f}, {2, 0.95f}, {2, 0.41f}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "macro " << m.macro << " to " << m.to);
        dirty.setEmpty();
        model->macros[size_t(m.macro)].value.setNormalised(m.to, ParameterSource::host);
        frame();
        // An empty region would pass the intersection check below without showing anything, so the
        // move must have made something dirty.
        ASSERT_FALSE(dirty.isEmpty());
        const Rect box = macro(m.macro)->getNameBox()->boundsInWindow();
        // The box is in units and the dirty region in pixels, hence the scale. Rounding outwards
        // makes even a partly covered pixel of the name box count as touched.
        EXPECT_FALSE(dirty.intersects(Rect{box.left * scale, box.top * scale, box.right * scale, box.bottom * scale}.roundOut()));
        // The same surface is carried from move to move, so a pixel that one repaint missed stays
        // wrong and shows up in the comparison with a full render.
        ui->render(screen->canvas(), dirty);
        EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
    }
}

} // namespace
} // namespace corvid::gondra
