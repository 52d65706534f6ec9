/*
 * Shows three buttons that set a mode parameter to 0, 1 or 2, with icons and tag texts that also
 * depend on a mid/side parameter. A click only writes the mode; the parameter's change signal
 * marks its binding dirty, and commitProperties then puts the matching icon into each button, so
 * clicks and changes from elsewhere take the same path. The addresses of the two parameter members
 * are the dirty keys that tie watch to commitProperties. The twelve drawings are made once, in the
 * constructor, and then moved in and out of the buttons.
 */
#include "engine/ui/modules/StereoModeButtons.h"

#include "engine/core/Parameter.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"

namespace corvid {

namespace {

// Each button has four slots in a row: button 1, selected, in mid/side gives 1 * 4 + 2 + 1 = 7,
// the coloured mid icon. The order of stereoIconEntries must match this sum.
size_t stereoIconSlot(int button, bool selected, bool midSide)
{
    return size_t(button) * 4 + (selected ? 2 : 0) + (midSide ? 1 : 0);
}

// The tint is a pointer to a palette member, read only when tinted is set; untinted entries leave
// it null and keep the drawing's own colours.
struct StereoIconEntry
{
    const wchar_t* name;
    bool tinted;
    uint32_t ThemePalette::*tint;
};

// Indexed by stereoIconSlot.
const StereoIconEntry stereoIconEntries[12] = {
    {L"icons/stereo_left_right_inactive.vec", true, &ThemePalette::main_background},
    {L"icons/stereo_mid_side_inactive.vec", true, &ThemePalette::main_background},
    {L"icons/stereo_left_right_inactive.vec", true, &ThemePalette::handle},
    {L"icons/stereo_mid_side_inactive.vec", true, &ThemePalette::handle},
    {L"icons/stereo_left_inactive.vec", true, &ThemePalette::main_background},
    {L"icons/stereo_mid_inactive.vec", true, &ThemePalette::main_background},
    {L"icons/stereo_left.vec", false, nullptr},
    {L"icons/stereo_mid.vec", false, nullptr},
    {L"icons/stereo_right_inactive.vec", true, &ThemePalette::main_background},
    {L"icons/stereo_side_inactive.vec", true, &ThemePalette::main_background},
    {L"icons/stereo_right.vec", false, nullptr},
    {L"icons/stereo_side.vec", false, nullptr},
};

// [button][midSide]
const wchar_t* const stereoHelpPhrases[3][2] = {
    {L" both channels", L" both channels"},
    {L" left channel only", L" mid channel only"},
    {L" right channel only", L" side channel only"},
};

} // namespace

StereoModeButtons::StereoModeButtons() : ListContainer(Column)
{
    setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    setHorizontalAlignment(Center);
    setCornerRadius(4);
    setSpacing(0);
    auto self = tracker();
    for (int i = 0; i < 3; ++i) {
        auto button = std::make_shared<TextButton>();
        button->setHorizontalAlignment(Center);
        button->setStyle<TextButton::HoveredBackgroundColor>(themePalette().panel_background);
        button->setStyle<TextButton::ClickedBackgroundColor>(themePalette().panel_background);
        button->clearStyle<styles::MouseCursor>();
        // The index is captured by value, as it is also the mode value that a click writes.
        button->clickHandler.onClick.connect(self, [this, i] { select(i); });
        buttons_[size_t(i)] = button;
        addChild(button);
    }
    // The selector keeps its own reference to each drawing, so taking one out of a button does not
    // destroy it.
    for (size_t slot = 0; slot < icons_.size(); ++slot) {
        const StereoIconEntry& entry = stereoIconEntries[slot];
        auto icon = std::make_shared<VectorDrawing>(std::string_view(Resource::get(entry.name)->bytes));
        icon->setScale(0.4f);
        if (entry.tinted) {
            icon->setOverrideColor(true);
            icon->setColor(themePalette().*entry.tint);
        }
        icons_[slot] = icon;
    }
}

StereoModeButtons::~StereoModeButtons() = default;

const std::shared_ptr<VectorDrawing>& StereoModeButtons::icon(int button, bool selected, bool midSide) const
{
    return icons_[stereoIconSlot(button, selected, midSide)];
}

// Rebinds one of the two parameter members. The argument must be the member itself, not a copy:
// its address is the dirty key and also decides which member is the other one.
void StereoModeButtons::watch(std::shared_ptr<detail::ParameterImpl<int32_t>>& member,
                              const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
{
    auto self = tracker();
    auto connect = [this, &self](std::shared_ptr<detail::ParameterImpl<int32_t>>& slot) {
        // The key is the member's address rather than the parameter's, so it stays the same
        // whichever parameter is bound.
        const void* key = &slot;
        slot->onValueChanged.connect(self, [this, key] { invalidate(key); });
    };
    auto& other = &member == &modeParameter_ ? midSideParameter_ : modeParameter_;
    if (member) {
        // Disconnects by tracker, not by key, so a connection made for the other member on the
        // same parameter goes too.
        member->onValueChanged.disconnect(self);
        // One parameter bound as both keeps the other binding's connection.
        if (member == other)
            connect(other);
    }
    member = parameter;
    if (member)
        connect(member);
    // A rebound parameter may hold another value: show it.
    invalidate(&member);
}

void StereoModeButtons::setMidSideParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
{
    watch(midSideParameter_, parameter);
}

void StereoModeButtons::setModeParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
{
    watch(modeParameter_, parameter);
}

void StereoModeButtons::setPrefix(const std::wstring& prefix) { setProperty(prefix_, prefix); }

void StereoModeButtons::select(int32_t mode)
{
    if (!modeParameter_)
        return;
    // Held: a listener of the change may rebind the selector.
    auto parameter = modeParameter_;
    // A click is a complete edit, so the gesture opens and closes around the single write.
    parameter->beginGesture();
    parameter->setRawValue(mode, ParameterSource::user);
    parameter->endGesture();
}

void StereoModeButtons::commitProperties(const DirtyFlags& flags)
{
    ListContainer::commitProperties(flags);
    // The orientation last padded for is remembered, so a change of direction is noticed at the
    // next commit without a dirty key of its own. The outer ends of the strip get more room than
    // the sides between buttons: 6 against 4 in a column, 5 against 3 in a row.
    if (flags.all() || orientation() != paddedFor_) {
        paddedFor_ = orientation();
        if (orientation() == Column) {
            buttons_[0]->setPadding(6, 5, 4, 5);
            buttons_[1]->setPadding(4, 5, 4, 5);
            buttons_[2]->setPadding(4, 5, 6, 5);
        } else {
            buttons_[0]->setPadding(2, 3, 2, 5);
            buttons_[1]->setPadding(2, 3, 2, 3);
            buttons_[2]->setPadding(2, 5, 2, 3);
        }
    }
    const bool midSideDirty = flags.contains(&midSideParameter_);
    // Unbound counts as left/right, and a value other than 0 counts as mid/side.
    const int32_t ms = midSideParameter_ ? midSideParameter_->value : 0;
    const bool midSide = ms != 0;
    // The mid/side state picks both the phrase and the icon, so a change of it runs this block and
    // the next.
    if (flags.contains(&prefix_) || midSideDirty) {
        for (int i = 0; i < 3; ++i)
            buttons_[size_t(i)]->setStyle<styles::DocTag>(prefix_ + stereoHelpPhrases[i][midSide ? 1 : 0]);
    }
    if (flags.contains(&modeParameter_) || midSideDirty) {
        // Without a mode parameter the first button shows as selected; a value outside 0 to 2
        // shows none selected.
        const int32_t m = modeParameter_ ? modeParameter_->value : 0;
        for (int i = 0; i < 3; ++i) {
            // No two buttons share a slot, so filling one never takes a drawing from another: mode
            // 1 in left/right puts slots 0, 6 and 8 into the three buttons.
            const auto& holder = buttons_[size_t(i)];
            holder->removeAllChildren();
            auto drawing = icon(i, m == i, midSide);
            drawing->removeFromParent();
            drawing->setHorizontalAlignment(Center);
            drawing->setVerticalAlignment(Center);
            holder->addChild(drawing);
        }
    }
}

} // namespace corvid
