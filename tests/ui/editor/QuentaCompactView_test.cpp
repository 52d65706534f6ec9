// The small modular host as a module of a modular host: its editor's compact panel with this
// product's icon box and spacing, the macro knobs only for named and assigned macros, and the
// input selector following the selectors' "External" choice.
#include "products/HostedModules.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/hosting/TipletUiInstance.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/ui/ModulationTabs.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaEditor.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/quenta/ui/UIQuenta.h"

#include <gtest/gtest.h>


namespace corvid::quenta {
namespace {

// The small host as a module in lane 2 of another small host (behind the host proxy), its
// compact panel shown through a placeholder in the outer host's tree.
class QuentaCompact : public test::UIFixture<>
{
public:
    QuentaCompact()
        : UIFixture(400, 500), outer(ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr})),
          outerModel(std::dynamic_pointer_cast<QuentaEditorModel>(outer.editorModel)),
          hosted(test::makeHosted(kProductId, 7))
    {
        outerModel->lanes[1].modules.append(hosted);
        inner = std::dynamic_pointer_cast<QuentaEditorModel>(hosted->moduleInstance().editorModel);
        editor = std::dynamic_pointer_cast<QuentaEditor>(hosted->moduleEditor());
        placeholder = std::make_shared<UITipletProxy>(hosted, nullptr);
        placeholder->setMarginsLeftTop(10, 10);
        ui->root()->addChild(placeholder);
        settle();
        if (editor && editor->getHostedPanel())
            panel = editor->getHostedPanel()->compact();
    }
    ~QuentaCompact() override
    {
        ui->root()->removeAllChildren();
        placeholder.reset();
        hosting::stopHosting();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            frame();
            placeholder->bridge()->update();
            test::renderAll(*ui);
        }
    }

    test::BundleResources resources;
    PluginInstance outer;
    std::shared_ptr<QuentaEditorModel> outerModel;
    std::shared_ptr<TipletInstanceImpl> hosted;
    std::shared_ptr<QuentaEditorModel> inner;
    std::shared_ptr<QuentaEditor> editor;
    std::shared_ptr<UITipletProxy> placeholder;
    std::shared_ptr<UIQuenta> panel;
};

TEST_F(QuentaCompact, ShowsThisProductsIconAndNoMacrosUntilOneIsNamedAndAssigned)
{
    ASSERT_TRUE(editor);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(editor->getPanel());
    EXPECT_EQ(panel->iconBox()->size().width, 90);
    auto icon = std::dynamic_pointer_cast<VectorDrawing>(panel->iconBox()->children().at(0));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->paths().empty());
    EXPECT_EQ(icon->margins().left, -25);
    // Preset bar and macros, 5 apart; no spectrum.
    const auto& rows = panel->innerColumn()->children();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], panel->presetBar());
    EXPECT_EQ(rows[1], panel->macroContainer());
    EXPECT_EQ(panel->macroContainer()->visibility(), UIComponent::Gone);

    // Named only, then assigned too.
    inner->macros[2].persistentName.setName(L"Drive", ParameterSource::user);
    settle();
    EXPECT_EQ(panel->macroContainer()->visibility(), UIComponent::Gone);
    inner->addModulation(modular::ownSourceId(inner->macros[2].source),
                         {ModulationOwner::self, static_cast<uint16_t>(inner->lanes[0].gain.index)});
    settle();
    EXPECT_EQ(panel->macroContainer()->visibility(), UIComponent::Visible);
    EXPECT_TRUE(panel->macroKnobs()[2]);
    EXPECT_FALSE(panel->macroKnobs()[0]);
}

TEST_F(QuentaCompact, TheInputSelectorIsEnabledOnlyWhileASelectorPicksExternal)
{
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->inputSelector());
    EXPECT_FALSE(panel->inputSelector()->enabled());
    inner->lfos[0].selector.select(hostproxy::kExternalInputId);
    settle();
    EXPECT_TRUE(panel->inputSelector()->enabled());
    inner->lfos[0].selector.select(modular::kMainInputId);
    settle();
    EXPECT_FALSE(panel->inputSelector()->enabled());
}

} // namespace
} // namespace corvid::quenta
