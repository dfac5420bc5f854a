// The spatial primitives: point, line, segment, circle, plane, triangle,
// disc, rectangle, box, cylinder and sphere, each in its own frame (the
// frame origin its reference point), and the point list that the solids'
// clearance reads. Constructors clamp negative sizes to 0.
#pragma once

#include <emmintrin.h>

#include <cstddef>

#include "geometry/3d/entity_3d.h"
#include "runtime/containers/rt_vector.h"

// The origin of its frame.
class CPoint3D final : public TPrimitive3D<CPoint3D> {
public:
    CPoint3D();
    explicit CPoint3D(const Vec3& position);    // global position
    CPoint3D(const CPoint3D&) = default;
    CPoint3D& operator=(const CPoint3D&) = default;

    int32_t GetDimension() const override { return 0; }
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double*, const double*, const double*) override { return false; }
    void SetCenteredX(bool) override {}
    void SetCenteredY(bool) override {}
    void SetCenteredZ(bool) override {}

    // The point's pair routines need nothing of the point: P's origin in the
    // partner's frame. The distance is the no-value marker for a partner it
    // does not know; the result (in the partner's frame) then stays the
    // zero-length segment at the origin.
    static double PairDistance(const CGeometry3D& partner, const Frame3x4& P);
    static CSegment3D PairDistanceResult(const CGeometry3D& partner, const Frame3x4& P);
};

// The x axis of its frame, unbounded both ways.
class CLine3D final : public TPrimitive3D<CLine3D> {
public:
    CLine3D();
    // Through the global point along the direction (not normalised; zero
    // gives the global x axis).
    CLine3D(const Vec3& point, const Vec3& direction);
    CLine3D(const CLine3D&) = default;
    CLine3D& operator=(const CLine3D&) = default;

    int32_t GetDimension() const override { return 1; }
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double*, const double*, const double*) override { return false; }
    void SetCenteredX(bool) override {}
    void SetCenteredY(bool) override {}
    void SetCenteredZ(bool) override {}
};

// From (-L/2, 0, 0) to (L/2, 0, 0) of its frame: the origin is the midpoint,
// the x axis runs from start to end. It also carries every closest-point and
// clearance result; an infinite length stands for no result.
class CSegment3D final : public TPrimitive3D<CSegment3D> {
public:
    CSegment3D();    // both ends at the origin
    CSegment3D(const Vec3& start, const Vec3& end);
    // A result's segment: the length and the local pose as given, no parent.
    CSegment3D(double length, const Frame3x4& pose);
    // For a builder that writes the local pose itself, straight after this
    // call, then adopts the block and its object into a handle (Reset): the
    // segment of the given length in a new in-place block, counts started,
    // everything but its local pose set, no parent. One call for the
    // allocation and the fields: nothing of the pose lives across it, the
    // builder's ends across that one only.
    static RtInPlaceRefCountBlock<CSegment3D>* NewUnposed(double length);
    CSegment3D(double x1, double y1, double z1, double x2, double y2, double z2)
        : CSegment3D(Vec3{x1, y1, z1}, Vec3{x2, y2, z2}) {}
    CSegment3D(const CSegment3D&) = default;
    CSegment3D& operator=(const CSegment3D& other) {
        CPrimitive3D::operator=(other);
        length = other.length;
        return *this;
    }

    int32_t GetDimension() const override { return 1; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double*, const double*, const double*) override { return false; }
    // Empty for an infinite length.
    RtSharedPtr<CPrimitive3D> ClonePrimitive() const override;

    // The global ends; a parent is kept (the local pose follows).
    void SetEndpoints(const Vec3& start, const Vec3& end);
    void GetEndpoints(Vec3& start, Vec3& end) const;
    Vec3 GetStart() const;
    Vec3 GetEnd() const;
    void SetStart(const Vec3& start);
    void SetEnd(const Vec3& end);
    CSegment3D& Reverse();
    // A new line through the start along the global x axis.
    RtSharedPtr<CLine3D> GetLine() const;

    // Besides the node's links the segment holds only numbers: an unlinked
    // one (every result) ends with nothing to release.
    bool DestructorIsIdle() const { return Unlinked(); }

    double length;

private:
    CSegment3D(double l, PoseWrittenLater later);
};

// The curve x^2 + y^2 = r^2 of its xy-plane.
class CCircle3D final : public TPrimitive3D<CCircle3D> {
public:
    explicit CCircle3D(double radius = 0.0);
    CCircle3D(const CCircle3D&) = default;
    CCircle3D& operator=(const CCircle3D&) = default;

