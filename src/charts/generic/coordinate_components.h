// The blocks a generic chart is assembled from, and the lists that hold them.
//
// A block owns a run of the chart's coordinate arrays: `values` entries of
// the position array, `dims` entries of each derivative array and `extra`
// entries of the extra output arrays (axis values only). A list walks its
// blocks in order to build a target: the first block writes the target, each
// later one composes onto it (translations pre-multiply, rotations
// post-multiply, axis vectors copy to the extra outputs, opaque fillers skip).
#pragma once

#include <cstdint>

#include "charts/base/chart_records.h"
#include "runtime/containers/rt_vector.h"

class CMcsGenericChart;

// What the traversal hands each block: input arrays by order (as far as the
// form reads them), extra outputs by order (each may be null) and the target
// (a FrameState for the spatial list, a FrameState2D for the planar one).
struct ComponentTraversal {
    const double* in[4];
    double* extra[4];
    void* target;
};

class CoordinateComponent {
public:
    CoordinateComponent(int32_t dims, int32_t values, int32_t extra) : dims_(dims), values_(values), extra_(extra) {}
    CoordinateComponent(const CoordinateComponent&) = delete;
    CoordinateComponent& operator=(const CoordinateComponent&) = delete;
    virtual ~CoordinateComponent() = default;

    virtual uint32_t GetBlockDofCode(uint32_t k) const = 0;
    // Highest order 3, 2, 1 or 0 of the traversal form.
    virtual void WriteAsFirst(const ComponentTraversal& t, int highest) const = 0;
    virtual void Compose(const ComponentTraversal& t, int highest) const = 0;
    // The equivalent blocks added to another generic chart.
    virtual void AddToGenericChart(CMcsGenericChart& chart) const;
    // One code per stored value.
    virtual void AppendCodes(RtVector<uint16_t>& out) const;

    int32_t Dims() const { return dims_; }
    int32_t Values() const { return values_; }
    int32_t Extra() const { return extra_; }

private:
    int32_t dims_, values_, extra_;
};

class CoordinateComponentList {
public:
    explicit CoordinateComponentList(bool planar) : planar_(planar) {}
    CoordinateComponentList(const CoordinateComponentList&) = delete;
    CoordinateComponentList& operator=(const CoordinateComponentList&) = delete;
    ~CoordinateComponentList();

    bool IsPlanar() const { return planar_; }
    int32_t Dims() const { return dims_; }
    int32_t Values() const { return values_; }
    int32_t Extra() const { return extra_; }
    int32_t Count() const { return count_; }
    const CoordinateComponent* At(int32_t i) const { return components_[uint64_t(i)]; }

    // Room for one more block first, so that a block once made is never lost.
    void ReserveOne();
    // Takes the block over (appends and adds its sizes to the totals).
    void Append(CoordinateComponent* component);
    void Clear();

private:
    bool planar_;
    int32_t dims_ = 0, values_ = 0, extra_ = 0, count_ = 0;
    RtVector<CoordinateComponent*> components_;
};

// ---- The six kinds -------------------------------------------------------------------

// (x, y) of the planar view; codes 16, 32 (block codes 17, 33).
class PlanarXYComponent final : public CoordinateComponent {
public:
    PlanarXYComponent() : CoordinateComponent(2, 2, 0) {}
    uint32_t GetBlockDofCode(uint32_t k) const override;
    void WriteAsFirst(const ComponentTraversal& t, int highest) const override;
    void Compose(const ComponentTraversal& t, int highest) const override;
    void AddToGenericChart(CMcsGenericChart& chart) const override;
    void AppendCodes(RtVector<uint16_t>& out) const override;
};

