// Path items: the queued form of path elements and path commands, as the
// planners read them. Each item carries the command-status reference of the
// command that made it; path moves and blend options also keep the element's
// bytes alive and read their fields bounds-checked.
#pragma once

#include <cstdint>

#include "axis/requests/request_status.h"
#include "coordinated/group/core/group_planning.h"
#include "coordinated/pathdynamics/fixed_block_pool.h"
#include "motion/dynlimits/dyn_limit.h"
#include "motion/states/chart_frame_offset.h"
#include "motion/states/motion_state.h"
#include "runtime/containers/rt_vector.h"

enum PathItemKind : uint32_t {
    kPathItemMove = 0,
    kPathItemDwell = 1,
    kPathItemBlocker = 2,
    kPathItemHalt = 3,
    kPathItemBlend = 4,
};

enum PathBufferMode : int16_t {
    kPathBufferAborting = 0,
    kPathBufferBuffered = 1,
    kPathBufferBlendingPrevious = 19,
};

enum PathTransitionMode : int16_t {
    kTransitionNone = 0x1000,
    kTransitionCornerDistance = 0x1003,
    kTransitionCornerDistanceAdvanced = 0x100A,
};

inline constexpr uint32_t kElementLinear = 109;
inline constexpr uint32_t kElementCircular = 110;
inline constexpr uint32_t kElementBlend = 111;

// Valid: finite, > 0 and not 1e302, or exactly one of the Default, Maximum
// and Ignore markers.
bool IsValidDynamicsValue(double x);
// False for Default and Ignore (markers or their PLC spellings).
bool IsExplicitDynamicsValue(double x);

// Keeps the bytes an element points into alive (the command's data).
class IElementHolder {
public:
    virtual ~IElementHolder() = default;
};

// An element's bytes; every read is checked against the size.
struct PathElementRef {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    RtSharedPtr<IElementHolder> holder;

    bool ReadU32(uint32_t offset, uint32_t& out) const;
    bool ReadI16(uint32_t offset, int16_t& out) const;
    bool ReadU16(uint32_t offset, uint16_t& out) const;
    bool ReadF64(uint32_t offset, double& out) const;
    // A list of `count` doubles at the offset read at listOffsetField, count
    // at countField; false when it runs past the element.
    bool ReadList(uint32_t countField, uint32_t listOffsetField, const double*& values, uint32_t& count) const;

    uint32_t Type() const;
    uint32_t ElementId() const;
    double Velocity() const;
    double Acceleration() const;
    double Deceleration() const;
    double Jerk() const;
    // -1 when the element is too short to hold the field.
    int16_t BufferMode() const;
    int16_t TransitionMode() const;
};

// The field offsets of the move and blend elements.
namespace path_element {
inline constexpr uint32_t kType = 0;
inline constexpr uint32_t kId = 8;
inline constexpr uint32_t kVelocity = 16;
inline constexpr uint32_t kAcceleration = 24;
inline constexpr uint32_t kDeceleration = 32;
inline constexpr uint32_t kJerk = 40;
inline constexpr uint32_t kBufferMode = 48;
inline constexpr uint32_t kTransitionMode = 50;
inline constexpr uint32_t kTransitionCount = 56;
inline constexpr uint32_t kTransitionOffset = 60;
inline constexpr uint32_t kLinearTargetCount = 64;
inline constexpr uint32_t kLinearTargetOffset = 68;
inline constexpr uint32_t kCircleMode = 64;
inline constexpr uint32_t kArcKind = 66;
inline constexpr uint32_t kCircleTargetCount = 68;
inline constexpr uint32_t kCircleTargetOffset = 72;
inline constexpr uint32_t kCircleAuxCount = 76;
inline constexpr uint32_t kCircleAuxOffset = 80;
}  // namespace path_element

// The group's position limits (group coordinate order).
struct PathPositionLimits {
    RtVector<GroupPositionLimit> pairs;
};

class IPathItem {
public:
    virtual ~IPathItem() = default;
    virtual bool IsAborting() const = 0;
    virtual uint32_t GetKind() const = 0;

    StatusRef status;
    RtWeakPtr<IPathItem> self;
};

class PathItem final : public IPathItem {
public:
    bool IsAborting() const override { return element.BufferMode() == kPathBufferAborting; }
    uint32_t GetKind() const override { return kPathItemMove; }

    PathElementRef element;
    StateDescriptor targetDescriptor;
    StateDescriptor pathDescriptor;
    RtSharedPtr<DynLimit> combinedLimit;
    RtSharedPtr<DynLimit> maximumLimit;
    RtSharedPtr<PathPositionLimits> positionLimits;
    RtSharedPtr<ChartFrameOffset> transform;
    uint32_t option = 0;
    // The blend segment at its corner (0: the planner's).
    uint16_t segmentKind = 0;
};

class DwellItem final : public IPathItem {
public:
    bool IsAborting() const override { return aborting != 0; }
    uint32_t GetKind() const override { return kPathItemDwell; }

    double duration = 0;
    uint8_t aborting = 0;
    uint32_t elementId = 0;
};

class BlockerItem final : public IPathItem {
public:
    bool IsAborting() const override { return aborting != 0; }
    uint32_t GetKind() const override { return kPathItemBlocker; }

    uint32_t blockerId = 0;
    uint8_t released = 0;
    uint8_t aborting = 0;
    uint32_t elementId = 0;
};

class HaltItem final : public IPathItem {
public:
    bool IsAborting() const override { return true; }
    uint32_t GetKind() const override { return kPathItemHalt; }

    double deceleration = 0;
    double jerk = 0;
    double factor = 1.0;
};

class BlendItem final : public IPathItem {
public:
    bool IsAborting() const override { return false; }
    uint32_t GetKind() const override { return kPathItemBlend; }

    PathElementRef element;
    RtSharedPtr<DynLimit> combinedLimit;
    RtSharedPtr<DynLimit> maximumLimit;
    uint16_t segmentKind = 0;
};

// An item in a pool block (or the heap) with its weak self-reference set.
template <class T>
RtSharedPtr<T> MakePathItem(FixedBlockPool* pool = nullptr) {
    RtSharedPtr<T> item = MakePooledShared<T>(pool);
    item->self = RtSharedPtr<IPathItem>(item);
    return item;
}

// The item as its own class (the kind decides; the caller checked it).
template <class T>
RtSharedPtr<T> PathItemAs(const RtSharedPtr<IPathItem>& item) {
    return RtSharedPtr<T>(item, static_cast<T*>(item.Get()));
}

// Status helpers over a reference that may be empty.
void CompleteStatus(const StatusRef& ref, int32_t errorId);
void SetStatusState(const StatusRef& ref, int32_t state, int32_t errorId);
