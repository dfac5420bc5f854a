#include "geometry/2d/paths/swept_track_body.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "geometry/2d/box_routines.h"
#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "math/nearly_equal.h"
#include "runtime/util/no_value.h"

namespace {
namespace swept_track_body_detail {

namespace gt = geometry_type;

constexpr double kBoxAbsTol = 1e-12;
constexpr double kBoxRelTol = 5e-13;
constexpr double kZeroLength = 1e-12;
constexpr double kMinBendTolerance = 1e-6;
// The triangle mesh's weld tolerance (absolute and relative).
constexpr double kWeldTol = 1e-12;

double Dist(const FrameState2D& a, const FrameState2D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

bool Finite(const FrameState2D& f) {
    return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.vx) && std::isfinite(f.vy) &&
           std::isfinite(f.wz);
}

// v above limit by more than 1e-12 and, both finite, by more than
// |v + limit| * 5e-13.
bool ClearlyAbove(double v, double limit) {
    if (!(v - limit > kZeroLength)) return false;
    if (std::isinf(v) || std::isinf(limit)) return true;
    return v - limit > std::fabs(v + limit) * kBoxRelTol;
}

// The partners whose own box is a fair first reject.
bool BoxedType(uint32_t code) {
    switch (code) {
        case gt::kSegment2D:
        case gt::kCircle2D:
        case gt::kSampledPathCurve2D:
        case gt::kTriangle2D:
        case gt::kRectangle2D:
        case gt::kDisc2D:
        case gt::kPolygonMesh2D:
        case gt::kSweptTrackBody2D:
        case 0x2213: return true;
        default: return false;
    }
}

Box2D BoxOf(const CEntity2D& e) {
    const Vec2 lo = e.GetBoxMin(), hi = e.GetBoxMax();
    return {lo.x, lo.y, hi.x, hi.y};
}

Box2D BoxOf(const SweptBodyBox& b) { return {b.boxMin.x, b.boxMin.y, b.boxMax.x, b.boxMax.y}; }

// The corners (pose-major, `stride` offsets a pose) ascending by x. Along
// an edge of the band x mostly keeps rising or falling for long stretches:
// each edge is cut into such runs (a falling one reversed), and the runs,
// sorted pieces, are merged pairwise. Finite corners only.
void SortByX(const RtVector<Vec2>& corners, uint64_t stride, RtVector<Vec2>& order) {
    auto less = [](const Vec2& a, const Vec2& b) { return a.x < b.x; };
    const uint64_t count = corners.Count();
    order.Reserve(count);
    order.Resize(count);
    RtVector<uint64_t> runs;    // where each sorted piece starts, then the count
    runs.Reserve(count + 1);
    Vec2* out = order.Data();
    const Vec2* c = corners.Data();
    for (uint64_t j = 0; j < stride; ++j) {
        uint64_t at = j;
        while (at < count) {
            runs.PushBack(uint64_t(out - order.Data()));
            uint64_t end = at + stride;
            if (end < count && c[end].x < c[at].x) {
                while (end < count && !(c[end - stride].x < c[end].x)) end += stride;
                for (uint64_t k = end; k != at;) {
                    k -= stride;
                    *out++ = c[k];
                }
            } else {
                while (end < count && !(c[end].x < c[end - stride].x)) end += stride;
                for (uint64_t k = at; k < end; k += stride) *out++ = c[k];
            }
            at = end;
        }
    }
    runs.PushBack(count);
    if (runs.Count() <= 2) return;
    RtVector<Vec2> spare;
    spare.Reserve(count);
    spare.Resize(count);
    Vec2* from = order.Data();
    Vec2* to = spare.Data();
    while (runs.Count() > 2) {
        // Pieces 2k and 2k + 1 into one; an odd last piece is copied.
        uint64_t kept = 0;
        for (uint64_t k = 0; k + 1 < runs.Count(); k += 2) {
            const uint64_t first = runs[k], middle = runs[k + 1];
            const uint64_t last = k + 2 < runs.Count() ? runs[k + 2] : middle;
            std::merge(from + first, from + middle, from + middle, from + last, to + first, less);
            runs[kept++] = first;
        }
        runs[kept++] = count;
        runs.Truncate(kept);
        std::swap(from, to);
    }
    if (from != order.Data()) std::copy(from, from + count, order.Data());
}

// No two corners equal within the mesh's tolerant equality (1e-12 on each
// coordinate), so none would weld: sorted by x, a partner lies within
// 2e-12 (1 + |x|) further on. Not finite: false.
bool CornersApart(const RtVector<Vec2>& corners, uint64_t stride) {
    for (const Vec2& q : corners)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    // The corners themselves sorted: the pairs compared are the same in any
    // order of equal x.
    RtVector<Vec2> order;
    SortByX(corners, stride, order);
    for (uint64_t i = 0; i < order.Count(); ++i) {
        const Vec2& p = order[i];
        const double reach = 2e-12 * (1.0 + std::fabs(p.x));
        for (uint64_t k = i + 1; k < order.Count(); ++k) {
            const Vec2& q = order[k];
            if (q.x - p.x > reach) break;
            if (IsNearlyEqual(p.x, q.x, kWeldTol, kWeldTol) && IsNearlyEqual(p.y, q.y, kWeldTol, kWeldTol))
                return false;
        }
    }
    return true;
}

// The box so far widened by q, as the build has always had it from the
// library's fmin(q, lo) and fmax(q, hi) (the compiler passed the new value
// first): a NaN gives the other operand, and of equal ones (+0 and -0
// among them) the box keeps its own. Inline, where the library's are calls.
inline double Lower(double lo, double q) { return q < lo || lo != lo ? q : lo; }
inline double Upper(double hi, double q) { return q > hi || hi != hi ? q : hi; }

inline void Merge(Vec2& lo, Vec2& hi, Vec2 qlo, Vec2 qhi) {
    lo = {Lower(lo.x, qlo.x), Lower(lo.y, qlo.y)};
    hi = {Upper(hi.x, qhi.x), Upper(hi.y, qhi.y)};
}

// The sub-boxes' rectangles share one allocation: each has its own counts,
// as an in-place handle's, so a handle to one behaves as before, and the
// allocation goes with the last of them. One allocation and one release
// in place of one a sub-box, and the rectangles side by side.
struct RectangleSlot;
struct RectangleBlock {
    std::atomic<uint64_t> live;    // slots whose counts are not yet gone
    RectangleSlot* Slots();
};

struct RectangleSlot : RtRefCountBlock {
    RectangleBlock* owner;
    alignas(CRectangle2D) unsigned char storage[sizeof(CRectangle2D)];
    CRectangle2D* Object() { return std::launder(reinterpret_cast<CRectangle2D*>(storage)); }
};

constexpr size_t kSlotsAt = (sizeof(RectangleBlock) + alignof(RectangleSlot) - 1) / alignof(RectangleSlot) *
                            alignof(RectangleSlot);
static_assert(alignof(RectangleSlot) <= alignof(std::max_align_t));

RectangleSlot* RectangleBlock::Slots() {
    return reinterpret_cast<RectangleSlot*>(reinterpret_cast<unsigned char*>(this) + kSlotsAt);
}

void ReleaseSlot(RectangleSlot* slot) {
    RectangleBlock* owner = slot->owner;
    slot->~RectangleSlot();
    // Likewise the last slot: no other handle is left to count down.
    if (owner->live.load(std::memory_order_acquire) == 1 ||
        owner->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        owner->~RectangleBlock();
        MemFreeNonNull(owner);
    }
}

void DestroySlot(RtRefCountBlock* block, uint32_t flags) {
    if (flags & kRtFreeBlock)
        ReleaseSlot(static_cast<RectangleSlot*>(block));
    else
        static_cast<RectangleSlot*>(block)->~RectangleSlot();
}
void DestroySlotObject(RtRefCountBlock* block) { static_cast<RectangleSlot*>(block)->Object()->~CRectangle2D(); }
void DeleteSlot(RtRefCountBlock* block) { ReleaseSlot(static_cast<RectangleSlot*>(block)); }

constexpr RtRefCountOps kSlotTable{&DestroySlot, &DestroySlotObject, &DeleteSlot};

// Rectangles of the boxes' corners, each box's handle the only use of its
// rectangle.
void MakeRectangles(SweptBodyBox* boxes, uint64_t count) {
    if (count == 0) return;
    void* memory = MemAllocOrRaise(kSlotsAt + count * sizeof(RectangleSlot));
    auto* block = ::new (memory) RectangleBlock{{count}};
    RectangleSlot* slots = block->Slots();
    for (uint64_t k = 0; k < count; ++k) {
        RectangleSlot* slot = ::new (static_cast<void*>(slots + k)) RectangleSlot;
        slot->owner = block;
        detail::StartCounts(slot, &kSlotTable);
        const SweptBodyBox& b = boxes[k];
        CRectangle2D* rectangle = ::new (static_cast<void*>(slot->storage))
            CRectangle2D(b.boxMin.x, b.boxMin.y, b.boxMax.x, b.boxMax.y);
        boxes[k].box.Reset(rectangle, slot);
    }
}

}  // namespace swept_track_body_detail
}  // namespace

