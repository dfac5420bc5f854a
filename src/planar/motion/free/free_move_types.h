// What the free-move planners share: the pose record, the result record of
// their operations, their codes, and the face of the environment they
// place movers in.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/environment/environment_faces.h"
#include "planar/environment/parts/coordinate_system.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

// frameId 0 is the environment frame, any other value a part's object id.
struct PartPose {
    double x = 0.0;
    double y = 0.0;
    uint32_t frameId = 0;
    double c = 0.0;
};

inline constexpr uint32_t kContextReservation = 4;
inline constexpr uint32_t kContextBusy = 5;
inline constexpr uint32_t kContextFailed = 6;
inline constexpr uint64_t kBusyValue = 101;

inline constexpr uint32_t kErrFreeBusy = 0x98118185u;
inline constexpr uint32_t kErrFreeReservation = 0x98118186u;
inline constexpr uint32_t kErrFreeFrame = 0x98118192u;
inline constexpr uint32_t kErrFreeAttached = 0x98118151u;
inline constexpr uint32_t kErrFreeCrossing = 0x98118183u;
inline constexpr uint32_t kErrFreeTooManyCrossings = 0x9811814Du;
inline constexpr uint32_t kErrFreePlanning = 0x98118140u;
inline constexpr uint32_t kErrFreeNoEntry = 0x98118F3Au;

struct PlanarCommandResult {
    uint8_t ok = 1;
    uint32_t code = 0;
    uint32_t contextKind = 0;
    uint64_t contextValue = 0;

    static PlanarCommandResult Ok() { return {}; }
    static PlanarCommandResult Fail(uint32_t code, uint32_t kind, uint64_t value = 0) {
        return {0, code, kind, value};
    }
    static PlanarCommandResult Busy() { return Fail(kErrFreeBusy, kContextBusy, kBusyValue); }
    // The detail as a status slot stores it. A refused reservation names the blocking holder: its kind in
    // the value, its object id in the word's upper half.
    StatusDetail Detail() const {
        const uint64_t high = contextKind == kContextReservation ? contextValue & 0xFFFFFFFF00000000u : 0;
        return {contextKind | high, uint32_t(contextValue)};
    }
};

// The environment as the free-move planners see it.
class IFreeMoveEnvironment {
public:
    virtual ~IFreeMoveEnvironment() = default;
    // The part whose tiles hold the position, or a code.
    virtual PartLookup FindPartHoldingPosition(const PlanarPosition& p) = 0;
    // Where a mover stands before it is placed: the first position of the
    // first part that has one (frame = that part), else (0, 0, frame 0).
    virtual PlanarPosition StartPosition() = 0;
};

// Code 0: Aborted; 1 and negative codes: Done with them; others Done
// with the code in the motion family.
inline void ReportFreeMoveCode(const CommandRef& ref, uint32_t code) {
    if (code == 0) {
        ref.SetState(kCommandAborted, 0);
    } else {
        ref.SetState(kCommandDone, MotionCode(int32_t(code)));
    }
}

// The reference taken out under its lock (left empty).
inline CommandRef TakeStatusRef(CommandRef& ref, RtSpinLock& lock) {
    RtSpinLockGuard guard(lock);
    CommandRef out = static_cast<CommandRef&&>(ref);
    ref = CommandRef();
    return out;
}

// The position in the frame of the part's active position (unchanged
// without a part).
FramePositionResult ConvertPositionToActiveFrame(const IFloorPart* part, const PlanarPosition& p);
// The position in the part's own frame.
FramePositionResult ConvertPositionToPartFrame(const IFloorPart& part, const PlanarPosition& p);
