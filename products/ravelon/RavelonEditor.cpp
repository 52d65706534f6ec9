/*
 * Shows the product either as a module panel or as a window of its own, chosen by the host kind at
 * construction. The constructor sets only root styles and, for the window, the size; the controls
 * wait for populate(), which is reached from a window change, from the trigger component's first
 * commit inside a UI, or from an outside caller. Whichever comes first does the work, and later
 * calls return at once. createVstUi() then stacks the parts in the order they are added, from the
 * background up, and both faces share the model found through the controller.
 */
#include "products/ravelon/RavelonEditor.h"

#include "engine/control/Controller.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/gfx/Image.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Knob.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonPanel.h"
#include "products/ravelon/RavelonWidgets.h"

#include <functional>

namespace corvid::ravelon {

namespace {

// Builds the window at the root's first validation in a UI: views validate before a host asks
// their size, so the stored scale is applied before the size is announced.
class RavelonFirstValidation : public UIComponent
{
public:
    explicit RavelonFirstValidation(std::function<void()> fire) : fire_(std::move(fire)) { setMouseEnabled(false); }
    // Fires once, and only when the component already belongs to a UI; a commit outside one leaves
    // the callback waiting.
    void commitProperties(const DirtyFlags& flags) override
    {
        UIComponent::commitProperties(flags);
        if (fire_ && ui()) {
            // The callback removes this component from the root and drops the editor's reference
            // to it, so it runs from a local variable and no member is touched afterwards. A
            // moved-from std::function has no guaranteed state, hence the explicit null.
            auto fire = std::move(fire_);
            fire_ = nullptr;
            fire();
        }
    }

private:
    std::function<void()> fire_;
};

// Applied after either face has set up its styles, so these colours replace what that set-up put
// on the root.
void setRootColours(UIComponent& root)
{
    root.setStyle<styles::MainBackgroundColor>(0xff832626);
    root.setStyle<styles::PanelBackgroundColor>(0xff413f4a);
    root.setStyle<styles::ControlBackgroundColor>(0xff2d2d2f);
    root.setStyle<styles::EncoderColor>(0xff5c5b5b);
    root.setStyle<styles::ActiveColor>(themePalette().text);
}

} // namespace

// The model stays null when there is no controller or its model is of another type; the window is
// then built without knobs and display.
RavelonEditor::RavelonEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : TipletEditor(std::move(controller), hostKind),
      model_(std::dynamic_pointer_cast<RavelonEditorModel>(getController() ? getController()->getEditorModel() : nullptr))
{
    const auto& root = ui->root();
    if (hostKind == UITiplet::hostedKind) {
        panel_ = std::make_shared<RavelonPanel>(getController());
        setupTipletUi(panel_);
    } else {
        root->setStyles(defaultStyleSheet());
        // The size is set before any part exists, so a host that asks early already finds 600 ×
        // 150.
        root->setFixedSize(windowWidth, windowHeight);
        // No picture is decoded here: instances that are only scanned or played never map
        // the image libraries.
        trigger_ = std::make_shared<RavelonFirstValidation>([this] { populate(); });
        root->addChild(trigger_);
    }
    setRootColours(*root);
    // In the module face there is no trigger, so this signal is what populates the panel unless
    // someone calls populate() directly. A change to no window is ignored.
    ui->onWindowChanged.connect(root, [this](UI&, const std::shared_ptr<UIWindow>& window) {
        if (window)
            populate();
    });
}

RavelonEditor::~RavelonEditor() { model_.reset(); }

void RavelonEditor::populate()
{
    if (populated_)
        return;
    // Set before anything is built, so a nested call made while the parts are being created
    // returns at once.
    populated_ = true;
    // When a window arrives first, the trigger is taken out here before it has fired.
    if (trigger_) {
        ui->root()->removeChild(trigger_);
        trigger_.reset();
    }
    if (panel_)
        panel_->populate();
    else
        createVstUi();
}

void RavelonEditor::createVstUi()
{
    const auto& root = ui->root();
    Window& w = window_;
    root->setFixedSize(windowWidth, windowHeight);
    // The content never shrinks: the size handler's largest scale must keep all of it on the
    // screen, or the window opens at a size the host's own resize check would refuse.
    root->setMinSize(windowWidth, windowHeight);

    w.background = std::make_shared<StaticBitmap>();
    w.background->setImage(imageFromResource(L"wrvl/background.png"));
    w.background->setScaleMode(StaticBitmap::Stretch);
    w.background->setMargins(0, 0, 0, 0);
    w.background->setSampling(Sampling::Cubic);
    root->addChild(w.background);

    // Without a model only the background, the warning strip, the size handler and the corner are
    // made.
    if (model_) {
        KnobSkin skin;
        skin.normalImage = imageFromResource(L"wrvl/knob/slices.png");
        skin.columns = 10;
        skin.rows = 10;
        // Frames are counted along the rows: frame 37 of the 10 × 10 sheet lies in row 3, column
        // 7, both counted from 0.
        skin.columnMajor = false;
        skin.firstFrame = 0;
        skin.frameCount = 100;
        // The second value is the left margin: Amount starts 2 units outside the left edge, Pinch
        // near the right end of the 600.
        const std::pair<std::shared_ptr<ParameterBase>, float> knobs[2] = {
            {shareModelMember(model_, model_->amount), -2.0f}, {shareModelMember(model_, model_->pinch), 501.0f}};
        for (size_t i = 0; i < 2; ++i) {
            auto knob = std::make_shared<Knob>();
            knob->setSkin(skin);
            knob->bindParameter(knobs[i].first);
            knob->setMarginsLeftTop(knobs[i].second, 7);
            knob->setScale(0.5f);
            root->addChild(knob);
            w.knobs[i] = knob;
        }

        w.display = std::make_shared<UIComponent>();
        w.display->setStyle<styles::ActiveColor>(0xffcc2626);
        w.display->setMarginsLeftTop(94, 22);
        // The scale has an opaque black background and so goes in first; spectrum, curve and
        // readout are laid over it in that order.
        w.scale = std::make_shared<SpectrumScale>(model_);
        w.scale->setMargins(0, 0, 0, 0);
        w.display->addChild(w.scale);
        w.spectrum = std::make_shared<Spectrum>(model_);
        w.spectrum->setMargins(0, 0, 0, 0);
        w.display->addChild(w.spectrum);
        w.curve = std::make_shared<PhaseCurve>(model_);
        w.curve->setMargins(0, 0, 0, 2);
        w.display->addChild(w.curve);
        w.readout = std::make_shared<FrequencyReadout>(model_);
        w.readout->setMargins(0, 0, 0, 0);
        w.display->addChild(w.readout);
        w.overlay = std::make_shared<StaticBitmap>();
        w.overlay->setImage(imageFromResource(L"wrvl/slider/overlay.png"));
        // The glass lies on top of the readout and must let the mouse through, or the frequency
        // could not be dragged.
        w.overlay->setMouseEnabled(false);
        w.display->addChild(w.overlay);
        root->addChild(w.display);
    }

    std::shared_ptr<Parameter<bool, false>> workaround;
    // The pointer shares ownership with the model while pointing at a member of its defaults, so
    // the strip keeps the model alive. It stays empty when either is absent.
    if (model_ && model_->getDefaults())
        workaround = std::shared_ptr<Parameter<bool, false>>(model_, &model_->getDefaults()->lowPrecisionWorkaround);
    w.warning = std::make_shared<LogicHackWarning>(workaround);
    w.warning->setPadding(4, 9, 3, 8);
    w.warning->setCornerRadii(2, 2, 0, 0);
    // Read before the strip joins the root: the theme's alert colour and white.
    w.warning->setBackgroundColor(w.warning->getStyle<styles::AlertColor>());
    w.warning->setBorderColor(0x60000000);
    w.warning->setStyle<styles::TextColor>(w.warning->getStyle<styles::TextColorHover>());
    w.warning->setMarginsLeftBottom(120, 0);
    root->addChild(w.warning);

    // The handler is attached and limited to scaling before restoreSize() runs, so the stored
    // state is applied to this UI under that mode and with the minimum size set above.
    w.sizeHandler = std::make_shared<WindowSizeHandler>(getController()->getSettings(), L"");
    w.sizeHandler->attach(ui);
    w.sizeHandler->setResizeMode(WindowSizeHandler::ScaleOnly);
    w.sizeHandler->restoreSize();
    setWindowSizeHandler(w.sizeHandler);

    w.corner = std::make_shared<ResizeHandle>();
    // The handle works through the size handler, which therefore has to exist first.
    w.corner->setWindowSizeHandler(w.sizeHandler);
    w.corner->setMarginsRightBottom(-4, -4);
    w.corner->setFixedSize(20, 21);
    w.corner->setStyle<styles::TextColor>(0xff823a3c);
    root->addChild(w.corner);

    if (model_ && w.spectrum) {
        // The host announces rates on its own thread; the spectrum stores them atomically.
        Spectrum* spectrum = w.spectrum.get();
        // Connected before the current rate is read, so a change announced between the two lines
        // is not lost. The lambda holds a plain pointer; the connection is made with the
        // spectrum's own tracker.
        model_->sampleRateChanged.connect(w.spectrum->tracker(), [spectrum](double rate) { spectrum->setSampleRate(rate); });
        w.spectrum->setSampleRate(model_->getSampleRate());
    }

    // Popups have their own style collection: the default sheet is merged first, then five colours
    // are set over it.
    StyleCollection& popups = getContextPopupHandler().popupStyles;
    popups.merge(defaultStyleSheet());
    popups.set<styles::ActiveColor>(0xffca5b59);
    popups.set<styles::PassiveColor>(0xff666270);
    popups.set<styles::TextColor>(0xffaaa7b2);
    popups.set<styles::MainBackgroundColor>(0xff413f47);
    popups.set<styles::ControlBackgroundColor>(0xff252429);
}

} // namespace corvid::ravelon