namespace stb = swept_track_body_detail;

double SweptPoseHeading(const FrameState2D& f) { return std::atan2(f.vy + f.wz * f.x, f.vx - f.wz * f.y); }

CSweptTrackBody::CSweptTrackBody() { typeId = stb::gt::kSweptTrackBody2D; }

CSweptTrackBody::CSweptTrackBody(const CSweptTrackBody& other)
    : CPolygonMesh2D(other),
      poses(other.poses),
      lengths(other.lengths),
      offsets(other.offsets),
      subBoxes(other.subBoxes),
      stepFaceEnd(other.stepFaceEnd),
      totalLength(other.totalLength),
      chordTolerance(other.chordTolerance),
      state(other.state) {}

RtSharedPtr<CEntity2D> CSweptTrackBody::Clone() const { return MakeSharedInPlace<CSweptTrackBody>(*this); }

void CSweptTrackBody::Clear() {
    poses.Clear();
    lengths.Clear();
    offsets.Clear();
    subBoxes.Clear();
    stepFaceEnd.Clear();
    vertices.Clear();
    edges.Clear();
    faces.Clear();
    boundary.Clear();
    boxMin = boxMax = Vec2{0.0, 0.0};
    halfExtentX = halfExtentY = boundingRadius = 0.0;
    totalLength = 0.0;
    chordTolerance = kDefaultChordTolerance;
    state = kStateEmpty;
}

