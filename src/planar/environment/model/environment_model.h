// The inside of a planar environment: its parts, the coordinate systems
// they stand on, the stator count and the per-part status table, with the
// conversions of positions between parts and frames. No lock: its writers
// (preparation task) and its cyclic user (execution task) run on one core
// and do not interleave; only the status table, which the object server's
// thread reads, is written and copied under a spin lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "planar/environment/model/planar_part.h"
#include "planar/environment/parts/part_region.h"
#include "planar/mover/mover_records.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kParamGroupId = 0x050300C3;
inline constexpr uint32_t kParamStatorCount = 0x050300C7;
inline constexpr uint32_t kParamBoundaryCount = 0x050300C8;
inline constexpr uint32_t kParamPartCount = 0x050300DE;
inline constexpr uint32_t kParamPartTimeout = 0x0503D004;
inline constexpr uint32_t kParamPartStatus = 0x050300E2;
inline constexpr uint32_t kParamBoundaryRecords = 0x050301D9;
inline constexpr int32_t kHrModelParamUnknown = int32_t(0x98110703u);
inline constexpr int32_t kHrModelParamSize = int32_t(0x98110705u);
inline constexpr int32_t kHrModelParamRange = int32_t(0x9811070Bu);

// {x, y, direction in degrees, frame id, length} of one outline piece of a
// coordinate system; 40 bytes as parameter 0x050301D9 serves them.
using BoundaryRecord = OutlineEdge;
static_assert(sizeof(BoundaryRecord) == 40);

class PlanarGroupCore;

inline constexpr int32_t kHrModelInGroup = int32_t(0x9811813Eu);

struct ModelPartLookup {
    int32_t code = 0;
    RtSharedPtr<PlanarPart> part;
};

class PlanarEnvironmentModel final : public IPartEnvironment, public IFloorEnvironment {
public:
    static RtSharedPtr<PlanarEnvironmentModel> Create(McLogger* logger);
    explicit PlanarEnvironmentModel(McLogger* logger);
    ~PlanarEnvironmentModel() override;
    PlanarEnvironmentModel(const PlanarEnvironmentModel&) = delete;
    PlanarEnvironmentModel& operator=(const PlanarEnvironmentModel&) = delete;

    // Commands; an empty reference reports nothing.
    void AddPart(uint32_t partId, const CommandRef& command) override;
    void AddTile(double x, double y, uint32_t partId, double width, double height, const CommandRef& command);
    void AddStator(double x, double y, uint32_t partId, double width, double height,
                   const CommandRef& command) override {
        AddTile(x, y, partId, width, height, command);
    }
    void AddPosition(double x, double y, uint32_t coordinateSystemId, uint32_t partId,
                     const CommandRef& command) override;
    ActivationResult ActivatePartPosition(uint32_t index, uint32_t partId);
    PositionActivation ActivatePosition(uint16_t index, uint32_t partId) override;
    void ForceEnablePart(uint32_t partId, const CommandRef& command);
    void ResetPart(uint32_t partId, const CommandRef& command);
    // Keeps every part and coordinate system, drops their geometry.
    void Clear(const CommandRef& command);
    // The outline of the parts standing on each coordinate system as
    // boundary records, kept up to date from then on until Clear.
    void CreateBoundary(const CommandRef& command);
    uint64_t BoundaryRecordCount();
    // Every coordinate system joins the group's entry of its id (all or
    // none); then the group counts the environment in.
    void AddToGroup(const CommandRef& command, const RtSharedPtr<PlanarGroupCore>& group);
    void RemoveFromGroup(const CommandRef& command);
    const RtSharedPtr<PlanarGroupCore>& Group() const { return group_; }
    uint32_t GroupId() const { return groupId_.load(std::memory_order_relaxed); }

    ModelPartLookup FindPart(uint32_t partId);
    RtSharedPtr<CoordinateSystem> FindCoordinateSystem(uint32_t id, int32_t* code = nullptr);
    EnvironmentPartLookup FindPartByOid(uint32_t partId) override;
    // HasSingleFrame.
    bool IsSingleStaticFrame() const override;
    // The first part in map order.
    RtSharedPtr<PlanarPart> FirstPart();

    // Execution task: the status table, then the coordinate systems.
    void CyclicUpdate();
    // Any thread.
    int32_t GetParameter(uint32_t id, uint32_t& length, void* buffer);
    int32_t SetParameter(uint32_t id, uint32_t length, const void* buffer);

    uint64_t PartCount() const { return parts_.Count(); }
    uint64_t CoordinateSystemCount() const { return coordinateSystems_.Count(); }
    uint32_t StatorCount() const { return statorCount_; }
    int64_t PartTimeout() const { return partTimeout_; }
    uint32_t& EnvironmentId() { return environmentId_; }
    template <class F>
    void ForEachPart(F&& f) {
        for (auto it = parts_.begin(); it != parts_.end(); ++it) f(it->Value());
    }
    template <class F>
    void ForEachCoordinateSystem(F&& f) {
        for (auto it = coordinateSystems_.begin(); it != coordinateSystems_.end(); ++it) f(*it->Value());
    }

    RtWeakPtr<PlanarEnvironmentModel> self;

private:
    RtSharedPtr<CoordinateSystem> MakeCoordinateSystem(uint32_t id);
    void ResizeStatusTable();
    void RebuildBoundary();

    int64_t partTimeout_ = kPartDefaultTimeout;
    uint32_t environmentId_ = 0;
    mutable RtHashMap<uint32_t, RtSharedPtr<PlanarPart>> parts_;
    mutable RtHashMap<uint32_t, RtSharedPtr<CoordinateSystem>> coordinateSystems_;
    uint32_t statorCount_ = 0;
    RtVector<PartStatus> statusTable_;
    RtVector<BoundaryRecord> boundary_;
    uint8_t boundaryFlag_ = 0;
    RtSharedPtr<PlanarGroupCore> group_;
    // Read by the object server's thread (0x050300C3) and the cycle.
    std::atomic<uint32_t> groupId_{0};
    RtSpinLock statusLock_{};
    McLogger* logger_;
};

// Positions between parts and frames.
ModelPartLookup ResolvePartOfPosition(PlanarEnvironmentModel& model, PlanarPosition& p);
MoverSetStateRecord ConvertStateToActiveFrame(PlanarEnvironmentModel& model, const MoverSetStateRecord& s);
FramePositionResult ConvertPositionBetweenParts(PlanarEnvironmentModel& model, const PlanarPosition& p,
                                                uint32_t targetPartId);
