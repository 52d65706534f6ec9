/*
 * Puts a BrowserView inside the settings panel's popup and turns its signals into choosing,
 * accepting and cancelling. One model serves both the view and setCurrentFile, which needs it to
 * turn a bare location into a file node. The start and stop functions set and clear the factory in
 * the shared TipletPresetViews value.
 */
#include "engine/ui/presets/ModulePresetBrowser.h"

#include "engine/control/Controller.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserView.h"

namespace corvid {

ModulePresetBrowser::ModulePresetBrowser(std::shared_ptr<BrowserModel> browserModel) : model(std::move(browserModel))
{
    view = std::make_shared<BrowserView>(model);
    view->openOnClose = true;
    // openOnClose is a plain field, so assigning it notifies nobody; the invalidate call marks it
    // for the view's next commit.
    view->invalidate(&view->openOnClose);
    view->setHorizontalAlignment(Stretch);
    view->setVerticalAlignment(Stretch);
    view->setStyle<BrowserView::NameFieldWidth>(140.0f);
    view->setStyle<BrowserView::AuthorFieldWidth>(110.0f);
    view->setStyle<BrowserView::FolderTreeWidth>(170.0f);
    auto self = tracker();
    view->selectionChanged.connect(self, [this] {
        if (!followingCurrent && !view->getSelectedFile().location.empty())
            onFileChosen.emit();
    });
    view->openRequested.connect(self, [this] {
        // The choice goes out before the accept, so listeners know the file when they are told to
        // accept. Without a selection only the accept is sent.
        if (!view->getSelectedFile().location.empty())
            onFileChosen.emit();
        onAccept.emit();
    });
    view->closeRequested.connect(self, [this] { onCancel.emit(); });
    addChild(view);
}

ModulePresetBrowser::~ModulePresetBrowser() = default;

void ModulePresetBrowser::setCurrentFile(const std::vector<std::wstring>& location)
{
    if (location == view->getSelectedFile().location)
        return;
    // The flag only covers signals emitted while setSelectedFile runs. An empty location selects
    // an empty node.
    followingCurrent = true;
    view->setSelectedFile(location.empty() ? WujFileNode{} : model->makeFileNode(location));
    followingCurrent = false;
}

void ModulePresetBrowser::setStartLocation(const std::vector<std::wstring>& location)
{
    view->setInitialLocation(location);
}

PresetFile ModulePresetBrowser::chosenFile() const
{
    const WujFileNode& file = view->getSelectedFile();
    return PresetFile{file.location, file.info.name};
}

void ModulePresetBrowser::stepFile(int direction)
{
    if (direction < 0)
        view->selectPrevious();
    else if (direction > 0)
        view->selectNext();
}

std::shared_ptr<TipletPresetBrowserView> makeModulePresetBrowser(const std::shared_ptr<Controller>& controller)
{
    // A null controller and a model of another type both end in a null result.
    auto model = controller ? std::dynamic_pointer_cast<BrowserModel>(controller->getBrowserModel()) : nullptr;
    if (!model)
        return nullptr;
    return std::make_shared<ModulePresetBrowser>(std::move(model));
}

void startModulePresetBrowser()
{
    // Copying the current value first keeps the other entries as they are.
    TipletPresetViews views = tipletPresetViews();
    views.makeBrowser = makeModulePresetBrowser;
    setTipletPresetViews(std::move(views));
}

void stopModulePresetBrowser()
{
    TipletPresetViews views = tipletPresetViews();
    views.makeBrowser = nullptr;
    setTipletPresetViews(std::move(views));
}

} // namespace corvid
