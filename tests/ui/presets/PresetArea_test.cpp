// The preset area of the top bar: what it shows of the controller, renaming, the author,
// the favourite heart, the description's scroll cycle and what it repaints; and the
// completion of hashtags in the description.
#include "PresetsController.h"
#include "ui/presets/BrowserTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/control/UndoHandler.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/AuthorSetting.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/presets/PresetArea.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/EditBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid {
namespace {

using PresetsController = test::PresetsController<PresetBrowserHooks>;

// Drives a preset area 470 by 45 against a real controller, model and undo handler. Tests change
// the controller, its metadata or the favourites and run a frame, then read the widgets; in the
// other direction they click and type in the fields and read the controller. Scrolling and fading
// are followed on a manual clock that the frames advance, so elapsed times are exact to a frame.
class PresetAreaTest : public test::BrowserFixture
{
protected:
    PresetAreaTest() : BrowserFixture(600, 100) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        // The pieces are joined from the inside out: the model is initialised, the controller is
        // built on it, the undo handler is connected, and the area comes last, on a controller
        // that is already reset to its default preset.
        gain->initialize();
        instance.editorModel = gain;
        controller = std::make_shared<PresetsController>(gain, model);
        instance.controller = controller;
        controller->resetToDefault();
        undo->setContext(&instance);
        gain->undoHandler = undo;
        area = std::make_shared<PresetArea>(controller);
        area->setFixedSize(470, 45);
        ui->root()->addChild(area);
        frame();
    }
    void TearDown() override
    {
        // The area leaves the UI and is released first, then both references to the controller go,
        // the instance's and the fixture's, before the base fixture is taken down.
        area->removeFromParent();
        area.reset();
        instance.controller.reset();
        controller.reset();
        BrowserFixture::TearDown();
    }

    // The edited flag is written after the file, so it ends up as asked whatever setting the file
    // did to it.
    void setCurrent(std::vector<std::wstring> location, std::wstring name, bool edited = false)
    {
        controller->setCurrentPresetFile({std::move(location), std::move(name)});
        controller->setPresetEdited(edited);
        frame();
    }
    // Ends an edit of the field with this text, as Return after typing it would.
    void commit(EditableField& field, const std::wstring& text)
    {
        // A click is what puts the field into editing, and setText then replaces the whole text.
        // The assertions leave just this helper when they fail; the calling test goes on.
        clickAt(centreOf(field));
        ASSERT_TRUE(field.isEditing());
        field.editBox()->setText(text);
        field.editBox()->onEnterKey.emit(*field.editBox(), -1);
        frame();
        ASSERT_FALSE(field.isEditing());
    }
    // How far the text can travel: the label's width plus a gap of 20, less the visible strip. A
    // label of 300 in a strip of 250 gives 70.
    float overflow() const
    {
        return area->descriptionField()->label()->size().width + 20 - area->descriptionScroller()->size().width;
    }
    // Resizes the area so that the description overflows its strip by exactly `target`.
    void makeOverflow(float target)
    {
        // The label may settle over more than one pass.
        for (int i = 0; i < 4 && overflow() != target; ++i) {
            // Widening the area widens the strip and so reduces the overflow by the same amount:
            // with 90 and a target of 70 the area grows by 20.
            area->setFixedWidth(area->size().width + overflow() - target);
            frame();
        }
        ASSERT_FLOAT_EQ(overflow(), target);
    }
    // The opacity is that of the scroller's layer, so a fade shows here and not in the label's
    // colour.
    uint8_t textAlpha() const { return area->descriptionScroller()->layerPaint().alpha(); }
    float offset() const { return area->descriptionScroller()->scrollOffset(); }

    test::ManualClock& time() { return clock; }

    PluginInstance instance;
    std::shared_ptr<test::GainShapedModel> gain = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    std::shared_ptr<PresetsController> controller;
    std::shared_ptr<PresetArea> area;
};

