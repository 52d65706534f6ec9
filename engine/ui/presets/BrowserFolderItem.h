#pragma once

#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"

#include <memory>
#include <string>

namespace corvid {

class BrowserModel;
class FadeContainer;
class Image;
class Label;
class PopupHost;
class TextButton;
class VectorDrawing;

// A vector icon, or a bitmap fitted into the component (aspect kept, centred) in its stead.
class Icon : public UIComponent
{
public:
    Icon();

    void setImage(std::shared_ptr<const Image> image);
    const std::shared_ptr<const Image>& image() const { return image_; }
    const std::shared_ptr<VectorDrawing>& drawing() const { return drawing_; }

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const Image> image_;
    std::shared_ptr<VectorDrawing> drawing_;
};

// One row of the browser's location list: icon and name of a folder, the favourites or a
// search, highlighted while it is the current location, indented by its depth, hidden
// while an ancestor is collapsed. Folders the user added show a remove button on hover.
class BrowserFolderItem : public HListContainer
{
public:
    BrowserFolderItem();

    void setLocation(const BrowserLocation& location);
    void setState(std::shared_ptr<BrowserViewState> state);
    void setModel(std::shared_ptr<BrowserModel> model);

    const BrowserLocation& location() const { return location_; }
    bool isSelected() const { return selected_; }
    bool isOpen() const { return open_; }
    // Shown for single-component folders the user added (writable, not "user").
    bool isRemovable() const;

    // The vector icon of a location (the file list's header shows the same).
    static std::wstring iconPath(const BrowserLocation& location, bool open);

    // Opens the row's location; a click on the current, expanded folder collapses it.
    void activate();
    // Asks for confirmation, then forgets the added location and the whole history.
    void onRemoveClicked(UIComponent& button, MouseEvent& event);
    // The confirmation's "Yes".
    void removeLocation();

    ClickHandler clickHandler;

    const std::shared_ptr<Icon>& icon() const { return icon_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<FadeContainer>& removeButtonFade() const { return removeButtonFade_; }
    const std::shared_ptr<TextButton>& removeButton() const { return removeButton_; }

protected:
    void commitProperties(const DirtyFlags& flags) override;

private:
    void onStateChanged();
    void updateIcon();
    void closeConfirmation();

    BrowserLocation location_;
    bool selected_ = false;
    bool open_ = false;
    std::shared_ptr<BrowserViewState> state_;
    std::shared_ptr<VectorDrawing> spacer_;
    std::shared_ptr<Icon> icon_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<FadeContainer> removeButtonFade_;
    std::shared_ptr<TextButton> removeButton_;
    std::shared_ptr<BrowserModel> model_;
    std::weak_ptr<PopupHost> confirmation_;
};

} // namespace corvid
