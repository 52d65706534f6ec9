// The parameter drop-down: entries from the parameter's range and formatter, the selection
// following the parameter, a choice as one edit inside one gesture, previews of highlighted
// entries and their undoing on dismissal, and the title following the parameter's name.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace KeyCodes;

// Names for 0..3, numbers otherwise.
class DropDownShapeNames : public ParameterFormatter<int32_t>
{
public:
    // The range check stands before the lookup, so a value outside 0..3 never indexes the table.
    // It comes out as a number instead, -1 as the text -1.
    std::wstring format(int32_t value) const override
    {
        static const wchar_t* const names[] = {L"Sine", L"Saw", L"Square", L"Noise"};
        return value >= 0 && value < 4 ? names[value] : std::to_wstring(value);
    }
    int32_t parse(const std::wstring&) const override { return 0; }
};

// Gives texts that DropDownShapeNames does not produce, so a label such as #0 shows that the
// override was used.
class DropDownPrefixNames : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override { return L"#" + std::to_wstring(value); }
    int32_t parse(const std::wstring&) const override { return 0; }
};

// The parameter is named Shape, which tests expect as the title. The names belong to values and
// not to rows: with a range of -1..1 the second row is Sine. min may lie above max, which one test
// uses for a range without values.
std::shared_ptr<Parameter<int32_t, false>> makeDropDownParameter(int32_t min, int32_t max, int32_t value,
                                                                 const std::wstring& help = L"")
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(L"Shape", value, std::make_shared<LinearMapper<int32_t>>(min, max),
             std::make_shared<DropDownShapeNames>(), false, help, false, 1, 2, true);
    return p;
}

// Labels in list order, so a comparison checks the order as well as the texts.
std::vector<std::wstring> labelsOf(const TipletDropDown& dropDown)
{
    std::vector<std::wstring> labels;
    for (const auto& item : dropDown.items())
        labels.push_back(item.label());
    return labels;
}

// The ids are the parameter's values widened to 64 bits, in list order.
std::vector<uint64_t> idsOf(const TipletDropDown& dropDown)
{
    std::vector<uint64_t> ids;
    for (const auto& item : dropDown.items())
        ids.push_back(item.id());
    return ids;
}

// "begin", "end", "preview v" (source 0x80), "choice v" (forced editor change), "other v".
class DropDownParameterLog
{
public:
    // Connects listeners split by source mask, so a change is logged under the kind its source
    // belongs to. Entries keep the order of arrival, which lets a test check that a choice falls
    // between begin and end. The listeners read the value through a raw pointer, so p has to be
    // alive whenever they run.
    void watch(ParameterBase& p)
    {
        // The value listeners take no arguments and read the value from the parameter itself. The
        // cast is unchecked, so p must really be an int32_t parameter.
        auto* typed = static_cast<detail::ParameterImpl<int32_t>*>(&p);
        p.onGestureBegin.connect(token, [this](ParameterBase&) { entries.push_back("begin"); });
        p.onGestureEnd.connect(token, [this](ParameterBase&) { entries.push_back("end"); });
        p.onValueChanged.connect(
            token, [this, typed] { entries.push_back("preview " + std::to_string(typed->value)); },
            TipletParameterDropDown::previewSource);
        p.onValueChanged.connect(
            token, [this, typed] { entries.push_back("choice " + std::to_string(typed->value)); },
            ParameterSource::force);
        // The mask leaves out previews and both bits of an editor change, so a choice is not
        // logged a second time as other.
        p.onValueChanged.connect(
            token, [this, typed] { entries.push_back("other " + std::to_string(typed->value)); },
            ~(TipletParameterDropDown::previewSource | ParameterSource::force | ParameterSource::user));
    }

    std::vector<std::string> entries;

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Holds one drop-down without a parameter. Tests that loop over cases build their own control
// instead, so no state passes from one case to the next.
class TipletParameterDropDownTest : public test::UIFixture<>
{
protected:
    TipletParameterDropDownTest() : UIFixture(300, 300)
    {
        dropDown->setFixedSize(120, 40);
        ui->root()->addChild(dropDown);
        frame();
    }

