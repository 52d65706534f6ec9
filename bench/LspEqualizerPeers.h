#pragma once

// LSP's equalisers (lsp-plugins-vst, VST2) set up as the equaliser benchmarks measure ours
// beside them, with the signal and settings both sides share: the parametric one with the
// eight typical filters, the graphic one with alternating band gains. Analysis off, IIR.
#include "bench/NoiseSignal.h"
#include "bench/Vst2Peer.h"
#include "products/equalizer/EqualizerSections.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct TypicalSection
{
    int32_t type;
    float cutoff;
    float gain;  // dB
    float q;     // ours: the position 0..1
    float peerQ; // the same Q for the peer
};

// Eight typical filters: a low and a high cut at 12 dB/oct, two shelves, four peaks (Q 1;
// shelves at Q 1/√2).
inline constexpr TypicalSection typicalSections[8] = {
    {corvid::equalizer::FilterSectionConstants::lowCut, 40.0f, 0.0f, 0.5f, 1.0f},
    {corvid::equalizer::FilterSectionConstants::highCut, 16000.0f, 0.0f, 0.5f, 1.0f},
    {corvid::equalizer::FilterSectionConstants::lowShelf, 120.0f, 3.0f, 0.5f, 0.707f},
    {corvid::equalizer::FilterSectionConstants::highShelf, 8000.0f, -2.0f, 0.5f, 0.707f},
    {corvid::equalizer::FilterSectionConstants::peak, 300.0f, -4.0f, 0.5f, 1.0f},
    {corvid::equalizer::FilterSectionConstants::peak, 1000.0f, 3.0f, 0.5f, 1.0f},
    {corvid::equalizer::FilterSectionConstants::peak, 3000.0f, -2.5f, 0.5f, 1.0f},
    {corvid::equalizer::FilterSectionConstants::peak, 6000.0f, 4.0f, 0.5f, 1.0f},
};

// LSP's Parametric Equalizer x16 Stereo from the VST folders at 48 kHz in blocks of 512: bands
// 0 to 7 the eight typical filters (cuts of one second-order section, shelves and bells), the
// rest off; fed noiseSignal seeds 3 and 4.
class LspParaEqualizerX16
{
public:
    LspParaEqualizerX16() : buffers(noiseSignal(512, 3), noiseSignal(512, 4))
    {
        if (!peer.loadInstalled("lsp-plugins/para-equalizer-x16-stereo.so", "lsp-plugins-vst")) {
            error = peer.error;
            return;
        }
        peer.open(48000.0f, 512);
        if (!(peer.choose("fft", "Off") && peer.choose("mode", "IIR"))) {
            error = "the equalizer's mode cannot be set";
            return;
        }
        const char* types[] = {"Hi-pass", "Lo-pass", "Lo-shel", "Hi-shel", "Bell", "Bell", "Bell", "Bell"};
        for (int k = 0; k < 8; ++k) {
            const TypicalSection& s = typicalSections[k];
            const std::string n = std::to_string(k);
            const bool cut = k < 2;
            if (!(peer.choose(("ft_" + n).c_str(), types[k]) && peer.choose(("fm_" + n).c_str(), "RLC (BT") &&
                  peer.choose(("s_" + n).c_str(), "x1") &&
                  std::abs(peer.setPlain(("f_" + n).c_str(), s.cutoff) - s.cutoff) < 0.01f * s.cutoff &&
                  (cut || std::abs(peer.setPlain(("g_" + n).c_str(), s.gain) - s.gain) < 0.05f) &&
                  std::abs(peer.setPlain(("q_" + n).c_str(), s.peerQ) - s.peerQ) < 0.02f)) {
                error = "the equalizer's band " + n + " cannot be set as wanted";
                return;
            }
        }
        peer.resume();
        ready = true;
    }

    void run() { buffers.run(peer); }

    bool ready = false;
    std::string error;

private:
    Vst2Peer peer;
    StereoPeerBuffers buffers;
};

inline constexpr float graphicEqBenchRate = 48000.0f;

// Every band's gain, alternating between +12 and −12 dB.
inline float graphicEqBenchGain(int band)
{
    return band % 2 == 0 ? 12.0f : -12.0f;
}

// LSP's Graphic Equalizer x32 (the stereo plug-in for left/right, the M/S one for mid/side) at
// 48 kHz with the gains above on every band of both channels, its lightest slope (BT48); fed
// noiseSignal seeds 3 and 4 in blocks of `block`.
class LspGraphicEqualizer
{
public:
    LspGraphicEqualizer(bool midSide, int block) : buffers(noiseSignal(block, 3), noiseSignal(block, 4))
    {
        const std::string file =
            midSide ? "lsp-plugins/graph-equalizer-x32-ms.so" : "lsp-plugins/graph-equalizer-x32-stereo.so";
        if (!peer.loadInstalled(file, "lsp-plugins-vst")) {
            error = peer.error;
            return;
        }
        peer.open(graphicEqBenchRate, block);
        if (!(peer.choose("fft", "Off") && peer.choose("mode", "IIR") && peer.choose("slope", "BT48"))) {
            error = "the equalizer's mode cannot be set as wanted";
            return;
        }
        for (int band = 0; band < 32; ++band) {
            const float g = graphicEqBenchGain(band);
            for (const char* prefix : midSide ? std::vector<const char*>{"gm_", "gs_"} : std::vector<const char*>{"g_"}) {
                const std::string name = prefix + std::to_string(band);
                if (std::abs(peer.setPlain(name.c_str(), g) - g) > 0.1f) {
                    error = "band " + name + " cannot be set";
                    return;
                }
            }
        }
        peer.resume();
        ready = true;
    }

    void run() { buffers.run(peer); }

    bool ready = false;
    std::string error;

private:
    Vst2Peer peer;
    StereoPeerBuffers buffers;
};

} // namespace bench
