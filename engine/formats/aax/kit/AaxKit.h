#pragma once

// The small library every AAX plug-in carries: counted ACF objects, the process-wide host
// services (trace and assertion reports), the checked result and its errors, a string and
// the wrapper of the host's description collection. Written for this engine over the
// declarations in abi/.

#include "engine/formats/aax/abi/AaxAbi.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace corvid::aax {

// Every ACF object of the engine. The live count tells the host whether the engine may be
// unloaded; it is read and changed atomically.
class CACFUnknown
{
public:
    CACFUnknown() noexcept;
    virtual ~CACFUnknown();
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;

    static int32_t liveObjectCount() noexcept;

protected:
    // One reference at creation, held by whoever created the object.
    uint32_t addReference() noexcept;
    // Deletes the object when the last reference goes.
    uint32_t releaseReference() noexcept;

private:
    std::atomic<uint32_t> references{1};
};

// Answers QueryInterface for a class that implements one ACF interface besides IACFUnknown.
template <typename Interface>
int32_t answerQuery(Interface* self, const acfIID& asked, const acfIID& own, void** object)
{
    if (!object)
        return kAcfNoInterface;
    if (asked == own || asked == IID_IACFUnknown) {
        self->AddRef();
        *object = self;
        return kAcfOk;
    }
    *object = nullptr;
    return kAcfNoInterface;
}

// ---- host services ---------------------------------------------------------------------

// The process-wide host-services object: made by ACFStartup over the host's object, gone
// after ACFShutdown. Without it traces and assertion reports go nowhere.
namespace hostServices {
// False when an object exists already (the first one stays) or the host gave none.
bool start(IACFUnknown* host);
void stop();
bool exists();
} // namespace hostServices

// Formats into a 512-byte buffer and passes the text to the host's trace service.
void trace(int32_t priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports a failed expectation to the host's assertion service; never stops the caller.
void reportAssertion(const char* file, int32_t line, const char* expression);

#define CORVID_AAX_ASSERT(expression)                                                                                  \
    do {                                                                                                               \
        if (!(expression))                                                                                             \
            ::corvid::aax::reportAssertion(__FILE__, __LINE__, #expression);                                          \
    } while (false)

// ---- results ---------------------------------------------------------------------------

// The name of a result code ("AAX_ERROR_NULL_OBJECT"), or "AAX_UNKNOWN_RESULT".
const char* resultName(AAX_Result result) noexcept;

// An exception of the plug-in library: it carries a text.
class Exception
{
public:
    explicit Exception(std::string text) : message(std::move(text)) {}
    virtual ~Exception() = default;
    const std::string& what() const noexcept { return message; }

private:
    std::string message;
};

// A result that was not accepted; its text is the result's name and number.
class ResultError : public Exception
{
public:
    explicit ResultError(AAX_Result result);
    AAX_Result result() const noexcept { return code; }

private:
    AAX_Result code;
};

// Takes results by assignment; anything but AAX_SUCCESS is traced and raised as ResultError.
class AAX_CheckedResult
{
public:
    AAX_CheckedResult() = default;
    explicit AAX_CheckedResult(AAX_Result result) { *this = result; }
    AAX_CheckedResult& operator=(AAX_Result result);
    operator AAX_Result() const noexcept { return last; }

private:
    AAX_Result last = AAX_SUCCESS;
};

// ---- strings ---------------------------------------------------------------------------

class AAX_CString final : public AAX_IString
{
public:
    AAX_CString() = default;
    explicit AAX_CString(std::string text) : text(std::move(text)) {}
    virtual ~AAX_CString() = default;

    uint32_t Length() const override { return static_cast<uint32_t>(text.size()); }
    const char* Get() const override { return text.c_str(); }
    void Set(const char* value) override { text = value ? value : ""; }

    const std::string& str() const noexcept { return text; }

private:
    std::string text;
};

// ---- description collection -----------------------------------------------------------

// The host's description collection for one registration, reached over the object the host
// passed. Every call on a collection the host did not give answers "null object".
class AAX_VCollection
{
public:
    explicit AAX_VCollection(IACFUnknown* host);
    ~AAX_VCollection();
    AAX_VCollection(const AAX_VCollection&) = delete;
    AAX_VCollection& operator=(const AAX_VCollection&) = delete;

    AAX_IEffectDescriptor* NewDescriptor();
    AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor);
    AAX_Result SetManufacturerName(const char* name);
    AAX_Result AddPackageName(const char* name);
    AAX_Result SetPackageVersion(uint32_t version);
    // The collection's own ACF object, or null.
    IACFUnknown* GetIUnknown() const noexcept { return collection; }

private:
    AAX_IACFCollection* collection = nullptr;
};

} // namespace corvid::aax