    int32_t GetDimension() const override { return 1; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    // a = the diameter.
    bool SetDimensions(const double* a, const double* b, const double* c) override;
    // A cylinder partner's result straight from the call; the rest as every
    // primitive's.
    RtSharedPtr<CSegment3D> DistanceResult(const CGeometry3D& other) const override;

    double radius;
};

// The xy-plane of its frame (normal = local z).
class CPlane3D final : public TPrimitive3D<CPlane3D> {
public:
    CPlane3D();
    // Through the global point with the normal (zero gives the global x axis).
    CPlane3D(const Vec3& point, const Vec3& normal);
    CPlane3D(const CPlane3D&) = default;
    CPlane3D& operator=(const CPlane3D&) = default;

    int32_t GetDimension() const override { return 2; }
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double*, const double*, const double*) override { return false; }
};

// Three edge segments.
struct SegmentTriple3D {
    CSegment3D segments[3];
};

// Filled, its three vertices in its own xy-plane; the frame's origin is their
// centroid, its x axis runs along the first edge. Either winding.
class CTriangle3D final : public TPrimitive3D<CTriangle3D> {
public:
    CTriangle3D();
    CTriangle3D(const Vec3& q0, const Vec3& q1, const Vec3& q2);    // global vertices
    CTriangle3D(const CTriangle3D&) = default;
    CTriangle3D& operator=(const CTriangle3D&) = default;

    int32_t GetDimension() const override { return 2; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double*, const double*, const double*) override { return false; }

    // Places the frame on the global points (see above); collinear points
    // keep the frame's rotation and lie in its xy-plane only if they did.
    void SetVertices(const Vec3& q0, const Vec3& q1, const Vec3& q2);
    void GetGlobalVertices(Vec3 out[3]) const;    // stored order
    // V0-V1, V1-V2, V2-V0 in the triangle's frame, no parent.
    SegmentTriple3D GetEdges() const;
    // Every vertex, posed by P (this triangle in the container's frame),
    // passes the point's containment test of the container; the first that
    // fails ends the test. The container being convex, that is the whole
    // triangle inside.
    bool VerticesInside(const CGeometry3D& container, const Frame3x4& P) const;

    Vec3 vertices[3];    // in the own frame
};

// Filled circle x^2 + y^2 <= r^2 of its xy-plane.
class CDisc3D final : public TPrimitive3D<CDisc3D> {
public:
    explicit CDisc3D(double radius = 0.0);
    CDisc3D(const CDisc3D&) = default;
    CDisc3D& operator=(const CDisc3D&) = default;

    int32_t GetDimension() const override { return 2; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double* a, const double* b, const double* c) override;

    double radius;
};

// |x| <= w/2, |y| <= h/2, z = 0 of its frame. Corners c0 (-w/2, -h/2),
// c1 (w/2, -h/2), c2 (-w/2, h/2), c3 (w/2, h/2).
class CRectangle3D final : public TPrimitive3D<CRectangle3D> {
public:
    CRectangle3D(double width = 0.0, double height = 0.0);
    CRectangle3D(const CRectangle3D&) = default;
    CRectangle3D& operator=(const CRectangle3D&) = default;

    int32_t GetDimension() const override { return 2; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    // a = width, b = height; zero sizes are accepted.
    bool SetDimensions(const double* a, const double* b, const double* c) override;

    void GetLocalCorners(Vec3 out[4]) const;
    void GetCorners(Vec3 out[4]) const;    // global, corner order
    // c0-c1, c1-c3, c3-c2, c2-c0 in the rectangle's frame, no parent.
    void GetEdges(CSegment3D out[4]) const;
    // As CTriangle3D::VerticesInside over the four corners.
    bool CornersInside(const CGeometry3D& container, const Frame3x4& P) const;

    double width, height;
};

// The turns of a box's faces by axis (FacePose's rotations): a quarter turn
// about y, about x, none, as RotationAboutY and RotationAboutX give them for
// M_PI / 2 (the cosine 0x1.1a62633145c07p-54, the sine 1), written out so
// that the table needs no initialisation at run time.
inline constexpr RotationMatrix kBoxFaceTurns[3] = {
    {{0x1.1a62633145c07p-54, 0.0, -1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0x1.1a62633145c07p-54}},
    {{1.0, 0.0, 0.0, 0.0, 0x1.1a62633145c07p-54, 1.0, 0.0, -1.0, 0x1.1a62633145c07p-54}},
    kIdentityRotation};

// |x| <= X/2, |y| <= Y/2, |z| <= Z/2 of its frame.
class CBox3D final : public TPrimitive3D<CBox3D>, public ISolid3D {
public:
    CBox3D(double sx = 0.0, double sy = 0.0, double sz = 0.0);
    CBox3D(const CBox3D&) = default;
    CBox3D& operator=(const CBox3D&) = default;