TEST_F(PresetAreaTest, ShowsTheCurrentPresetAndTheEditedMarkOnlyWithALocationAndAName)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> location;
        std::wstring presetName;
        bool edited;
        bool markShown;
    };
    // The first case has a location, a name and an edit, and shows the mark. The others each lack
    // one of the three, and each lack is enough to hide it.
    const Case cases[] = {
        {"stored, edited", {L"user", L"Warm.preset"}, L"Warm", true, true},
        {"stored, unchanged", {L"user", L"Warm.preset"}, L"Warm", false, false},
        {"stored nowhere", {}, L"Warm", true, false},
        {"no name", {L"user", L"Warm.preset"}, L"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCurrent(c.location, c.presetName, c.edited);
        EXPECT_EQ(area->nameField()->text(), c.presetName);
        EXPECT_EQ(area->editedMark()->visibility(), c.markShown ? UIComponent::Visible : UIComponent::Gone);
    }
}

TEST_F(PresetAreaTest, RenamingChangesOnlyTheNameAndTheSameTextAddsNoUndoStep)
{
    const std::vector<std::wstring> location{L"user", L"Warm.preset"};
    setCurrent(location, L"Warm", true);
    model->setFavorite(location, true);
    frame();
    ASSERT_TRUE(area->isFavorite());

    const int32_t before = undo->getChangeCounter();
    // Control characters are dropped and no space is put in their place, so the name becomes
    // "HotStuff".
    commit(*area->nameField(), L"Hot\r\n\tStuff");
    EXPECT_EQ(controller->getCurrentPresetFile().name, L"HotStuff");
    EXPECT_EQ(controller->getCurrentPresetFile().location, location);
    EXPECT_EQ(area->nameField()->text(), L"HotStuff");
    // The favourite was set for the location, which a rename leaves alone, so the heart stays on.
    EXPECT_TRUE(area->isFavorite());
    EXPECT_EQ(area->editedMark()->visibility(), UIComponent::Visible);
    EXPECT_TRUE(undo->canUndo());
    const int32_t afterRename = undo->getChangeCounter();
    EXPECT_NE(afterRename, before);

    // Only control characters added: the same name.
    commit(*area->nameField(), L"Hot\nStuff");
    EXPECT_EQ(undo->getChangeCounter(), afterRename);

    // A single undo leads straight back to "Warm", so the second commit left no step of its own in
    // between.
    undo->undo();
    frame();
    EXPECT_EQ(area->nameField()->text(), L"Warm");
}

TEST_F(PresetAreaTest, LongNameLeavesRoomForTheAuthorUntilItIsEdited)
{
    controller->getMetaData().setAuthor(L"Ann Example");
    // Sixty wide letters cannot fit beside the author, so the name has to be cut with an ellipsis
    // and end before the author's field begins.
    setCurrent({L"user", L"x.preset"}, std::wstring(60, L'W'));
    frame();
    const Label& name = *area->nameField()->label();
    ASSERT_EQ(name.lineCount(), 1);
    ASSERT_FALSE(name.laidOutLines()[0].pieces.empty());
    EXPECT_TRUE(name.laidOutLines()[0].pieces.back().ellipsis);
    EXPECT_EQ(area->authorRow()->visibility(), UIComponent::Visible);
    EXPECT_LE(name.boundsInWindow().right, area->authorField()->boundsInWindow().left);
    EXPECT_LE(area->authorField()->boundsInWindow().right, area->boundsInWindow().right);

    clickAt(centreOf(*area->nameField()));
    ASSERT_TRUE(area->nameField()->isEditing());
    // While the name is edited the author row gives up its space; escape ends the edit and brings
    // the row back.
    EXPECT_EQ(area->authorRow()->visibility(), UIComponent::Gone);
    area->nameField()->editBox()->onEscapeKey.emit(*area->nameField()->editBox(), -1);
    frame();
    EXPECT_EQ(area->authorRow()->visibility(), UIComponent::Visible);
}

