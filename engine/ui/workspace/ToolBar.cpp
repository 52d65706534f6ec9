/*
 * Turns a list of commands into icon buttons and keeps each button's look in step with its
 * command. Adding an entry only records it and marks the list as changed; the next
 * commitProperties pass discards the children and makes new ones from the list. A button learns of
 * command and pointer changes through the subscriptions made in its constructor. Its icon is
 * recoloured at once, while the disabled look and the icon scale wait for its own
 * commitProperties.
 */
#include "engine/ui/workspace/ToolBar.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/workspace/Command.h"

namespace corvid {

ToolBarButton::ToolBarButton(const std::shared_ptr<Command>& command) : command_(command)
{
    // Tracked by this button alone: commands outlive the buttons of every rebuild.
    auto self = tracker();
    clickHandler_.attach(self);
    setMouseChildren(false);
    clickHandler_.onHoverChanged.connect(self, [this] { updateIconColor(); });
    clickHandler_.onPressedChanged.connect(self, [this] { updateIconColor(); });
    clickHandler_.onClick.connect(self, [this] {
        // The local reference keeps the command alive until trigger returns, even if what it runs
        // destroys this button and command_ with it.
        std::shared_ptr<Command> keep = command_;
        keep->trigger();
    });
    command_->onCheckedChanged().connect(self, [this] { updateIconColor(); });
    command_->onEnabledChanged().connect(self, [this] {
        if (setProperty(enabled_, command_->isEnabled()))
            repaint();
    });
    setFixedSize(32, 26);

    icon_ = std::make_shared<VectorDrawing>(std::string_view(Resource::get(command_->getIcon())->bytes));
    icon_->setHorizontalAlignment(Center);
    icon_->setVerticalAlignment(Center);
    icon_->setOverrideColor(true);
    addChild(icon_);

    updateIconColor();
    // enabled_ starts out true, so only a disabled command changes it here and has its look
    // applied by commitProperties.
    setProperty(enabled_, command_->isEnabled());
    const std::wstring tooltip = command_->getTooltip();
    if (getStyle<styles::DocTag>() != tooltip)
        setStyle<styles::DocTag>(tooltip);
}

ToolBarButton::~ToolBarButton() = default;

bool ToolBarButton::isLit() const
{
    return command_->isChecked() || (clickHandler_.isPressed() && clickHandler_.isHovered());
}

void ToolBarButton::setIconScale(float scale)
{
    if (setProperty(iconScale_, scale))
        repaint();
}

void ToolBarButton::updateIconColor()
{
    // A lit icon changes colour because paint puts ActiveColor behind it.
    const uint32_t color = isLit() ? getStyle<styles::ControlBackgroundColor>() : getStyle<styles::HandleColor>();
    if (icon_->color() != color) {
        icon_->setColor(color);
        icon_->repaint();
    }
    // Needed even when the icon keeps its colour: hovering an unlit button leaves the icon at
    // HandleColor, yet paint must add or drop the hover background.
    repaint();
}

void ToolBarButton::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    // Zero stands for no fill; being lit takes precedence over being hovered.
    uint32_t color = 0;
    if (isLit())
        color = getStyle<styles::ActiveColor>();
    else if (clickHandler_.isHovered())
        color = getStyle<styles::PanelBackgroundColor>();
    if (color == 0)
        return;
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(color);
    canvas.drawRoundRect(Rect::makeWH(size().width, size().height), 3, 3, paint);
}

void ToolBarButton::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::HandleColor)) || flags.contains(&typeid(styles::ControlBackgroundColor)))
        updateIconColor();
    // A new colour matrix has to be applied again even though enabled_ itself did not change.
    if (flags.contains(&enabled_) || flags.contains(&typeid(styles::DisabledColorMatrix))) {
        setMouseEnabled(enabled_);
        applyEnabledLook(*this, enabled_);
    }
    if (flags.contains(&iconScale_) && icon_->scale() != iconScale_) {
        icon_->setScale(iconScale_);
        icon_->repaint();
    }
}

ToolBarSeparator::ToolBarSeparator() = default;

ToolBarSeparator::~ToolBarSeparator() = default;

void ToolBarSeparator::commitProperties(const DirtyFlags& flags)
{
    if (flags.contains(&typeid(styles::PanelBackgroundColor)))
        setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    UIComponent::commitProperties(flags);
}

ToolBar::ToolBar(int32_t orientation) : ListContainer(orientation)
{
    setSpacing(4);
    // Made once and added again by every rebuild, so the controls the owner puts in it outlast the
    // buttons.
    optionsArea_ = std::make_shared<UIComponent>();
    optionsArea_->setHorizontalAlignment(Stretch);
}

ToolBar::~ToolBar() = default;

void ToolBar::addCommand(const std::shared_ptr<Command>& command)
{
    commands_.push_back(command);
    invalidate(&commands_);
}

void ToolBar::addSeparator()
{
    // A null entry stands for a separator, so whoever walks commands() must expect nulls.
    commands_.push_back(nullptr);
    invalidate(&commands_);
}

void ToolBar::commitProperties(const DirtyFlags& flags)
{
    ListContainer::commitProperties(flags);
    if (flags.contains(&typeid(styles::MainBackgroundColor)))
        setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    // builtOrientation_ starts at -1, which lets the first pass build even an empty bar and give
    // it its options area.
    if (orientation() == builtOrientation_ && !flags.contains(&commands_) && !flags.contains(&iconScale_))
        return;
    builtOrientation_ = orientation();
    ++rebuilds_;
    setPadding(8, 4, 8, 4);
    removeAllChildren();
    const bool column = orientation() == Column;
    for (const auto& command : commands_) {
        if (command) {
            auto button = std::make_shared<ToolBarButton>(command);
            if (column)
                button->setHorizontalAlignment(Center);
            else
                button->setVerticalAlignment(Center);
            // Scales only the drawing: at 0.6 the button still measures 32 by 26.
            button->setIconScale(iconScale_);
            addChild(button);
            continue;
        }
        auto separator = std::make_shared<ToolBarSeparator>();
        if (column) {
            separator->setFixedHeight(1);
            separator->setMargins(4, 5, 4, 5);
            separator->setVerticalAlignment(Start);
        } else {
            separator->setFixedWidth(1);
            separator->setMargins(5, 4, 5, 4);
            separator->setHorizontalAlignment(Start);
        }
        addChild(separator);
    }
    // Added last to stay behind the entries; removeAllChildren took it out, and optionsArea_ kept
    // it alive meanwhile.
    addChild(optionsArea_);
}

} // namespace corvid