    int32_t GetDimension() const override { return 3; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    bool SetDimensions(const double* a, const double* b, const double* c) override;
    const ISolid3D* AsSolid() const override { return this; }
    // Decided by the eight corners in a solid container (BoxCornersInside*).
    bool IsInside(const CGeometry3D& other) const override;

    double Volume() const override;
    double InsideClearance(const CGeometry3D& other) const override;
    RtSharedPtr<CSegment3D> InsideClearanceResult(const CGeometry3D& other) const override;
    CSegment3D ComputeInsideClearanceResult(const CGeometry3D& other) const;

    // Corner i: +X/2 on x when bit 0 is set, else -X/2; y by bit 1, z by bit 2.
    // Inline: the pair searches ask for them on every query.
    void GetLocalCorners(Vec3 out[8]) const {
        const double hx = sizeX / 2.0, hy = sizeY / 2.0, hz = sizeZ / 2.0;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) out[i] = {(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz};
    }
    void GetCorners(Vec3 out[8]) const;    // global, same order
    // Face i of -x, +x, -y, +y, -z, +z, posed in the box's frame, no parent;
    // another i gives a zero rectangle at the origin.
    CRectangle3D MakeFace(int i) const;
    // The pose MakeFace gives face i (0 to 5) in the box's frame, without the
    // face; the identity for any other i.
    Frame3x4 FacePose(int i) const;
    void GetFaces(CRectangle3D out[6]) const;
    // The chord of the line (P's x axis, P the line's pose in the box's
    // frame) between the first two crossings of the box's surface; false
    // (chord untouched) unless exactly two are found.
    bool ClipLine(const Frame3x4& P, CSegment3D& chord) const;

    double sizeX, sizeY, sizeZ;
};

// x^2 + y^2 <= r^2, |z| <= h/2 of its frame (axis = local z).
class CCylinder3D final : public TPrimitive3D<CCylinder3D>, public ISolid3D {
public:
    CCylinder3D(double radius = 0.0, double height = 0.0);
    CCylinder3D(const CCylinder3D&) = default;
    CCylinder3D& operator=(const CCylinder3D&) = default;

    int32_t GetDimension() const override { return 3; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    // a = the diameter, c = the height; b is not read.
    bool SetDimensions(const double* a, const double* b, const double* c) override;
    const ISolid3D* AsSolid() const override { return this; }
    bool IsInside(const CGeometry3D& other) const override;    // SolidIsInside

    double Volume() const override;
    double InsideClearance(const CGeometry3D& other) const override;
    RtSharedPtr<CSegment3D> InsideClearanceResult(const CGeometry3D& other) const override;
    CSegment3D ComputeInsideClearanceResult(const CGeometry3D& other) const;

    double radius, height;
};

// The points within r of its origin.
class CSphere3D final : public TPrimitive3D<CSphere3D>, public ISolid3D {
public:
    explicit CSphere3D(double radius = 0.0);
    CSphere3D(const CSphere3D&) = default;
    CSphere3D& operator=(const CSphere3D&) = default;

    int32_t GetDimension() const override { return 3; }
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    bool IsEqual(const CGeometry3D& other, double tolerance) const override;
    void UpdateBounds() override;
    // a = the diameter.
    bool SetDimensions(const double* a, const double* b, const double* c) override;
    const ISolid3D* AsSolid() const override { return this; }
    bool IsInside(const CGeometry3D& other) const override;    // SolidIsInside
    // Its own results straight from the call; the rest as every primitive's.
    RtSharedPtr<CSegment3D> DistanceResult(const CGeometry3D& other) const override;

    double Volume() const override;
    double InsideClearance(const CGeometry3D& other) const override;
    RtSharedPtr<CSegment3D> InsideClearanceResult(const CGeometry3D& other) const override;
    CSegment3D ComputeInsideClearanceResult(const CGeometry3D& other) const;
    double ClearanceToPoint(const CPoint3D& point) const;
    double ClearanceToCircle(const CCircle3D& circle) const;
    // The solid sphere (posed by P in other's frame) against other: the
    // centre's distance less the radius, 0 within it.
    static double DistanceTo(const CSphere3D& sphere, const CGeometry3D& other, const Frame3x4& P);

