/*
 * Binds a pair of chevron buttons to a browser view: clicks travel to the view as steps of its
 * selection, and the view's list changes travel back as the buttons' enabled state. Connections to
 * a view are made in setBrowserView and undone in clearBrowserView, which also runs before each
 * rebinding and on destruction, so at most one view is connected at a time.
 */
#include "engine/ui/presets/BrowserButtons.h"

#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

BrowserButtons::BrowserButtons(const Look& look)
{
    setStyles(textStyles::tiny);
    // The buttons inherit it and draw their chevrons in it.
    setStyle<styles::TextColor>(styles().find<styles::ActiveColor>() ? getStyle<styles::ActiveColor>()
                                                                     : themePalette().active);
    auto makeButton = [&](const wchar_t* icon, Point offset) {
        auto button = std::make_shared<TextButton>();
        button->setFixedWidth(look.buttonWidth);
        button->setVerticalAlignment(Stretch);
        button->setContentAlignment(Center);
        button->setIcon(icon);
        if (offset.x != 0 || offset.y != 0)
            button->setIconOffset(offset.x, offset.y);
        addChild(button);
        return button;
    };
    upButton_ = makeButton(L"icons/chevron_up.vec", look.upIconOffset);
    downButton_ = makeButton(L"icons/chevron_down.vec", look.downIconOffset);
}

BrowserButtons::~BrowserButtons() { clearBrowserView(); }

void BrowserButtons::setBrowserView(std::shared_ptr<BrowserView> view)
{
    // Drops the old connections first, so that setting a view twice does not make one click step
    // two presets.
    clearBrowserView();
    if (!view)
        return;
    browserView_ = std::move(view);
    auto self = tracker();
    browserView_->fileListChanged.connect(self, [this] { updateButtons(); });
    upButton_->clickHandler.onClick.connect(self, [this] { onUpClicked(); });
    downButton_->clickHandler.onClick.connect(self, [this] { onDownClicked(); });
    // The view may have been listed before it was bound here, and no signal would report that.
    updateButtons();
}

void BrowserButtons::clearBrowserView()
{
    // By address: the destructor runs this too, when no owning reference exists any more.
    const void* self = static_cast<const UIComponent*>(this);
    // The view can outlive this group and its connection captures a bare this, so the connection
    // goes before the reference does.
    if (browserView_)
        browserView_->fileListChanged.disconnect(self);
    upButton_->clickHandler.onClick.disconnect(self);
    downButton_->clickHandler.onClick.disconnect(self);
    browserView_.reset();
}

void BrowserButtons::updateButtons()
{
    if (!browserView_)
        return;
    const bool any = !browserView_->getState()->files.empty();
    for (const auto& button : {upButton_, downButton_}) {
        button->setVisibility(Visible);
        button->setEnabled(any);
    }
}

void BrowserButtons::onUpClicked()
{
    if (browserView_)
        browserView_->selectPrevious();
}

void BrowserButtons::onDownClicked()
{
    if (browserView_)
        browserView_->selectNext();
}

SmallBrowserButtons::SmallBrowserButtons() : BrowserButtons({10, {0, 0}, {0, 0}})
{
    setPadding(0, 3, 0, 1);
    setVerticalAlignment(Stretch);
    setStyle<TextButton::IconScale>(1.0f);
}

// The icon offsets of 1 and -1 move the two chevrons towards each other by one unit each.
LargeBrowserButtons::LargeBrowserButtons() : BrowserButtons({30, {0, 1}, {0, -1}})
{
    setVerticalAlignment(Stretch);
}

} // namespace corvid
