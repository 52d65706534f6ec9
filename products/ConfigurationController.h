#pragma once

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"

#include <functional>
#include <memory>
#include <string>

namespace corvid {

// A controller for the equalisers that keep two whole settings, configurations A and B: the
// editor model holds the active one, this keeps the other as a captured preset blob and swaps
// the two whenever the product's "Configuration" parameter changes. Host state carries the
// stored one; presets carry only the active one.
//
// A captured configuration: int32 format 6, int32 state version, int32 mode 2, the state body
// in preset mode (metadata text, the model's values, then the current preset reference and its
// edited flag), the number of modulations that target the product itself and, per such slot,
// its parameters that presets store.
//
// The body of every state and preset starts with the metadata text; host state then holds
// the other configuration (int32 length and bytes) before the base body.
class ConfigurationController : public Controller
{
public:
    static constexpr int32_t maxModulations = 100;

    // How a product's configurations are laid out and switched; the defaults are the equalisers'.
    struct Options
    {
        bool withText = true;        // state bodies begin with the metadata text
        bool withModulations = true; // a captured configuration ends with its own modulations
        // A capture leaves the edited mark and the undo history alone (else it clears the mark).
        bool keepsEditedMark = false;
        // Captures of versions from this one on end with the edited mark; older ones have none.
        int32_t editedMarkSince = 0;
        // An empty stored configuration (a state saved without one) stands for the active one:
        // the switch only changes the selection. Otherwise it cannot be read.
        bool emptyIsActive = false;
        // A stored configuration of a newer state version than this is refused (0: any).
        int32_t newestVersion = 0;
        // The undo group the switch opens; empty: none.
        std::wstring switchGroupName;
    };

    // `configuration` is the editor model's "Configuration"; `makeScratchModel` makes a fresh,
    // initialised editor model of the product, on which a stored configuration is tried before
    // the instance takes it.
    ConfigurationController(std::shared_ptr<EditorModel> model, HostContext context, ParameterBase& configuration,
                            std::function<std::shared_ptr<EditorModel>()> makeScratchModel);
    ConfigurationController(std::shared_ptr<EditorModel> model, HostContext context, ParameterBase& configuration,
                            std::function<std::shared_ptr<EditorModel>()> makeScratchModel, Options options);
    ~ConfigurationController() override;

    int32_t getPresetBrowserMode() override;
    void readStateBody(StateStream& s, int context) override;
    void writeStateBody(StateStream& s) override;

    // The blob of the active configuration; leaves the current preset marked as not edited.
    std::string captureConfiguration();
    const std::string& getOtherConfiguration() const { return otherConfiguration; }
    void setOtherConfiguration(std::string blob) { otherConfiguration = std::move(blob); }

    // The exchange, run on every change of "Configuration" except while undoing, redoing or
    // reading state. One undo step: the values and the stored configuration go back together.
    // A stored configuration that cannot be read (header, mode, version, body) changes
    // nothing: it is logged, kept, and "Configuration" returns to the active one.
    void onConfigurationChanged(ParameterRawData previous);

protected:
    // The first capture (A and B start alike); the product's constructor calls it once its
    // own set-up is done.
    void startConfigurations();

private:
    struct StoredModulation;
    struct ParsedConfiguration;

    bool parseConfiguration(const std::string& blob, ParsedConfiguration& parsed);
    void applyConfiguration(const std::string& blob, const ParsedConfiguration& parsed);
    void setSelectionBack(ParameterRawData previous);

    ParameterBase& configuration;
    Options options;
    std::function<std::shared_ptr<EditorModel>()> makeScratchModel;
    std::string otherConfiguration;
    bool readingState = false;
    bool capturing = false;
    bool exchanging = false;
    // The base body is written and read without the metadata text, which this class places
    // itself ahead of the other configuration.
    bool bodyWithoutText = false;
    bool reportedUnreadable = false;
    std::shared_ptr<int> listenerToken = std::make_shared<int>(0);
};

} // namespace corvid
