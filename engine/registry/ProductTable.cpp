/*
 * Holds the constants of every product in one static array and builds the descriptor of a product
 * from its row. describeProduct asks findProductRow for the row and copies its columns; an unknown
 * identifier leaves the descriptor at its defaults. The array's initialisers are constant
 * expressions, so other units' static initialisers can already read it. Its length is
 * kProductCount, which has to grow with each added row: a surplus row does not compile, while a
 * missing one would leave a zeroed row with id 0 and null texts.
 */
#include "engine/registry/ProductTable.h"

#include "engine/platform/TextUtils.h"

namespace corvid {

// clang-format off
const std::array<ProductRow, kProductCount> kProductTable = {{
    // id, name, display name, state version, version, preset extension, colour,
    // hosts modules, MIDI input, side-chain channels, aux output channels, AAX category,
    // listed as module, VST3 class identifier
    {productId("prox"), L"Host Proxy", L"wUj Host Proxy", 1000, 0x0, L"prox", 0xFFFF00FF,
     false, false, 0, 0, 0, true, {0x2155728E, 0x6016C5E4, 0xBC03453C, 0x1BB8257D}},
    {productId("wtcp"), L"Compressor", L"wUj Compressor", 1039, 0x10009, L"wtcp", 0xFFB9553B,
     false, false, 2, 0, 2, true, {0x823B0FCC, 0x2BBBD14C, 0x85F57B76, 0xFAA83877}},
    {productId("wgnd"), L"Gondra", L"Gondra", 1044, 0x10009, L"gondra", 0xFF8080FF,
     true, true, 2, 10, 0, true, {0xDCEBE1A9, 0x0E3EDBAE, 0x162BD4C1, 0xA1E9EB10}},
    {productId("wtps"), L"Pitch Shifter", L"wUj Pitch Shifter", 1039, 0x10009, L"wtps", 0xFF669500,
     false, false, 0, 0, 4, true, {0xF72F2C88, 0xE895D34C, 0xDE40BBC4, 0x58250786}},
    {productId("wtqe"), L"3-Band EQ", L"wUj 3-Band EQ", 1015, 0x10009, L"wtqe", 0xFF98A4EE,
     false, false, 0, 0, 0, true, {0x6D3C0B79, 0x90897140, 0xBC69E792, 0x44A059A7}},
    {productId("wtvx"), L"Torvax", L"Torvax", 1040, 0x10009, L"wtvx", 0xFFFF00FF,
     false, false, 0, 0, 64, true, {0x47C636D8, 0x00C943B4, 0x004D3162, 0x002CD4D5}},
    {productId("wtch"), L"Chorus", L"wUj Chorus", 1037, 0x10009, L"wtch", 0xFF5665AD,
     false, false, 0, 0, 32, true, {0x8727AA69, 0x70B5208A, 0xC32D312A, 0x8B4FC1DD}},
    {productId("wtst"), L"Stereo", L"wUj Stereo", 1038, 0x10009, L"wtst", 0xFF993C84,
     false, false, 0, 0, 512, true, {0xF03B4EDB, 0x03CFB688, 0x1ECDA30A, 0xBCD1E1EA}},
    {productId("wtfi"), L"Filter", L"wUj Filter", 1040, 0x10009, L"wtfi", 0xFFC6B428,
     false, false, 0, 0, 1, true, {0xE63DBCE1, 0x40AF68AD, 0xBA7F5945, 0x46F3A3B4}},
    {productId("wtpd"), L"Phase Distortion", L"wUj Phase Distortion", 1023, 0x10009, L"wtpd", 0xFFBD1F4C,
     false, false, 2, 0, 32, true, {0x6DBC1020, 0x00A4485D, 0x003E4E96, 0x00ED0B11}},
    {productId("wtlt"), L"Limiter", L"wUj Limiter", 1038, 0x10009, L"wtlt", 0xFFDD4247,
     false, false, 0, 0, 2, true, {0x79581B6E, 0xD02444C7, 0x6485A127, 0x4A8C2DB3}},
    {productId("wrvl"), L"Ravelon", L"Ravelon", 1039, 0x10009, L"wrvl", 0xFF9E3B42,
     false, false, 0, 0, 0, true, {0xC616C0A2, 0x0024B0C0, 0x1D100FEA, 0x68A2B8BA}},
    {productId("wtbc"), L"Bitcrush", L"wUj Bitcrush", 1038, 0x10009, L"wtbc", 0xFFAE6820,
     false, false, 0, 0, 0, true, {0x71FE697D, 0x00C0486F, 0x00492E14, 0x0051E999}},
    {productId("VnDl"), L"Vandrel", L"Vandrel", 1004, 0x10009, L"epf", 0xFFFF00FF,
     true, false, 0, 0, 64, false, {0xCC1F79EC, 0x8EDDFFC9, 0xEB68F351, 0x4CB66B37}},
    {productId("wtgt"), L"Gate", L"wUj Gate", 1029, 0x10009, L"wtgt", 0xFF99943C,
     false, false, 2, 0, 128, true, {0xB7B703C9, 0xD0BA20F5, 0x34205EA5, 0xB4975E1B}},
    {productId("wtfl"), L"Flanger", L"wUj Flanger", 1002, 0x10009, L"wtfl", 0xFF008B78,
     false, false, 0, 0, 32, true, {0x5DE545F3, 0xA89AF335, 0xAF554556, 0x885CE173}},
    {productId("wttg"), L"Trance Gate", L"wUj Trance Gate", 1038, 0x10009, L"wttg", 0xFF5A7E51,
     false, false, 0, 0, 0, true, {0x8D58F520, 0x706539E7, 0x221B7CCC, 0x858FF21B}},
    {productId("wtvf"), L"Formant Filter", L"wUj Formant Filter", 1037, 0x10009, L"wtvf", 0xFF6AB107,
     false, false, 0, 0, 1, true, {0x1DFD937C, 0x3D5F7015, 0xA20B8E18, 0x01CBA401}},
    {productId("wtun"), L"Ensemble", L"wUj Ensemble", 1003, 0x10009, L"wtun", 0xFF316283,
     false, false, 0, 0, 32, true, {0xB4D9D25A, 0xE5873DE6, 0xD196FFAB, 0xC94A9495}},
    {productId("wttr"), L"Transient Shaper", L"wUj Transient Shaper", 1027, 0x10009, L"wttr", 0xFF446799,
     false, false, 2, 0, 2, true, {0xB4154E58, 0x23AF73F2, 0xC5A9629A, 0x35050857}},
    {productId("wtla"), L"Ladder Filter", L"wUj Ladder Filter", 1029, 0x10009, L"wtla", 0xFFB40D66,
     false, false, 0, 0, 1, true, {0x1B6FEC88, 0x090666E7, 0xF18ABE39, 0x4A3B4795}},
    {productId("wpeq"), L"Parlo EQ", L"Parlo EQ", 1021, 0x10009, L"wpeq", 0xFF70C081,
     false, false, 2, 0, 0, true, {0x2844DCAC, 0x1F354F9B, 0xD970CCC7, 0x431E6227}},
    {productId("wtot"), L"Dynamics", L"wUj Dynamics", 1003, 0x10009, L"wtot", 0xFFD35324,
     false, false, 0, 0, 0, true, {0x65541EC7, 0xE9028F0A, 0x72CE75E4, 0x8CB68A3D}},
    {productId("wtcf"), L"Comb Filter", L"wUj Comb Filter", 1038, 0x10009, L"wtcf", 0xFF008E42,
     false, false, 0, 0, 1, true, {0x9F7F33EC, 0xA2618C15, 0xA6452FD0, 0x20CA36EE}},
    {productId("wtgn"), L"Gain", L"wUj Gain", 1039, 0x10009, L"wtgn", 0xFF3CB1C9,
     false, false, 0, 0, 0, true, {0x1CCC5B7E, 0xFABAE238, 0x3504AC82, 0xCF1647D2}},
    {productId("wtha"), L"Haas", L"wUj Haas", 1037, 0x10009, L"wtha", 0xFF3D8C30,
     false, false, 0, 0, 512, true, {0x64361269, 0x9A3D7D40, 0x6BA20E74, 0xA54BFA76}},
    {productId("wtre"), L"Resonator", L"wUj Resonator", 1038, 0x10009, L"wtre", 0xFF5260DD,
     false, false, 0, 0, 64, true, {0x57B24457, 0x3ED68FE6, 0xBF861335, 0x622706DB}},
    {productId("wtdd"), L"Dual Delay", L"wUj Dual Delay", 1000, 0x10009, L"wtdd", 0xFF8899CC,
     false, false, 0, 0, 16, true, {0x7F44066A, 0x2622472B, 0xEB1783F1, 0x3AB6D5AA}},
    {productId("wtdl"), L"Delay", L"wUj Delay", 1037, 0x10009, L"wtdl", 0xFFA4A8B1,
     false, false, 0, 0, 16, true, {0xD5D6CC7D, 0xB18B885A, 0x2689E254, 0xE087793F}},
    {productId("wtrm"), L"Ring Mod", L"wUj Ring Mod", 1032, 0x10009, L"wtrm", 0xFF6A4EFF,
     false, false, 2, 0, 32, true, {0x33707572, 0x217925DE, 0x2E7FECB8, 0xB184EA1B}},
    {productId("wtrr"), L"Reverser", L"wUj Reverser", 1033, 0x10009, L"wtrr", 0xFF008478,
     false, false, 0, 0, 8192, true, {0x1C083D6B, 0x8D8E4798, 0xF43E3E8F, 0x6B9592DB}},
    {productId("wtts"), L"Tape Stop", L"wUj Tape Stop", 1034, 0x10009, L"wtts", 0xFFB47E6D,
     false, false, 0, 0, 8192, true, {0x59803B15, 0xDDE1AB37, 0xE58C96E0, 0xAAC9C821}},
    {productId("wtfs"), L"Frequency Shifter", L"wUj Frequency Shifter", 1037, 0x10009, L"wtfs", 0xFFD45523,
     false, false, 0, 0, 4, true, {0x9591E4A0, 0xFAD55209, 0xF91D3D05, 0xF8E8085B}},
    {productId("wqnt"), L"Varnick", L"Varnick", 1038, 0x10009, L"varnick", 0xFF8080FF,
     true, true, 2, 0, 0, true, {0x92EF39D2, 0x2530F49A, 0xBDE80705, 0x6D28423D}},
    {productId("wtph"), L"Phaser", L"wUj Phaser", 1037, 0x10009, L"wtph", 0xFF8955B7,
     false, false, 0, 0, 32, true, {0x147B4EE5, 0xEFBE1F7B, 0x86371BF6, 0x3525B2C5}},
    {productId("wtge"), L"Tollan EQ", L"Tollan EQ", 1023, 0x10009, L"wtge", 0xFFF18781,
     false, false, 2, 0, 0, true, {0xC2D9326F, 0xB96D0ADC, 0xECB0B29E, 0x12136D40}},
    {productId("wtdt"), L"Distortion", L"wUj Distortion", 1038, 0x10009, L"wtdt", 0xFFBC1A0B,
     false, false, 0, 0, 64, true, {0xF38689FA, 0x00434C70, 0x00F430A6, 0x00C8FC70}},
    {productId("wtrv"), L"Reverb", L"wUj Reverb", 1032, 0x10009, L"wtrv", 0xFFB566C4,
     false, false, 0, 0, 8, true, {0x57C6C07F, 0x00654216, 0x00BF482A, 0x003AFA7A}},
}};
// clang-format on

const ProductRow* findProductRow(int32_t id) noexcept
{
    // A linear scan over 38 rows. The result points into the static array, so callers may keep it
    // and must not free it.
    for (const ProductRow& row : kProductTable) {
        // The whole packed value is compared, so upper and lower case differ: "VnDl" packs to
        // 0x566E446C, and "vndl" would not find that row.
        if (row.id == id)
            return &row;
    }
    // An id of 0 also ends here, because no row uses it.
    return nullptr;
}

// Returns by value. The name pointers inside are shared with the table, while the nested
// ProductInfo holds copies of its texts, so each call allocates and can throw when memory runs
// out.
PluginDescriptor describeProduct(int32_t id)
{
    PluginDescriptor descriptor;
    const ProductRow* row = findProductRow(id);
    // Callers can recognise this answer by its id of 0 and its null names; there is no separate
    // error result.
    if (row == nullptr)
        return descriptor;

    // The pointers are copied, not the text. PluginDescriptor's comparison looks at these
    // pointers, and two descriptors of one product compare equal because both take them from the
    // same row.
    descriptor.name = row->name;
    descriptor.displayName = row->displayName;
    descriptor.id = row->id;
    // Separate from the product version below: the compressor has state version 1039 and product
    // version 1.0.9.
    descriptor.stateVersion = row->stateVersion;
    // Already packed in the table: 0x10009 is 1 << 16 | 0 << 8 | 9, so 1.0.9, and the proxy's 0x0
    // is 0.0.0.
    descriptor.version = row->version;
    // Not a column of the table; the value is the same for each product described here, including
    // those that take MIDI input.
    descriptor.isInstrument = false;
    descriptor.hostsModules = row->hostsModules;
    descriptor.hasMidiInput = row->hasMidiInput;
    // Both are channel counts, with 0 for no such bus. Gondra, for example, has 2 side-chain and
    // 10 auxiliary output channels, the compressor 2 and 0.
    descriptor.sidechainChannels = row->sidechainChannels;
    descriptor.auxOutputChannels = row->auxOutputChannels;
    descriptor.aaxCategory = row->aaxCategory;
    // The words are copied without swapping. For the compressor, 0x823B0FCC stands first, so its
    // identifier starts with the bytes 82 3B 0F CC on a machine of either byte order.
    descriptor.classId = row->classId;
    // The identifier goes in as text here, unlike the packed number above. The braces make a list
    // of one name, which ProductInfo::getName then returns as the short name. The colour keeps its
    // 0xAARRGGBB form: the compressor's 0xFFB9553B is opaque, with red B9, green 55 and blue 3B.
    descriptor.product = ProductInfo(fourCCToString(row->id), row->displayName, {row->name},
                                     row->presetExtension, row->colour, row->listedAsModule);
    return descriptor;
}

} // namespace corvid
