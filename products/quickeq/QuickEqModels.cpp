#include "products/quickeq/QuickEqModels.h"

#include "engine/registry/ProductTable.h"
#include "products/ParameterLayouts.h"

#include <memory>
#include <new>

#include <sys/mman.h>

namespace corvid::quickeq {

std::shared_ptr<QuickEqSpectrumStream> makeQuickEqSpectrumStream()
{
    // Anonymous pages read as zero without being touched, which the ring relies on.
    void* memory =
        ::mmap(nullptr, sizeof(QuickEqSpectrumStream), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // Page by page: a huge page would bring the whole ring in with the first write of its
    // indexes. Advice only; failure is fine.
    ::madvise(memory, sizeof(QuickEqSpectrumStream), MADV_NOHUGEPAGE);
    auto* stream = new (memory) QuickEqSpectrumStream(ZeroFilledStorage{});
    // Should the owner fail to be made, the deleter has already run.
    return std::shared_ptr<QuickEqSpectrumStream>(stream, [](QuickEqSpectrumStream* gone) {
        gone->~QuickEqSpectrumStream();
        ::munmap(gone, sizeof(QuickEqSpectrumStream));
    });
}

const ProductParameterTable& quickEqParameterTable()
{
    static const ProductParameterTable table = ownFirstParameterTable(productId("wtqe"), 5, 5);
    return table;
}

QuickEqEditorModel::QuickEqEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(quickEqParameterTable(), descriptor, context)
{
    using C = QuickEqConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto gainRange = std::make_shared<LinearMapper<float>>(C::gainMin, C::gainMax);
    static const auto gainText = std::make_shared<RawFormatter<float>>(true, 2, L"dB");
    static const auto lowSplitRange = std::make_shared<ExponentialMapper<float>>(C::lowSplitMin, C::lowSplitMax, 0.0f);
    static const auto highSplitRange =
        std::make_shared<ExponentialMapper<float>>(C::highSplitMin, C::highSplitMax, 0.0f);
    static const auto splitText = std::make_shared<HzFormatter<float>>(false);
    low.setup(L"Low", 0.0f, gainRange, gainText, true, L"Bass gain.", false, 1, 2, true);
    mid.setup(L"Mid", 0.0f, gainRange, gainText, true, L"Midrange gain.", false, 1, 2, true);
    high.setup(L"High", 0.0f, gainRange, gainText, true, L"Treble gain.", false, 1, 2, true);
    lowSplit.setup(L"Low Split", C::defaultLowSplit, lowSplitRange, splitText, true, L"Low/Mid split frequency.",
                   false, 1, 2, true);
    highSplit.setup(L"High Split", C::defaultHighSplit, highSplitRange, splitText, true,
                    L"Mid/High split frequency.", false, 1, 2, true);
    bindTable({&low, &mid, &high, &lowSplit, &highSplit});
}

QuickEqEditorModel::~QuickEqEditorModel() { spectrumStream.reset(); }


QuickEqDspModel::QuickEqDspModel(HostContext)
{
    using C = QuickEqConstants;
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        // The processor ramps its coefficients itself, frame by frame.
        s.modulated = true;
    };
    init(low, lowMapper, 0.0f);
    init(mid, midMapper, 0.0f);
    init(high, highMapper, 0.0f);
    init(lowSplit, lowSplitMapper, C::defaultLowSplit);
    init(highSplit, highSplitMapper, C::defaultHighSplit);
    quickEqParameterTable().bind(*this, {&low, &mid, &high, &lowSplit, &highSplit}, defaults, globals);
}

QuickEqDspModel::~QuickEqDspModel() { spectrumStream.reset(); }

} // namespace corvid::quickeq
