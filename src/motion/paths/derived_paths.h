// Paths that wrap another path: a window (a piece of it), the reversed path,
// the path with constant coordinate offsets and the translated path. Each
// holds its inner path by a shared handle and answers the path interface
// through it; windows and offset paths never nest (a window of a window, an
// offset of an offset, is built on the innermost path).
#pragma once

#include <cstdint>

#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// GetPathKind answers.
inline constexpr int kPathKindCoordinates = 1;
inline constexpr int kPathKindWindow = 2;
inline constexpr int kPathKindSequence = 3;
inline constexpr int kPathKindReversed = 4;
inline constexpr int kPathKindOffset = 5;
inline constexpr int kPathKindTranslated = 6;

// Window measures.
inline constexpr int kWindowByLinearLength = 0;
inline constexpr int kWindowByPathLength = 2;

inline constexpr HRESULT kHrPathNotImplemented = Hr(0x80004001u);

// Answers every operation through the inner path; each derived path
// overrides what it changes.
class CWrappedPath : public IPathGeometry {
public:
    void Evaluate(double u, double* position, double* d1, double* d2, double* d3) override {
        inner_->Evaluate(u, position, d1, d2, d3);
    }
    double GetLinearLength() override { return inner_->GetLinearLength(); }
    double GetPathLength() override { return inner_->GetPathLength(); }
    double LinearToPathLength(double x) override { return inner_->LinearToPathLength(x); }
    double PathToLinearLength(double x) override { return inner_->PathToLinearLength(x); }
    int GetLengthMetricKind() override { return inner_->GetLengthMetricKind(); }
    bool IsValid() override { return inner_->IsValid(); }
    void ParameterAtLinearLength(HRESULT& result, double x, double& u) override {
        inner_->ParameterAtLinearLength(result, x, u);
    }
    void ParameterAtPathLength(HRESULT& result, double x, double& u) override {
        inner_->ParameterAtPathLength(result, x, u);
    }
    void LinearLengthAtParameter(HRESULT& result, double u, double& x) override {
        inner_->LinearLengthAtParameter(result, u, x);
    }
    void PathLengthAtParameter(HRESULT& result, double u, double& x) override {
        inner_->PathLengthAtParameter(result, u, x);
    }
    StateDescriptor GetStateDescriptor(double u) override { return inner_->GetStateDescriptor(u); }
    bool HasUniformDescriptor() override { return inner_->HasUniformDescriptor(); }
    bool CanFillPositionSet() override { return inner_->CanFillPositionSet(); }
    void FillPositionSet(HRESULT& result, double u, PositionSet& set) override {
        inner_->FillPositionSet(result, u, set);
    }
    uint64_t GetJointCount() override { return inner_->GetJointCount(); }
    double GetJointPathLength(uint64_t index) override { return inner_->GetJointPathLength(index); }

    const RtSharedPtr<IPathGeometry>& InnerPath() const { return inner_; }

protected:
    // Takes the handle over; no path: a stand-in that answers as an invalid
    // path, so that nothing dereferences null.
    explicit CWrappedPath(RtSharedPtr<IPathGeometry>&& inner);

    RtSharedPtr<IPathGeometry> inner_;
};

// [from, to] of the inner path in one measure, reparametrised over [0, 1].
class CPathWindow final : public CWrappedPath {
public:
    // Takes the inner handle over. Invalid unless the inner path is valid
    // with a positive path length and 0 <= from <= to <= its total.
    CPathWindow(RtSharedPtr<IPathGeometry>&& inner, int measure, double from, double to);

    void Evaluate(double u, double* position, double* d1, double* d2, double* d3) override;
    double GetLinearLength() override { return linearSpan_; }
    double GetPathLength() override { return pathSpan_; }
    double LinearToPathLength(double x) override;
    double PathToLinearLength(double x) override;
    bool IsValid() override { return valid_; }
    int GetPathKind() override { return kPathKindWindow; }
    // The inner joints would have to be cut and shifted to the window: none.
    uint64_t GetJointCount() override { return 0; }
    void ParameterAtLinearLength(HRESULT& result, double x, double& u) override;
    void ParameterAtPathLength(HRESULT& result, double x, double& u) override;
    void LinearLengthAtParameter(HRESULT& result, double u, double& x) override;
    void PathLengthAtParameter(HRESULT& result, double u, double& x) override;
    StateDescriptor GetStateDescriptor(double u) override { return inner_->GetStateDescriptor(Inner(u)); }
    void FillPositionSet(HRESULT& result, double u, PositionSet& set) override {
        inner_->FillPositionSet(result, Inner(u), set);
    }

