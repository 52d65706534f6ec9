#pragma once

#include "engine/presets/Tags.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/EditableField.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class BrowserView;
class Controller;
class EditableField;
class GradientPanel;
class HListContainer;
class Label;
class LargeBrowserButtons;
class Scroller;
class VListContainer;
class VectorDrawing;

// Completes the hashtag before the caret of a preset description from the bundle's tag
// list: names (or, for listed tags, aliases) starting with what was typed, and right
// after a bare "#" the tags the text mentions without tagging them.
class TagAutoCompleter : public AutoCompleter
{
public:
    TagAutoCompleter();
    explicit TagAutoCompleter(std::vector<TagEntry> tags);

    std::vector<Suggestion> complete(const std::wstring& text, int32_t caret) override;

private:
    std::vector<TagEntry> tags_;
};

// The current preset in the middle of a large editor's top bar: arrows through the
// browser's folder, a favourite heart, the name with its edited mark, the author and a
// one-line description that scrolls when it is too long. Name, author and description
// are edited in place: a rename changes the instance's current preset (not a file),
// author and description go into its metadata. Follows the controller and the metadata,
// so it also shows changes made elsewhere. Main thread only.
class PresetArea : public UIComponent
{
public:
    explicit PresetArea(const std::shared_ptr<Controller>& controller);
    ~PresetArea() override;

    // The bar's browser, which the arrows step through; empty makes them drop theirs.
    void setBrowserView(std::shared_ptr<BrowserView> view);

    // Runs the description scroll; re-arms itself every tick.
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<LargeBrowserButtons>& browserButtons() const { return browserButtons_; }
    const std::shared_ptr<UIComponent>& favoritePanel() const { return favoritePanel_; }
    const std::shared_ptr<VectorDrawing>& favoriteIcon() const { return favoriteIcon_; }
    const std::shared_ptr<Label>& editedMark() const { return editedMark_; }
    const std::shared_ptr<EditableField>& nameField() const { return nameField_; }
    const std::shared_ptr<HListContainer>& authorRow() const { return authorRow_; }
    const std::shared_ptr<EditableField>& authorField() const { return authorField_; }
    const std::shared_ptr<Scroller>& descriptionScroller() const { return descriptionScroller_; }
    const std::shared_ptr<EditableField>& descriptionField() const { return descriptionField_; }
    const std::shared_ptr<GradientPanel>& fadePanel() const { return fadePanel_; }
    bool isFavorite() const { return isFavorite_; }

    // Longest author the field takes.
    static constexpr int32_t maxAuthorLength = 25;

private:
    std::shared_ptr<UIComponent> createInfoPanel();
    void refreshContent();
    void refreshFavorite();
    void toggleFavorite();
    void updateFavoriteIcon();
    void updateFieldLayout();
    void onNameCommitted(const std::wstring& text);
    void onAuthorCommitted(const std::wstring& text);
    void onDescriptionCommitted(const std::wstring& text);
    void setScrollOpacity(float opacity);

    std::shared_ptr<Controller> controller_;
    std::shared_ptr<LargeBrowserButtons> browserButtons_;
    std::shared_ptr<HListContainer> authorRow_;
    std::shared_ptr<EditableField> nameField_;
    std::shared_ptr<EditableField> descriptionField_;
    std::shared_ptr<EditableField> authorField_;
    std::shared_ptr<GradientPanel> fadePanel_;
    std::shared_ptr<Scroller> descriptionScroller_;
    std::shared_ptr<BrowserView> browserView_;
    std::shared_ptr<UIComponent> favoritePanel_;
    std::shared_ptr<VectorDrawing> favoriteIcon_;
    std::shared_ptr<Label> editedMark_;
    std::shared_ptr<VListContainer> column_;
    std::shared_ptr<UIComponent> infoPanel_;
    std::shared_ptr<VectorDrawing> userIcon_;
    ClickHandler favoriteClickHandler_;
    // Start of the description's scroll cycle on the UI's frame clock; unset: none yet.
    uint32_t scrollStartTime_ = 0;
    bool scrollStarted_ = false;
    bool isFavorite_ = false;
};

} // namespace corvid
