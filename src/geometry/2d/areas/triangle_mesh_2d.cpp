#include "geometry/2d/areas/triangle_mesh_2d.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {
namespace triangle_mesh_2d_detail {

constexpr double kWeldTol = 1e-12;
constexpr double kNearRadius2 = 1e-24;
// FindNear's reach into a neighbouring cell: squared distance to its square.
constexpr double kNeighbourReach2 = 1.000000000001e-12;

bool NearSquared(double d2, double r) {
    if (d2 <= r + 1e-12) return true;
    return d2 != INFINITY && r != -INFINITY && d2 <= r + std::fabs((r + d2) * 5e-13);
}

bool RangeHolds(double centre, double half, double v) { return centre - half <= v && v < centre + half; }

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void IncreaseDepths(MeshQuadCell2D* cell, uint64_t& maxDepth) {
    ++cell->depth;
    if (cell->IsLeaf()) {
        if (cell->depth > maxDepth) maxDepth = cell->depth;
        return;
    }
    for (MeshQuadCell2D* c : cell->children) IncreaseDepths(c, maxDepth);
}

MeshQuadCell2D* NewChild(MeshQuadCell2D* parent, int index, uint64_t capacity) {
    const double h = parent->half * 0.5;
    const double x = parent->cx + ((index & 2) ? h : -h);
    const double y = parent->cy + ((index & 1) ? h : -h);
    MeshQuadCell2D* child = MemNew<MeshQuadCell2D>(parent, x, y, h, parent->depth + 1);
    child->items.Reserve(capacity);
    return child;
}

}  // namespace triangle_mesh_2d_detail
}  // namespace

namespace tmd = triangle_mesh_2d_detail;

MeshQuadCell2D::MeshQuadCell2D(MeshQuadCell2D* parentCell, double x, double y, double halfSize, uint64_t level)
    : parent(parentCell), cx(x), cy(y), half(halfSize), depth(level) {}

MeshQuadCell2D::~MeshQuadCell2D() {
    for (MeshQuadCell2D*& c : children) {
        MemDelete(c);
        c = nullptr;
    }
}

bool MeshQuadCell2D::InRange(double x, double y) const {
    return tmd::RangeHolds(cx, half, x) && tmd::RangeHolds(cy, half, y);
}

uint64_t MeshFaceHash(const uint64_t slots[3], uint64_t n) {
    uint64_t seed = 0;
    for (int i = 0; i < 3; ++i) seed ^= RtHashKey(slots[i]) + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
    return seed % n;
}

MeshFaceHandle MeshFaceTable::Insert(const MeshVertexHandle sorted[3], bool& inserted) {
    const uint64_t key[3] = {sorted[0].slot, sorted[1].slot, sorted[2].slot};
    const uint64_t b = MeshFaceHash(key, buckets.Count());
    for (uint64_t s : buckets[b]) {
        const MeshFaceSlot& f = slots[s];
        if (f.occupied && f.v[0].slot == key[0] && f.v[1].slot == key[1] && f.v[2].slot == key[2]) {
            inserted = false;
            return {this, s};
        }
    }
    ++liveCount;
    uint64_t slot;
    if (!freeSlots.Empty()) {
        slot = freeSlots.Back();
        freeSlots.Truncate(freeSlots.Count() - 1);
    } else {
        slot = slots.Count();
        slots.PushBack(MeshFaceSlot{});
    }
    MeshFaceSlot& f = slots[slot];
    for (int i = 0; i < 3; ++i) f.v[i] = sorted[i];
    f.occupied = 1;
    buckets[b].PushBack(slot);
    const double n = static_cast<double>(buckets.Count());
    if (maxLoadFactor < static_cast<double>(liveCount) / n) {
        uint64_t wanted = static_cast<uint64_t>(std::ceil(static_cast<double>(liveCount) / maxLoadFactor));
        if (wanted < 2 * buckets.Count()) wanted = 2 * buckets.Count();
        if (wanted < 1) wanted = 1;
        RtVector<RtVector<uint64_t>> fresh;
        fresh.Resize(wanted);
        for (uint64_t s = 0; s < slots.Count(); ++s) {
            if (!slots[s].occupied) continue;
            const uint64_t k[3] = {slots[s].v[0].slot, slots[s].v[1].slot, slots[s].v[2].slot};
            fresh[MeshFaceHash(k, wanted)].PushBack(s);
        }
        buckets = std::move(fresh);
    }
    inserted = true;
    return {this, slot};
}

