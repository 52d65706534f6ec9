#pragma once

#include "engine/ui/toolkit/ListContainer.h"

#include <memory>

namespace corvid {

class BrowserView;
class TextButton;

// The two stacked arrows beside a preset name: the upper one selects the browser view's
// previous listed preset, the lower one the next, wrapping round. Selecting is what loads
// (the view's owner loads on selectionChanged); the group only follows the view's file
// list to enable its buttons. Without a view both stay enabled and clicks do nothing.
class BrowserButtons : public VListContainer
{
public:
    ~BrowserButtons() override;

    // The view must not be empty; owners without one call clearBrowserView.
    void setBrowserView(std::shared_ptr<BrowserView> view);
    // Keeps the buttons' last state.
    void clearBrowserView();
    const std::shared_ptr<BrowserView>& browserView() const { return browserView_; }

    const std::shared_ptr<TextButton>& upButton() const { return upButton_; }
    const std::shared_ptr<TextButton>& downButton() const { return downButton_; }

protected:
    struct Look
    {
        float buttonWidth;
        Point upIconOffset;
        Point downIconOffset;
    };
    explicit BrowserButtons(const Look& look);

private:
    void updateButtons();
    void onUpClicked();
    void onDownClicked();

    std::shared_ptr<TextButton> upButton_;
    std::shared_ptr<TextButton> downButton_;
    std::shared_ptr<BrowserView> browserView_;
};

// The compact pair of module views and the module settings panel.
class SmallBrowserButtons : public BrowserButtons
{
public:
    SmallBrowserButtons();
};

// The pair of the editor top bar's preset area.
class LargeBrowserButtons : public BrowserButtons
{
public:
    LargeBrowserButtons();
};

} // namespace corvid