    double radius;
};

// Vertices in global coordinates with a valid flag; made of points, so not
// elementary and without a pose.
class CPointList3D final : public CGeometry3D {
public:
    CPointList3D();
    CPointList3D(const CPointList3D&) = default;
    CPointList3D& operator=(const CPointList3D&) = default;

    int32_t GetDimension() const override { return 0; }
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    RtSharedPtr<CGeometry3D> Clone() const override;
    void AddVertex(const Vec3& p) { vertices.PushBack(p); }

    RtVector<Vec3> vertices;
    bool valid;
};

// What GetBounds reads of a root (no live parent) sphere, box or cylinder:
// its type code, its local pose and its size fields (a sphere's half
// extents, a box's sizes, a cylinder's radius and height). No field carries
// a change stamp, but while every one of them comes again bit for bit, so
// does the box: a box tree keeps one per leaf and asks no bounds of a leaf
// that compares equal (NaN payloads and zeros' signs told apart). Aligned
// to 16 bytes, so that the compare reads each pair of doubles whole.
struct alignas(16) RootBoundsInputs3D {
    Frame3x4 pose;
    double sizes[3];
    // Where the sizes are read in the entity; null where nothing is kept.
    const double* sizeAt[3];
    uint32_t typeId;

    // Keeps what e's bounds are read from where e is a root of the three
    // kinds; else nothing.
    void Keep(const CGeometry3D& e);
    // The same for a root p whose size fields are read at a, b and c.
    [[gnu::always_inline]] void KeepRoot(const CPrimitive3D& p, const double* a, const double* b, const double* c) {
        pose = p.localPose;
        sizes[0] = *a;
        sizes[1] = *b;
        sizes[2] = *c;
        sizeAt[0] = a;
        sizeAt[1] = b;
        sizeAt[2] = c;
        typeId = p.typeId;
    }
    // Whether e, the entity last kept, still is a root and holds the very
    // bits kept (false where nothing is kept).
    [[gnu::always_inline]] bool Same(const CGeometry3D& e) const {
        if (!sizeAt[0] || e.typeId != typeId) return false;
        const CPrimitive3D& p = AsPrimitive(e);
        if (!p.parentLink.Expired()) return false;
        static_assert(sizeof(Frame3x4) == 12 * sizeof(double) && offsetof(RootBoundsInputs3D, sizes) % 16 == 0);
        const double* now = p.localPose.R.m;
        const double* was = pose.R.m;
        __m128i d = _mm_setzero_si128();
#pragma GCC unroll 6
        for (int k = 0; k < 12; k += 2)
            d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(now + k)),
                                              _mm_load_si128(reinterpret_cast<const __m128i*>(was + k))));
        const __m128d s01 = _mm_loadh_pd(_mm_load_sd(sizeAt[0]), sizeAt[1]), s2 = _mm_load_sd(sizeAt[2]);
        d = _mm_or_si128(d, _mm_xor_si128(_mm_castpd_si128(s01), _mm_load_si128(reinterpret_cast<const __m128i*>(sizes))));
        d = _mm_or_si128(d, _mm_xor_si128(_mm_castpd_si128(s2), _mm_castpd_si128(_mm_load_sd(sizes + 2))));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) == 0xFFFF;
    }
};

// GetBounds of a run of children, bit for bit, the global pose of each
// parent asked once for the run: a box tree's build takes its children's
// bounds in turn, and a body's children hang below a few link frames. The
// last kParents parents asked are held until they are replaced or the run
// ends; one object for one build, as poses may change between queries.
class SharedParentBounds3D {
public:
    // Entries are made as parents come (a run over roots makes none).
    SharedParentBounds3D() {}
    ~SharedParentBounds3D() {
        for (int i = 0; i < filled_; ++i) entries_[i].~Entry();
    }
    SharedParentBounds3D(const SharedParentBounds3D&) = delete;
    SharedParentBounds3D& operator=(const SharedParentBounds3D&) = delete;

