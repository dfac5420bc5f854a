// The activation records of MC_CamIn, MC_CamAdd, MC_CamExchange,
// MC_CamScaling and MC_CamRemove: each waits in the manager's activation
// list until its condition is met on the reference coupling's master, then
// changes the coupling list.
#pragma once

#include <cstdint>

#include "axis/coupling/cam_coupling.h"

class McLogger;

inline constexpr HRESULT kHrCamAutoOffsetRefused = Hr(0x981181B3u);
inline constexpr HRESULT kHrCamScalingInvalid = Hr(0x981181B3u);
inline constexpr HRESULT kHrCamTableInvalid = Hr(0x981181AFu);
inline constexpr HRESULT kHrCamActivationInvalid = Hr(0x981181B2u);
inline constexpr HRESULT kHrCamTableUse = Hr(0x981181B0u);
inline constexpr HRESULT kHrCamActivationFailed = Hr(0x9811814Eu);

enum CamActivationKind : uint32_t {
    kCamActivationIn = 1,
    kCamActivationAdd = 2,
    kCamActivationExchange = 3,
    kCamActivationScaling = 4,
    kCamActivationRemove = 5,
};

enum CamActivationMode : int16_t {
    kCamImmediate = 0,
    kCamAtCycleEnd = 1,
    kCamAtCamMasterPosition = 2,
    kCamAtMasterPosition = 3,
    kCamAtMasterPositionPositive = 4,
    kCamAtMasterPositionNegative = 5,
};

// "MC_CamIn " .. "MC_CamRemove "; "" for another kind.
const char* CamActivationName(uint32_t kind);

bool IsValidOffsetScaling(int16_t mode, double offset, double scaling);
// Whether the mode has what it needs: a reference, a finite position, for
// mode 2 a position inside the reference table's master range.
bool CheckActivationParameters(int16_t mode, double position, const CamCoupling* reference);

// What Describe writes for a pending activation.
struct CamActivationInfo {
    uint32_t masterId;
    uint32_t camId;
    uint32_t kind;
    CamScalingData scaling;
    int16_t mode;
    uint32_t referenceCamId;
    double position;
};

class CamActivation {
public:
    CamActivation(McLogger* logger, uint32_t kind, const CamScalingData& scaling, int16_t mode, double position,
                  RtSharedPtr<CommandStatus> status, RtWeakPtr<CamCoupling> reference, RtWeakPtr<CamCoupling> target,
                  RtSharedPtr<CamCoupling> newCoupling);
    CamActivation(const CamActivation&) = delete;
    CamActivation& operator=(const CamActivation&) = delete;

    HRESULT Poll(int64_t time);
    HRESULT SampleReference(int64_t time);
    HRESULT DetectCycleEnd();
    HRESULT DetectCamPosition();
    HRESULT DetectMasterPosition();
    HRESULT ApplyMasterOffsetMode();
    HRESULT ApplySlaveOffsetMode(double summedPosition, bool addOntoExisting);
    void Fail(HRESULT result);
    void Describe(CamActivationInfo& out) const;
    // `format` starts with %s for the command name; 0x9811814e.
    HRESULT LogFailure(const char* format) const;

    int64_t previousTime = kCamNoTime;
    double previousPosition;
    int64_t currentTime = kCamNoTime;
    double currentPosition;
    McLogger* logger;
    uint32_t kind;
    CamScalingData scaling;
    int16_t mode;
    double position;
    int64_t triggerTime = 0;
    uint8_t triggered = 0;
    RtSharedPtr<CommandStatus> status;
    RtWeakPtr<CamCoupling> reference;
    RtWeakPtr<CamCoupling> target;
    RtSharedPtr<CamCoupling> newCoupling;

private:
    void Trigger(int64_t t0, int64_t t1, double e, double u, double c);
};

// The trigger time of a crossing of c between e (at t0) and u (at t1).
int64_t InterpolateTriggerTime(int64_t t0, int64_t t1, double e, double u, double c);

// Owned records in submission order; erasing destroys.
class CamActivationList {
public:
    CamActivationList() = default;
    ~CamActivationList();
    CamActivationList(const CamActivationList&) = delete;
    CamActivationList& operator=(const CamActivationList&) = delete;

    void Append(CamActivation* record);
    void Erase(uint64_t index);
    // Out of the list without destroying it.
    CamActivation* Take(uint64_t index);
    uint64_t Count() const { return records_.Count(); }
    bool Empty() const { return records_.Empty(); }
    CamActivation* operator[](uint64_t i) const { return records_[i]; }

private:
    RtInlineVector<CamActivation*, 10> records_;
};

// Over the activation list, then the ready list, the records in Immediate
// mode: the live new coupling with that cam table id.
RtSharedPtr<CamCoupling> FindPending(const CamActivationList& pending, const CamActivationList& ready,
                                     uint32_t camId);
// The new coupling of the only Immediate record; empty for none or several.
RtSharedPtr<CamCoupling> FindDefaultReference(const CamActivationList& pending, const CamActivationList& ready);

// A record that a check made; whoever holds it owns it.
class CamActivationHandle {
public:
    CamActivationHandle() = default;
    explicit CamActivationHandle(CamActivation* record) : record_(record) {}
    CamActivationHandle(CamActivationHandle&& o) noexcept : record_(o.record_) { o.record_ = nullptr; }
    CamActivationHandle& operator=(CamActivationHandle&& o) noexcept;
    ~CamActivationHandle();
    CamActivation* Get() const { return record_; }
    CamActivation* Release();
    explicit operator bool() const { return record_ != nullptr; }

private:
    CamActivation* record_ = nullptr;
};

struct CamCheckResult {
    HRESULT result;
    CamActivationHandle record;
};