bool CSweptTrackBody::Build(const RtVector<FrameState2D>& samples, const RtVector<double>& lateralOffsets) {
    // A failed build resets the tolerance; a good one splits by it.
    const double tolerance = chordTolerance;
    Clear();
    bool ok = samples.Count() >= 2 && lateralOffsets.Count() >= 2;
    // A NaN would break the sort and every comparison after it.
    for (const FrameState2D& f : samples) ok = ok && stb::Finite(f);
    for (double o : lateralOffsets) ok = ok && std::isfinite(o);
    if (!ok) return false;
    chordTolerance = tolerance;
    poses = samples;
    lengths.Reserve(poses.Count());
    lengths.PushBack(0.0);
    // Step i from pose i to i + 1; the sub-boxes take them again.
    RtVector<double> steps;
    steps.Reserve(poses.Count() - 1);
    for (uint64_t i = 1; i < poses.Count(); ++i) {
        steps.PushBack(stb::Dist(poses[i - 1], poses[i]));
        lengths.PushBack(lengths[i - 1] + steps[i - 1]);
    }
    totalLength = lengths[lengths.Count() - 1];
    RtVector<double> sorted(lateralOffsets);
    std::sort(sorted.Data(), sorted.Data() + sorted.Count());
    offsets.Reserve(sorted.Count());
    for (double o : sorted) offsets.PushBack(Vec2{0.0, o});
    state = kStateBuilt;
    RtVector<Vec2> corners;    // poses x offsets, pose-major
    corners.Reserve(poses.Count() * offsets.Count());
    for (const FrameState2D& f : poses) {
        const double h = SweptPoseHeading(f), sh = std::sin(h), ch = std::cos(h);
        for (const Vec2& o : offsets) corners.PushBack(Vec2{f.x - o.y * sh, f.y + o.y * ch});
    }
    BuildMesh(corners);
    BuildSubBoxes(corners, steps);
    return true;
}

