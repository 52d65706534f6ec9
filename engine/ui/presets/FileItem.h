#pragma once

#include "engine/presets/BrowserTypes.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class BrowserModel;
class BrowserViewState;
class HListContainer;
class Label;
class PopupMenu;
class PopupMenuItem;
class Scroller;
class ThumbnailView;
class VectorDrawing;

// A resource icon drawn in the colour it is given (the browser rows' and the preset bar's).
std::shared_ptr<VectorDrawing> presetIcon(const wchar_t* name, float scale);

// One preset of the browser's listing, as a list row or a grid cell (fixed at
// construction): favourite heart, name, author link and, in the list, the description
// with its hashtag links; in the grid a thumbnail. Highlighted and kept in view while it
// is the selected file. A click selects, a double click asks to open, a right click opens
// the file context menu. Main thread only.
class FileItem : public UIComponent
{
public:
    // Column widths of the list's detailed rows; the browser sets them on itself and they
    // reach the items by inheritance.
    CORVID_STYLE_KEY(NameFieldWidth, float, 150.0f);
    CORVID_STYLE_KEY(AuthorFieldWidth, float, 120.0f);
    // Invalidated when the state's selected file changed.
    static constexpr char currentFileKey[] = "CURRENT_FILE";

    // Context menu commands (the items' ids).
    enum MenuCommand : uint64_t { SetDefault = 1, ClearDefault = 2, GoToFolder = 3 };

    explicit FileItem(bool grid);
    ~FileItem() override;

    void setBrowserModel(std::shared_ptr<BrowserModel> model);
    // Nothing happens for a node of the same location, even when its other fields differ.
    void setFile(const WujFileNode& file);
    void setBrowserState(std::shared_ptr<BrowserViewState> state);
    // The first call always applies the details layout; later ones only a change.
    void setShowDetails(bool on);

    const WujFileNode& file() const { return file_; }
    bool isCurrent() const { return current_; }
    bool isFavorite() const { return favorite_; }
    bool isGrid() const { return grid_; }
    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<Label>& authorLabel() const { return authorLabel_; }
    const std::shared_ptr<VectorDrawing>& heart() const { return heart_; }
    const std::shared_ptr<UIComponent>& favoriteToggle() const { return favoriteToggle_; }
    const std::shared_ptr<ThumbnailView>& thumbnail() const { return thumbnail_; }
    // The menu of the last right click while it lives.
    std::shared_ptr<PopupMenu> contextMenu() const { return contextMenu_.lock(); }

    void commitProperties(const DirtyFlags& flags) override;

    // The file context menu at a position of the item, and its choice.
    void openContextMenu(MouseEvent& event);
    void onMenuItemChosen(PopupMenu& menu, const PopupMenuItem& item);

    // Set by the file list: the scroller that shows the list.
    std::weak_ptr<Scroller> scroller;

private:
    void buildList();
    void buildGrid();
    // The heart's mouse target, with the pointing hand; its layout is up to the caller.
    std::shared_ptr<UIComponent> makeFavoriteToggle();
    void onAuthorLink();
    void onTagLink(const std::wstring& tag);

    WujFileNode file_;
    bool current_ = false;
    bool favorite_ = false;
    bool showDetails_ = false;
    bool showDetailsSet_ = false;
    const bool grid_;
    ClickHandler itemClick_;
    ClickHandler menuClick_;
    ClickHandler favoriteClick_;
    std::shared_ptr<BrowserModel> model_;
    std::shared_ptr<BrowserViewState> state_;
    std::shared_ptr<ThumbnailView> thumbnail_;
    std::shared_ptr<UIComponent> favoriteToggle_;
    std::shared_ptr<VectorDrawing> heart_;
    std::shared_ptr<Label> nameLabel_;
    std::shared_ptr<Label> descriptionLabel_;
    std::shared_ptr<VectorDrawing> userIcon_;
    std::shared_ptr<Label> authorLabel_;
    std::shared_ptr<HListContainer> authorRow_;
    std::weak_ptr<PopupMenu> contextMenu_;
};

} // namespace corvid
