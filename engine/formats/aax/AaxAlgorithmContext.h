#pragma once

#include "engine/formats/aax/abi/AaxAbi.h"

#include <cstddef>
#include <cstdint>

namespace corvid {

class DspProcessHandler;
class ModelSynchronizer;
struct PluginDescriptor;
struct PluginInstance;

// Indexes of the fields of every component's algorithm context, as the description names them.
namespace aaxField {
inline constexpr aax::AAX_CFieldIndex audioInputs = 0;
inline constexpr aax::AAX_CFieldIndex audioOutputs = 1;
inline constexpr aax::AAX_CFieldIndex firstSidechain = 2;
inline constexpr aax::AAX_CFieldIndex lastPlaceholder = 11;
inline constexpr aax::AAX_CFieldIndex bufferLength = 12;
inline constexpr aax::AAX_CFieldIndex sampleRate = 13;
inline constexpr aax::AAX_CFieldIndex midiInput = 14;
inline constexpr aax::AAX_CFieldIndex transport = 15;
inline constexpr aax::AAX_CFieldIndex descriptor = 16;
inline constexpr aax::AAX_CFieldIndex instance = 17;
inline constexpr aax::AAX_CFieldIndex synchronizer = 18;
inline constexpr aax::AAX_CFieldIndex processHandler = 19;
inline constexpr aax::AAX_CFieldIndex inputStemFormat = 20;
inline constexpr aax::AAX_CFieldIndex outputStemFormat = 21;
inline constexpr aax::AAX_CFieldIndex count = 22;
// Side-chain inputs take the indexes from firstSidechain on; the rest up to lastPlaceholder
// are 4-byte placeholders.
inline constexpr int32_t maxSidechainInputs = lastPlaceholder - firstSidechain + 1;
} // namespace aaxField

// What the host hands the algorithm for one instance: one pointer per field, each filled in
// by the host.
struct AAXAlgorithmContext
{
    float* const* audioInputs;
    float* const* audioOutputs;
    // A side-chain input's field leads to the index of its channel in audioInputs; the
    // others lead to zeroed 4-byte placeholders.
    const int32_t* sidechainOrPlaceholder[aaxField::maxSidechainInputs];
    const int32_t* bufferLength;
    const float* sampleRate;
    // The MIDI node of a product with MIDI input, else an 8-byte zeroed placeholder.
    void* midiInput;
    aax::AAX_IMIDINode* transport;
    // Private blocks, each holding one pointer that the effect-parameters object wrote.
    const PluginDescriptor* const* descriptor;
    PluginInstance* const* instance;
    ModelSynchronizer* const* synchronizer;
    DspProcessHandler* const* processHandler;
    const int32_t* inputStemFormat;
    const int32_t* outputStemFormat;
};

static_assert(sizeof(AAXAlgorithmContext) == aaxField::count * sizeof(void*));
static_assert(offsetof(AAXAlgorithmContext, bufferLength) == aaxField::bufferLength * sizeof(void*));
static_assert(offsetof(AAXAlgorithmContext, midiInput) == aaxField::midiInput * sizeof(void*));
static_assert(offsetof(AAXAlgorithmContext, descriptor) == aaxField::descriptor * sizeof(void*));
static_assert(offsetof(AAXAlgorithmContext, outputStemFormat) == aaxField::outputStemFormat * sizeof(void*));

// The algorithm of every product and component: processes each instance whose context is in
// [instancesBegin, instancesEnd). Host's processing thread; allocates nothing.
void aaxProcessCallback(void* const instancesBegin[], const void* instancesEnd);

} // namespace corvid
