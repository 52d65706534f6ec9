// Text bound to a parameter: the value label follows the value; the edit box sets typed
// text through the formatter on Return or when left after an edit, puts the value back on
// Escape or unreadable input, and follows outside changes.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Checks text bound to a parameter in both directions. In the label tests a value set on the
// parameter must come out as its formatted text, with no work when the text stays the same. In the
// edit box tests, typed characters become a value on Return or on loss of focus, and an outside
// change overrides them. The last test compares the bubble with the box for values near zero. The
// mapping from 0 to 1 makes value and normalised value equal, so 0.25 reads as 25 percent and
// typing 50 means 0.5.
std::shared_ptr<Parameter<float, false>> makePercent(float defaultValue)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(L"Mix", defaultValue, std::make_shared<LinearMapper<float>>(0, 1),
             std::make_shared<PercentFormatter<float>>(), true, L"", false, 1, 2, true);
    return p;
}

class ValueLabelTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<ParameterValueLabel> label = std::make_shared<ParameterValueLabel>();
    std::shared_ptr<Parameter<float, false>> mix = makePercent(0.25f);

    // The label joins the UI unbound, and each test that needs a parameter binds it, so the
    // binding itself can be observed.
    ValueLabelTest()
    {
        ui->root()->addChild(label);
        frame();
    }
};

TEST_F(ValueLabelTest, BindingShowsTheTextAtOnceAndFollowsTheValue)
{
    label->setParameter(mix);
    EXPECT_EQ(label->text(), mix->getText());
    mix->setNormalised(0.5f, ParameterSource::host);
    EXPECT_EQ(label->text(), mix->getText());
    auto other = makePercent(0.75f);
    label->setParameter(nullptr);
    // Unbinding empties the text instead of leaving the last value standing.
    EXPECT_EQ(label->text(), L"");
    mix->setNormalised(0.6f, ParameterSource::host);
    EXPECT_EQ(label->text(), L"") << "the old parameter is no longer followed";
    label->setParameter(other);
    EXPECT_EQ(label->text(), other->getText());
}

TEST_F(ValueLabelTest, AChangeThatKeepsTheTextCausesNoWork)
{
    label->setParameter(mix);
    // Clears the flags the binding has set, so that whatever is found afterwards comes from the
    // value change.
    frame();
    ASSERT_FALSE(label->hasDirtyFlags());
    // 25.1 percent rounds to the same text, so the label has nothing to lay out or draw. The
    // change to 0.3 further down gives a new text and has to mark it.
    mix->setNormalised(0.251f, ParameterSource::host); // still "25 %"
    EXPECT_FALSE(label->hasDirtyFlags());
    EXPECT_TRUE(ui->dirtyRegion().isEmpty());
    mix->setNormalised(0.3f, ParameterSource::host);
    EXPECT_TRUE(label->hasDirtyFlags());
}

// The whole UI drawn afresh into a surface of its own.
std::shared_ptr<Surface> renderValueLabelUi(UI& ui)
{
    // Taken in pixels, so the surface grows with the backing scale and covers the whole UI at
    // scale 2 as well.
    const ISize size = ui.pixelSizeRounded();
    auto surface = Surface::make(size.width, size.height);
    ui.render(surface->canvas(), Region(IRect{0, 0, size.width, size.height}));
    return surface;
}

bool sameValueLabelPixels(const Surface& a, const Surface& b)
{
    // Sizes come first: the loops run over a's size and would otherwise read outside a smaller b.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// A text shown again may come from a kept picture: it must look as the text drawn anew does,
// also after the label's look changed while another text was shown.
TEST_F(ValueLabelTest, ATextShownAgainLooksAsDrawnAnew)
{
    // Three looks at the 25 percent text are compared: drawn first, shown again after 50 percent,
    // and shown again after a colour change. Both scales are needed, as a picture kept from one
    // scale would not fit the other.
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        label->setParameter(mix);
        mix->setNormalised(0.25f, ParameterSource::host);
        frame();
        const auto first = renderValueLabelUi(*ui);
        mix->setNormalised(0.5f, ParameterSource::host);
        frame();
        // The result is not used. Drawing the other text in between is what makes the return to 25
        // percent a change of picture.
        renderValueLabelUi(*ui);
        mix->setNormalised(0.25f, ParameterSource::host);
        frame();
        EXPECT_TRUE(sameValueLabelPixels(*renderValueLabelUi(*ui), *first));

        mix->setNormalised(0.5f, ParameterSource::host);
        frame();
        renderValueLabelUi(*ui);
        // Changes the colour while 50 percent is showing, so a picture of "25 %" kept from before
        // is now out of date and must not be used.
        label->setStyle<styles::TextColor>(0xffff0000u);
        frame();
        renderValueLabelUi(*ui);
        mix->setNormalised(0.25f, ParameterSource::host);
        frame();
        const auto shown = renderValueLabelUi(*ui);
        EXPECT_FALSE(sameValueLabelPixels(*shown, *first)) << "the old colour came back";
        // Asks for a new drawing of the same text and colour, to compare with what the label
        // showed without being asked.
        label->redraw();
        frame();
        EXPECT_TRUE(sameValueLabelPixels(*shown, *renderValueLabelUi(*ui)));
        // Without this the second round would draw its first picture in red, and the check for a
        // changed colour would compare red with red.
        label->setStyle<styles::TextColor>(0xffffffffu);
        frame();
    }
}

