// One list picker entry: text, highlight following the parameter, clicks and colours.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletListPickerItem.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

// Checks a row of picker entries, each standing for one value of a shared integer parameter: their
// text, highlight, colours and what a click writes. The formatter names 0..2, while the parameter
// also allows 3, which no entry stands for. The fixture lays out the three entries and only then
// starts counting changes, so the count holds just what a test causes. Control goes both ways: a
// click sets the parameter, and a change of the parameter moves the highlight, which tests read
// after a frame.
class ModeNames : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override
    {
        static const wchar_t* names[] = {L"Soft", L"Hard", L"Fold"};
        return value >= 0 && value < 3 ? names[value] : L"?";
    }
    int32_t parse(const std::wstring&) const override { return 0; }
};

class PickerItemTest : public test::UIFixture<>
{
protected:
    PickerItemTest() : UIFixture(300, 100)
    {
        // The starting value is 1, so the middle entry is lit before a test does anything.
        mode->setup(L"Mode", 1, std::make_shared<LinearMapper<int32_t>>(0, 3), names, false, L"", false, 0, 2, true);
        row->setMarginsLeftTop(0, 0);
        ui->root()->addChild(row);
        for (int32_t v = 0; v < 3; ++v) {
            auto item = std::make_shared<TipletListPickerItem>(mode, v, 1, names);
            item->setFixedSize(60, 20);
            items.push_back(item);
            row->addChild(item);
        }
        frame();
        mode->onValueChanged.connect([this] { ++changes; });
    }
    std::vector<bool> lit()
    {
        std::vector<bool> out;
        for (auto& item : items)
            out.push_back(item->isSelected());
        return out;
    }
    // The position comes from the entry's laid out bounds, so a frame must have run before. The
    // button calls carry no position, which is why the move comes first.
    void click(int i)
    {
        const Rect r = items[size_t(i)]->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    std::shared_ptr<ModeNames> names = std::make_shared<ModeNames>();
    std::shared_ptr<Parameter<int32_t, false>> mode = std::make_shared<Parameter<int32_t, false>>();
    std::shared_ptr<HListContainer> row = std::make_shared<HListContainer>();
    std::vector<std::shared_ptr<TipletListPickerItem>> items;
    int changes = 0;
};

TEST_F(PickerItemTest, ShowsTheFormattedValue)
{
    EXPECT_EQ(items[0]->label()->text(), L"Soft");
    EXPECT_EQ(items[2]->label()->text(), L"Fold");
}

TEST_F(PickerItemTest, HighlightFollowsTheParameterFromAnywhere)
{
    struct Case
    {
        int32_t value;
        std::vector<bool> lit;
    };
    const Case cases[] = {
        {1, {false, true, false}}, {0, {true, false, false}}, {2, {false, false, true}},
        {3, {false, false, false}}, // a value no entry stands for
    };
    EXPECT_EQ(lit(), cases[0].lit);
    for (const Case& c : cases) {
        // Neither source is a user edit, so the highlight has to follow the parameter and not the
        // click.
        mode->setRawValue(c.value, ParameterSource::host | ParameterSource::undoRedo);
        frame();
        EXPECT_EQ(lit(), c.lit) << "value " << c.value;
    }
}

TEST_F(PickerItemTest, ClickSetsTheValueAsAnEditorChange)
{
    int32_t seenSource = 0;
    // The listener is filtered to user changes, so seenSource stays 0 unless the click's change
    // carries that source.
    mode->onValueChanged.connect([&seenSource] { seenSource = ParameterSource::user; }, ParameterSource::user);
    click(2);
    EXPECT_EQ(mode->value, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seenSource, ParameterSource::user);
    EXPECT_EQ(lit(), (std::vector<bool>{false, false, true}));
    click(2); // already selected: nothing fires
    EXPECT_EQ(changes, 1);
}

TEST_F(PickerItemTest, SidePaddingOnlyWithoutCentredText)
{
    for (int32_t alignment : {0, 1, 2, 3}) {
        // The item is never added to a window and no frame runs, so the padding has to be in place
        // after construction. Alignment 1 is the centred text and gets none, the others get 5 at
        // each side.
        TipletListPickerItem item(mode, 0, alignment, names);
        const float side = alignment == 1 ? 0 : 5;
        EXPECT_EQ(item.padding(), (Insets{0, side, 0, side})) << "alignment " << alignment;
    }
}

TEST_F(PickerItemTest, ColoursSwapWhenSelected)
{
    // The colours are set on the row and inherited by the entries. The selected entry has
    // ActiveColor behind and the control background as its text colour, while the others have the
    // control background behind and TextColor in front.
    row->setStyle<styles::ActiveColor>(0xFF112233u);
    row->setStyle<styles::ControlBackgroundColor>(0xFF445566u);
    row->setStyle<styles::TextColor>(0xFF778899u);
    frame();
    EXPECT_EQ(items[1]->backgroundColor(), 0xFF112233u);
    EXPECT_EQ(items[1]->label()->getStyle<styles::TextColor>(), 0xFF445566u);
    EXPECT_EQ(items[0]->backgroundColor(), 0xFF445566u);
    EXPECT_EQ(items[0]->label()->getStyle<styles::TextColor>(), 0xFF778899u);
    mode->setRawValue(0, ParameterSource::host);
    frame();
    EXPECT_EQ(items[0]->backgroundColor(), 0xFF112233u);
    EXPECT_EQ(items[1]->label()->getStyle<styles::TextColor>(), 0xFF778899u);
}

TEST_F(PickerItemTest, WithoutATextColourTheLabelIsWhite)
{
    EXPECT_EQ(items[0]->label()->getStyle<styles::TextColor>(), 0xFFFFFFFFu);
}

} // namespace
} // namespace corvid