TEST_F(PresetAreaTest, AuthorIsLimitedAndOnlyANonEmptyOneBecomesTheDefault)
{
    EXPECT_EQ(area->authorField()->editBox()->maxLength(), 25);
    // Stores a known default first, so that the change to "Ann" can be told from a value that was
    // there before.
    AuthorSetting().set(L"Stored");
    commit(*area->authorField(), L"Ann");
    EXPECT_EQ(controller->getMetaData().getAuthor(), L"Ann");
    EXPECT_EQ(AuthorSetting().get(), L"Ann");

    // An empty author is accepted for this preset, but the stored default stays "Ann".
    commit(*area->authorField(), L"");
    EXPECT_EQ(controller->getMetaData().getAuthor(), L"");
    EXPECT_EQ(AuthorSetting().get(), L"Ann");
}

TEST_F(PresetAreaTest, DescriptionIsShownOnOneLineAndKeptWhole)
{
    // The line breaks and the tab are left out of the shown text, while the metadata keeps them.
    // With markup off, "[b|x]" appears as typed.
    controller->getMetaData().setDescription(L"a\r\nb\tc [b|x]");
    frame();
    EXPECT_EQ(area->descriptionField()->text(), L"abc [b|x]");
    EXPECT_FALSE(area->descriptionField()->label()->markup());
    EXPECT_EQ(controller->getMetaData().getDescription(), L"a\r\nb\tc [b|x]");

    commit(*area->descriptionField(), L"new #drums");
    EXPECT_EQ(controller->getMetaData().getDescription(), L"new #drums");
}

TEST_F(PresetAreaTest, HeartFollowsTheModelNotTheClick)
{
    const std::vector<std::wstring> location{L"user", L"Warm.preset"};
    const ThemePalette& palette = themePalette();
    // The theme's text colour with its top byte, the alpha, replaced by 0x44, which is 68 of 255.
    const uint32_t dimmed = (palette.text & 0x00FFFFFFu) | 0x44000000u;

    // Without a location there is nothing to mark as a favourite, so the panel takes no mouse
    // input and the click changes nothing.
    setCurrent({}, L"Nowhere");
    EXPECT_FALSE(area->favoritePanel()->isMouseEnabled());
    clickAt(centreOf(*area->favoritePanel()));
    EXPECT_FALSE(area->isFavorite());

    setCurrent(location, L"Warm");
    EXPECT_TRUE(area->favoritePanel()->isMouseEnabled());
    EXPECT_EQ(area->favoriteIcon()->color(), dimmed);
    clickAt(centreOf(*area->favoritePanel()));
    // The pointer leaves the heart first, so the colour read below is that of a heart not hovered
    // over.
    ui->mouseMoveTo(1, 1);
    frame();
    EXPECT_TRUE(model->isFavorite(location));
    EXPECT_EQ(area->favoriteIcon()->color(), palette.active);

    // Changed elsewhere: the heart follows the model's signal.
    model->setFavorite(location, false);
    frame();
    EXPECT_FALSE(area->isFavorite());
    EXPECT_EQ(area->favoriteIcon()->color(), dimmed);
}

TEST_F(PresetAreaTest, DescriptionScrollsFromAnOverflowOfTwenty)
{
    controller->getMetaData().setDescription(L"A description long enough to scroll along its strip");
    frame();
    // The two values lie on either side of the limit: 19 stays still and 20 scrolls.
    for (float target : {19.0f, 20.0f}) {
        SCOPED_TRACE(target);
        makeOverflow(target);
        controller->getMetaData().setDescription(controller->getMetaData().getDescription()); // restarts
        // 200 frames of 20 ms are 4000 ms. That is past the 2000 ms wait and the 571 ms that 20
        // pixels take at 35 a second, but before the text returns to the start, so a scrolling
        // text is found at a negative offset.
        for (int i = 0; i < 200; ++i)
            frame(20);
        const bool scrolls = target >= 20;
        EXPECT_EQ(area->fadePanel()->visibility(), scrolls ? UIComponent::Visible : UIComponent::Gone);
        EXPECT_EQ(offset() < 0, scrolls);
    }
}

