/*
 * Builds a block with two value displays, of which one is seen at a time, and a row of mode
 * buttons below them. The constructor makes the children and hands each its parameters. A click on
 * a button writes the mode parameter, whose change signal runs showMode, and that reveals one
 * display and hides the other. The block never writes the mode itself, so the parameter alone
 * decides what is visible.
 */
#include "engine/ui/modules/SyncTimeBlock.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

namespace {

constexpr int32_t freeTime = 0;
constexpr int32_t synchronised = 1;

} // namespace

SyncTimeBlock::SyncTimeBlock(const std::shared_ptr<Parameter<float, false>>& time,
                             const std::shared_ptr<ParameterBase>& steps,
                             const std::shared_ptr<ParameterBase>& denominator,
                             const std::shared_ptr<detail::ParameterImpl<int32_t>>& syncMode)
    : syncMode_(syncMode)
{
    setMarginsHorizontal(0, 0);
    setMarginTop(0);
    // The height is what the parts add up to: the displays end at 6 + 37 = 43, the buttons start
    // one unit lower at 44 and are 19 high, and 44 + 19 = 63. A change to one of these numbers has
    // to be carried through to the others.
    setFixedHeight(63);

    // The two displays share one rectangle; the mode shows one of them.
    timeDisplay_ = std::make_shared<TipletParameterDisplay>();
    timeDisplay_->setParameter(time);
    timeDisplay_->setDragSensitivity(0.2f);
    timeDisplay_->setMarginsHorizontal(6, 6);
    timeDisplay_->setMarginTop(6);
    timeDisplay_->setFixedHeight(37);
    auto stripe = std::make_shared<ParameterValueStripe>();
    stripe->setMarginTop(0);
    stripe->setMarginsHorizontal(0, 0);
    stripe->setParameter(time);
    timeDisplay_->addChild(stripe);
    addChild(timeDisplay_);

    fractionDisplay_ = std::make_shared<TipletFractionDisplay>();
    fractionDisplay_->setNumeratorParameter(steps);
    fractionDisplay_->setDenominatorParameter(denominator);
    fractionDisplay_->setNumeratorSensitivity(0.2f);
    fractionDisplay_->setDenominatorSensitivity(0.5f);
    fractionDisplay_->setMarginsHorizontal(6, 6);
    fractionDisplay_->setMarginTop(6);
    fractionDisplay_->setFixedHeight(37);
    fractionDisplay_->setStyle<styles::DocTag>(L"Adjust the synched delay time by changing both the upper (beat) and "
                                                L"the lower (beats per bar) numbers individually.");
    addChild(fractionDisplay_);

    using namespace ButtonBarCorner;
    modeButtons_ = std::make_shared<TipletButtonBar>(ListContainer::Row, syncMode, bottomLeft | bottomRight);
    modeButtons_->setMarginsLeftTop(6, 44);
    modeButtons_->setFixedSize(145, 19);
    // Labels in the colour of the controls' background, as it resolves here when built.
    const uint32_t labelColour = getStyle<styles::ControlBackgroundColor>();
    const struct
    {
        int32_t value;
        const wchar_t* help;
    } modes[] = {{freeTime, L"Set the delay time freely without respect to the tempo."},
                 {synchronised, L"Synchronize the delay with the tempo."}};
    for (const auto& m : modes) {
        const auto button = modeButtons_->button(m.value);
        // The bar has no button for a value outside its parameter's range, and none at all without
        // a parameter, so a null syncMode skips both passes here.
        if (!button)
            continue;
        button->setStyle<styles::DocTag>(m.help);
        auto label = std::make_shared<Label>();
        label->setMouseEnabled(false);
        label->setMargins(0);
        label->setHorizontalAlignment(Center);
        label->setVerticalAlignment(Center);
        label->setStyle<styles::TextColor>(labelColour);
        label->setStyle<styles::TextCase>(1);
        if (syncMode)
            label->setText(syncMode->getFormatter()->formatRaw(toRawData(m.value)));
        button->addChild(label);
    }
    addChild(modeButtons_);

    // Bound to this block's tracker, because the lambda holds a bare this.
    if (syncMode)
        syncMode->onValueChanged.connect(tracker(), [this] { showMode(); });
    // The signal reports later changes only, so the starting state is set by hand. This has to
    // come last, since showMode uses both displays without checking them.
    showMode();
}

SyncTimeBlock::~SyncTimeBlock() = default;

void SyncTimeBlock::showMode()
{
    // Without a mode parameter the block stays on the free time display.
    const int32_t mode = syncMode_ ? syncMode_->value : freeTime;
    // Any other value leaves the displays as they are: a mode of 2 after 1 keeps the fraction in
    // view.
    if (mode != freeTime && mode != synchronised)
        return;
    timeDisplay_->setVisibility(mode == freeTime ? Visible : Hidden);
    fractionDisplay_->setVisibility(mode == synchronised ? Visible : Hidden);
}

} // namespace corvid
