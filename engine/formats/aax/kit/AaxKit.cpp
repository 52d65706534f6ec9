/*
 * Holds the library's process-wide state, a count of live objects and one host-services pointer,
 * along with the reference counting, checked results and collection wrapper built around it. The
 * pointer is set by hostServices::start, used by trace and reportAssertion, and taken away by
 * stop, all under one lock. AAX_CheckedResult traces a failed result before throwing it, and the
 * throw happens even when no services exist.
 */
#include "engine/formats/aax/kit/AaxKit.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace corvid::aax {

namespace {

std::atomic<int32_t> liveObjects{0};

// The host's services object. Startup and shutdown come on the host's main thread, traces
// from any thread: the lock keeps a trace from meeting a shutdown half way.
std::mutex servicesLock;
AAX_IACFHostServices* services = nullptr;

constexpr size_t kTraceBufferSize = 512;

} // namespace

// ---- objects ---------------------------------------------------------------------------

CACFUnknown::CACFUnknown() noexcept
{
    liveObjects.fetch_add(1, std::memory_order_relaxed);
}

CACFUnknown::~CACFUnknown()
{
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

int32_t CACFUnknown::liveObjectCount() noexcept
{
    return liveObjects.load(std::memory_order_relaxed);
}

uint32_t CACFUnknown::addReference() noexcept
{
    // Relaxed order is enough because the caller already holds a reference, so the count cannot
    // reach zero meanwhile.
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CACFUnknown::releaseReference() noexcept
{
    // fetch_sub returns the old count, so an old value of 1 gives 0 and deletes the object. The
    // acquire-release order makes writes by other threads, done before they released, visible to
    // the destructor. The result is kept in a local because the object may be gone at the return.
    const uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- host services ---------------------------------------------------------------------

namespace hostServices {

bool start(IACFUnknown* host)
{
    std::lock_guard<std::mutex> lock(servicesLock);
    if (!host || services)
        return false;
    void* object = nullptr;
    if (host->QueryInterface(IID_IAAXHostServices, &object) != kAcfOk || !object)
        return false;
    // The reference taken by QueryInterface is kept until stop.
    services = static_cast<AAX_IACFHostServices*>(object);
    return true;
}

void stop()
{
    // The pointer is taken out under the lock but released outside it, because Release runs host
    // code. A trace made from there finds no services and returns, where a held lock would block
    // it.
    AAX_IACFHostServices* gone = nullptr;
    {
        std::lock_guard<std::mutex> lock(servicesLock);
        gone = services;
        services = nullptr;
    }
    if (gone)
        gone->Release();
}

bool exists()
{
    std::lock_guard<std::mutex> lock(servicesLock);
    return services != nullptr;
}

} // namespace hostServices

void trace(int32_t priority, const char* format, ...)
{
    // Held through the host's Trace call, so stop cannot release the services in the middle of it.
    // The mutex is not recursive: nothing reached from that call may trace on the same thread.
    std::lock_guard<std::mutex> lock(servicesLock);
    if (!services)
        return;
    char buffer[kTraceBufferSize];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 511 characters plus the terminating zero.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    services->Trace(priority, buffer);
}

void reportAssertion(const char* file, int32_t line, const char* expression)
{
    std::lock_guard<std::mutex> lock(servicesLock);
    if (services)
        services->HandleAssertFailure(file, line, expression, 1);
}

// ---- results ---------------------------------------------------------------------------

const char* resultName(AAX_Result result) noexcept
{
    switch (result) {
    case AAX_SUCCESS:
        return "AAX_SUCCESS";
    case AAX_ERROR_INVALID_PARAMETER_ID:
        return "AAX_ERROR_INVALID_PARAMETER_ID";
    case AAX_ERROR_NULL_OBJECT:
        return "AAX_ERROR_NULL_OBJECT";
    case AAX_ERROR_INVALID_CHUNK_INDEX:
        return "AAX_ERROR_INVALID_CHUNK_INDEX";
    case AAX_ERROR_INVALID_CHUNK_ID:
        return "AAX_ERROR_INVALID_CHUNK_ID";
    case AAX_ERROR_INCORRECT_CHUNK_SIZE:
        return "AAX_ERROR_INCORRECT_CHUNK_SIZE";
    case AAX_ERROR_UNIMPLEMENTED:
        return "AAX_ERROR_UNIMPLEMENTED";
    case AAX_ERROR_NOT_INITIALIZED:
        return "AAX_ERROR_NOT_INITIALIZED";
    case AAX_ERROR_MALFORMED_CHUNK:
        return "AAX_ERROR_MALFORMED_CHUNK";
    case AAX_ERROR_UNKNOWN_EXCEPTION:
        return "AAX_ERROR_UNKNOWN_EXCEPTION";
    case AAX_ERROR_INVALID_ARGUMENT:
        return "AAX_ERROR_INVALID_ARGUMENT";
    // Unlisted codes still get a text, so ResultError can build its string without a null check.
    default:
        return "AAX_UNKNOWN_RESULT";
    }
}

ResultError::ResultError(AAX_Result result)
    : Exception(std::string(resultName(result)) + " (" + std::to_string(result) + ")"), code(result)
{
}

AAX_CheckedResult& AAX_CheckedResult::operator=(AAX_Result result)
{
    // Stored before the check, so after a caught throw from an assignment the object still holds
    // the rejected code.
    last = result;
    if (result != AAX_SUCCESS) {
        ResultError error(result);
        trace(kTracePriorityNormal, "AAX_CheckedResult - throwing %s", error.what().c_str());
        throw error;
    }
    return *this;
}

// ---- collection ------------------------------------------------------------------------

AAX_VCollection::AAX_VCollection(IACFUnknown* host)
{
    void* object = nullptr;
    if (host && host->QueryInterface(IID_IAAXCollection, &object) == kAcfOk)
        collection = static_cast<AAX_IACFCollection*>(object);
}

AAX_VCollection::~AAX_VCollection()
{
    // Gives back the reference QueryInterface took; copying is deleted, so this happens once.
    if (collection)
        collection->Release();
}

AAX_IEffectDescriptor* AAX_VCollection::NewDescriptor()
{
    // There is no result code here, so callers must check for null.
    return collection ? collection->NewDescriptor() : nullptr;
}

AAX_Result AAX_VCollection::AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor)
{
    return collection ? collection->AddEffect(effectId, descriptor) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_VCollection::SetManufacturerName(const char* name)
{
    return collection ? collection->SetManufacturerName(name) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_VCollection::AddPackageName(const char* name)
{
    return collection ? collection->AddPackageName(name) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_VCollection::SetPackageVersion(uint32_t version)
{
    return collection ? collection->SetPackageVersion(version) : AAX_ERROR_NULL_OBJECT;
}

} // namespace corvid::aax