// (x, y) of the spatial view, z = 0.
class SpatialXYComponent final : public CoordinateComponent {
public:
    SpatialXYComponent() : CoordinateComponent(2, 2, 0) {}
    uint32_t GetBlockDofCode(uint32_t k) const override;
    void WriteAsFirst(const ComponentTraversal& t, int highest) const override;
    void Compose(const ComponentTraversal& t, int highest) const override;
    void AddToGenericChart(CMcsGenericChart& chart) const override;
    void AppendCodes(RtVector<uint16_t>& out) const override;
};

// (x, y, z); codes 16, 32, 48 (block codes 17, 33, 49).
class SpatialXYZComponent final : public CoordinateComponent {
public:
    SpatialXYZComponent() : CoordinateComponent(3, 3, 0) {}
    uint32_t GetBlockDofCode(uint32_t k) const override;
    void WriteAsFirst(const ComponentTraversal& t, int highest) const override;
    void Compose(const ComponentTraversal& t, int highest) const override;
    void AddToGenericChart(CMcsGenericChart& chart) const override;
    void AppendCodes(RtVector<uint16_t>& out) const override;
};

// Nine matrix entries by columns; three angular rates per derivative order in
// the axes of the frame built so far. Code 274.
class RotationMatrixComponent final : public CoordinateComponent {
public:
    RotationMatrixComponent() : CoordinateComponent(3, 9, 0) {}
    uint32_t GetBlockDofCode(uint32_t) const override { return 274; }
    void WriteAsFirst(const ComponentTraversal& t, int highest) const override;
    void Compose(const ComponentTraversal& t, int highest) const override;
    void AddToGenericChart(CMcsGenericChart& chart) const override;
    void AppendCodes(RtVector<uint16_t>& out) const override;
};

// n additional axis values, copied to the extra outputs. Code 2.
class AxisVectorComponent final : public CoordinateComponent {
public:
    explicit AxisVectorComponent(int32_t n) : CoordinateComponent(n, n, n) {}
    uint32_t GetBlockDofCode(uint32_t) const override { return 2; }
    void WriteAsFirst(const ComponentTraversal& t, int highest) const override { Compose(t, highest); }
    void Compose(const ComponentTraversal& t, int highest) const override;
    void AddToGenericChart(CMcsGenericChart& chart) const override;
    void AppendCodes(RtVector<uint16_t>& out) const override;
};

// A planar filler of d derivative and v position values. Code 1.
class OpaqueComponent final : public CoordinateComponent {
public:
    OpaqueComponent(int32_t dims, int32_t values) : CoordinateComponent(dims, values, 0) {}
    uint32_t GetBlockDofCode(uint32_t) const override { return 1; }
    void WriteAsFirst(const ComponentTraversal&, int) const override {}
    void Compose(const ComponentTraversal&, int) const override {}
    void AppendCodes(RtVector<uint16_t>& out) const override;
};

// ---- List operations -------------------------------------------------------------------

// Every allocation failure raises 0xE8910102; a block is never lost.
void AddVectorCoordinates(CoordinateComponentList& list, int32_t n);
void AddOpaqueComponent(CoordinateComponentList& list, int32_t dims, int32_t values);
void AppendPlanarXYComponent(CoordinateComponentList& list);
// Takes the block over; the caller's pointer is null afterwards (a null
// pointer appends nothing).
void AppendComponent(CoordinateComponentList& list, CoordinateComponent*& component);
void ClearComponentVector(CoordinateComponentList& list);

// The list's codes: one per stored value, the unnumbered X, Y, Z (16, 32, 48)
// numbered (17, 33, 49) up to the first code that is neither linear nor an
// axis or opaque value.
void CollectCoordinateCodes(const CoordinateComponentList& list, RtVector<uint16_t>& out);

// The split input walked block by block into the target (FrameState or
// FrameState2D by the list's view) for the orders from position up to the
// highest one requested; nothing when no order is requested or an input the
// form needs is null. `extra` receives the axis values (null entries skipped).
void ConvertBlocksToTarget(const CoordinateComponentList& list, const McsChartRequest* request,
                           const McsSplitJets* input, void* target, const McsSplitJets* extra);
