// A path made of a sequence of other paths: every new piece is joined to the
// current end by a transition when the two do not meet, and the sequence
// answers every path query by locating the piece that holds a parameter or a
// length. Before the first piece it holds a single start state. The planar
// track builds its geometry with it. An append that fails leaves the
// sequence as it was, its start state included.
#pragma once

#include <cstdint>

#include "coordinated/segments/planar_arcs.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// An append on a completed sequence.
inline constexpr HRESULT kHrSequenceCompleted = Hr(0x9811818Au);

class CPathSequence final : public IPathGeometry {
public:
    CPathSequence() = default;
    CPathSequence(const CPathSequence&) = delete;
    CPathSequence& operator=(const CPathSequence&) = delete;

    // ---- Path interface (t split uniformly over the pieces) ------------------------------
    void Evaluate(double t, double* position, double* velocity, double* acceleration, double* jerk) override;
    double GetLinearLength() override;
    double GetPathLength() override;
    double LinearToPathLength(double s) override;
    double PathToLinearLength(double s) override;
    int GetLengthMetricKind() override;
    bool IsValid() override;
    int GetPathKind() override { return 3; }
    void ParameterAtLinearLength(HRESULT& result, double s, double& t) override;
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override;
    void LinearLengthAtParameter(HRESULT& result, double t, double& s) override;
    void PathLengthAtParameter(HRESULT& result, double t, double& s) override;
    StateDescriptor GetStateDescriptor(double t) override;
    bool HasUniformDescriptor() override;
    bool CanFillPositionSet() override;
    void FillPositionSet(HRESULT& result, double t, PositionSet& set) override;
    // Where one piece ends and the next begins.
    uint64_t GetJointCount() override { return segments_.Count() > 1 ? segments_.Count() - 1 : 0; }
    double GetJointPathLength(uint64_t index) override {
        return index < cumulativePath_.Count() ? cumulativePath_[index] : GetPathLength();
    }

    // ---- Building ----------------------------------------------------------------------------------
    // No piece 0x98118F48, invalid or of another length metric 0x9811819C,
    // completed 0x9811818A.
    void AppendSegment(HRESULT& result, RtSharedPtr<IPathGeometry> piece);
    // The current end joined to the piece's start first; a piece with no
    // linear but some path length: 0x98118150.
    void AppendSegmentWithTransition(HRESULT& result, RtSharedPtr<IPathGeometry> piece);
    // derivativesFree: only the state's position is prescribed.
    void AppendState(HRESULT& result, const CMotionState& state, uint8_t derivativesFree);
    // Equal positions only record the point.
    void AppendLine(HRESULT& result, const CMotionState& from, const CMotionState& to);
    // A planar arc (XYC, the heading linear from start to end heading).
    void AppendArc(HRESULT& result, const Vec2& start, const Vec2& end, double startHeading, double endHeading,
                   const Vec2& centre, bool clockwise);
    // The linear length near s where the frame origin's (x, y) is nearest the point.
    double RefineLinearLengthToPoint(const Vec2& point, double s);

    uint32_t SegmentIndexOfParameter(double t) const;
    uint32_t SegmentIndexOfLinearLength(double s);
    uint32_t SegmentIndexOfPathLength(double s);
    uint64_t SegmentCount() const { return segments_.Count(); }
    const RtSharedPtr<IPathGeometry>& Segment(uint64_t i) const { return segments_[i]; }

    uint8_t closedLoop = 0;
    uint8_t completed = 0;

    bool HasStartState() const { return hasStartState_ != 0; }
    bool StartDerivativesGiven() const { return startDerivativesGiven_ != 0; }
    const CMotionState& StartState() const { return startState_; }

private:
    struct Snapshot;
    Snapshot Save() const;
    void Restore(const Snapshot& snapshot);

    void DoAppendSegment(HRESULT& result, RtSharedPtr<IPathGeometry> piece);
    void DoAppendSegmentWithTransition(HRESULT& result, RtSharedPtr<IPathGeometry> piece);
    void DoAppendState(HRESULT& result, const CMotionState& state, uint8_t derivativesFree);
    void JoinStates(HRESULT& result, const CMotionState& a, uint8_t aFree, const CMotionState& b, uint8_t bFree);
    void BuildTransition(HRESULT& result, const CMotionState& a, uint8_t aFree, const CMotionState& b, uint8_t bFree,
                         int kind);
    double NormaliseLength(double s, double total) const;
    uint32_t SegmentIndexOfLength(double s, const RtVector<double>& table) const;
    void ParameterAtLength(HRESULT& result, double s, double& t, bool pathLength);
    void LengthAtParameter(HRESULT& result, double t, double& s, bool pathLength);
    double Offset(const RtVector<double>& table, uint32_t k) const { return k == 0 ? 0.0 : table[k - 1]; }
    double LocalParameter(double t, uint32_t k) const;

    RtVector<RtSharedPtr<IPathGeometry>> segments_;
    RtVector<double> cumulativeLinear_;
    RtVector<double> cumulativePath_;
    CMotionState startState_;
    uint8_t hasStartState_ = 0;
    uint8_t startDerivativesGiven_ = 0;
};

// Gives the free end x a velocity along the chord to the other end that
// leans against the other end's velocity; x's accelerations become 0.
HRESULT ComputeFreeBoundaryVelocity(CMotionState& x, const CMotionState& other, int kind, double sign, double share);
