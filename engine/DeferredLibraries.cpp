// The engine bundle's side of the deferred libraries: the stubs' common entry, which finds
// the real function, and the libraries opened once each.
#include "engine/platform/DeferredLibraries.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextUtils.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>

extern "C" void* corvid_deferred_slots[];

namespace corvid::deferred {

namespace {

std::mutex& openMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<void*>* handles()
{
    static std::unique_ptr<std::atomic<void*>[]> h(new std::atomic<void*>[libraryCount + 1]());
    return h.get();
}

void* open(unsigned library, std::string& error)
{
    std::atomic<void*>& slot = handles()[library];
    if (void* h = slot.load(std::memory_order_acquire))
        return h;
    std::lock_guard<std::mutex> lock(openMutex());
    if (void* h = slot.load(std::memory_order_relaxed))
        return h;
    void* h = ::dlopen(libraryNames[library], RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        error = why ? why : libraryNames[library];
        return nullptr;
    }
    slot.store(h, std::memory_order_release);
    return h;
}

} // namespace

bool openAll()
{
    bool all = true;
    for (unsigned i = 0; i < libraryCount; ++i) {
        std::string error;
        if (!open(i, error)) {
            logWarning(L"Cannot open " + widenBytes(libraryNames[i]) + L", which editors need: " + widenBytes(error));
            all = false;
        }
    }
    return all;
}

} // namespace corvid::deferred

// A stub's first call: the real function's address, kept in the stub's slot for the next calls.
// Nothing can be handed back to the caller, whose call has no way to fail here: a library
// that cannot be opened ends the process with the reason (editors check first with openAll).
extern "C" __attribute__((visibility("hidden"))) void* corvid_deferred_resolve(unsigned index)
{
    using namespace corvid::deferred;
    const Symbol& symbol = symbols[index];
    std::string error;
    void* address = nullptr;
    if (void* library = open(symbol.library, error)) {
        address = ::dlsym(library, symbol.name);
        if (!address)
            error = std::string(symbol.name) + " is not in " + libraryNames[symbol.library];
    }
    if (!address) {
        std::fprintf(stderr, "CorvidCore: cannot call %s: %s\n", symbol.name, error.c_str());
        std::abort();
    }
    __atomic_store_n(&corvid_deferred_slots[index], address, __ATOMIC_RELEASE);
    return address;
}

// Saves the argument registers (integer, vector and al's count of vector arguments), asks for
// the address, restores them and jumps there, as if the stub had called it directly.
asm(R"(
    .pushsection .text
    .p2align 4
    .globl corvid_deferred_enter
    .hidden corvid_deferred_enter
    .type corvid_deferred_enter,@function
corvid_deferred_enter:
    pushq %rbp
    movq %rsp, %rbp
    subq $192, %rsp
    andq $-16, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movq %r10, 56(%rsp)
    movdqa %xmm0, 64(%rsp)
    movdqa %xmm1, 80(%rsp)
    movdqa %xmm2, 96(%rsp)
    movdqa %xmm3, 112(%rsp)
    movdqa %xmm4, 128(%rsp)
    movdqa %xmm5, 144(%rsp)
    movdqa %xmm6, 160(%rsp)
    movdqa %xmm7, 176(%rsp)
    movl %r11d, %edi
    call corvid_deferred_resolve
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movq 56(%rsp), %r10
    movdqa 64(%rsp), %xmm0
    movdqa 80(%rsp), %xmm1
    movdqa 96(%rsp), %xmm2
    movdqa 112(%rsp), %xmm3
    movdqa 128(%rsp), %xmm4
    movdqa 144(%rsp), %xmm5
    movdqa 160(%rsp), %xmm6
    movdqa 176(%rsp), %xmm7
    leave
    jmp *%r11
    .size corvid_deferred_enter, .-corvid_deferred_enter
    .popsection
)");
