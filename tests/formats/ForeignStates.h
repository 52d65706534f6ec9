#pragma once

// Another installed product's fresh state (or preset) handed to a product, and what a format
// makes of it. The Audio Unit's class info names the unit, so that format refuses every such
// state. VST3, VST2 and AAX hand the state reader whatever they are given, and the reader
// refuses another product's body unless nothing in the blob tells the two products apart:
// - a blob of a later state version than the target's, within the versions the target can
//   reach (StateBlob::newerVersionReach), is taken for a newer version's of its own, whose
//   layout it cannot know: a state is kept whole and unread, a preset read as one that stores
//   nothing the target knows; one further on is refused;
// - a body with the very shape of the target's own of that version is read (measured among
//   the installed products: see sameShape).

#include "engine/control/StateBlob.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace corvid::test {

// How a state reaches the product.
enum class StateFormat
{
    vst3,
    vst2,
    vst2Program, // the source's program chunk, handed over as a program
    audioUnit,
    aax,
};

inline const char* formatName(StateFormat format)
{
    switch (format) {
    case StateFormat::vst3: return "Vst3";
    case StateFormat::vst2: return "Vst2";
    case StateFormat::vst2Program: return "Vst2Program";
    case StateFormat::audioUnit: return "AudioUnit";
    case StateFormat::aax: return "Aax";
    }
    return "";
}

// One product's state given to another (or, as a check, to one of its own).
struct ForeignState
{
    std::string source;
    std::string target;

    bool own() const { return source == target; }
    friend void PrintTo(const ForeignState& s, std::ostream* out) { *out << s.source << " to " << s.target; }
};

// Every ordered pair of the products, each product's own pair too.
inline std::vector<ForeignState> everyPairOf(const std::vector<std::string>& products)
{
    std::vector<ForeignState> pairs;
    for (const std::string& source : products)
        for (const std::string& target : products)
            pairs.push_back({source, target});
    return pairs;
}

// One case of the tables: a pair in a format.
struct ForeignStateCase
{
    StateFormat format;
    ForeignState state;

    friend void PrintTo(const ForeignStateCase& c, std::ostream* out)
    {
        *out << formatName(c.format) << ", ";
        PrintTo(c.state, out);
    }
};

// Every pair of the products in each of the formats.
inline std::vector<ForeignStateCase> everyCaseOf(const std::vector<StateFormat>& formats,
                                                 const std::vector<std::string>& products)
{
    std::vector<ForeignStateCase> cases;
    for (const StateFormat format : formats)
        for (const ForeignState& state : everyPairOf(products))
            cases.push_back({format, state});
    return cases;
}

// A product's name as part of a test name: letters and digits only.
inline std::string nameForTest(const std::string& text)
{
    std::string name;
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name.push_back(c);
    return name;
}

inline std::string pairName(const ForeignState& s)
{
    return nameForTest(s.source) + "_to_" + nameForTest(s.target);
}

// The state version in a blob's header (its second word), 0 for a blob too short to have one.
inline int32_t blobStateVersion(const std::string& blob)
{
    int32_t version = 0;
    if (blob.size() >= 8)
        std::memcpy(&version, blob.data() + 4, sizeof version);
    return version;
}

