// The composite path segment: polynomial segments under one state descriptor,
// filling consecutive slices of the coordinate arrays, with the two length
// tables (linear and path length) and an optional table of position seeds
// that keeps chart solutions consistent along the path. Every planned path of
// the group is one; the path interface is IPathGeometry.
#pragma once

#include <cstdint>
#include <new>

#include "coordinated/segments/arc_length_table.h"
#include "motion/segments/state_segments.h"
#include "runtime/containers/rt_inline_vector.h"

// The path interface of the segments (one interface under two names).
using IPathSegment = IPathGeometry;

// No usable path-length table.
inline constexpr HRESULT kHrPathWithoutLength = Hr(0x98118150u);

inline constexpr uint64_t kPositionTableEntries = 20;

// Entries are constructed as the table is filled, in order: a path keeps
// only the seeds it reaches, and a table taken for every path planned would
// otherwise clear all 13 KB first. Entries [0, count) are the seeds;
// [count, Built()) are constructed and unread.
struct PositionTable {
    struct Entry {
        double parameter = 0;
        PositionSet set;
    };
    PositionTable() {}
    PositionTable(const PositionTable&) = delete;
    PositionTable& operator=(const PositionTable&) = delete;
    ~PositionTable() {
        while (built_ > 0) Slot(--built_)->~Entry();
    }
    // Entry i (i < kPositionTableEntries), constructed on first use with the
    // entries before it.
    Entry& Make(uint64_t i) {
        while (built_ <= i) ::new (static_cast<void*>(Slot(built_++))) Entry;
        return *Slot(i);
    }
    // A constructed entry (i < Built()).
    Entry& At(uint64_t i) { return *Slot(i); }
    const Entry& At(uint64_t i) const { return *Slot(i); }
    uint64_t Built() const { return built_; }

    uint64_t count = 0;

private:
    Entry* Slot(uint64_t i) { return std::launder(reinterpret_cast<Entry*>(storage_)) + i; }
    const Entry* Slot(uint64_t i) const { return std::launder(reinterpret_cast<const Entry*>(storage_)) + i; }

    uint64_t built_ = 0;
    alignas(Entry) unsigned char storage_[sizeof(Entry) * kPositionTableEntries];
};

class PathSegmentCore final : public CompositePathSegment, public IPathGeometry {
public:
    PathSegmentCore() = default;
    explicit PathSegmentCore(StateDescriptor descriptor);
    PathSegmentCore(const PathSegmentCore&) = delete;
    PathSegmentCore& operator=(const PathSegmentCore&) = delete;
    ~PathSegmentCore() override;

    // ---- Sink and builder side ----------------------------------------------
    // Appended, or deleted with 0x9811819C (null, invalid, or more
    // coordinates than the descriptor has; counts unchanged). Once the counts
    // match the descriptor the tables are built and their result answered.
    void AddSegment(HRESULT& result, ISegment*& segment) override;
    // Takes the descriptor; builds the tables when the counts now match.
    void SetDescriptor(HRESULT& result, StateDescriptor&& descriptor) override;
    bool IsReady() override;
    bool GetLinearLengthTotal(double& total) override;

    bool HasMatchingDimensions() const;
    // Storage for the linear table (a fresh table the caller keeps in
    // reserve), taken when the tables are first built; until then nothing
    // reads it. Without it the table comes from the module allocator.
    void OfferLinearTable(RtSharedPtr<ArcLengthTable> table) {
        spareTable_ = static_cast<RtSharedPtr<ArcLengthTable>&&>(table);
    }
    // The linear table (metric 0); it serves as the path table when valid and
    // longer than 1e-6, else a metric-2 table is built. 0x98118150 when no
    // usable path table remains.
    void BuildArcLengthTables(HRESULT& result);
    // 20 seeds at u = i/19 from the start set; 0x98118F48 for an empty
    // handle or a table already filled. A failure attaches nothing.
    void BuildPositionTable(HRESULT& result, const PositionSet& start, RtSharedPtr<PositionTable> table);
    // At least one segment, each with a steady velocity (ISegment): the
    // composite's velocity is then the same bits at every u in [0, 1] and its
    // positions finite.
    bool HasSteadyVelocity() const;

    // ---- Path interface -------------------------------------------------------------
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    double GetLinearLength() override;
    double GetPathLength() override;
    double LinearToPathLength(double s) override;
    double PathToLinearLength(double s) override;
    // 1 when the path table is a table of its own (metric 2).
    int GetLengthMetricKind() override;
    bool IsValid() override { return IsReady(); }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& result, double s, double& u) override;
    void ParameterAtPathLength(HRESULT& result, double s, double& u) override;
    void LinearLengthAtParameter(HRESULT& result, double u, double& s) override;
    void PathLengthAtParameter(HRESULT& result, double u, double& s) override;
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return bool(positionTable_); }
    // The nearest seed (the later one on a tie); 0x98118F48 without table.
    void FillPositionSet(HRESULT& result, double u, PositionSet& set) override;
    // True where the fill cannot fail and every set it can give names no
    // chart but chart (null: none at all).
    bool FillsOnlyChart(const CMcsChart* chart) const;

    const StateDescriptor& Descriptor() const { return descriptor_; }
    uint64_t SegmentCount() const { return segments_.Count(); }
    ISegment& SegmentAt(uint64_t i) const { return *segments_[i]; }
    uint32_t DerivativeCount() const { return derivativeCount_; }
    uint32_t PositionCount() const { return positionCount_; }
    const RtSharedPtr<ArcLengthTable>& LinearTable() const { return linearTable_; }
    const RtSharedPtr<ArcLengthTable>& PathTable() const { return pathTable_; }

private:
    bool ShouldBuildTables() const { return descriptor_.chart && HasMatchingDimensions(); }

    StateDescriptor descriptor_;
    RtInlineVector<ISegment*, 3> segments_;
    RtSharedPtr<ArcLengthTable> linearTable_;
    RtSharedPtr<ArcLengthTable> pathTable_;
    RtSharedPtr<PositionTable> positionTable_;
    RtSharedPtr<ArcLengthTable> spareTable_;
    uint32_t derivativeCount_ = 0;
    uint32_t positionCount_ = 0;
};

// A length of one table as the same point's length in the other: -1 for a
// missing table, a length outside [0, L_from] or a failed look-up.
double MapLengthBetweenTables(double s, ArcLengthTable* from, ArcLengthTable* to);

// Copy assignment of a position set: chart references shared, surplus
// entries released.
void AssignPositionSet(PositionSet& target, const PositionSet& source);

RtSharedPtr<PathSegmentCore> MakePathSegmentCore();
RtSharedPtr<PathSegmentCore> MakePathSegmentCore(const StateDescriptor& descriptor);
RtSharedPtr<PathSegmentCore> MakePathSegmentCore(StateDescriptor&& descriptor);
RtSharedPtr<PositionTable> MakePositionTable();

// The positions at path length s: the path's seed at that point, the state
// there, and every view of the set brought up to date from it.
void EvaluatePositionSetAtPathLength(IPathGeometry& path, HRESULT& result, double s, PositionSet& set);
