// Identity check for speed work on the track build: seeded tracks of lines
// and arcs (orientation zero, constant or turning) with neighbours at both
// ends are built, shifted and probed; every answer is hashed per product.
// A change meant to be faster only prints the same hashes.
//   track_identity [N]    N tracks (400)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/2d/paths/swept_track_body.h"
#include "geometry/type_codes.h"
#include "motion/paths/derived_paths.h"
#include "motion/states/state_conversion.h"
#include "planar/environment/tracks/track_path.h"
#include "tools/identity_hash.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Lines and arcs from q with heading h, orientation c per the mode (0 zero,
// 1 constant, 2 turning); false when the sequence refuses a piece.
bool AppendPieces(CPathSequence& seq, std::mt19937_64& rng, Vec2 q, double h, int mode, int pieces) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double c = mode == 0 ? 0.0 : (unit(rng) * 2.0 - 1.0) * kPi;
    for (int e = 0; e < pieces; ++e) {
        const bool line = rng() % 3 == 0;
        const double L = 50.0 + unit(rng) * 3000.0;
        // Signed curvature: zero for a line, otherwise a radius from 150 to 5150 with the sign
        // choosing the side. Positive k turns counterclockwise.
        const double k = line ? 0.0 : (rng() % 2 ? 1.0 : -1.0) / (150.0 + unit(rng) * 5000.0);
        const Vec2 a = q;
        const double ha = h, ca = c;
        // Only a turning track changes c along a piece. In the other modes ca equals c, and both
        // ends get the same orientation.
        if (mode == 2) c += (unit(rng) - 0.5) * kPi;
        if (k == 0.0) {
            q = {q.x + L * std::cos(h), q.y + L * std::sin(h)};
        } else {
            const double r = 1.0 / k;
            // The centre lies r along the left normal (-sin h, cos h), and a negative r puts it on
            // the right. From (0, 0) with h = 0, k = 0.001 and L = 500, m is (0, 1000), h becomes
            // 0.5 and q becomes about (479.4, 122.4).
            const Vec2 m{q.x - r * std::sin(h), q.y + r * std::cos(h)};
            h += k * L;
            q = {m.x + r * std::sin(h), m.y - r * std::cos(h)};
        }
        HRESULT res = S_OK_;
        // Each piece is made in a sequence of its own and its single segment is then handed to
        // seq.
        CPathSequence one;
        if (k == 0.0) {
            CMotionState sa, sb;
            const double pa[2] = {a.x, a.y}, pb[2] = {q.x, q.y};
            MakePlanarPoseMotionState(sa, pa, ca);
            MakePlanarPoseMotionState(sb, pb, c);
            one.AppendLine(res, sa, sb);
        } else {
            const double r = 1.0 / k;
            // The centre is worked out again from the start values a and ha, because q and h
            // already stand at the end of the piece. The last argument is true for a clockwise
            // arc.
            const Vec2 m{a.x - r * std::sin(ha), a.y + r * std::cos(ha)};
            one.AppendArc(res, a, q, ca, c, m, k < 0);
        }
        if (Failed(res) || one.SegmentCount() != 1) return false;
        seq.AppendSegment(res, one.Segment(0));
        if (Failed(res)) return false;
    }
    return true;
}

// The count goes in before the elements, so an element that moves from one list to the next
// changes the hash. Frames go in as raw bytes, which makes the comparison bit for bit: 0.0 and
// -0.0 differ.
void Frames(IdentityHash& x, const RtVector<FrameState2D>& v) {
    x.i(int64_t(v.Count()));
    for (const FrameState2D& f : v) x.bytes(&f, sizeof(f));
}

void Doubles(IdentityHash& x, const RtVector<double>& v) {
    x.i(int64_t(v.Count()));
    for (double d : v) x.d(d);
}

// Indexes both the hash array and kNames. A new product goes before kCount, with its name at the
// same place in kNames; a name left out would be a null pointer when the results are printed.
enum { kSamples, kCorridor, kSections, kZones, kProjection, kMesh, kFootprint, kPoses, kClearance, kShift, kCount };
const char* const kNames[kCount] = {"samples",   "corridor", "sections", "zones",     "projection",
                                    "mesh",      "footprint", "poses",   "clearance", "shift"};

