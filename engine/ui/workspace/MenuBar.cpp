/*
 * Turns lists of commands into drop-down menus and lets the pointer move from one open menu to the
 * next. A menu reports through onOpened and onClosed; the bar listens to both, closes the other
 * menus and tells the titles whether the bar is active, which is what makes mere hovering open a
 * menu. The weak popup reference doubles as the open state, so it is set before the popup is shown
 * and cleared before it is removed.
 */
#include "engine/ui/workspace/MenuBar.h"

#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/workspace/Command.h"

#include <algorithm>

namespace corvid {

Menu::Menu()
{
    setVerticalAlignment(Stretch);
    setPadding(3, 16, 3, 16);
    // The title label never takes the pointer, so entering and leaving are the title's own.
    setMouseChildren(false);
    auto self = tracker();
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onPress(e); });
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(self, [this] { onEnter(); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this] { onLeave(); });
}

Menu::~Menu() = default;

void Menu::setTitle(const std::wstring& title)
{
    title_ = title;
    // The member's address is the dirty key that commitProperties looks for; the label is rebuilt
    // there.
    invalidate(&title_);
}

void Menu::setBarActive(bool active)
{
    if (barActive_ == active)
        return;
    barActive_ = active;
    invalidate(&barActive_);
    repaint();
}

void Menu::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&title_))
        return;
    removeAllChildren();
    auto label = std::make_shared<Label>();
    label->setText(title_);
    label->setHorizontalAlignment(Center);
    label->setVerticalAlignment(Center);
    addChild(label);
}

void Menu::open()
{
    if (isOpen())
        return;
    auto self = tracker();
    std::vector<PopupMenuItem> items;
    items.reserve(commands_.size());
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        PopupMenuItem item;
        if (const auto& command = commands_[i]) {
            item.setLabel(command->getLabel());
            item.setDisabled(!command->isEnabled());
            // The id is the position in commands_, which chooseEntry uses to find the command
            // again.
            item.setId(i);
        } else {
            // An empty row that cannot be chosen.
            item.setDisabled(true);
            // Entry 0 has the same id, so it is the disabled state that keeps a separator from
            // triggering the first command.
            item.setId(0);
        }
        items.push_back(std::move(item));
    }
    auto popup = std::make_shared<PopupMenu>();
    popup->setItems(items);
    popup->setMinWidth(popupMinWidth);
    // Below the title, in the coordinates of the popup root that the host covers.
    std::shared_ptr<UIComponent> root = getStyle<styles::PopupRoot>().lock();
    if (!root)
        if (auto owner = ui())
            root = owner->root();
    Point at = localToWindow(Point{0, size().height});
    if (root)
        at = root->windowToLocal(at);
    // Clamped so the popup never starts above or left of the root. For example, a title at window
    // x 10 with its lower edge at y 24, over a root starting at (0, 25), gives (10, -1) and so
    // (10, 0).
    popup->setMarginsLeftTop(std::max(0.0f, at.x), std::max(0.0f, at.y));
    popup->onItemChosen.connect(self, [this](PopupMenu&, const PopupMenuItem& item) { chooseEntry(item.id()); });
    PopupMenu* shown = popup.get();
    popup->onDetached().connect(self, [this, shown](UIComponent&, std::shared_ptr<UI>) {
        // The comparison ignores a popup that is no longer this menu's, including one that close()
        // is just removing.
        if (popup_.lock().get() == shown)
            close();
    });
    popup_ = popup;
    // A popup that could not be shown leaves the menu closed, with no onOpened.
    if (!showPopup(self, popup, popupFlags, 0)) {
        popup_.reset();
        return;
    }
    setBackgroundColor(themePalette().control_background);
    onOpened.emit(*this);
}

void Menu::chooseEntry(uint64_t index)
{
    if (index >= commands_.size())
        return;
    // Held: the chosen command may drop this menu's bar on the way.
    std::shared_ptr<Command> command = commands_[index];
    auto self = tracker();
    if (command)
        command->trigger();
}

void Menu::close()
{
    auto self = tracker();
    if (auto popup = popup_.lock()) {
        // Cleared before the removal, so the detach listener finds no match and onClosed is
        // emitted once.
        popup_.reset();
        popup->removeFromParent();
        onClosed.emit(*this);
    }
    // Asks isOpen() again because an onClosed listener may have reopened the menu.
    setBackgroundColor(isOpen() || hovered_ ? themePalette().control_background : 0);
}

void Menu::onPress(MouseEvent& event)
{
    if (event.button() != 0)
        return;
    if (isOpen())
        close();
    else
        open();
    event.stopPropagation();
}

void Menu::onEnter()
{
    hovered_ = true;
    setBackgroundColor(themePalette().control_background);
    if (barActive_)
        open();
}

void Menu::onLeave()
{
    hovered_ = false;
    setBackgroundColor(isOpen() ? themePalette().control_background : 0);
}

MenuBar::MenuBar()
{
    setSpacing(1);
    // Left presses on a title do not get here, because Menu::onPress stops them.
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& event) {
        if (event.button() != 0)
            return;
        closeAll();
        event.stopPropagation();
    });
}

MenuBar::~MenuBar() = default;

std::shared_ptr<Menu> MenuBar::getMenu(const std::wstring& title)
{
    for (const auto& menu : menus_)
        if (menu->title() == title)
            return menu;
    auto menu = std::make_shared<Menu>();
    menu->setTitle(title);
    auto self = tracker();
    Menu* opened = menu.get();
    menu->onOpened.connect(self, [this, opened](Menu&) {
        // Iterates over a copy, since closing a menu emits events whose listeners might add menus.
        // The opened menu already counts as open, so the bar stays active while the others close.
        for (const auto& other : std::vector<std::shared_ptr<Menu>>(menus_))
            if (other.get() != opened)
                other->close();
    });
    menu->onOpened.connect(self, [this] { updateBarState(); });
    menu->onClosed.connect(self, [this] { updateBarState(); });
    addChild(menu);
    menus_.push_back(menu);
    return menu;
}

void MenuBar::addCommand(const std::wstring& title, const std::shared_ptr<Command>& command)
{
    getMenu(title)->addCommand(command);
}

void MenuBar::addSeparator(const std::wstring& title) { getMenu(title)->addSeparator(); }

bool MenuBar::isActive() const
{
    return std::any_of(menus_.begin(), menus_.end(), [](const auto& m) { return m->isOpen(); });
}

void MenuBar::closeAll()
{
    auto self = tracker();
    for (const auto& menu : std::vector<std::shared_ptr<Menu>>(menus_))
        menu->close();
}

void MenuBar::updateBarState()
{
    const bool active = isActive();
    for (const auto& menu : menus_)
        menu->setBarActive(active);
}

} // namespace corvid