// Fresh bodies of one installed product that have the shape of another's own body of the same
// state version: the Haas' (1037) is the stereo product's layout of 1037 without the second
// "Locked", which the stereo product takes as a body of an older layout; the stereo product's
// (1040) holds as many words as the filter's of 1040; the transient shaper's presets (1027)
// have the compressor's preset layout of 1027; the ladder filter's host state (1029) is as
// long as the compressor's own of 1029, six values then the shared entries, which the
// compressor reads as a body of that older version; the formant filter's (1037), "Enabled"
// and seven values before the shared entries, is as long as the distortion's own of 1037,
// host state and preset alike; the phase distortion's (1023), six
// values, the shared entries and the key-input choice, has the transient shaper's layout of
// 1023 (host state and preset), and its preset the compressor's preset layout of 1023;
// the bitcrush's (1038) host state and
// preset have the lengths of the compressor's own of 1038, which takes them as such; the
// ladder filter's presets (1029) are as long as the bitcrush's of 1029. The chorus and the
// phaser (1037) share one layout, "Enabled", six values and the shared entries, so each takes
// the other's, the ladder filter's (1029) has the length of their layout of 1029, and theirs is
// the distortion's layout of 1037. The ensemble's body (1003), four values and the shared
// entries, has the transient shaper's host layout of 1003, and its preset (1236 bytes) the
// length of the preset layouts of 1003 of the bitcrush, chorus, distortion, ladder filter,
// phase distortion, phaser and reverb. Torvax (1040) reads older bodies by their length, and the
// limiter's, the formant filter's and the filter's fresh bodies have the length of one of its
// layouts; the filter (1040) takes Torvax's fresh body as one of its own. Not in a VST2 host
// state, where Torvax's body is its program bank.
inline bool sameShape(const ForeignState& s, StateFormat format, bool preset)
{
    const bool torvaxBank = format == StateFormat::vst2 && !preset;
    if (!torvaxBank && s.target == "Torvax"
        && (s.source == "wUj Limiter" || s.source == "wUj Formant Filter" || s.source == "wUj Filter"
            || s.source == "wUj Comb Filter"))
        return true;
    // The comb filter's bodies (1038), four values and the shared entries, have the limiter's
    // layout of 1038, host state and preset alike, each way.
    if ((s.source == "wUj Comb Filter" && s.target == "wUj Limiter")
        || (s.source == "wUj Limiter" && s.target == "wUj Comb Filter"))
        return true;
    if (!torvaxBank && s.source == "Torvax" && s.target == "wUj Filter")
        return true;
    // Ravelon's bodies (1039), four values and the shared entries, are as long as the filter's
    // and one of Torvax's layouts; the limiter's, the stereo tool's and the comb filter's fresh
    // bodies as long as one of its own. Not in a VST2 host state, where its body is its bank.
    if (!torvaxBank && s.source == "Ravelon" && (s.target == "wUj Filter" || s.target == "Torvax"))
        return true;
    if (!torvaxBank && s.target == "Ravelon"
        && (s.source == "wUj Limiter" || s.source == "wUj Stereo" || s.source == "wUj Comb Filter"))
        return true;
    // The flagship's presets (1015), four values and the shared entries, have the length of a
    // layout of the 3-band EQ, the formant filter and the resonator.
    if (preset && s.source == "Vandrel"
        && (s.target == "wUj 3-Band EQ" || s.target == "wUj Formant Filter" || s.target == "wUj Resonator"))
        return true;
    // The tape stop's bodies (1034), four values (with the later "Curve") and the shared
    // entries, have the length of a layout of the limiter, the formant filter, the resonator and
    // the comb filter and the pitch shifter, and of one of Torvax's and Ravelon's outside their
    // VST2 banks.
    if (s.source == "wUj Tape Stop") {
        if (s.target == "Torvax" || s.target == "Ravelon")
            return !torvaxBank;
        for (const char* target : {"wUj Limiter", "wUj Formant Filter", "wUj Resonator", "wUj Comb Filter",
                                   "wUj Pitch Shifter"})
            if (s.target == target)
                return true;
        return false;
    }
    if (s.source == "wUj Ensemble") {
        if (!preset)
            return s.target == "wUj Transient Shaper";
        for (const char* target : {"wUj Bitcrush", "wUj Chorus", "wUj Distortion", "wUj Ladder Filter",
                                   "wUj Phase Distortion", "wUj Phaser", "wUj Reverb", "wUj Reverser"})
            if (s.target == target)
                return true;
        return false;
    }
    if (s.source == "wUj Bitcrush" && s.target == "wUj Compressor")
        return true;
    // The reverb's bodies (1032), six values and the shared entries with "Enabled" after the
    // slots, are as long as the bitcrush's, the chorus' and the phaser's layouts of 1032; the
    // ladder filter's (1029) as long as the reverb's own of 1029.
    if (s.source == "wUj Reverb"
        && (s.target == "wUj Bitcrush" || s.target == "wUj Chorus" || s.target == "wUj Phaser"))
        return true;
    if (s.source == "wUj Ladder Filter" && s.target == "wUj Reverb")
        return true;
    // The dual delay's host state (1000), seven values and the shared entries, is as long as the
    // gate's and the flanger's host layouts of 1000 (its preset is not).
    if (!preset && s.source == "wUj Dual Delay" && (s.target == "wUj Gate" || s.target == "wUj Flanger"))
        return true;
    // The reverser's bodies (1033) have the reverb's layout with one empty place more, which is
    // never written: as long as the bitcrush's, the chorus' and the phaser's layouts of 1033,
    // and the reverb's (1032) and the ladder filter's (1029) as long as its own of those versions.
    if (s.source == "wUj Reverser"
        && (s.target == "wUj Bitcrush" || s.target == "wUj Chorus" || s.target == "wUj Phaser"))
        return true;
    if (s.target == "wUj Reverser" && (s.source == "wUj Reverb" || s.source == "wUj Ladder Filter"))
        return true;
    // The resonator's bodies (1038), "Enabled", five values and the shared entries, are as long
    // as a distortion's layout and one of Torvax's; the formant filter's (1037) as long as the
    // resonator's own of 1037 with the second "Locked" (bodies of 1030-1037 are read with or
    // without it).
    if (s.source == "wUj Resonator" && (s.target == "wUj Distortion" || (!torvaxBank && s.target == "Torvax")))
        return true;
    if (s.source == "wUj Formant Filter" && s.target == "wUj Resonator")
        return true;
    // The pitch shifter reads bodies of 1038 with or without its trailing Latency Compensation:
    // the limiter's and the comb filter's (four values), the distortion's and the resonator's
    // (five) have the length of one of those layouts.
    if (s.target == "wUj Pitch Shifter"
        && (s.source == "wUj Limiter" || s.source == "wUj Comb Filter" || s.source == "wUj Distortion"
            || s.source == "wUj Resonator"))
        return true;
    // The three-band EQ's bodies (1015), five values and the shared entries, are as long as the
    // host layouts of 1015 of the bitcrush, the ring modulator and the transient shaper, and
    // its presets as long as the preset layouts of 1015 of the chorus, distortion, ladder
    // filter, phaser, reverb and reverser.
    if (s.source == "wUj 3-Band EQ") {
        if (format == StateFormat::vst2Program) {
            for (const char* target : {"wUj Chorus", "wUj Distortion", "wUj Ladder Filter", "wUj Phaser",
                                       "wUj Reverb", "wUj Reverser"})
                if (s.target == target)
                    return true;
            return false;
        }
        if (!preset)
            return s.target == "wUj Bitcrush" || s.target == "wUj Ring Mod" || s.target == "wUj Transient Shaper";
    }
    const bool toModulation = s.target == "wUj Chorus" || s.target == "wUj Phaser";
    if (toModulation && (s.source == "wUj Chorus" || s.source == "wUj Phaser" || s.source == "wUj Ladder Filter"))
        return true;
    if (preset && s.source == "wUj Ladder Filter" && s.target == "wUj Bitcrush")
        return true;
    if (s.source == "wUj Haas" && s.target == "wUj Stereo")
        return true;
    if (s.target == "wUj Distortion"
        && (s.source == "wUj Formant Filter" || s.source == "wUj Chorus" || s.source == "wUj Phaser"))
        return true;
    // The distortion's, the chorus' and the phaser's fresh bodies of 1037 are as long as the
    // bitcrush's own of 1037.
    if (s.target == "wUj Bitcrush"
        && (s.source == "wUj Distortion" || s.source == "wUj Chorus" || s.source == "wUj Phaser"))
        return true;
    if (s.source == "wUj Stereo" && s.target == "wUj Filter")
        return true;
    // The flanger's host state and preset (1002) are as long as the dynamics product's of
    // 1002, and its preset as the gate's preset of 1002.
    if (s.source == "wUj Flanger" && (s.target == "wUj Dynamics" || (preset && s.target == "wUj Gate")))
        return true;
    if (!preset && s.source == "wUj Ladder Filter" && s.target == "wUj Compressor")
        return true;
    // The ring modulator's bodies (1032, with its "Modulator" choice) have the lengths of the
    // ladder's and the transient shaper's states, and give the compressor one it takes.
    if (s.target == "wUj Ring Mod" && (s.source == "wUj Ladder Filter" || s.source == "wUj Transient Shaper"))
        return true;
    if (s.source == "wUj Ring Mod" && s.target == "wUj Compressor")
        return true;
    if (s.source == "wUj Phase Distortion" && s.target == "wUj Transient Shaper")
        return true;
    if (preset && s.source == "wUj Phase Distortion" && s.target == "wUj Compressor")
        return true;
    return preset && s.source == "wUj Transient Shaper" && s.target == "wUj Compressor";
}

