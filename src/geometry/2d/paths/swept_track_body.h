// The band a lateral cross-section sweeps along a sampled path: a triangle
// mesh over the poses, split into sub-boxes that follow the path while it
// stays close to its chord, so that a query touches the faces of the
// sub-boxes near the other entity only.
#pragma once

#include <cstdint>

#include "geometry/2d/areas/polygon_mesh_2d.h"
#include "geometry/2d/box_routines.h"
#include "geometry/2d/primitives_2d.h"
#include "math/frames/geometry_types.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// Poses [firstPose, lastPose] and their faces [firstFace, endFace) of the
// mesh; the box entity spans [boxMin, boxMax].
struct SweptBodyBox {
    uint64_t firstPose, lastPose;
    RtSharedPtr<CRectangle2D> box;
    Vec2 boxMin, boxMax;
    uint64_t firstFace, endFace;
};

class CSweptTrackBody final : public CPolygonMesh2D {
public:
    static constexpr uint32_t kStateEmpty = 0x1000;
    static constexpr uint32_t kStateBuilt = 0x1001;
    static constexpr double kDefaultChordTolerance = 1e-12;

    CSweptTrackBody();
    // Shares the box entities (one more use each), copies the rest.
    CSweptTrackBody(const CSweptTrackBody& other);
    CSweptTrackBody& operator=(const CSweptTrackBody&) = delete;
    ~CSweptTrackBody() override = default;

    // Replaces the body. Fewer than 2 poses or offsets, or a value that is
    // not finite, leave it empty (false).
    bool Build(const RtVector<FrameState2D>& samples, const RtVector<double>& lateralOffsets);
    // Samples the path with the chord tolerance, then builds; false (body
    // empty) when the sampling fails.
    bool BuildFromPath(IPathGeometry& path, const RtVector<double>& lateralOffsets);
    void Clear();

    // Empty body: false.
    bool Intersects(const CEntity2D& other) const override;
    // The no-value marker without sub-boxes.
    double Distance(const CEntity2D& other) const override;
    // Empty without sub-boxes.
    RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CEntity2D> Clone() const override;

    bool IsBuilt() const { return state == kStateBuilt; }

    RtVector<FrameState2D> poses;
    RtVector<double> lengths;
    RtVector<Vec2> offsets;    // (0, o), o ascending
    RtVector<SweptBodyBox> subBoxes;
    // Face count after each pose step (entry 0 = 0): step i's faces are
    // [stepFaceEnd[i - 1], stepFaceEnd[i]).
    RtVector<uint64_t> stepFaceEnd;
    double totalLength = 0.0;
    double chordTolerance = kDefaultChordTolerance;
    uint32_t state = kStateEmpty;

private:
    // The corners: poses x offsets, pose-major.
    void BuildMesh(const RtVector<Vec2>& corners);
    void BuildGridMesh(const RtVector<Vec2>& corners);
    void BuildSubBoxes(const RtVector<Vec2>& corners, const RtVector<double>& steps);
    void CloseSubBox(uint64_t first, uint64_t last, Vec2 lo, Vec2 hi);
    // The box-to-box distance for the partners with a box of their own, else
    // the box entity's distance.
    double BoxDistance(const SweptBodyBox& b, const CEntity2D& other, bool boxed, const Box2D& otherBox) const;
    uint64_t NearestSubBox(const CEntity2D& other, bool boxed, const Box2D& otherBox) const;
};

// A new body (empty when the inputs do not make one).
RtSharedPtr<CSweptTrackBody> BuildSweptTrackBody(const RtVector<FrameState2D>& poses,
                                                 const RtVector<double>& offsets);

// The heading of a pose: the direction of its origin's velocity.
double SweptPoseHeading(const FrameState2D& pose);