TEST_F(PresetAreaTest, DescriptionScrollCycleRunsOnTheFrameClock)
{
    controller->getMetaData().setDescription(L"A description long enough to scroll along its strip");
    frame();
    makeOverflow(70); // 2000 ms of travel
    // The first tick after a change starts the cycle.
    struct Sample
    {
        uint32_t at;
        float offset;
        uint8_t alpha;
    };
    std::vector<Sample> samples;
    // Announces a change without making one, which restarts the cycle while the overflow stays at
    // 70.
    controller->getMetaData().onChanged.emit(controller->getMetaData(), -1);
    // The cycle begins with the next frame, 20 ms from now, so the sample times count from there.
    const uint32_t start = time().now + 20;
    // One round takes 2000 ms of waiting, 2000 of travel and 2857 at the end, and the next start
    // follows 2857 later: 9714 ms in all, so 11000 reach into the second round.
    while (time().now < start + 11000) {
        frame(20);
        samples.push_back({time().now - start, offset(), textAlpha()});
    }
    // The first sample from `from` on that meets the condition.
    auto first = [&](uint32_t from, auto condition) {
        for (const auto& s : samples)
            if (s.at >= from && condition(s))
                return s;
        // Reports the failure and returns the last sample, so the remaining checks still run. The
        // list cannot be empty here, as the loop above ran at least once.
        ADD_FAILURE() << "nothing after " << from;
        return samples.back();
    };
    // The text moves to the left, so an offset below 0 means that it has set off.
    auto moving = [](const Sample& s) { return s.offset < 0; };
    // Waits 2000 ms at full opacity, then 35 pixels a second.
    const Sample started = first(0, moving);
    // The tolerance of 40 ms is two frames, as a change can be seen just at a sample.
    EXPECT_NEAR(started.at, 2000, 40);
    for (const auto& s : samples)
        if (s.at < started.at)
            EXPECT_EQ(s.alpha, 255) << s.at;
    EXPECT_NEAR(first(started.at + 1000, [](const Sample&) { return true; }).offset, -35, 1);
    // Stops 20 pixels from the end, fades out 2571 ms after reaching it over 286 ms.
    const Sample end = first(0, [](const Sample& s) { return s.offset == -70; });
    EXPECT_NEAR(end.at, started.at + 2000, 40);
    const Sample fading = first(end.at, [](const Sample& s) { return s.alpha < 255; });
    // 2571 and the 286 ms of the fade add up to 2857, so the text has faded out when it jumps back
    // to the start.
    EXPECT_NEAR(fading.at, end.at + 2571, 40);
    EXPECT_EQ(fading.offset, -70);
    // After 2857 ms back at the start, fading in over 286 ms, and on again 2857 ms later.
    const Sample restarted = first(end.at, [](const Sample& s) { return s.offset == 0; });
    EXPECT_NEAR(restarted.at, end.at + 2857, 40);
    // The fade in starts from 0 and gains about 18 of 255 in a frame of 20 ms, so the first sample
    // after the jump is still below 32.
    EXPECT_LT(restarted.alpha, 32);
    const Sample shown = first(restarted.at, [](const Sample& s) { return s.alpha == 255; });
    EXPECT_NEAR(shown.at, restarted.at + 286, 40);
    EXPECT_NEAR(first(restarted.at, moving).at, restarted.at + 2857, 40);

    // Editing the description holds it at the start; ending the edit restarts the wait.
    clickAt(centreOf(*area->descriptionScroller()));
    ASSERT_TRUE(area->descriptionField()->isEditing());
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(textAlpha(), 255);
    EXPECT_EQ(area->fadePanel()->visibility(), UIComponent::Gone);
    area->descriptionField()->editBox()->onEscapeKey.emit(*area->descriptionField()->editBox(), -1);
    // 95 frames are 1900 ms, just short of the 2000 ms wait; the 25 after them bring it to 2400,
    // when the text must be moving.
    for (int i = 0; i < 95; ++i)
        frame(20);
    EXPECT_EQ(offset(), 0);
    for (int i = 0; i < 25; ++i)
        frame(20);
    EXPECT_LT(offset(), 0);
}