bool CSweptTrackBody::BuildFromPath(IPathGeometry& path, const RtVector<double>& lateralOffsets) {
    RtVector<FrameState2D> samples;
    RtVector<double> sampleLengths;
    if (!SamplePathByChordTolerance(path, samples, sampleLengths, chordTolerance, 0.0)) {
        Clear();
        return false;
    }
    return Build(samples, lateralOffsets);
}

void CSweptTrackBody::BuildMesh(const RtVector<Vec2>& corners) {
    if (stb::CornersApart(corners, offsets.Count())) {
        BuildGridMesh(corners);
        return;
    }
    const uint64_t n = poses.Count(), m = offsets.Count();
    CTriangleMesh2D mesh;
    RtVector<MeshVertexHandle> v;    // n x m, pose-major
    v.Reserve(n * m);
    for (const Vec2& q : corners) v.PushBack(mesh.AddVertex(q));
    // Faces in build order, so that each pose step owns a contiguous range.
    RtVector<MeshFaceHandle> order;
    order.Reserve(2 * (n - 1) * (m - 1));
    stepFaceEnd.Reserve(n);
    stepFaceEnd.PushBack(0);
    auto add = [&](MeshVertexHandle a, MeshVertexHandle b, MeshVertexHandle c) {
        const uint64_t before = mesh.FaceCount();
        const MeshFaceHandle face = mesh.AddFace(a, b, c);
        // Invalid: degenerate or a third face on an edge; no new count: the
        // face is there already.
        if (face.IsValid() && mesh.FaceCount() > before) order.PushBack(face);
    };
    for (uint64_t i = 1; i < n; ++i) {
        for (uint64_t j = 0; j + 1 < m; ++j) {
            const MeshVertexHandle a = v[(i - 1) * m + j], b = v[(i - 1) * m + j + 1];
            const MeshVertexHandle c = v[i * m + j], d = v[i * m + j + 1];
            add(a, b, c);
            add(b, c, d);
        }
        stepFaceEnd.PushBack(order.Count());
    }
    BuildFromFaces(mesh, order.Data(), order.Count());
}

