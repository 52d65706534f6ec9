/*
 * Builds the A/B switch and the copy button beside it, and turns their clicks into a parameter
 * change or a copied configuration. A click on the switch sets the bound parameter and paints
 * nothing itself: the parameter's onValueChanged then repaints the boxes and rewrites the button
 * text, so a change from another source takes the same path. The exchange of the two
 * configurations is done by ConfigurationController when that parameter changes. The copy button
 * leaves the parameter alone and overwrites the controller's stored blob with a fresh capture of
 * the active configuration.
 */
#include "products/ConfigurationPicker.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "products/ConfigurationController.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvid {

namespace {

// The radii run clockwise from the upper left: A is made with 4, 0, 0, 4 and B with 0, 4, 4, 0, so
// the pill's outer corners are round and the inner edges meet flat.
std::shared_ptr<UIComponent> makePickerBox(const wchar_t* letter, float upperLeft, float upperRight, float lowerRight,
                                     float lowerLeft)
{
    auto box = std::make_shared<UIComponent>();
    box->setBackgroundColor(box->getStyle<styles::ControlBackgroundColor>());
    box->setCornerRadii(upperLeft, upperRight, lowerRight, lowerLeft);
    box->setFixedWidth(30);
    box->setStyles(textStyles::large);
    auto label = std::make_shared<Label>();
    label->setText(letter);
    label->setHorizontalAlignment(UIComponent::Center);
    box->addChild(label);
    return box;
}

// Lit: the active colour under a letter in the main background colour; else the control
// background under the inherited text colour.
void paintPickerBox(UIComponent& box, bool lit, const UIComponent& styleSource)
{
    if (lit) {
        box.setBackgroundColor(styleSource.getStyle<styles::ActiveColor>());
        box.setStyle<styles::TextColor>(styleSource.getStyle<styles::MainBackgroundColor>());
    } else {
        box.setBackgroundColor(styleSource.getStyle<styles::ControlBackgroundColor>());
        box.clearStyle<styles::TextColor>();
    }
}

} // namespace

ConfigurationPicker::ConfigurationPicker()
{
    row_ = std::make_shared<HListContainer>();
    row_->setSpacing(0);
    boxA_ = makePickerBox(L"A", 4, 0, 0, 4);
    row_->addChild(boxA_);
    boxB_ = makePickerBox(L"B", 0, 4, 4, 0);
    row_->addChild(boxB_);
    // The whole pill is one click target.
    clickHandler_.attach(row_);
    row_->setMouseChildren(false);
    addChild(row_);
    clickHandler_.onClick.then(tracker(), this, &ConfigurationPicker::onClicked);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    updateSelection();
}

// The parameter is shared and can outlive the picker, so the listener has to go before the boxes
// it repaints are destroyed.
ConfigurationPicker::~ConfigurationPicker()
{
    clickHandler_.detach();
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &ConfigurationPicker::updateSelection);
}

void ConfigurationPicker::setParameter(const std::shared_ptr<Parameter<int32_t, false>>& parameter)
{
    // The old parameter is let go first; otherwise its changes would still repaint the picker
    // after the new one is bound.
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &ConfigurationPicker::updateSelection);
    parameter_ = parameter;
    if (parameter_) {
        parameter_->onValueChanged.then(tracker(), this, &ConfigurationPicker::updateSelection);
        const std::wstring help = parameter_->helpText.str();
        if (getStyle<styles::DocTag>() != help)
            setStyle<styles::DocTag>(help);
    } else {
        clearStyle<styles::DocTag>();
    }
    updateSelection();
}

void ConfigurationPicker::updateSelection()
{
    const bool aActive = !parameter_ || parameter_->value == 0;
    paintPickerBox(*boxA_, aActive, *this);
    paintPickerBox(*boxB_, !aActive, *this);
}

void ConfigurationPicker::onClicked()
{
    // Held for the call: a listener of the change may rebind the picker.
    const auto parameter = parameter_;
    if (!parameter)
        return;
    parameter->beginGesture();
    // 1 − value, clamped by the parameter: a value outside 0..1 lands inside the range.
    const int64_t flipped = 1 - int64_t(parameter->value);
    // Worked out in 64 bits because 1 − INT32_MIN does not fit in 32: it gives 2147483649, which
    // the clamp turns into INT32_MAX. The usual cases are 0 to 1 and 1 to 0; a stray 5 gives −4,
    // which a 0 to 1 range brings up to 0.
    parameter->setRawValue(int32_t(std::clamp<int64_t>(flipped, INT32_MIN, INT32_MAX)), ParameterSource::user);
    parameter->endGesture();
}