    // Roots and entities without a pose inline, as GetBounds itself.
    // The common kinds by their own calls: a run over a mix of kinds is a
    // pattern of direct branches rather than of targets of one call.
    void Of(const CGeometry3D& child, Vec3& lo, Vec3& hi) {
        namespace gt = geometry_type;
        if (IsElementaryTypeCode(child.typeId) && AsPrimitive(child).parentLink.Block())
            OfChild(AsPrimitive(child), lo, hi);
        else if (child.typeId == gt::kSphere3D)
            static_cast<const CSphere3D&>(child).CSphere3D::GetBounds(lo, hi);
        else if (child.typeId == gt::kBox3D)
            static_cast<const CBox3D&>(child).CBox3D::GetBounds(lo, hi);
        else if (child.typeId == gt::kCylinder3D)
            static_cast<const CCylinder3D&>(child).CCylinder3D::GetBounds(lo, hi);
        else
            child.GetBounds(lo, hi);
    }
    // The same, keeping in kept what a root sphere's, box's or cylinder's
    // bounds were read from (nothing for any other child).
    void Of(const CGeometry3D& child, Vec3& lo, Vec3& hi, RootBoundsInputs3D& kept) {
        namespace gt = geometry_type;
        kept.sizeAt[0] = nullptr;
        if (IsElementaryTypeCode(child.typeId) && AsPrimitive(child).parentLink.Block()) {
            OfChild(AsPrimitive(child), lo, hi, &kept);
        } else if (child.typeId == gt::kSphere3D) {
            const CSphere3D& s = static_cast<const CSphere3D&>(child);
            s.CSphere3D::GetBounds(lo, hi);
            kept.KeepRoot(s, &s.halfExtentX, &s.halfExtentY, &s.halfExtentZ);
        } else if (child.typeId == gt::kBox3D) {
            const CBox3D& b = static_cast<const CBox3D&>(child);
            b.CBox3D::GetBounds(lo, hi);
            kept.KeepRoot(b, &b.sizeX, &b.sizeY, &b.sizeZ);
        } else if (child.typeId == gt::kCylinder3D) {
            const CCylinder3D& y = static_cast<const CCylinder3D&>(child);
            y.CCylinder3D::GetBounds(lo, hi);
            kept.KeepRoot(y, &y.radius, &y.height, &y.height);
        } else {
            child.GetBounds(lo, hi);
        }
    }

private:
    // kept, where given, takes a child whose parent is gone.
    void OfChild(const CPrimitive3D& child, Vec3& lo, Vec3& hi, RootBoundsInputs3D* kept = nullptr);
    static constexpr int kParents = 8;
    struct Entry {
        RtSharedPtr<CPoseNode> parent;
        Frame3x4 pose;
    };
    // The entry of the parent behind the link's block; null when it is gone.
    const Entry* Find(const RtWeakPtr<CPoseNode>& link);
    // The same for a parent not held yet, which takes an entry.
    [[gnu::noinline]] const Entry* Enter(const RtWeakPtr<CPoseNode>& link);

    union {
        Entry entries_[kParents];    // the first filled_ made
    };
    int filled_ = 0, next_ = 0;
};

// (length, elevation, azimuth) of v; the zero vector gives (0, 0, 0).
struct SphericalCoordinates3D {
    double length, elevation, azimuth;
};
SphericalCoordinates3D CartesianToSpherical(const Vec3& v);
// The rotation whose x axis points along the direction (zero: the identity).
RotationMatrix RotationAlongDirection(const Vec3& direction);

// Equal counts and every point of each set near one of the other.
bool PointSetsMatch(const Vec3* a, uint32_t countA, const Vec3* b, uint32_t countB, double relTol, double absTol);

// Creators: make-shared (entity and counts in one allocation); an allocation
// failure raises 0xE8910102.
RtSharedPtr<CSphere3D> MakeSharedSphere3D(double radius = 0.0);
RtSharedPtr<CCylinder3D> MakeSharedCylinder3D(double radius = 0.0, double height = 0.0);
RtSharedPtr<CBox3D> MakeSharedBox3D(double sx = 0.0, double sy = 0.0, double sz = 0.0);
RtSharedPtr<CSegment3D> MakeSharedSegment3D(double x1, double y1, double z1, double x2, double y2, double z2);
RtSharedPtr<CCircle3D> MakeSharedCircle3D(double radius);
RtSharedPtr<CDisc3D> MakeSharedDisc3D(double radius);
RtSharedPtr<CRectangle3D> MakeSharedRectangle3D(double width, double height);
RtSharedPtr<CLine3D> MakeSharedLine3D(const Vec3& point, const Vec3& direction);
// A handle with a separate count block over a point allocated on its own
// (MemNew); when the block cannot be had the point is deleted and
// 0xE8910102 raised.
RtSharedPtr<CPoint3D> AdoptSharedPoint3D(CPoint3D* point);

// The ends of the no-result segment: its length overflows to +infinity.
CSegment3D MakeNoResultSegment3D();
