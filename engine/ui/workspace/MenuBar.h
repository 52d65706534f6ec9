#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Command;
class MouseEvent;
class PopupMenu;

// One title of a menu bar: a press opens a drop-down list of its commands (built afresh
// on every open from their current labels and enabled states), choosing an item triggers
// the command. While any menu of its bar is open, the pointer entering the title opens it.
// Empty entries are separators. Main thread only.
class Menu : public UIComponent
{
public:
    // Popup flags of the drop-down: click outside or focus loss closes it, no fades.
    static constexpr unsigned popupFlags = 15;
    static constexpr float popupMinWidth = 150;

    Menu();
    ~Menu() override;

    void setTitle(const std::wstring& title);
    const std::wstring& title() const { return title_; }
    void setBarActive(bool active);
    bool barActive() const { return barActive_; }
    void addCommand(const std::shared_ptr<Command>& command) { commands_.push_back(command); }
    void addSeparator() { commands_.push_back(nullptr); }
    const std::vector<std::shared_ptr<Command>>& commands() const { return commands_; }
    bool isHovered() const { return hovered_; }
    bool isOpen() const { return !popup_.expired(); }
    std::shared_ptr<PopupMenu> popup() const { return popup_.lock(); }

    void open();
    void close();

    EventSlot<Menu&> onOpened;
    EventSlot<Menu&> onClosed;

    void commitProperties(const DirtyFlags& flags) override;

private:
    void onPress(MouseEvent& event);
    void onEnter();
    void onLeave();
    void chooseEntry(uint64_t index);

    std::wstring title_;
    bool barActive_ = false;
    std::vector<std::shared_ptr<Command>> commands_;
    bool hovered_ = false;
    std::weak_ptr<PopupMenu> popup_;
};

// A row of menu titles, one per title that received commands, in order of first use.
// A left press on the bar outside the titles closes every menu. Main thread only.
class MenuBar : public HListContainer
{
public:
    MenuBar();
    ~MenuBar() override;

    // The menu with exactly this title (case matters), created at the end when new.
    std::shared_ptr<Menu> getMenu(const std::wstring& title);
    void addCommand(const std::wstring& title, const std::shared_ptr<Command>& command);
    void addSeparator(const std::wstring& title);
    const std::vector<std::shared_ptr<Menu>>& menus() const { return menus_; }
    bool isActive() const;
    void closeAll();

private:
    void updateBarState();

    std::vector<std::shared_ptr<Menu>> menus_;
};

} // namespace corvid