TEST_F(PresetAreaTest, RepaintsNothingPerTickWhileStillAndOnlyTheStripWhileScrolling)
{
    std::vector<IRect> repainted;
    ui->onDirtyRegion.connect(area->tracker(), [&](const Region& region) { repainted.push_back(region.bounds()); });
    int opacityWrites = 0;

    controller->getMetaData().setDescription(L"short");
    // Lets the new text be laid out and painted; the list is then cleared, so the 50 frames that
    // follow must bring no repaint.
    for (int i = 0; i < 5; ++i)
        frame(20);
    repainted.clear();
    for (int i = 0; i < 50; ++i)
        frame(20);
    EXPECT_TRUE(repainted.empty());

    controller->getMetaData().setDescription(L"A description long enough to scroll along its strip");
    frame();
    // 200 pixels take about 5700 ms at 35 a second. After 2200 ms of frames the wait is over, and
    // the 50 measured frames, 1000 ms, lie wholly within the travel, away from the fades.
    makeOverflow(200);
    for (int i = 0; i < 110; ++i) // past the wait
        frame(20);
    repainted.clear();
    uint8_t alpha = textAlpha();
    const Rect strip = area->descriptionScroller()->boundsInWindow();
    for (int i = 0; i < 50; ++i) {
        frame(20);
        // Adds 1 for a frame in which the opacity differs from the frame before; while the text
        // travels there must be none.
        opacityWrites += textAlpha() != alpha;
        alpha = textAlpha();
    }
    EXPECT_EQ(opacityWrites, 0);
    // Without this check the loop below would pass on an empty list, that is, if the scrolling
    // painted nothing.
    ASSERT_FALSE(repainted.empty());
    for (const IRect& r : repainted) {
        // Repainted areas are whole pixels while the strip may begin or end within one, so its
        // edges are rounded outwards.
        EXPECT_GE(r.left, std::floor(strip.left));
        EXPECT_LE(r.right, std::ceil(strip.right));
        EXPECT_GE(r.top, std::floor(strip.top));
        EXPECT_LE(r.bottom, std::ceil(strip.bottom));
    }
}

// Tag completion over a small vocabulary: "drums" (alias "beat"), "dream" and "dry"
// offered from two typed characters, "pad".
class TagCompletion : public ::testing::Test
{
protected:
    TagAutoCompleter completer{parseTagList(L"2:\ndrums/beat\ndream\ndry\npad\n")};
};

TEST_F(TagCompletion, ProposesTagsForTheHashtagBeforeTheCaret)
{
    struct Case
    {
        const char* name;
        std::wstring text;
        int32_t caret; // -1: at the end
        std::vector<std::wstring> proposals;
        uint64_t begin;
        uint64_t end;
    };
    // The range runs from the hash to the caret: in "soft #dr" the hash is at 5 and the end at 8.
    // With the caret inside "#drums" the rest, "ums", stays, and the proposals end in a space.
    // "#pad" is already a tag and is not proposed again. In "a dry beat #dr" the words put
    // "#drums" and "#dry" ahead of "#dream", in the order of the vocabulary and not of the text.
    const Case cases[] = {
        {"prefix at the end", L"soft #dr", -1, {L"#drums", L"#dream", L"#dry"}, 5, 8},
        {"alias matches", L"soft #bea", -1, {L"#drums"}, 5, 9},
        {"inside a word", L"soft #drums", 8, {L"#drums ", L"#dream ", L"#dry "}, 5, 8},
        {"a space before the caret", L"soft #dr x", -1, {}, 0, 0},
        {"no hash", L"soft dr", -1, {}, 0, 0},
        {"just typed: mentioned, untagged", L"a pad with a beat #pad #", -1, {L"#drums"}, 23, 24},
        {"mentioned first, then listed", L"a dry beat #dr", -1, {L"#drums", L"#dry", L"#dream"}, 11, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t caret = c.caret < 0 ? int32_t(c.text.size()) : c.caret;
        const auto suggestions = completer.complete(c.text, caret);
        std::vector<std::wstring> texts;
        for (const auto& s : suggestions) {
            texts.push_back(s.text);
            // Checked per suggestion, so the 0 and 0 of the cases without proposals are not
            // compared with anything.
            EXPECT_EQ(s.replaceStart, c.begin);
            EXPECT_EQ(s.replaceEnd, c.end);
        }
        EXPECT_EQ(texts, c.proposals);
    }
}

} // namespace
} // namespace corvid
