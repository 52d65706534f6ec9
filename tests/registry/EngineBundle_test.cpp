#include "engine/registry/LoaderContract.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {
namespace {

int64_t loaderCallback(const std::string&) { return 0; }

// The names the engine file's dynamic symbol table offers to other libraries: defined, not
// local, not hidden. Empty if the file cannot be read as a 64-bit ELF file.
std::vector<std::string> exportedNames(const char* path)
{
    // Read in one call: the sanitizer build's engine file is some 100 MB, which a character
    // at a time took 10 s of CPU there.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string file;
    if (in) {
        file.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        if (!in.read(file.data(), static_cast<std::streamsize>(file.size())))
            file.clear();
    }
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (file.size() < sizeof header)
        return names;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shoff + static_cast<uint64_t>(header.e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    auto section = [&](size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        if (symbols.sh_offset + symbols.sh_size > file.size() || strings.sh_offset + strings.sh_size > file.size())
            return names;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + symbols.sh_offset + at, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL
                || ELF64_ST_VISIBILITY(sym.st_other) == STV_HIDDEN || ELF64_ST_VISIBILITY(sym.st_other) == STV_INTERNAL
                || sym.st_name >= strings.sh_size)
                continue;
            names.emplace_back(file.c_str() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

// An entry point a loader or a format host looks up: a fixed name, or a prefix followed by a
// four-character product identifier.
bool isEntryPoint(std::string_view name)
{
    for (std::string_view fixed : {"VSTPluginMain", "registerShimModule", "__ref__", "ACFRegisterComponent",
                                   "ACFGetClassFactory", "ACFCanUnloadNow", "ACFStartup", "ACFShutdown",
                                   "ACFGetSDKVersion"})
        if (name == fixed)
            return true;
    for (std::string_view prefix : {"GetPluginFactory_", "VSTPluginMain_", "WUJAudioUnitFactory_",
                                    "WUJAudioUnitLegacyEntryPoint_", "ACFRegisterPlugin_"})
        if (name.size() == prefix.size() + 4 && name.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

// Opens the built engine as the loader does and talks to it only through its exports.
class EngineBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = dlopen(CORVID_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }

    void TearDown() override
    {
        // The engine is never unloaded once attached, as in a real host process.
    }

    template <typename F>
    F lookup(const char* name)
    {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }

    void* handle_ = nullptr;
};

TEST_F(EngineBundle, IdentityProbeMatchesTheLoaderCopy)
{
    auto probe = lookup<IdentityProbeFunction>(kIdentityProbeSymbol);
    ASSERT_NE(probe, nullptr);
    int anything = 0;
    EXPECT_EQ(probe(nullptr), kEngineIdentity);
    EXPECT_EQ(probe(&anything), kEngineIdentity);
}

TEST_F(EngineBundle, RegisterShimModuleAcceptsOnlyRegisteredProducts)
{
    auto registerShim = lookup<RegisterShimModuleFunction>(kRegisterShimModuleSymbol);
    ASSERT_NE(registerShim, nullptr);
    EXPECT_TRUE(registerShim("wtgn", &loaderCallback));
    EXPECT_TRUE(registerShim("prox", &loaderCallback));
    EXPECT_FALSE(registerShim("wtg", &loaderCallback));
    EXPECT_FALSE(registerShim("wtgnn", &loaderCallback));
    EXPECT_FALSE(registerShim("abcd", &loaderCallback));
    EXPECT_FALSE(registerShim(nullptr, &loaderCallback));
}

TEST_F(EngineBundle, EveryProductRegisteredOnLoad)
{
    auto ref = lookup<bool (*)()>("__ref__");
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref());
}

TEST_F(EngineBundle, RegistryInternalsStayHidden)
{
    EXPECT_EQ(dlsym(handle_, "_ZN6corvid14ModuleRegistry3idsEv"), nullptr);
}

// Template code of the C++ runtime and Boost is marked visible by its headers; exported, each
// such name costs a symbol lookup when the engine loads and could bind another library's copy.
TEST_F(EngineBundle, ExportsOnlyEntryPoints)
{
    const std::vector<std::string> names = exportedNames(CORVID_ENGINE_PATH);
    ASSERT_FALSE(names.empty()) << "no dynamic symbols read from " << CORVID_ENGINE_PATH;
    size_t entryPoints = 0;
    for (const std::string& name : names) {
        EXPECT_TRUE(isEntryPoint(name)) << name;
        entryPoints += isEntryPoint(name) ? 1 : 0;
    }
    // Five per product (37) and the shared ones.
    EXPECT_GE(entryPoints, 5u * 37u);
}

} // namespace
} // namespace corvid