CTriangleMesh2D::CTriangleMesh2D()
    : CTriangleMesh2D(0.0, 0.0, kDefaultHalfSize, kDefaultMaxDepth, kDefaultCellCapacity) {}

CTriangleMesh2D::CTriangleMesh2D(double centreX, double centreY, double halfSize, uint64_t maxDepth,
                                 uint64_t cellCapacity) {
    // A root that is not a finite positive square would never hold a point.
    if (!(std::isfinite(centreX) && std::isfinite(centreY) && std::isfinite(halfSize) && halfSize > 0.0)) {
        centreX = centreY = 0.0;
        halfSize = kDefaultHalfSize;
    }
    vertexTable_.maxDepth = maxDepth;
    vertexTable_.cellCapacity = cellCapacity == 0 ? 1 : cellCapacity;
    vertexTable_.root = MemNew<MeshQuadCell2D>(nullptr, centreX, centreY, halfSize, 0);
    faceTable_.buckets.Resize(kInitialFaceBuckets);
}

CTriangleMesh2D::~CTriangleMesh2D() { MemDelete(vertexTable_.root); }

void CTriangleMesh2D::GrowRoot(double x, double y) {
    MeshQuadCell2D* old = vertexTable_.root;
    const double c[2] = {old->cx, old->cy}, h = old->half;
    tmd::IncreaseDepths(old, vertexTable_.maxDepth);
    MeshQuadCell2D* root = MemNew<MeshQuadCell2D>(nullptr, x >= c[0] ? c[0] + h : c[0] - h,
                                                  y >= c[1] ? c[1] + h : c[1] - h, 2.0 * h, 0);
    const int oldIndex = 2 * (x < c[0] ? 1 : 0) + (y < c[1] ? 1 : 0);
    for (int i = 0; i < 4; ++i) {
        if (i == oldIndex) {
            root->children[i] = old;
            old->parent = root;
        } else {
            root->children[i] = tmd::NewChild(root, i, 0);
        }
    }
    vertexTable_.root = root;
}

void CTriangleMesh2D::SplitCell(MeshQuadCell2D* cell) {
    for (int i = 0; i < 4; ++i) cell->children[i] = tmd::NewChild(cell, i, vertexTable_.cellCapacity);
    for (const MeshVertexHandle& v : cell->items) {
        const MeshVertexSlot& s = vertexTable_.slots[v.slot];
        cell->children[cell->ChildIndexOf(s.x, s.y)]->items.PushBack(v);
    }
    cell->items.Clear();
}

void CTriangleMesh2D::InsertIntoCell(MeshQuadCell2D* cell, MeshVertexHandle handle) {
    const MeshVertexSlot& s = vertexTable_.slots[handle.slot];
    for (;;) {
        while (!cell->IsLeaf()) cell = cell->children[cell->ChildIndexOf(s.x, s.y)];
        if (cell->depth >= vertexTable_.maxDepth || cell->items.Count() < vertexTable_.cellCapacity) {
            cell->items.PushBack(handle);
            return;
        }
        SplitCell(cell);
    }
}