TEST_F(ValueLabelTest, MarkupInTheValueTextStaysText)
{
    auto named = test::makeTestParameter(L"Name", 0, 1, 0);
    label->setParameter(named);
    // Set after the binding, which puts the parameter's own text into the label. The brackets must
    // come through unread.
    label->setText(L"[c=x|link]");
    frame();
    EXPECT_EQ(label->displayText(), L"[c=x|link]");
}

class EditBoxTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<ParameterEditBox> box = std::make_shared<ParameterEditBox>();
    std::shared_ptr<test::Probe> elsewhere = test::place(ui->root(), 150, 50, 40, 40);
    std::shared_ptr<Parameter<float, false>> mix = makePercent(0.25f);
    test::GestureLog log;
    test::GestureUndo history;

    EditBoxTest()
    {
        box->setMarginsLeftTop(10, 10);
        ui->root()->addChild(box);
        // leave() needs something that can take the focus away from the box.
        elsewhere->setFocusable(true);
        box->setParameter(mix);
        log.watch(*mix);
        history.watch(*mix);
        frame();
    }
    void focusBox()
    {
        ui->setFocus(box);
        frame();
    }
    void type(const std::wstring& text)
    {
        // Characters go in singly, as from a keyboard. The first one replaces the text shown on
        // focus: typing 9 into a box that reads 25 percent leaves just "9".
        for (wchar_t c : text)
            ui->textInput(int(c));
        frame();
    }
    void key(int code)
    {
        ui->keyDown(code);
        ui->keyUp(code);
        frame();
    }
    void leave()
    {
        // Moving the focus is what makes the box commit an edited text.
        ui->setFocus(elsewhere);
        frame();
    }
};

TEST_F(EditBoxTest, TypedEntryIsOneChangeAndOneUndoEntry)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        // Typed entries log a bare value with no "begin" or "end", so unlike a drag they are not a
        // gesture, and yet they make one undo entry.
        std::vector<std::string> log;
        int undoEntries;
        float value;
    };
    // Typed numbers are read in the formatter's unit, so 40 becomes 0.4. Text without a number,
    // such as a lone percent sign, sets nothing and brings the old text back.
    const std::vector<Case> cases = {
        {"typed and Return", [this] { focusBox(); type(L"50"); key(KeyCodes::Return); }, {"0.500"}, 1, 0.5f},
        {"typed and left", [this] { focusBox(); type(L"40"); leave(); }, {"0.400"}, 1, 0.4f},
        {"typed, Escape, left", [this] { focusBox(); type(L"40"); key(KeyCodes::Escape); leave(); }, {}, 0, 0.25f},
        {"focused and left untouched", [this] { focusBox(); leave(); }, {}, 0, 0.25f},
        {"unreadable text", [this] { focusBox(); type(L"abc"); key(KeyCodes::Return); }, {}, 0, 0.25f},
        {"a unit only", [this] { focusBox(); type(L"%"); key(KeyCodes::Return); }, {}, 0, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mix->setNormalised(0.25f, ParameterSource::host);
        // Takes the focus off the box, which the Return cases do not do themselves, so that
        // focusBox() is a real change of focus. It comes before the clearing, so nothing it causes
        // is counted.
        leave();
        log.entries.clear();
        history.undo.clear();
        c.act();
        EXPECT_EQ(log.entries, c.log);
        EXPECT_NEAR(mix->getNormalised(), c.value, 1e-5f);
        // After "40" is committed the box shows the formatted text with its unit, not the
        // characters typed.
        EXPECT_EQ(box->text(), mix->getText()) << "the box shows the parameter's own text";
        EXPECT_FALSE(box->edited);
        EXPECT_EQ(history.entries(), c.undoEntries);
    }
}

TEST_F(EditBoxTest, ReturnInsertsNoLineBreakAndTheTextIsTheFormattersOwn)
{
    focusBox();
    type(L"50");
    key(KeyCodes::Return);
    EXPECT_EQ(box->text(), mix->getText());
    EXPECT_EQ(box->text().find(L'\n'), std::wstring::npos);
    // The formatter adds its unit, so finding the bare digits here would mean the typed text was
    // kept.
    EXPECT_NE(box->text(), L"50");
}

