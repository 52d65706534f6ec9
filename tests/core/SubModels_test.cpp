/*
 * Checks several small editor-side models: the modulation globals with their slots, the defaults
 * switches and the reference settings. Names are read through the common component interface,
 * which pins both the number and the order of the parameters. The flat global list is compared by
 * address with the members it has to expose, and the other tests cover start values, texts, save
 * scopes and the result of typed text. Every test builds its own models, so no state passes
 * between them.
 */
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ReferenceEditorModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Dereferences what getParameter returns without a check, so it relies on a non-null result for
// every index below getParameterCount.
std::vector<std::wstring> parameterNames(EditorModelComponent& c)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < c.getParameterCount(); ++i)
        names.push_back(c.getParameter(i)->name);
    return names;
}

TEST(SubModels, CountsAndOrder)
{
    GlobalsEditorModel globals;
    DefaultsEditorModel defaults;
    ReferenceEditorModel reference;
    EXPECT_EQ(parameterNames(globals),
              (std::vector<std::wstring>{L"Modulation configuration version", L"Active modulations",
                                         L"Selected modulation source", L"Highlighted modulation source",
                                         L"Highlighted modulation target", L"Modulation Source Maxed Out"}));
    EXPECT_EQ(globals.getChildCount(), 100);
    EXPECT_EQ(globals.getOutputCount(), 0);
    EXPECT_EQ(parameterNames(globals.slots[0]),
              (std::vector<std::wstring>{L"Source", L"Target", L"Amount", L"Multiplier"}));
    EXPECT_EQ(globals.slots[0].getChildCount(), 0);
    // Two parameters carry the name "Locked", so a name alone does not identify one here; the
    // position does.
    EXPECT_EQ(parameterNames(defaults), (std::vector<std::wstring>{L"Enabled", L"Minimized",
                                                                    L"Use Low Precision Logic Workaround", L"Locked",
                                                                    L"Locked"}));
    EXPECT_EQ(parameterNames(reference), (std::vector<std::wstring>{L"Mode", L"Stereo"}));
    // The first index past the end and a negative index both give null: six parameters occupy 0 to
    // 5, a hundred slots 0 to 99.
    EXPECT_EQ(globals.getParameter(6), nullptr);
    EXPECT_EQ(globals.getChild(100), nullptr);
    EXPECT_EQ(defaults.getParameter(-1), nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(globals.getChild(i)->getIndex(), i);
}

TEST(SubModels, GlobalListOrder)
{
    GlobalsEditorModel globals;
    EXPECT_EQ(globals.globalParameter(0), &globals.modulationConfigurationVersion);
    EXPECT_EQ(globals.globalParameter(5), &globals.sourceMaxedOut);
    // The slots follow the six globals in runs of four, so slot s starts at 6 + 4 * s. Slot 99
    // starts at 402 and its multiplier sits at 402 + 3 = 405, the last valid index.
    EXPECT_EQ(globals.globalParameter(6), &globals.slots[0].source);
    EXPECT_EQ(globals.globalParameter(7), &globals.slots[0].target);
    EXPECT_EQ(globals.globalParameter(8), &globals.slots[0].amount);
    EXPECT_EQ(globals.globalParameter(9), &globals.slots[0].multiplier);
    EXPECT_EQ(globals.globalParameter(405), &globals.slots[99].multiplier);
    EXPECT_EQ(globals.globalParameter(406), nullptr);
    EXPECT_EQ(globals.globalParameter(-1), nullptr);
}

TEST(SubModels, NewSlotValuesAndTexts)
{
    ModulationEditorModel slot;
    EXPECT_EQ(slot.source.getRaw(), 0u);
    EXPECT_EQ(slot.target.getRaw(), 0u);
    EXPECT_EQ(slot.amount.value, 0.0f);
    EXPECT_EQ(slot.multiplier.value, 1.0f);
    // The character before the percent sign is a narrow no-break space; an ordinary space would
    // not compare equal. The stored value is a fraction, so 1.0 reads as 100.
    EXPECT_EQ(slot.amount.getText(), L"0\u202F%");
    EXPECT_EQ(slot.multiplier.getText(), L"100\u202F%");
    EXPECT_TRUE(slot.amount.modulatable);
    EXPECT_FALSE(slot.multiplier.undoable);
    EXPECT_EQ(slot.multiplier.saveScope, 0);
    EXPECT_EQ(slot.source.saveScope, 2);
}

TEST(SubModels, TypedAmounts)
{
    struct Case
    {
        std::wstring typed;
        float stored;
    };
    // Typed numbers are percentages, stored as a fraction held within -1 to 1: 50 becomes 0.5,
    // while -150 would be -1.5 and stops at -1.
    for (const Case& c : std::vector<Case>{{L"-150", -1.0f}, {L"50", 0.5f}, {L"150", 1.0f}}) {
        ModulationEditorModel slot;
        slot.amount.setFromText(c.typed);
        EXPECT_FLOAT_EQ(slot.amount.value, c.stored) << std::string(c.typed.begin(), c.typed.end());
    }
}

TEST(SubModels, DefaultsFlagsAndTexts)
{
    DefaultsEditorModel defaults;
    EXPECT_EQ(defaults.enabled.value, 1);
    EXPECT_TRUE(defaults.enabled.modulatable);
    EXPECT_EQ(defaults.enabled.getText(), L"on");
    EXPECT_EQ(defaults.minimized.saveScope, 1);
    EXPECT_EQ(defaults.heldState.saveScope, 0);
    EXPECT_FALSE(defaults.heldState.undoable);
    EXPECT_EQ(defaults.locked.saveScope, 2);
    EXPECT_EQ(defaults.locked.helpText, L"None");
}

TEST(SubModels, ReferenceModeFormatter)
{
    ReferenceModeFormatter f;
    struct ParseCase
    {
        std::wstring typed;
        int32_t mode;
    };
    // Matching ignores case and accepts a beginning of a name. "s" fits both Sidechain and Stored
    // and gives the lower mode, 1; "st" fits Stored alone. Text that begins no name, such as
    // "offx", falls back to 0, as empty text does.
    for (const ParseCase& c : std::vector<ParseCase>{
             {L"SIDE", 1}, {L"x", 0}, {L"s", 1}, {L"st", 2}, {L"", 0}, {L"Stored", 2}, {L"offx", 0}})
        EXPECT_EQ(f.parse(c.typed), c.mode) << std::string(c.typed.begin(), c.typed.end());
    EXPECT_EQ(f.format(0), L"Off");
    EXPECT_EQ(f.format(1), L"Sidechain");
    EXPECT_EQ(f.format(2), L"Stored");
    // A mode without a name formats as empty text, on either side of the range.
    EXPECT_EQ(f.format(7), L"");
    EXPECT_EQ(f.format(-1), L"");

    ReferenceEditorModel reference;
    EXPECT_EQ(reference.mode.value, 1);
    EXPECT_EQ(reference.mode.saveScope, 1);
    EXPECT_NE(reference.referenceName, nullptr);
}

} // namespace
} // namespace corvid
