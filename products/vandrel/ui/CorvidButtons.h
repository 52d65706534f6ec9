#pragma once

#include "engine/gfx/Image.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {

template <typename T, bool isEnum>
class Parameter;

namespace vandrel {

// The three looks of an image button; double-resolution pictures, empty when absent.
struct ButtonImages
{
    std::shared_ptr<const Image> defaultImage;
    std::shared_ptr<const Image> hovered;
    std::shared_ptr<const Image> pressed;

    bool operator==(const ButtonImages&) const = default;
};

// "<prefix>default.png", with "hovered.png" falling back to the default picture and
// "pressed.png" to the hovered one. Pictures come from the process-wide image cache, so a
// second editor decodes nothing.
ButtonImages loadButtonImages(const std::wstring& prefix);

// A push button drawn from its pictures at half their pixel size, centred in its bounds.
// A disabled button shows the default picture at half opacity and never clicks.
class CorvidButton : public UIComponent
{
public:
    CorvidButton();
    ~CorvidButton() override;

    // The minimum size becomes half the largest picture.
    void setImages(const ButtonImages& images);
    const ButtonImages& images() const { return images_; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    // The picture the button shows now (empty: none).
    const std::shared_ptr<const Image>& currentImage() const;

    void paint(Canvas& canvas) override;

    ClickHandler clickHandler;
    EventSlot<UIComponent&> onClick;

private:
    void handleClick();
    void applyEnabledLook();

    bool enabled_ = true;
    ButtonImages images_;
};

// A push button with the pictures below `prefix` (none for an empty prefix).
std::shared_ptr<CorvidButton> makeSkinButton(const std::wstring& prefix);

// A two-state switch of a bool parameter: two buttons, the one matching the value shown,
// either of them flipping the value in one edit gesture.
class CorvidToggleButton : public UIComponent
{
public:
    CorvidToggleButton();
    ~CorvidToggleButton() override;

    // An empty pointer unbinds (the off button shows and clicks do nothing).
    void setParameter(const std::shared_ptr<Parameter<bool, false>>& parameter);
    const std::shared_ptr<Parameter<bool, false>>& parameter() const { return parameter_; }
    void setImages(const ButtonImages& offImages, const ButtonImages& onImages);

    const std::shared_ptr<CorvidButton>& offButton() const { return offButton_; }
    const std::shared_ptr<CorvidButton>& onButton() const { return onButton_; }

private:
    void toggle();
    void updateVisibility();

    std::shared_ptr<CorvidButton> offButton_;
    std::shared_ptr<CorvidButton> onButton_;
    std::shared_ptr<Parameter<bool, false>> parameter_;
    std::shared_ptr<int> parameterToken_ = std::make_shared<int>(0);
};

} // namespace vandrel

// The nine-patch background of the preset picker's list and dialogs, one picture pixel
// per unit, reaching 12 units out at the top and left and 20 at the right and bottom.
class PanelBackground : public UIComponent
{
public:
    PanelBackground();
    ~PanelBackground() override;

    static constexpr IRect nineCenter{17, 17, 207, 31};

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const Image> image_;
};

} // namespace corvid
