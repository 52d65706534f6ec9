// Feeds arbitrary bytes to the host-state and preset loaders of a gain-shaped instance. A blob
// that is not accepted must leave the instance exactly as it was.

#include "tests/control/ControlTestProduct.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

using corvid::LoadResult;
using corvid::test::TestInstance;

struct Seen
{
    std::string state;
    std::string preset;
    corvid::PresetFile file;
    bool edited;

    bool operator==(const Seen&) const = default;
};

Seen observe(TestInstance& t)
{
    const bool edited = t.controller->isPresetEdited();
    Seen seen{t.saveState(), t.savePreset(), t.controller->getCurrentPresetFile(), edited};
    t.controller->setPresetEdited(edited);
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    TestInstance t((selector & 2) != 0, (selector & 4) ? 3 : 1);
    if (selector & 8) {
        t.model->gain.setRawValue(2.0f, corvid::ParameterSource::user);
        t.controller->setCurrentPresetFile({{L"User"}, L"Before"});
    }
    const Seen before = observe(t);

    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const LoadResult result = (selector & 1) ? t.loadPreset(bytes) : t.loadState(bytes);
    if (result != LoadResult::accepted && !(observe(t) == before))
        __builtin_trap();
    if (t.model->getAtomicDepth() != 0 || t.model->isReadingState())
        __builtin_trap();
    return 0;
}