// What the welding mesh gives when no corner welds: every corner its own
// vertex in build order, every face new, and the distinct edges in the
// order the faces first meet them.
void CSweptTrackBody::BuildGridMesh(const RtVector<Vec2>& corners) {
    const uint64_t n = poses.Count(), m = offsets.Count();
    // Every size is known up front: each array is sized once and written in
    // place, not pushed to a value at a time.
    static_assert(sizeof(Vec2) == 2 * sizeof(double));
    vertices.Clear();
    vertices.Reserve(2 * corners.Count());
    vertices.Resize(2 * corners.Count(), 0.0);
    if (!corners.Empty()) std::memcpy(vertices.Data(), corners.Data(), corners.Count() * sizeof(Vec2));
    const uint64_t faceCount = 2 * (n - 1) * (m - 1);
    faces.Clear();
    faces.Reserve(3 * faceCount);
    faces.Resize(3 * faceCount, 0);
    const uint64_t edgeCount = n * (m - 1) + (n - 1) * m + (n - 1) * (m - 1);
    edges.Clear();
    edges.Reserve(2 * edgeCount);
    edges.Resize(2 * edgeCount, 0);
    boundary.Clear();
    stepFaceEnd.Reserve(n);
    stepFaceEnd.PushBack(0);
    uint64_t* face = faces.Data();
    uint64_t* next = edges.Data();
    auto edge = [&](uint64_t a, uint64_t b) {
        next[0] = a;
        next[1] = b;
        next += 2;
    };
    for (uint64_t i = 1; i < n; ++i) {
        for (uint64_t j = 0; j + 1 < m; ++j) {
            // Ascending already: b = a + 1, c = a + m, d = c + 1.
            const uint64_t a = (i - 1) * m + j, b = a + 1, c = i * m + j, d = c + 1;
            face[0] = a;
            face[1] = b;
            face[2] = c;
            face[3] = b;
            face[4] = c;
            face[5] = d;
            face += 6;
            // (a, b) came with the step before as its (c, d); (a, c) with the
            // offset gap before as its (b, d).
            if (i == 1) edge(a, b);
            edge(b, c);
            if (j == 0) edge(a, c);
            edge(c, d);
            edge(b, d);
        }
        stepFaceEnd.PushBack(2 * i * (m - 1));
    }
    UpdateExtents();
}

void CSweptTrackBody::CloseSubBox(uint64_t first, uint64_t last, Vec2 lo, Vec2 hi) {
    // The rectangle once every box is known (MakeRectangles).
    subBoxes.PushBack(SweptBodyBox{first, last, {}, lo, hi, stepFaceEnd[first], stepFaceEnd[last]});
}

void CSweptTrackBody::BuildSubBoxes(const RtVector<Vec2>& corners, const RtVector<double>& steps) {
    const uint64_t n = poses.Count(), m = offsets.Count();
    if (!(totalLength > 0.0) || n < 2) return;
    auto poseBox = [&](uint64_t i, Vec2& lo, Vec2& hi) {
        // The corners as the mesh took them (welding moves none by more
        // than its tolerance).
        lo = hi = corners[i * m];
        for (uint64_t j = 1; j < m; ++j) stb::Merge(lo, hi, corners[i * m + j], corners[i * m + j]);
    };
    const double limit = std::fmax(stb::kMinBendTolerance, chordTolerance);
    // At most one sub-box a pose step.
    subBoxes.Reserve(n - 1);
    Vec2 lo, hi, qlo, qhi;
    poseBox(0, lo, hi);
    uint64_t b = 0;
    double s = 0.0;
    for (uint64_t i = 1; i + 1 < n; ++i) {
        poseBox(i, qlo, qhi);
        stb::Merge(lo, hi, qlo, qhi);
        const double next = steps[i];
        s += s < stb::kZeroLength ? (b + 1 == i ? steps[b] : stb::Dist(poses[b], poses[i])) + next : next;
        // From the sub-box's first pose to the next: its step when the box
        // starts here.
        const double c = b == i ? next : stb::Dist(poses[b], poses[i + 1]);
        if (stb::ClearlyAbove((s - c) * s, limit) && i + 1 != n - 1) {
            CloseSubBox(b, i, lo, hi);
            lo = qlo;
            hi = qhi;
            b = i;
            s = 0.0;
        }
    }
    poseBox(n - 1, qlo, qhi);
    stb::Merge(lo, hi, qlo, qhi);
    CloseSubBox(b, n - 1, lo, hi);
    stb::MakeRectangles(subBoxes.Data(), subBoxes.Count());
}