TEST_F(EditBoxTest, AnOutsideChangeReplacesWhatIsBeingTyped)
{
    focusBox();
    type(L"9");
    EXPECT_TRUE(box->edited);
    // Drops the typed 9 and the edited mark together. If the mark stayed, leaving the box would
    // commit text and overwrite the host's value.
    mix->setNormalised(0.75f, ParameterSource::host);
    EXPECT_EQ(box->text(), mix->getText());
    EXPECT_FALSE(box->edited);
    leave();
    EXPECT_FLOAT_EQ(mix->getNormalised(), 0.75f) << "leaving commits nothing now";
}

TEST_F(EditBoxTest, ModulationDisplayUpdatesLeaveTheTypingAlone)
{
    focusBox();
    type(L"9");
    // Modulation changes what is displayed but not the value, so it must not count as an outside
    // change and discard the typing.
    mix->setModulation(0.1f);
    EXPECT_TRUE(box->edited);
    EXPECT_EQ(box->text(), L"9");
}

TEST_F(EditBoxTest, WithoutAParameterTypingStaysAndEscapeClears)
{
    box->setParameter(nullptr);
    EXPECT_EQ(box->text(), L"");
    focusBox();
    type(L"12");
    // With no parameter there is no formatter to read the text and no value to put back, so Return
    // and leaving keep it. Escape still goes back to the bound text, which is empty here.
    key(KeyCodes::Return);
    EXPECT_EQ(box->text(), L"12");
    leave();
    EXPECT_EQ(box->text(), L"12");
    focusBox();
    key(KeyCodes::Escape);
    EXPECT_EQ(box->text(), L"");
    // The former parameter must not receive anything typed after it was unbound.
    EXPECT_FLOAT_EQ(mix->getNormalised(), 0.25f);
}

// A value that rounds to zero, set as a drag sets it (through its knob position), reads
// the same in the value bubble and in the edit box, with no minus: the compressor's
// threshold at its default of unity, a gain, percent or phase a hair below zero.
TEST(ValueTexts, AValueThatRoundsToZeroHasOneTextInTheBubbleAndTheEditBox)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterMapper<float>> mapper;
        std::shared_ptr<ParameterFormatter<float>> formatter;
        float value;
        std::wstring expected;
    };
    // The range covers unity, which is 0 dB. The value 0.99999 lies about 0.00009 dB below that,
    // which two decimals would print as -0.00 if the sign were kept.
    const auto threshold = std::make_shared<ExponentialMapper<float>>(0.01f, 1.99526f, 0.0f);
    const auto db = std::make_shared<DbFormatter<float>>();
    // The expected texts contain U+202F, a narrow no-break space, before dB and %, so an ordinary
    // space would not match. A zero takes a plus where the format shows signs and no sign
    // elsewhere: -0.004 is -0.4 percent and reads as 0.
    const Case cases[] = {
        {"threshold at unity", threshold, db, 1.0f, L"+0.00\u202FdB"},
        {"threshold a hair below unity", threshold, db, 0.99999f, L"+0.00\u202FdB"},
        {"gain in dB", std::make_shared<LinearMapper<float>>(-24.0f, 24.0f),
         std::make_shared<RawFormatter<float>>(true, 2, L"dB"), -0.004f, L"+0.00\u202FdB"},
        {"percent", std::make_shared<LinearMapper<float>>(-1.0f, 1.0f), std::make_shared<PercentFormatter<float>>(),
         -0.004f, L"0\u202F%"},
        {"phase", std::make_shared<LinearMapper<float>>(-0.5f, 0.5f), std::make_shared<PhaseFormatter<float>>(),
         -0.001f, L"0\u00B0"},
    };
    for (const Case& c : cases) {
        auto p = std::make_shared<Parameter<float, false>>();
        p->setup(L"Value", 0.5f, c.mapper, c.formatter, true, L"", false, 1, 2, true);
        // Going to the normalised position and back can shift a float slightly, so even exactly
        // 1.0 may come back a little below unity.
        p->setNormalised(c.mapper->toNormalised(c.value), ParameterSource::user);
        auto bubble = std::make_shared<ParameterValueOverlay>();
        // Bubble and box are bound after the value is set and belong to no window, so the text
        // they take over on binding is what gets compared.
        bubble->setParameter(p);
        auto box = std::make_shared<ParameterEditBox>();
        box->setParameter(p);
        EXPECT_EQ(bubble->label()->text(), c.expected) << c.what;
        EXPECT_EQ(box->text(), c.expected) << c.what;
    }
}

} // namespace
} // namespace corvid
