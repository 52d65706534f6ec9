/*
 * Builds a small plug-in model with its controller for tests, and the byte strings those tests
 * feed to it. The model fills three parameter lists in its constructor, and the position in the
 * complete list picks the version ranges of an entry. TestInstance joins the model, a controller
 * and an optional undo history, and turns the controller's stream calls into calls on strings, so
 * a test can save from one instance and load into another. BlobBuilder writes bytes by hand where
 * a test needs a blob that no instance would save.
 */
#pragma once

// A product shaped like the gain effect for the controller tests: four own parameters
// (mode, Gain and two meters), the defaults and globals sub-models (415 entries in all)
// and the gain product's version table.

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/VersionTables.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "tests/support/TestProductModelBase.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::test {

class GainShapedModel : public TestProductModelBase
{
public:
    static constexpr int32_t version = 1039;
    static constexpr int32_t id = productId("wtgn");
    static constexpr int completeCount = 415;

    static PluginDescriptor makeDescriptor()
    {
        PluginDescriptor d;
        d.id = id;
        d.stateVersion = version;
        d.product.id = L"wtgn";
        return d;
    }

    explicit GainShapedModel(int32_t hostKind = 1, const PluginDescriptor& descriptor = makeDescriptor())
        : TestProductModelBase(descriptor, hostKind)
    {
        mode.setup(L"mode", 0, std::make_shared<LinearMapper<int32_t>>(0, 1), nullptr, false, L"None", false, 1, 2,
                   true);
        gain.setup(L"Gain", 1.0f, std::make_shared<ExponentialMapper<float>>(0.031622775f, 31.622776f),
                   std::make_shared<DbFormatter<float>>(), true, L"", false, 1, 2, true);
        vuLeft.setup(L"VU Left", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 10.0f), nullptr, false, L"", false,
                     2, 0, false);
        vuRight.setup(L"VU Right", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 10.0f), nullptr, false, L"",
                      false, 2, 0, false);
        own = {&mode, &gain, &vuLeft, &vuRight};

        GlobalsEditorModel& g = globalsModel;
        // The order is fixed: the loop below looks the version ranges up by index, so an entry
        // added or moved here shifts the ranges of those after it. The list has 8 entries here,
        // three per slot, 1, one multiplier per slot and 6 at the end, which makes 415 with 100
        // slots.
        complete = {&defaultsModel.enabled, &gain, &vuLeft, &vuRight, &g.activeModulations, &g.selectedSource,
                    &g.highlightedSource, &g.highlightedTarget};
        for (auto& slot : g.slots) {
            complete.push_back(&slot.source);
            complete.push_back(&slot.target);
            complete.push_back(&slot.amount);
        }
        complete.push_back(&g.modulationConfigurationVersion);
        for (auto& slot : g.slots)
            complete.push_back(&slot.multiplier);
        complete.push_back(&defaultsModel.minimized);
        complete.push_back(&defaultsModel.lowPrecisionWorkaround);
        complete.push_back(&defaultsModel.heldState);
        complete.push_back(&g.sourceMaxedOut);
        complete.push_back(&defaultsModel.locked);
        complete.push_back(&mode);
        for (size_t i = 0; i < complete.size(); ++i)
            complete[i]->versionRanges = getParameterVersionRanges(id, static_cast<int32_t>(i));

        host = {&defaultsModel.enabled, &gain, &mode};
        finishSetup();
    }

    // The gain product's, whatever the descriptor says.
    int32_t getPluginId() override { return id; }
    int32_t getVersion() override { return version; }

    Parameter<int32_t, false> mode;
    Parameter<float, false> gain;
    Parameter<float, false> vuLeft;
    Parameter<float, false> vuRight;
};

// One instance as a product factory builds it: model, controller (reset to default) and,
// when asked, an undo history linked into the model.
struct TestInstance
{
    explicit TestInstance(bool withUndo = false, int32_t hostKind = 1)
    {
        auto built = std::make_shared<GainShapedModel>(hostKind);
        built->initialize();
        model = built;
        instance.editorModel = built;
        instance.controller = std::make_shared<Controller>(built, HostContext{hostKind, 1, 0});
        controller = instance.controller;
        controller->resetToDefault();
        // The history is attached after the reset above, so the reset to default leaves nothing in
        // it.
        if (withUndo) {
            undo = std::make_shared<UndoHandler>();
            // The history gets the address of this object's own member, so an instance with undo
            // has to stay where it was built.
            undo->setContext(&instance);
            model->undoHandler = undo;
        }
    }

    std::string saveState() const
    {
        std::ostringstream out;
        controller->saveState(out);
        return out.str();
    }
    std::string savePreset() const
    {
        std::ostringstream out;
        controller->savePreset(out);
        return out.str();
    }
    // Const like the saves, because the controller is reached through a pointer; the controller
    // and model behind it do change.
    LoadResult loadState(const std::string& bytes, int context = 0) const
    {
        std::istringstream in(bytes);
        return controller->loadState(in, context);
    }
    LoadResult loadPreset(const std::string& bytes, int context = 0) const
    {
        std::istringstream in(bytes);
        return controller->loadPreset(in, context);
    }

    PluginInstance instance;
    std::shared_ptr<GainShapedModel> model;
    std::shared_ptr<Controller> controller;
    std::shared_ptr<UndoHandler> undo;
};

// Little-endian blob building for hand-made test blobs.
class BlobBuilder
{
public:
    // Lowest byte first: 1039 is 0x40F and gives 0F 04 00 00. The cast to unsigned takes the sign
    // out of the shifts, so -1 gives four FF bytes.
    BlobBuilder& i32(int32_t value)
    {
        const auto bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    BlobBuilder& f32(float value) { return i32(static_cast<int32_t>(toRawData(value))); }
    BlobBuilder& byte(uint8_t value)
    {
        bytes.push_back(static_cast<char>(value));
        return *this;
    }
    // The length goes first and counts bytes, not characters, with no terminator after the text:
    // "x" gives 01 00 00 00 78. A zero byte inside the string is counted and written like the
    // others.
    BlobBuilder& text(const std::string& utf8)
    {
        i32(static_cast<int32_t>(utf8.size()));
        bytes += utf8;
        return *this;
    }
    BlobBuilder& raw(const std::string& more)
    {
        bytes += more;
        return *this;
    }
    // This is a reference into the builder: when the builder is a temporary, the bytes must be
    // copied within the same statement.
    const std::string& str() const { return bytes; }

private:
    std::string bytes;
};

} // namespace corvid::test
