// Two timed paths added together over a common normalised time: an
// unfinished motion A and the next motion B, each driven along its path
// length by its own profile, B taken relative to the start positions. The
// superposition blend of the group runs on it.
#pragma once

#include <cstdint>

#include "coordinated/pathdynamics/path_time_law.h"
#include "motion/paths/path_geometry.h"
#include "motion/segments/state_segments.h"
#include "profiles/profile.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

class SuperposedPathSegment final : public ISegment {
public:
    // Valid when both profiles and both paths are there and usable, both
    // paths have a length and one descriptor (A's end and B's start).
    // reference: as many values as A's position dimension.
    SuperposedPathSegment(RtSharedPtr<IPathGeometry> pathA, RtSharedPtr<IPathGeometry> pathB,
                          RtSharedPtr<ProfileReader> profileA, RtSharedPtr<ProfileReader> profileB, double offsetA,
                          double offsetB, const double* reference, double span = 0);
    // The same driven by the time laws of planned paths. A span in (0,
    // duration) ends either early (two plans that end at rest give a path
    // whose end has no tangent).
    SuperposedPathSegment(RtSharedPtr<IPathGeometry> pathA, RtSharedPtr<IPathGeometry> pathB,
                          RtSharedPtr<IMotionLaw> lawA, RtSharedPtr<IMotionLaw> lawB, double offsetA, double offsetB,
                          const double* reference, double span = 0);

    // u = 1 is the later of the two profiles' ends. A finished contributes
    // the reference; B not yet begun stands at its start.
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return positionCount_; }
    uint32_t GetPositionDimension() override { return positionCount_; }
    bool IsValid() override { return valid_; }

    double Duration() const { return duration_; }

private:
    void Init(double durationA, double durationB, const double* reference, double span);
    // The state of one path at time t of its profile or law, derivatives by u.
    void EvaluatePart(IPathGeometry& path, const Profile* profile, const IMotionLaw* law, double t, int order,
                      bool restAtReference, CMotionState& work);

    RtSharedPtr<IPathGeometry> pathA_, pathB_;
    RtSharedPtr<ProfileReader> profileA_, profileB_;
    RtSharedPtr<IMotionLaw> lawA_, lawB_;
    double duration_ = 0;
    double offsetA_, offsetB_;
    uint32_t positionCount_ = 0;
    RtVector<double> reference_;
    bool valid_ = false;
};

// The superposition of two planned paths as one segment of the composite,
// which takes A's descriptor: a missing or unready input 0x9811819C, tA < 0
// or descriptors that differ 0x98118F48, else the composite's answer.
HRESULT BuildSuperpositionSegment(HRESULT& result, CompositePathSegment& composite, RtSharedPtr<IPathGeometry> pathA,
                                  RtSharedPtr<IPathGeometry> pathB, RtSharedPtr<ProfileReader> profileA,
                                  RtSharedPtr<ProfileReader> profileB, double tA, double tB, const double* offset);
HRESULT BuildSuperpositionSegment(HRESULT& result, CompositePathSegment& composite, RtSharedPtr<IPathGeometry> pathA,
                                  RtSharedPtr<IPathGeometry> pathB, RtSharedPtr<IMotionLaw> lawA,
                                  RtSharedPtr<IMotionLaw> lawB, double tA, double tB, const double* offset,
                                  double span = 0);