bool CSweptTrackBody::Intersects(const CEntity2D& other) const {
    if (subBoxes.Empty()) return false;
    if (stb::BoxedType(other.GetTypeId())) {
        const Box2D ob = stb::BoxOf(other);
        if (!Box2DOverlap(Box2D{boxMin.x, boxMin.y, boxMax.x, boxMax.y}, ob, stb::kBoxRelTol, stb::kBoxAbsTol))
            return false;
        for (const SweptBodyBox& b : subBoxes) {
            if (Box2DOverlap(stb::BoxOf(b), ob, stb::kBoxRelTol, stb::kBoxAbsTol) &&
                IntersectsFaces(other, b.firstFace, b.endFace))
                return true;
        }
        return false;
    }
    // The rectangle's own dispatch hands a partner that is not elementary
    // its own Intersects.
    for (const SweptBodyBox& b : subBoxes) {
        if (b.box->Intersects(other) && IntersectsFaces(other, b.firstFace, b.endFace)) return true;
    }
    return false;
}

double CSweptTrackBody::BoxDistance(const SweptBodyBox& b, const CEntity2D& other, bool boxed,
                                    const Box2D& otherBox) const {
    return boxed ? std::sqrt(Box2DSquaredDistance(stb::BoxOf(b), otherBox)) : b.box->Distance(other);
}

uint64_t CSweptTrackBody::NearestSubBox(const CEntity2D& other, bool boxed, const Box2D& otherBox) const {
    uint64_t nearest = 0;
    double best = DBL_MAX;
    for (uint64_t k = 0; k < subBoxes.Count(); ++k) {
        const double d = BoxDistance(subBoxes[k], other, boxed, otherBox);
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    return nearest;
}

// The nearest sub-box by its box goes first: its faces usually set a bound
// that rejects every other sub-box by its box alone.
double CSweptTrackBody::Distance(const CEntity2D& other) const {
    if (subBoxes.Empty()) return kNoValueMarker;
    const bool boxed = stb::BoxedType(other.GetTypeId());
    const Box2D ob = boxed ? stb::BoxOf(other) : Box2D{};
    const uint64_t first = NearestSubBox(other, boxed, ob);
    double best = DistanceFaces(other, subBoxes[first].firstFace, subBoxes[first].endFace);
    if (!(best < DBL_MAX)) best = DBL_MAX;
    for (uint64_t k = 0; k < subBoxes.Count(); ++k) {
        if (!(best > stb::kZeroLength)) break;
        const SweptBodyBox& b = subBoxes[k];
        if (k == first || !(BoxDistance(b, other, boxed, ob) < best)) continue;
        const double f = DistanceFaces(other, b.firstFace, b.endFace);
        if (f < best) best = f;
    }
    return best;
}

RtSharedPtr<CSegment2D> CSweptTrackBody::DistanceResult(const CEntity2D& other) const {
    if (subBoxes.Empty()) return {};
    const bool boxed = stb::BoxedType(other.GetTypeId());
    const Box2D ob = boxed ? stb::BoxOf(other) : Box2D{};
    const uint64_t first = NearestSubBox(other, boxed, ob);
    CSegment2D result = DistanceResultFaces(other, subBoxes[first].firstFace, subBoxes[first].endFace);
    double best = result.length < DBL_MAX ? result.length : DBL_MAX;
    for (uint64_t k = 0; k < subBoxes.Count(); ++k) {
        if (!(best > stb::kZeroLength)) break;
        const SweptBodyBox& b = subBoxes[k];
        if (k == first || !(BoxDistance(b, other, boxed, ob) < best)) continue;
        const CSegment2D r = DistanceResultFaces(other, b.firstFace, b.endFace);
        if (r.length < best) {
            result = r;
            best = r.length;
        }
    }
    if (!(best < DBL_MAX)) return {};
    return CSegment2D::CloneShared(result);
}

RtSharedPtr<CSweptTrackBody> BuildSweptTrackBody(const RtVector<FrameState2D>& poses,
                                                 const RtVector<double>& offsets) {
    RtSharedPtr<CSweptTrackBody> body = MakeSharedInPlace<CSweptTrackBody>();
    body->Build(poses, offsets);
    return body;
}
