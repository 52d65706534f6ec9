/*
 * Puts a SaveDialog behind the interface that the module settings panel expects.
 * makeTipletSaveDialog turns the panel's request into the dialog's defaults and wraps the dialog
 * in a frame, which forwards each save to its own listeners. installTipletSaveDialog registers
 * that function with the panels' preset views.
 */
#include "engine/ui/presets/TipletSaveDialog.h"

#include "engine/control/Controller.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/SaveDialog.h"

namespace corvid {

namespace {

// Holds the save dialog as the panel's popup content: passes its saves on as the panel's
// target and error, and leaves the popup when the dialog leaves it.
class TipletSaveDialogFrame : public TipletPresetSaveDialog
{
public:
    explicit TipletSaveDialogFrame(std::shared_ptr<SaveDialog> dialog) : dialog_(std::move(dialog))
    {
        auto self = tracker();
        dialog_->onSave.connect(self, [this](SaveDialog::SaveRequest& request) {
            // Only the location and the name go on; the author in the node's info is not passed.
            const PresetFile target{request.file.location, request.file.info.name};
            onSave.emit(target, request.error);
        });
        onChildRemoved().connect(self, [this](UIComponent&, int, std::shared_ptr<UIComponent> child) {
            if (child == dialog_)
                removeFromParent();
        });
        addChild(dialog_);
    }

    const std::shared_ptr<SaveDialog>& dialog() const { return dialog_; }

private:
    std::shared_ptr<SaveDialog> dialog_;
};

} // namespace

std::shared_ptr<TipletPresetSaveDialog> makeTipletSaveDialog(const TipletSaveRequest& request,
                                                             const std::shared_ptr<Controller>& controller)
{
    if (!controller)
        return nullptr;
    // The cast also gives null for a null pointer, so one test covers both cases.
    auto model = std::dynamic_pointer_cast<BrowserModel>(controller->getBrowserModel());
    if (!model)
        return nullptr;
    SaveDialog::Defaults defaults;
    defaults.name = request.name;
    defaults.author = request.author;
    defaults.folder.location = request.folder;
    // With no file types given, the dialog has no type row.
    auto dialog = std::make_shared<SaveDialog>(defaults, std::move(model), std::vector<FileType>{});
    return std::make_shared<TipletSaveDialogFrame>(std::move(dialog));
}

void installTipletSaveDialog()
{
    // Changes one member of a copy and stores the whole set back, which is how the other members
    // survive.
    TipletPresetViews views = tipletPresetViews();
    views.makeSaveDialog = makeTipletSaveDialog;
    setTipletPresetViews(std::move(views));
}

} // namespace corvid