    void keys(const std::vector<int>& codes)
    {
        for (int code : codes) {
            test::pressKey(*ui, code);
            frame();
        }
    }
    // Opens the list with the keyboard in it.
    std::shared_ptr<PopupMenu> openList()
    {
        dropDown->open();
        frame();
        auto menu = dropDown->popup();
        if (menu) {
            menu->focus();
            frame();
        }
        return menu;
    }

    test::BundleResources resources;
    std::shared_ptr<TipletParameterDropDown> dropDown = std::make_shared<TipletParameterDropDown>();
    DropDownParameterLog log;
};

TEST_F(TipletParameterDropDownTest, EntriesComeFromTheRangeAndTheFormatter)
{
    struct Case
    {
        const char* name;
        int32_t min, max, value;
        bool override;
        std::vector<std::wstring> labels;
        std::vector<uint64_t> ids;
        std::wstring selected;
    };
    // The ids are values and not row numbers. -1 is sign-extended and becomes 2^64 - 1, and the
    // rows after it get 0 and 1. A falling range gives no entries at all, and the selected item
    // then has an empty label.
    const Case cases[] = {
        {"enumeration 0..3", 0, 3, 2, false, {L"Sine", L"Saw", L"Square", L"Noise"}, {0, 1, 2, 3}, L"Square"},
        {"override labels", 0, 2, 0, true, {L"#0", L"#1", L"#2"}, {0, 1, 2}, L"#0"},
        {"negative range", -1, 1, -1, false, {L"-1", L"Sine", L"Saw"}, {uint64_t(int64_t(-1)), 0, 1}, L"-1"},
        {"falling range", 2, 1, 1, false, {}, {}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = std::make_shared<TipletParameterDropDown>();
        control->setParameter(makeDropDownParameter(c.min, c.max, c.value));
        // The override comes after the parameter and before the frame, and the entries built by
        // then must use its texts and not those of the parameter's own formatter.
        if (c.override)
            control->setFormatterOverride(std::make_shared<DropDownPrefixNames>());
        ui->root()->addChild(control);
        frame();
        EXPECT_EQ(labelsOf(*control), c.labels);
        EXPECT_EQ(idsOf(*control), c.ids);
        EXPECT_EQ(control->selectedItem().label(), c.selected);
        EXPECT_EQ(control->title(), L"Shape");
        control->removeFromParent();
    }
}

TEST_F(TipletParameterDropDownTest, AHugeRangeListsABoundedNumberOfEntries)
{
    // This range has 2^31 values, one more than int32_t can count, so the list is cut off at
    // maxItems. Value 5 lies in the part that is listed and can still be selected.
    dropDown->setParameter(makeDropDownParameter(0, std::numeric_limits<int32_t>::max(), 5));
    frame();
    EXPECT_EQ(dropDown->items().size(), size_t(TipletParameterDropDown::maxItems));
    EXPECT_EQ(dropDown->selectedItem().id(), 5u);
}

TEST_F(TipletParameterDropDownTest, WithoutAParameterAClickChangesNothing)
{
    int opened = 0, dismissed = 0;
    auto token = std::make_shared<int>(0);
    dropDown->onOpening.connect(token, [&] { ++opened; });
    dropDown->onDismissed.connect(token, [&] { ++dismissed; });
    // With nothing to list, open() still raises onOpening and onDismissed once each, so listeners
    // that pair the two stay balanced. No popup and no preview remain.
    dropDown->open();
    frame();
    EXPECT_TRUE(dropDown->items().empty());
    EXPECT_EQ(dropDown->title(), L"");
    EXPECT_FALSE(dropDown->popup());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(dropDown->previewing());

    // With no parameter to give a name, the control's own text becomes the title.
    dropDown->setText(L"Mode");
    frame();
    EXPECT_EQ(dropDown->title(), L"Mode");
}

TEST_F(TipletParameterDropDownTest, ListInteractionsAndWhatTheParameterHears)
{
    constexpr int choose = -1, escape = -2; // other steps make that row the list's current one
    struct Case
    {
        const char* name;
        bool preview;
        std::vector<int> steps;
        // What the log holds afterwards, in order. In the first case rows 2, 3 and 0 preview their
        // values, and Escape adds preview 1, which puts the starting value back. Choosing 2 after
        // it was previewed still has to arrive as a forced change between begin and end, although
        // the parameter already holds 2.
        std::vector<std::string> heard;
        int32_t value;
        std::wstring selected;
    };
    // The list opens on value 1 (Saw).
    const Case cases[] = {
        {"preview on, three rows, escape",
         true,
         {2, 3, 0, escape},
         {"preview 2", "preview 3", "preview 0", "preview 1"},
         1,
         L"Saw"},
        {"preview on, choice of the previewed value",
         true,
         {3, 2, choose},
         {"preview 3", "preview 2", "begin", "choice 2", "end"},
         2,
         L"Square"},
        {"preview on, the current value previews nothing", true, {1, escape}, {}, 1, L"Saw"},
        {"preview off, highlight then escape", false, {2, 3, escape}, {}, 1, L"Saw"},
        {"preview off, a choice", false, {0, choose}, {"begin", "choice 0", "end"}, 0, L"Sine"},
        {"choosing the selected entry changes nothing", false, {1, choose}, {}, 1, L"Saw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = std::make_shared<TipletParameterDropDown>();
        control->setFixedSize(120, 40);
        ui->root()->addChild(control);
        // Each case gets a new parameter at 1, because the case before may have left another value
        // behind.
        auto parameter = makeDropDownParameter(0, 3, 1);
        control->setParameter(parameter);
        control->setPreviewOnHighlight(c.preview);
        frame();
        // The log is attached after binding and the first frame, so it holds only what the list
        // causes.
        DropDownParameterLog heard;
        heard.watch(*parameter);
        control->open();
        frame();
        auto menu = control->popup();
        ASSERT_TRUE(menu);
        // This holds with preview off as well, before a row has been highlighted.
        EXPECT_TRUE(control->previewing());
        for (int step : c.steps) {
            if (step >= 0) {
                // The range starts at 0, so the row index is also the value.
                menu->setCurrentItem(step);
            } else {
                // Keys go to the component in focus, so the menu has to take it before Return or
                // Escape is pressed.
                menu->focus();
                test::pressKey(*ui, step == choose ? Return : Escape);
            }
            frame();
        }
        EXPECT_EQ(heard.entries, c.heard);
        // Escape has to leave the starting value 1, however many rows were previewed, and a choice
        // leaves the chosen one.
        EXPECT_EQ(parameter->value, c.value);
        EXPECT_EQ(control->selectedItem().label(), c.selected) << "previews never move the selection";
        if (c.steps.back() == escape || !c.heard.empty())
            EXPECT_FALSE(control->previewing()) << "a dismissal restores, a choice ends the preview";
        EXPECT_FALSE(control->popup());
        control->removeFromParent();
        frame(500);
    }
}

TEST_F(TipletParameterDropDownTest, TheSelectionFollowsOtherChangesWithoutAnEditOfItsOwn)
{
    auto parameter = makeDropDownParameter(0, 3, 0);
    dropDown->setParameter(parameter);
    frame();
    log.watch(*parameter);
    struct Case
    {
        int32_t set;
        int32_t source;
        std::wstring selected;
    };
    // In the third row the parameter does take the value 2, yet the selection stays on Saw. The
    // fourth then moves it from Saw to Sine, as if the preview had not happened.
    const Case cases[] = {
        {3, ParameterSource::host, L"Noise"},
        {1, ParameterSource::state, L"Saw"},
        {2, TipletParameterDropDown::previewSource, L"Saw"}, // previews are not followed
        {0, ParameterSource::undoRedo, L"Sine"},
    };
    for (const Case& c : cases) {
        parameter->setRawValue(c.set, c.source);
        // No frame runs between the change and this check, so the selection has to move within the
        // change itself.
        EXPECT_EQ(dropDown->selectedItem().label(), c.selected) << c.set;
    }
    // rfind with position 0 looks only at the start of the entry and returns 0 when it begins with
    // choice. Moving the selection must not write back to the parameter, or a change from the host
    // would come out as an edit by the user.
    for (const auto& entry : log.entries)
        EXPECT_NE(entry.rfind("choice", 0), 0u) << "the control made an edit: " << entry;
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 0);
}

TEST_F(TipletParameterDropDownTest, AValueWithoutAnEntryKeepsTheSelection)
{
    auto parameter = makeDropDownParameter(0, 3, 2);
    dropDown->setParameter(parameter);
    frame();
    parameter->value = 7; // outside the range, as a raw store may leave it
    // The direct store raises no signal, so it is sent by hand. The ids run from 0 to 3, nothing
    // matches 7, and the last selection stays.
    parameter->onValueChanged.emit(*parameter, ParameterRawData{}, ParameterRawData{}, ParameterSource::host);
    EXPECT_EQ(dropDown->selectedItem().label(), L"Square");
}

TEST_F(TipletParameterDropDownTest, ReplacingTheParameterMovesTheFollowerAndTheEntries)
{
    auto first = makeDropDownParameter(0, 3, 0);
    auto second = makeDropDownParameter(0, 1, 1);
    dropDown->setParameter(first);
    frame();
    dropDown->setParameter(second);
    frame();
    // The range 0..1 leaves two entries of the former four, and the selection comes from the
    // second parameter's own value 1.
    EXPECT_EQ(labelsOf(*dropDown), (std::vector<std::wstring>{L"Sine", L"Saw"}));
    EXPECT_EQ(dropDown->selectedItem().label(), L"Saw");
    first->setRawValue(0, ParameterSource::host);
    EXPECT_EQ(dropDown->selectedItem().label(), L"Saw") << "the old parameter is no longer followed";
    // The new parameter is followed from here on: its 0 moves the selection to Sine.
    second->setRawValue(0, ParameterSource::host);
    EXPECT_EQ(dropDown->selectedItem().label(), L"Sine");
}

TEST_F(TipletParameterDropDownTest, TitleAndHelpFollowTheParameter)
{
    auto parameter = makeDropDownParameter(0, 3, 0, L"The wave's shape");
    dropDown->setParameter(parameter);
    frame();
    EXPECT_EQ(dropDown->title(), L"Shape");
    EXPECT_EQ(dropDown->getStyle<styles::DocTag>(), L"The wave's shape");

    // The name is a plain field, so storing it tells nobody. The signal sent by hand after it is
    // what the control reacts to, and the title is read after a frame.
    parameter->name = L"Wave";
    parameter->onNameChanged.emit(*parameter);
    frame();
    EXPECT_EQ(dropDown->title(), L"Wave");

    // A text set on the control takes precedence over the parameter's name.
    dropDown->setText(L"Form");
    frame();
    EXPECT_EQ(dropDown->title(), L"Form");
    // Clearing that text brings back the parameter's current name, Wave, and not the Shape it had
    // when it was bound.
    dropDown->setText(L"");
    frame();
    EXPECT_EQ(dropDown->title(), L"Wave");

    // Releasing the parameter takes the title, the entries and the help text away with it.
    dropDown->setParameter(nullptr);
    frame();
    EXPECT_EQ(dropDown->title(), L"");
    EXPECT_TRUE(dropDown->items().empty());
    EXPECT_EQ(dropDown->getStyle<styles::DocTag>(), L"");
    parameter->name = L"Gone";
    // If the connection were still there, this signal would bring the new name into the title.
    parameter->onNameChanged.emit(*parameter);
    frame();
    EXPECT_EQ(dropDown->title(), L"") << "a released parameter is no longer followed";
}

} // namespace
} // namespace corvid