std::wstring copyConfigurationText(int32_t configuration)
{
    return configuration == 0 ? L"Copy to B" : L"Copy to A";
}

void copyConfiguration(ConfigurationController& controller, const std::shared_ptr<UndoHandler>& undoHandler)
{
    // The capture marks the preset as saved; inside the group that change and the copy are
    // one step, and an open group of the caller's takes both.
    struct Group
    {
        // The destructor closes the group on an exception too, so a failed capture leaves no group
        // open. With a null handler both ends do nothing.
        UndoHandler* handler;
        explicit Group(UndoHandler* h) : handler(h)
        {
            if (handler)
                handler->beginGroup(L"Copy configuration");
        }
        ~Group()
        {
            if (handler)
                handler->endGroup();
        }
    } group(undoHandler.get());
    std::string before = controller.getOtherConfiguration();
    std::string after = controller.captureConfiguration();
    if (undoHandler) {
        // Undo puts `before` back and redo sets `after` again. If the instance has another kind of
        // controller, the cast gives null and the step does nothing.
        undoHandler->addOperation(makeLambdaOperation(
            L"Copy configuration", [before, after](PluginInstance& instance, bool redo) {
                if (const auto target = std::dynamic_pointer_cast<ConfigurationController>(instance.controller))
                    target->setOtherConfiguration(redo ? after : before);
            }));
    }
    // Moved only now, after the lambda has taken its own copy; moving earlier would leave redo
    // with an unspecified string.
    controller.setOtherConfiguration(std::move(after));
}

ConfigurationControls::ConfigurationControls(std::shared_ptr<ConfigurationController> controller,
                                             const std::shared_ptr<Parameter<int32_t, false>>& configuration,
                                             std::function<std::shared_ptr<UndoHandler>()> undoHandler)
    : controller_(std::move(controller)), configuration_(configuration), undoHandler_(std::move(undoHandler))
{
    setMarginRight(0);
    setSpacing(2);
    setVerticalAlignment(Stretch);
    setPaddingRight(5);
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());

    auto separator = std::make_shared<UIComponent>();
    separator->setBackgroundColor(separator->getStyle<styles::PanelBackgroundColor>());
    separator->setFixedWidth(1);
    separator->setMargins(5, 12, 5, 4);
    separator->setHorizontalAlignment(Start);
    addChild(separator);

    picker_ = std::make_shared<ConfigurationPicker>();
    picker_->setVerticalAlignment(Center);
    picker_->setParameter(configuration_);
    // Must follow setParameter, which writes the parameter's own help text into the same style and
    // would replace this one.
    picker_->setStyle<styles::DocTag>(L"Toggle between configuration A and B.");
    addChild(picker_);

    copyButton_ = std::make_shared<ActionButton>(false);
    copyButton_->setMarginsVertical(4, 3);
    copyButton_->setMarginLeft(7);
    copyButton_->setFixedWidth(95);
    copyButton_->setText(L"Copy to A");
    copyButton_->setIcon(L"icons/copy.vec");
    // The inherited icon scale applies, not the action button's own.
    copyButton_->clearStyle<TextButton::IconScale>();
    copyButton_->setStyle<styles::DocTag>(L"Copy from current to inactive configuration.");
    copyButton_->clickHandler.onClick.then(tracker(), this, &ConfigurationControls::copyConfiguration);
    addChild(copyButton_);

    if (configuration_)
        configuration_->onValueChanged.then(tracker(), this, &ConfigurationControls::updateCopyButton);
    // The listener runs only on a change, so the first text is set here: with A active the
    // provisional "Copy to A" becomes "Copy to B".
    updateCopyButton();
}

ConfigurationControls::~ConfigurationControls()
{
    if (configuration_)
        configuration_->onValueChanged.disconnect(this, &ConfigurationControls::updateCopyButton);
}

void ConfigurationControls::copyConfiguration()
{
    // The name is qualified because the member function hides the free one. undoHandler_ is tested
    // first, since calling an empty std::function throws; the pointer it returns is a temporary
    // that keeps the handler alive until the copy is done.
    if (controller_)
        corvid::copyConfiguration(*controller_, undoHandler_ ? undoHandler_() : nullptr);
}

void ConfigurationControls::updateCopyButton()
{
    const std::wstring text = copyConfigurationText(configuration_ ? configuration_->value : 0);
    if (copyButton_->text() != text)
        copyButton_->setText(text);
}

} // namespace corvid
