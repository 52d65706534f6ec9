// Feeds arbitrary bytes to the editor-model state reader, in every mode and format the
// controller can hand it, with and without stored items, and to the host proxy's model.

#include "products/hostproxy/HostProxyProduct.h"
#include "tests/core/EditorModelTestProduct.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvid;
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    corvid::test::TestProductOptions options;
    options.withItems = (selector & 1) != 0;
    options.hostKind = (selector & 2) ? 3 : 1;
    const int32_t mode = (selector & 4) ? 2 : 1;
    const int32_t format = (selector & 8) ? 3 : 6;
    const int32_t version = (selector & 16) ? 1000 : corvid::test::TestProductModel::version;

    std::shared_ptr<EditorModel> model;
    if (selector & 32) {
        // Built once per host kind: a proxy instance is costly, and any state it keeps must read again.
        static const PluginInstance hosted = hostproxy::createPluginInstance(HostContext{3, 0, 0});
        static const PluginInstance plain = hostproxy::createPluginInstance(HostContext{1, 0, 0});
        model = options.hostKind == 3 ? hosted.editorModel : plain.editorModel;
    } else {
        model = corvid::test::makeTestProduct(options);
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    StateStream s(format, version, in, mode);
    model->readState(s, 0);

    // Whatever was read must save again.
    std::ostringstream out;
    StateStream w(StateStream::currentFormatVersion, version, out, mode);
    model->writeState(w);
    if (model->getAtomicDepth() != 0 || model->isReadingState())
        __builtin_trap();
    return 0;
}
