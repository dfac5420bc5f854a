/*
 * Decides whether a motion driver may load beside what the object server already offers, and
 * answers the same question for drivers that come later. The check first asks for a registered
 * identity function and falls back to probing for the McInstance class only when no identity came
 * back. A conflict ends in one trace that shows both identities as text. The published identity is
 * a module-wide pointer that the identity function copies from at call time.
 */
#include "runtime/module/driver_identity.h"

#include "runtime/module/mc_logger.h"

namespace {

// Held as a pointer, not a copy, so the identity it points to must outlive every call of
// GetDriverIdentity.
const DriverIdentity* g_published = nullptr;

// What another driver's identity function answers, if it has one.
bool FoundIdentity(IObjectServer* server, DriverIdentity* found) {
    void* p = nullptr;
    if (Failed(server->QueryInterface(kIidPlcFunctionProvider, &p)) || !p) return false;
    auto* provider = static_cast<IPlcFunctionProvider*>(p);
    void* code = nullptr;
    const HRESULT hr = provider->GetFunction(kDriverIdentityFunctionId, &code, nullptr, nullptr);
    const bool hit = (hr == S_OK_ || hr == S_NOTHING_DONE) && code;
    if (hit) {
        reinterpret_cast<DriverIdentityFunction>(code)(found);
        (void)provider->ReleaseFunction(kDriverIdentityFunctionId);
    }
    // Balances the QueryInterface above whether or not a function was found.
    provider->Release();
    return hit;
}

// An older driver without identity function still serves McInstance.
bool McInstanceServed(IObjectServer* server) {
    void* out = nullptr;
    const HRESULT hr = server->QueryServedClass(kClassIdMcInstance, kIidServedObject, &out);
    // The object itself is not wanted; only the status decides.
    if (out) static_cast<IComponentBase*>(out)->Release();
    return hr == S_OK_ || hr == S_NOTHING_DONE;
}

}  // namespace

void FormatDriverIdentity(char (&buffer)[kDriverIdentityTextSize], const DriverIdentity& identity) {
    const uint64_t v = identity.version;
    // Bit 63 is masked out, so an unknown version is recognised with or without the prefix.
    if ((v & ~kDriverVersionPrefixBit) == kDriverVersionUnknown) {
        FormatToBuffer(buffer, sizeof buffer, "%s [<unknown>]", identity.name);
        return;
    }
    const char* prefix = (v & kDriverVersionPrefixBit) ? "v" : "";
    const int major = static_cast<int>((v >> 56) & 0x7F);
    const int minor = static_cast<int>((v >> 48) & 0xFF);
    const int build = static_cast<int>((v >> 32) & 0xFFFF);
    const int revision = static_cast<int>((v >> 24) & 0xFF);
    if (revision != 0) {
        FormatToBuffer(buffer, sizeof buffer, "%s [%s%d.%d.%d.%d]", identity.name, prefix, major, minor, build,
                       revision);
    } else {
        FormatToBuffer(buffer, sizeof buffer, "%s [%s%d.%d.%d]", identity.name, prefix, major, minor, build);
    }
}

void SetPublishedDriverIdentity(const DriverIdentity* identity) { g_published = identity; }

DriverIdentity* GetDriverIdentity(DriverIdentity* out) {
    if (!out) return out;
    *out = g_published ? *g_published : DriverIdentity{nullptr, 0};
    return out;
}

void ReportDriverConflict(IObjectServer* const* server, const DriverIdentity& own, const DriverIdentity& found) {
    char ownText[kDriverIdentityTextSize];
    char foundText[kDriverIdentityTextSize];
    FormatDriverIdentity(ownText, own);
    FormatDriverIdentity(foundText, found);
    TraceFormatted(server, kTraceError,
                   "Incompatible combination of motion drivers detected: '%s' found '%s' already loaded (error ID: "
                   "0x%08X)!",
                   ownText, foundText, static_cast<uint32_t>(kHrIncompatibleDriver));
}

bool CheckMotionDriverConflict(IObjectServer* const* server, const DriverIdentity& own) {
    if (!server || !*server) return false;
    DriverIdentity found{nullptr, 0};
    if (FoundIdentity(*server, &found)) {
        // The whole 64-bit value is compared, prefix bit included, but not the name.
        if (found.version == own.version) return true;
        ReportDriverConflict(server, own, found);
        return false;
    }
    if (!McInstanceServed(*server)) return true;
    // The older driver tells neither name nor version, so the report borrows the own name and
    // shows "<unknown>".
    ReportDriverConflict(server, own, DriverIdentity{own.name, kDriverVersionUnknown});
    return false;
}