// Takes the whole hash array because it feeds two products: the swept bodies go to kMesh, the type
// ids and point queries to kFootprint.
void Footprint(IdentityHash* x, const TrackPath& t) {
    const CCompositeBody2D& fp = *t.footprint;
    for (uint32_t id = 1; id <= 3; ++id) {
        RtSharedPtr<CEntity2D> e = fp.GetEntity(id);
        if (!e) continue;
        x[kFootprint].i(int64_t(e->GetTypeId()));
        // The type id is what makes the static_cast below valid. Bodies of other types leave only
        // their id in the hash.
        if (e->GetTypeId() == geometry_type::kSweptTrackBody2D) {
            const CSweptTrackBody& b = static_cast<const CSweptTrackBody&>(*e);
            Frames(x[kMesh], b.poses);
            Doubles(x[kMesh], b.lengths);
            Doubles(x[kMesh], b.vertices);
            x[kMesh].i(int64_t(b.faces.Count()));
            for (uint64_t f : b.faces) x[kMesh].i(int64_t(f));
            for (uint64_t f : b.edges) x[kMesh].i(int64_t(f));
            for (uint64_t f : b.boundary) x[kMesh].i(int64_t(f));
            x[kMesh].d(b.totalLength);
        }
    }
    // Points near the centre line and the band's edges.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double L = t.geometry->GetLinearLength(), u = t.HalfDiagonal();
    for (int j = 0; j < 64; ++j) {
        // The generator is seeded anew on every call, so the calls before and after a shift probe
        // the same relative places and main's sequence of draws is not disturbed.
        const Pose2D p = t.GetPoseAtLength(unit(rng) * L);
        // An offset to either side, up to 0.05 beyond the half diagonal: with u = 100 it runs from
        // -100.05 to 100.05. The point is set off at right angles to the direction (p.c, p.s).
        const double d = (unit(rng) * 2.0 - 1.0) * (u + 0.05);
        RtSharedPtr<CPoint2D> q = MakeSharedInPlace<CPoint2D>(p.x - d * p.s, p.y + d * p.c);
        x[kFootprint].i(fp.Intersects(*q) ? 1 : 0);
        x[kFootprint].d(fp.Distance(*q));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number gives 0: no track is built and the hashes stay at their initial
    // values.
    const int n = argc > 1 ? std::atoi(argv[1]) : 400;
    IdentityHash x[kCount];
    // One generator with a fixed seed feeds all tracks, so an added or removed draw changes
    // everything after it. Hashes compare only between runs with the same N and the same standard
    // library, since the results of uniform_real_distribution are left to the implementation.
    std::mt19937_64 rng(178);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int built = 0;
    for (int i = 0; i < n; ++i) {
        const double h0 = (unit(rng) * 2.0 - 1.0) * kPi;
        const Vec2 p0{unit(rng) * 2000.0 - 1000.0, unit(rng) * 2000.0 - 1000.0};
        RtSharedPtr<TrackPath> t = MakeSharedInPlace<TrackPath>();
        // The mode repeats every 3 tracks and the piece count every 4, so 12 successive tracks
        // cover all combinations; i = 7 gives mode 1 with 4 pieces. A refused track leaves no
        // trace in the hashes.
        if (!AppendPieces(*t->geometry, rng, p0, h0, i % 3, 1 + i % 4)) continue;
        t->moverWidth = 100.0 + unit(rng) * 150.0;
        t->moverHeight = 100.0 + unit(rng) * 150.0;
        // Neighbours leaving the start and coming into the end.
        Pose2D e = t->GetPoseAtLength(t->geometry->GetLinearLength());
        PathTangent te = t->GetTangentAtLength(t->geometry->GetLinearLength());
        // Both lists begin with the track itself, and neighbours follow only if their pieces were
        // accepted.
        TrackPathList starts, ends;
        starts.PushBack(t);
        ends.PushBack(t);
        for (int k = 0; k < 1 + i % 2; ++k) {
            RtSharedPtr<TrackPath> s = MakeSharedInPlace<TrackPath>();
            if (AppendPieces(*s->geometry, rng, p0, h0 + (unit(rng) - 0.5) * 1.5, 0, 1 + k)) starts.PushBack(s);
            RtSharedPtr<TrackPath> m = MakeSharedInPlace<TrackPath>();
            // The neighbour is a line that arrives at e: it starts L behind e along its own
            // heading hm, which differs from the end tangent by at most 1 rad.
            const double L = 200.0 + unit(rng) * 1500.0, hm = std::atan2(te.ty, te.tx) + (unit(rng) - 0.5) * 2.0;
            if (AppendPieces(*m->geometry, rng, {e.x - L * std::cos(hm), e.y - L * std::sin(hm)}, hm, 0, 1))
                ends.PushBack(m);
        }
        // Taken before the lists are moved into BuildTrackPath, as starts.Back() may not be relied
        // on afterwards.
        const RtSharedPtr<IPathGeometry> a(t->geometry), b(starts.Back()->geometry);
        const int32_t code = t->BuildTrackPath(std::move(starts), std::move(ends), 1e-4);
        // The code is hashed before the test, so a track that is newly refused, or refused for
        // another reason, shows up too.
        x[kSamples].i(code);
        if (code != 0) continue;
        ++built;
        Frames(x[kSamples], t->samples);
        Doubles(x[kSamples], t->sampleLengths);
        Frames(x[kCorridor], t->corridorSamples);
        Doubles(x[kCorridor], t->offsets);
        x[kSections].i(int64_t(t->curvatureSections.Count()));
        for (const CurvatureSection& c : t->curvatureSections) {
            x[kSections].d(c.start);
            x[kSections].d(c.end);
            x[kSections].d(c.radius);
        }
        x[kZones].d(t->startZoneLength);
        x[kZones].d(t->endZoneLength);
        const CSampledPathCurve2D& pr = *t->projection;
        x[kProjection].i(int64_t(pr.points.Count()));
        for (const Vec2& p : pr.points) {
            x[kProjection].d(p.x);
            x[kProjection].d(p.y);
        }
        Doubles(x[kProjection], pr.parameters);
        Footprint(x, *t);
        const double L = t->geometry->GetLinearLength();
        for (int j = 0; j < 32; ++j) {
            // The first two probes hit the ends exactly, the others run past them by 5 percent:
            // for L = 1000 from -50 to 1050.
            const double s = j < 2 ? j * L : unit(rng) * L * 1.1 - 0.05 * L;
            const Pose2D p = t->GetPoseAtLength(s);
            const PathTangent g = t->GetTangentAtLength(s);
            x[kPoses].bytes(&p, sizeof(p));
            x[kPoses].bytes(&g, sizeof(g));
        }
        // Equal when no start neighbour was accepted, since the last entry is then the track
        // itself.
        if (b.Get() != a.Get()) {
            x[kClearance].d(FindTrackClearanceLength(a, b, 150.0 + unit(rng) * 150.0, 1.0, i % 2 == 0, 0.0));
            x[kClearance].d(ScanTrackClearanceLength(*a, *b, 150.0 + unit(rng) * 150.0, 1.0, 0.0));
        }
        // Comes last because it moves the track the checks above have read. The second Footprint
        // call adds to the mesh and footprint hashes, so a change in shifting can show there as
        // well as under shift.
        t->ShiftTrackPath(unit(rng) * 100.0 - 50.0, unit(rng) * 100.0 - 50.0);
        Frames(x[kShift], t->samples);
        Frames(x[kShift], t->corridorSamples);
        Footprint(x + 0, *t);
    }
    std::printf("tracks %d of %d built\n", built, n);
    for (int k = 0; k < kCount; ++k) std::printf("%-11s %016llx\n", kNames[k], static_cast<unsigned long long>(x[k].h));
    // The program passes no verdict; the printed hashes have to be compared with those of another
    // run.
    return 0;
}
