#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <vector>

namespace corvid {

class Command;
class VectorDrawing;

// A command as a small icon button (32 x 26): the command's icon tinted in one colour,
// lit while the command is checked or while pressed with the pointer over it, shaded while
// hovered, greyed through the disabled colour matrix and deaf to the pointer while the
// command is disabled. A click triggers the command; the tooltip is its help text.
class ToolBarButton : public UIComponent
{
public:
    explicit ToolBarButton(const std::shared_ptr<Command>& command);
    ~ToolBarButton() override;

    const std::shared_ptr<Command>& command() const { return command_; }
    const std::shared_ptr<VectorDrawing>& icon() const { return icon_; }
    bool isEnabled() const { return enabled_; }
    bool isLit() const;
    bool isHovered() const { return clickHandler_.isHovered(); }
    void setIconScale(float scale);
    float iconScale() const { return iconScale_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void updateIconColor();

    bool enabled_ = true;
    float iconScale_ = 1.0f;
    std::shared_ptr<Command> command_;
    std::shared_ptr<VectorDrawing> icon_;
    ClickHandler clickHandler_;
};

// A separator line of a tool bar, drawn by its background colour.
class ToolBarSeparator : public UIComponent
{
public:
    ToolBarSeparator();
    ~ToolBarSeparator() override;

    void commitProperties(const DirtyFlags& flags) override;
};

// Commands as icon buttons in a row or a column, with separator lines between groups,
// ending in an options area that stretches across the bar for the owner's own controls.
// The children are rebuilt at the validation pass after any change of the entries, the
// orientation or the icon scale; buttons are new objects after every rebuild.
class ToolBar : public ListContainer
{
public:
    explicit ToolBar(int32_t orientation);
    ~ToolBar() override;

    void addCommand(const std::shared_ptr<Command>& command);
    void addSeparator();
    std::shared_ptr<UIComponent> getOptionsArea() const { return optionsArea_; }
    void setIconScale(float scale) { setProperty(iconScale_, scale, false); }
    float iconScale() const { return iconScale_; }
    const std::vector<std::shared_ptr<Command>>& commands() const { return commands_; }
    // How often the children were rebuilt.
    int rebuildCount() const { return rebuilds_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    float iconScale_ = 0.6f;
    std::shared_ptr<UIComponent> optionsArea_;
    std::vector<std::shared_ptr<Command>> commands_;
    int rebuilds_ = 0;
    // The orientation the children were built for (none yet).
    int32_t builtOrientation_ = -1;
};

} // namespace corvid