// The leaf that holds p first, then any neighbour whose square lies within
// reach of p: a weld partner across a cell border must not be missed.
bool CTriangleMesh2D::FindEqual(const MeshQuadCell2D* cell, double x, double y, double reach,
                                MeshVertexHandle& found) const {
    if (cell->IsLeaf()) {
        for (const MeshVertexHandle& v : cell->items) {
            const MeshVertexSlot& s = vertexTable_.slots[v.slot];
            if (IsNearlyEqual(s.x, x, tmd::kWeldTol, tmd::kWeldTol) &&
                IsNearlyEqual(s.y, y, tmd::kWeldTol, tmd::kWeldTol)) {
                found = v;
                return true;
            }
        }
        return false;
    }
    const int home = cell->ChildIndexOf(x, y);
    if (FindEqual(cell->children[home], x, y, reach, found)) return true;
    for (int i = 0; i < 4; ++i) {
        if (i == home) continue;
        const MeshQuadCell2D* c = cell->children[i];
        const double dx = x - tmd::Clamp(x, c->cx - c->half, c->cx + c->half);
        const double dy = y - tmd::Clamp(y, c->cy - c->half, c->cy + c->half);
        if (std::fabs(dx) <= reach && std::fabs(dy) <= reach && FindEqual(c, x, y, reach, found)) return true;
    }
    return false;
}

MeshVertexHandle CTriangleMesh2D::AddVertex(Vec2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    while (!vertexTable_.root->InRange(p.x, p.y)) GrowRoot(p.x, p.y);
    // The relative clause of the equality lets large coordinates merge
    // further apart; the neighbour search reaches as far.
    const double reach = std::fmax(tmd::kWeldTol, std::fmax(std::fabs(p.x), std::fabs(p.y)) * 1e-12);
    MeshVertexHandle found;
    if (FindEqual(vertexTable_.root, p.x, p.y, reach, found)) return found;

    uint64_t slot;
    if (!vertexTable_.freeSlots.Empty()) {
        slot = vertexTable_.freeSlots.Back();
        vertexTable_.freeSlots.Truncate(vertexTable_.freeSlots.Count() - 1);
        vertexTable_.slots[slot] = MeshVertexSlot{p.x, p.y, 1};
    } else {
        slot = vertexTable_.slots.Count();
        vertexTable_.slots.PushBack(MeshVertexSlot{p.x, p.y, 1});
    }
    ++vertexTable_.liveCount;
    const MeshVertexHandle handle{&vertexTable_, slot};
    InsertIntoCell(vertexTable_.root, handle);
    vertexFaces_.Emplace(slot);
    return handle;
}

void CTriangleMesh2D::FindNear(const MeshQuadCell2D* cell, double x, double y, double r,
                               RtVector<MeshVertexHandle>& out) const {
    while (!cell->IsLeaf()) {
        const MeshQuadCell2D* c = cell->children[cell->ChildIndexOf(x, y)];
        if (c->InRange(x - 1e-12, y - 1e-12) && c->InRange(x + 1e-12, y + 1e-12)) {
            cell = c;
            continue;
        }
        for (const MeshQuadCell2D* k : cell->children) {
            if (k->InRange(x, y)) {
                FindNear(k, x, y, r, out);
                continue;
            }
            const double dx = x - tmd::Clamp(x, k->cx - k->half, k->cx + k->half);
            const double dy = y - tmd::Clamp(y, k->cy - k->half, k->cy + k->half);
            const double d2 = dx * dx + dy * dy;
            if (d2 <= tmd::kNeighbourReach2 ||
                (std::isfinite(d2) && d2 <= tmd::kNearRadius2 + std::fabs((d2 + tmd::kNearRadius2) * 5e-13)))
                FindNear(k, x, y, r, out);
        }
        return;
    }
    for (const MeshVertexHandle& v : cell->items) {
        const MeshVertexSlot& s = vertexTable_.slots[v.slot];
        const double dx = s.x - x, dy = s.y - y;
        if (tmd::NearSquared(dx * dx + dy * dy, r)) out.PushBack(v);
    }
}