    double LinearStart() const { return linearStart_; }
    double PathStart() const { return pathStart_; }
    double ParameterStart() const { return paramStart_; }
    double ParameterEnd() const { return paramEnd_; }

private:
    double Width() const { return paramEnd_ - paramStart_; }
    double Inner(double u) const { return paramStart_ + Width() * u; }
    double Own(double v) const { return Width() != 0.0 ? (v - paramStart_) / Width() : 0.5; }

    double linearStart_ = 0.0, linearSpan_ = 0.0;
    double pathStart_ = 0.0, pathSpan_ = 0.0;
    double paramStart_ = 0.0, paramEnd_ = 1.0;
    bool valid_ = false;
};

// The inner path run from its end to its start: u -> 1 - u.
class CReversedPath final : public CWrappedPath {
public:
    explicit CReversedPath(RtSharedPtr<IPathGeometry>&& inner);

    void Evaluate(double u, double* position, double* d1, double* d2, double* d3) override;
    // Through the own parameter maps: the inner values would be measured
    // from the other end.
    double LinearToPathLength(double x) override;
    double PathToLinearLength(double x) override;
    bool IsValid() override { return valid_; }
    int GetPathKind() override { return kPathKindReversed; }
    // The inner joints would have to be measured from the other end: none.
    uint64_t GetJointCount() override { return 0; }
    void ParameterAtLinearLength(HRESULT& result, double x, double& u) override;
    void ParameterAtPathLength(HRESULT& result, double x, double& u) override;
    void LinearLengthAtParameter(HRESULT& result, double u, double& x) override;
    void PathLengthAtParameter(HRESULT& result, double u, double& x) override;
    StateDescriptor GetStateDescriptor(double u) override { return inner_->GetStateDescriptor(1.0 - u); }
    void FillPositionSet(HRESULT& result, double u, PositionSet& set) override {
        inner_->FillPositionSet(result, 1.0 - u, set);
    }

private:
    bool valid_ = false;
    // The inner derivative dimension, taken with the validity when made
    // (asking it costs a descriptor per evaluation).
    uint32_t derivatives_ = 0;
};

// The inner path with constant offsets on its position coordinates (charts
// whose position and velocity levels have the same size).
class COffsetPath final : public CWrappedPath {
public:
    // The offsets are moved in; the caller's array is left empty.
    COffsetPath(RtSharedPtr<IPathGeometry>&& inner, RtVector<double>& offsets);

    void Evaluate(double u, double* position, double* d1, double* d2, double* d3) override;
    bool IsValid() override { return valid_; }
    int GetPathKind() override { return kPathKindOffset; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = kHrPathNotImplemented; }

    const RtVector<double>& Offsets() const { return offsets_; }

private:
    RtVector<double> offsets_;
    bool valid_ = false;
};

// The inner path moved by (dx, dy, dz) in Cartesian space.
class CTranslatedPath final : public CWrappedPath {
public:
    CTranslatedPath(RtSharedPtr<IPathGeometry>&& inner, const double offset[3]);

    void Evaluate(double u, double* position, double* d1, double* d2, double* d3) override;
    int GetPathKind() override { return kPathKindTranslated; }
    void FillPositionSet(HRESULT& result, double u, PositionSet& set) override;

    void AddOffset(const double offset[3]) {
        dx_ += offset[0];
        dy_ += offset[1];
        dz_ += offset[2];
    }
    double Dx() const { return dx_; }
    double Dy() const { return dy_; }
    double Dz() const { return dz_; }

private:
    double dx_, dy_, dz_;
};

// How a translation reaches a chart's coordinates: 2 and 3 add to the first
// two or three coordinates, 0 goes through the chart's frame state.
int TranslatedCoordinateCount(McsChartType type);