// The products with a preset browser: their states and presets hold the preset's description,
// a text never empty, before their values.
inline bool writesPresetDescription(const std::string& product)
{
    for (const char* describing : {"Gondra", "Varnick", "Parlo EQ", "Tollan EQ"})
        if (product == describing)
            return true;
    return false;
}

// Whether a format that does not name the product refuses the source's fresh state (or
// preset), the blobs' state versions given. A newer version's preset is read for what the
// target knows of it, which starts with the values' first word (0 or 1) where the target
// writes no description: one that starts with a description has its length there and is
// refused. (The other way round, that word is read as a description one byte long.)
inline bool refusedWithoutIdentity(const ForeignState& s, StateFormat format, int32_t sourceVersion,
                                   int32_t targetVersion, bool preset)
{
    if (s.own())
        return false;
    const auto source = static_cast<uint32_t>(sourceVersion);
    const auto target = static_cast<uint32_t>(targetVersion);
    // Read as the small modular host's values (after the one-byte description), a newer
    // compressor's or Torvax's preset fails that host's model checks and is refused; the other
    // newer presets happen to pass them.
    if (preset && source > target && s.target == "Varnick" && (s.source == "wUj Compressor" || s.source == "Torvax"))
        return true;
    if (source > target)
        return source - target > StateBlob::newerVersionReach
            || (preset && writesPresetDescription(s.source) && !writesPresetDescription(s.target));
    return !sameShape(s, format, preset);
}

// A newer preset without a description read by a target that writes one: the values' first
// word is read as a one-byte description and the rest as the target's values, which may run
// out or not, by the source's bytes. Either answer is sound; a refusal leaves the target as
// it was.
inline bool mayBeRefusedWithoutIdentity(const ForeignState& s, int32_t sourceVersion, int32_t targetVersion,
                                        bool preset)
{
    const auto source = static_cast<uint32_t>(sourceVersion);
    const auto target = static_cast<uint32_t>(targetVersion);
    return !s.own() && preset && source > target && source - target <= StateBlob::newerVersionReach
        && !writesPresetDescription(s.source) && writesPresetDescription(s.target);
}

} // namespace corvid::test