RtVector<MeshVertexHandle> CTriangleMesh2D::FindVerticesAt(Vec2 p) const {
    RtVector<MeshVertexHandle> out;
    if (vertexTable_.liveCount == 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return out;
    FindNear(vertexTable_.root, p.x, p.y, tmd::kNearRadius2, out);
    return out;
}

// The faces of vertex that also use other.
uint64_t CTriangleMesh2D::FacesWith(uint64_t vertex, uint64_t other) const {
    auto entry = vertexFaces_.Find(vertex);
    if (!entry.node) RaiseFatal(kRaiseBadIndex);
    uint64_t n = 0;
    for (auto& node : entry.node->Value()) {
        const MeshFaceSlot& f = faceTable_.slots[node.key];
        if (f.v[0].slot == other || f.v[1].slot == other || f.v[2].slot == other) ++n;
    }
    return n;
}

MeshFaceHandle CTriangleMesh2D::AddFace(MeshVertexHandle a, MeshVertexHandle b, MeshVertexHandle c) {
    // Handles may come from a caller's tables: each must name an occupied
    // vertex slot of this mesh, and the three must differ.
    if (!vertexTable_.IsOccupied(a.slot) || !vertexTable_.IsOccupied(b.slot) || !vertexTable_.IsOccupied(c.slot))
        return {};
    if (a.slot == b.slot || a.slot == c.slot || b.slot == c.slot) return {};
    if (FacesWith(a.slot, b.slot) >= 2 || FacesWith(a.slot, c.slot) >= 2 || FacesWith(b.slot, c.slot) >= 2)
        return {};
    MeshVertexHandle sorted[3] = {a, b, c};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2 - i; ++j)
            if (sorted[j].slot > sorted[j + 1].slot) {
                const MeshVertexHandle t = sorted[j];
                sorted[j] = sorted[j + 1];
                sorted[j + 1] = t;
            }
    for (MeshVertexHandle& v : sorted) v.table = &vertexTable_;
    bool inserted = false;
    const MeshFaceHandle face = faceTable_.Insert(sorted, inserted);
    if (!inserted) return face;
    for (const MeshVertexHandle& v : sorted) {
        auto entry = vertexFaces_.Find(v.slot);
        if (!entry.node) RaiseFatal(kRaiseBadIndex);
        entry.node->Value().Insert(face.slot, 1);
    }
    return face;
}

void CTriangleMesh2D::ExportVertices(RtVector<double>& out, ExportMap& map) const {
    map.Clear();
    map.Reserve(vertexTable_.liveCount);
    out.Clear();
    out.Reserve(2 * vertexTable_.liveCount);
    uint64_t i = 0;
    for (uint64_t s = 0; s < vertexTable_.slots.Count(); ++s) {
        const MeshVertexSlot& v = vertexTable_.slots[s];
        if (!v.occupied) continue;
        out.PushBack(v.x);
        out.PushBack(v.y);
        map.Insert(s, i++);
    }
}

void CTriangleMesh2D::ExportEdges(RtVector<uint64_t>& out, ExportMap& map) const {
    out.Clear();
    for (const MeshFaceSlot& f : faceTable_.slots) {
        if (!f.occupied) continue;
        uint64_t idx[3];
        for (int k = 0; k < 3; ++k) {
            auto p = map.Find(f.v[k].slot);
            if (!p.node) RaiseFatal(kRaiseBadIndex);
            idx[k] = p.node->Value();
        }
        for (int k = 0; k < 3; ++k) {
            uint64_t a = idx[k], b = idx[(k + 1) % 3];
            if (a == b) continue;
            if (a > b) {
                const uint64_t t = a;
                a = b;
                b = t;
            }
            bool present = false;
            for (uint64_t e = 0; e + 1 < out.Count() && !present; e += 2) present = out[e] == a && out[e + 1] == b;
            if (present) continue;
            out.PushBack(a);
            out.PushBack(b);
        }
    }
}

RtSharedPtr<CTriangleMesh2D> MakeSharedTriangleMesh2D() { return MakeSharedInPlace<CTriangleMesh2D>(); }
