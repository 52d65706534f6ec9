#pragma once

#include "engine/control/Controller.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/HostContext.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/modular/HostControls.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid {
class TipletInstance;
class TipletList;
namespace hostproxy {
class HostProxyEditorModel;
}
} // namespace corvid

namespace corvid::gondra {

// The multiband host's controller: names of its sources and MIDI parameters, its default
// MIDI bindings, the inputs it offers hosted modules and source selectors, the spacing of
// its active split points, the multiplier of note-to-split modulations, the older layouts
// of its saved state and, behind the host proxy, its macros coupled with the proxy's.
// Main thread only.
class GondraController : public Controller
{
public:
    // Two splits of neighbouring active bands keep at least this much apart (normalised).
    static constexpr float minSplitGap = 0.014f;
    static constexpr int maxSpacingPasses = 50;

    GondraController(std::shared_ptr<GondraEditorModel> gondraModel, HostContext context);
    ~GondraController() override;

    // One octave of the split range per octave of pitch: ln 1024 / (ln 12000 − ln 60).
    static float pitchToSplitMultiplier();

    std::vector<std::wstring> getDefaultPresetLocation() override;
    std::wstring getParameterDisplayName(const ParameterBase& parameter) override;
    int32_t getPresetBrowserMode() override;
    void readStateBody(StateStream& s, int context) override;
    std::wstring getSettingsName() override;

    // Pulls the active splits apart after a band lane was switched on or off.
    void respaceSplits();
    // Keeps a moved active split between its active neighbours.
    void clampSplit(const ParameterBase& split);
    void updateModulationMultiplier(int slot);
    void refreshMidiSourceNames();

    const std::shared_ptr<const InputConfig>& getPreFxInputs() const { return preFxInputs; }
    const std::shared_ptr<const InputConfig>& getLaneInputs() const { return laneInputs; }
    const std::shared_ptr<const InputConfig>& getPostFxInputs() const { return postFxInputs; }
    const std::shared_ptr<GondraEditorModel>& getGondraEditorModel() const { return model; }
    // The proxy's model this instance's macros follow; null unless it runs behind the proxy.
    const std::shared_ptr<hostproxy::HostProxyEditorModel>& getHostMacros() const { return hostMacros; }

protected:
    bool readsReferenceFirst(const StateStream& s) const override;
    void readAfterMetaData(StateStream& s) override;
    void afterStateBody(const StateStream& s) override;

private:
    bool splitsLocked() const { return splitGuard || modelReading || bodyReading; }
    // The split parameters between neighbouring enabled bands, lowest first.
    std::vector<int> activeSplits() const;
    void assignInputSources(TipletList& list, const std::shared_ptr<TipletInstance>& instance);
    void connectHostMacros(HostContext context);
    bool isNoteToSplit(int slot) const;

    bool splitGuard = false;
    bool modelReading = false;
    bool bodyReading = false;
    std::shared_ptr<const InputConfig> preFxInputs;
    std::shared_ptr<const InputConfig> laneInputs;
    std::shared_ptr<const InputConfig> postFxInputs;
    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<hostproxy::HostProxyEditorModel> hostMacros;

    // What a body of an older layout holds besides the model's state, until it is taken:
    // macro names up to version 1042, the edited mark from 1007.
    modular::OlderControllerFields older{1042, 1007};

    // Every connection of this class tracks it; it ends first.
    std::shared_ptr<LifeToken> lifeToken;
};

} // namespace corvid::gondra
