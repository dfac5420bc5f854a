#include "planar/environment/tracks/track_clearance.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "coordinated/pathdynamics/path_limits.h"
#include "math/frames/frame_algebra.h"
#include "motion/paths/derived_paths.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kHalfPi = 1.5707963267948966;
// 85.5 degrees: beyond it the foot point on B is not well defined.
constexpr double kSteepAngle = 1.4922565104551517;
constexpr int kOuterPasses = 100;
constexpr int kInnerIterations = 100;
// The scan stops refining when |diff| <= T/8; a bound on its passes keeps a
// pathological pair from looping (the whole track then counts as zone).
constexpr int kScanPasses = 10000;
// How far a length may exceed the distance along the path it stands for,
// relative, and how far an evaluated point may stand from the path's
// (times 1 + the coordinates' size): far above rounding, far below any
// tolerance.
constexpr double kSpeedSlack = 1e-6;
constexpr double kPositionSlack = 1e-8;

double Distance(const Vec2& a, const Vec2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Vec2 Chord(const ClearancePoint& qa, const ClearancePoint& qb) { return {qa.p.x - qb.p.x, qa.p.y - qb.p.y}; }

double AlphaOfPoints(const ClearancePoint& qa, const ClearancePoint& qb) {
    return std::fabs(SignedAngleBetweenVec2(qa.t, Chord(qa, qb)));
}

// H, P and U of the two points (sA, sB and alpha are the caller's).
void PairWithoutAlpha(const ClearancePoint& qa, const ClearancePoint& qb, PathPairMeasurement& m) {
    const Vec2 w = Chord(qa, qb);
    m.H = std::hypot(w.x, w.y);
    m.P = SignedAngleBetweenVec2(qb.t, w);
    m.U = std::fabs(SignedAngleBetweenVec2(qa.t, qb.t));
}

// H, P, alpha and U of the two points (sA and sB are the caller's).
void PairFromPoints(const ClearancePoint& qa, const ClearancePoint& qb, PathPairMeasurement& m) {
    PairWithoutAlpha(qa, qb, m);
    m.alpha = AlphaOfPoints(qa, qb);
}

// The origin, its velocity and acceleration per unit length at s, as
// EvaluatePoint and RadiusOfCurvatureAtLinearLength read them.
struct PathJets {
    bool ok = false;
    Vec2 p{0.0, 0.0};
    Vec3 v, a;
};

// Into the caller's jets: a copy of them would read back at once what was
// just stored, a stall per evaluation.
void EvaluateJets(IPathGeometry& path, double s, PathJets& out) {
    out.ok = false;
    Vec3 p;
    HRESULT r = S_OK_;
    EvaluateOriginJetsAtLinearLength(path, r, s, p, out.v, out.a);
    if (Failed(r)) return;
    out.p = {p.x, p.y};
    out.ok = true;
}

bool PointOfJets(const PathJets& j, ClearancePoint& out) {
    if (!j.ok) return false;
    out.p = j.p;
    out.t = {j.v.x, j.v.y};
    out.radius = PlanarRadiusOfCurvature(j.v, j.a);
    return true;
}

bool EvaluatePoint(IPathGeometry& path, double s, ClearancePoint& out) {
    PathJets j;
    EvaluateJets(path, s, j);
    return PointOfJets(j, out);
}

// The radius of RadiusOfCurvature over x and y alone where it is the
// one over x, y and z: a z of zeros adds +0 (or -0 to a sum that is not
// -0) to each of its sums, which leaves them as they were.
bool PlanarRadiusIsSpatial(const PathJets& j) { return j.v.z == 0.0 && j.a.z == 0.0; }

// One path of the search with the few evaluations it made last: a step
// asks for the radius at a trial length and then measures at that length,
// and the pass measures where the refinement ended. An evaluation is a
// pure function of the length, so a kept one is the answer bit for bit;
// so are its radii, worked out once when first asked.
class PathProbe {
public:
    explicit PathProbe(IPathGeometry& path) : path_(path), length_(path.GetLinearLength()) {}

    IPathGeometry& Path() { return path_; }
    // PointOfJets.
    bool Point(double s, ClearancePoint& out) {
        Kept& k = At(s);
        if (!k.jets.ok) return false;
        out.p = k.jets.p;
        out.t = {k.jets.v.x, k.jets.v.y};
        out.radius = PlanarRadius(k);
        return true;
    }
    // RadiusOfCurvatureAtLinearLength (the path's length does not change
    // during a search).
    double Radius(double s) {
        if (!IsCurvatureLengthOf(length_, s)) return -1.0;
        Kept& k = At(s);
        if (!k.jets.ok) return -1.0;
        if (PlanarRadiusIsSpatial(k.jets)) return PlanarRadius(k);
        const PathJets& j = k.jets;
        const double vel[3] = {j.v.x, j.v.y, j.v.z}, acc[3] = {j.a.x, j.a.y, j.a.z};
        return RadiusOfCurvature(vel, acc, 3);
    }

private:
    static constexpr int kKept = 4;

    struct Kept {
        PathJets jets;
        double radius = 0.0;
        bool hasRadius = false;
    };

    static double PlanarRadius(Kept& k) {
        if (!k.hasRadius) {
            k.radius = PlanarRadiusOfCurvature(k.jets.v, k.jets.a);
            k.hasRadius = true;
        }
        return k.radius;
    }

    Kept& At(double s) {
        const uint64_t key = std::bit_cast<uint64_t>(s);
        for (int i = 0; i < count_; ++i)
            if (keys_[i] == key) return kept_[i];
        const int slot = next_;
        next_ = (next_ + 1) % kKept;
        if (count_ < kKept) ++count_;
        keys_[slot] = key;
        EvaluateJets(path_, s, kept_[slot].jets);
        kept_[slot].hasRadius = false;
        return kept_[slot];
    }

    IPathGeometry& path_;
    const double length_;
    uint64_t keys_[kKept] = {};
    Kept kept_[kKept];
    int count_ = 0, next_ = 0;
};

bool EvaluatePosition(IPathGeometry& path, double s, Vec2& p) {
    HRESULT r = S_OK_;
    EvaluatePoint2DAtLinearLength(path, r, s, p);
    return Succeeded(r);
}

double Clamp(double s, double length) { return std::fmin(length, std::fmax(0.0, s)); }

// The damping of one refinement step against the previous step p.
double Damp(double d, double p, double maxStep) {
    if (std::fabs(d) > maxStep) {
        d = std::copysign(maxStep, d);
        if (p != 0.0 && (p - d) / p < 0.05) d *= 0.5;
    } else if (d * p < 0.0 && (std::fabs((d + p) / d) < 0.05 || -d / p > 1.0)) {
        d *= 0.5;
    }
    return d;
}

// The curvature rules of a step d from s on a path whose radius there is r.
double CurvatureDamp(PathProbe& path, double s, double r, double d, double D) {
    if (r < 0.1 * D) d *= 0.5;
    const double q = ClampInfiniteToMax(path.Radius(s + d)) / ClampInfiniteToMax(r);
    if (q < 0.5 || 1.0 / q < 0.5) d /= 3.0;
    return d;
}

class ClearanceSearch {
public:
    ClearanceSearch(IPathGeometry& a, IPathGeometry& b, double D, double T, double s0)
        : a_(a), b_(b), D_(D), T_(T), s0_(s0), lenA_(a.GetLinearLength()), lenB_(b.GetLinearLength()) {}


    double Run();

private:
    // A failed evaluation ends the search in the scan.
    bool Measure();
    double Scan() { return ScanTrackClearanceLength(a_.Path(), b_.Path(), D_, T_, s0_); }
    double Finish() const { return std::fmax(m_.sA, s0_); }
    bool Perpendicular() const {
        return std::fabs(std::fabs(m_.P) - kHalfPi) <= std::fabs(std::atan(std::cos(m_.U) * T_ / m_.H));
    }
    // 0: converged, 1: gave up (both advanced), 2: scan.
    int Refine();

    PathProbe a_;
    PathProbe b_;
    const double D_, T_, s0_, lenA_, lenB_;
    ClearancePoint pa_, pb_;
    PathPairMeasurement m_;
    double step_ = 0.0, advance_ = 0.0;
    bool fine_ = false;
};

// MeasurePathPair on the probes, alpha left out: only the distance
// correcting step reads it, of the points measured last (AlphaOfPoints of
// pa_ and pb_, the same value), and most measurements are the
// refinement's.
bool ClearanceSearch::Measure() {
    ClearancePoint qa, qb;
    if (!a_.Point(m_.sA, qa) || !b_.Point(m_.sB, qb)) return false;
    pa_ = qa;
    pb_ = qb;
    PairWithoutAlpha(qa, qb, m_);
    return true;
}

int ClearanceSearch::Refine() {
    double pA = 0.0, pB = 0.0;
    const double maxStep = 2.0 * step_;
    for (int it = 0;; ++it) {
        if (m_.U >= kSteepAngle) return 2;
        if (it == kInnerIterations) {
            step_ = D_ / 20.0;
            m_.sA = Clamp(m_.sA + advance_, lenA_);
            m_.sB = Clamp(m_.sB + advance_, lenB_);
            if (!Measure()) return 2;
            fine_ = false;
            return 1;
        }
        double dB = 0.5 * m_.H * std::cos(m_.P);
        double dA = -dB / std::cos(m_.U);
        if (std::fabs(dB / dA) > 30.0) dB = 0.0;
        else if (std::fabs(dA / dB) > 30.0) dA = 0.0;
        dA = CurvatureDamp(a_, m_.sA, pa_.radius, Damp(dA, pA, maxStep), D_);
        pA = dA;
        m_.sA = Clamp(m_.sA + dA, lenA_);
        dB = CurvatureDamp(b_, m_.sB, pb_.radius, Damp(dB, pB, maxStep), D_);
        pB = dB;
        m_.sB = Clamp(m_.sB + dB, lenB_);
        if (!Measure()) return 2;
        if (std::fabs(m_.H) <= 1e-12) return 0;
        if (std::fabs(std::fabs(m_.P) - kHalfPi) < std::fabs(std::atan(std::cos(m_.U) * T_ / m_.H))) return 0;
    }
}

double ClearanceSearch::Run() {
    if (lenA_ <= s0_) return lenA_;
    const double fineStep = D_ / 20.0;
    advance_ = D_;
    if (s0_ > 0.0) {
        m_.sA = std::fmin(s0_, lenA_);
        m_.sB = std::fmin(s0_, lenB_);
    } else {
        m_.sA = 0.5 * (lenA_ < D_ / 2.0 ? lenA_ : D_);
        m_.sB = 0.5 * (lenB_ < D_ / 2.0 ? lenB_ : D_);
    }
    if (!Measure()) return Scan();
    step_ = fineStep;
    fine_ = false;
    for (int pass = 0; pass < kOuterPasses; ++pass) {
        if (m_.sA >= lenA_) {
            m_.sA = lenA_;
            return Finish();
        }
        // The paths run together: advance both, faster each time.
        if (T_ > m_.H ||
            (m_.H < D_ && m_.U < 0.18 && b_.Radius(m_.sB) > 0.1 * D_ && a_.Radius(m_.sA) > 0.1 * D_)) {
            step_ = fineStep;
            m_.sA = std::fmin(lenA_, m_.sA + advance_);
            m_.sB = std::fmin(lenB_, m_.sB + advance_);
            advance_ *= 2.0;
            if (!Measure()) return Scan();
            continue;
        }
        if (advance_ > D_) {
            advance_ = D_;
            if (!Measure()) return Scan();
        }
        const int refined = Refine();
        if (refined == 2) return Scan();
        if (m_.H > D_ + T_ && m_.sA < s0_) return s0_;
        if (m_.sA >= lenA_) {
            m_.sA = lenA_;
            return Finish();
        }
        if (m_.sB >= lenB_) return Finish();
        if (std::fabs(m_.H - D_) <= T_) {
            if (IsPathClearAhead(b_.Path(), pa_.p, m_.sB, D_, T_)) return Finish();
            step_ = fineStep;
            m_.sB = Clamp(m_.sB + advance_, lenB_);
            if (!Measure()) return Scan();
            fine_ = false;
            continue;
        }
        // A step that corrects the distance towards D.
        if (m_.U <= 0.001) return Scan();
        const double RA = pa_.radius, RB = pb_.radius;
        const double gap = D_ - m_.H;
        const double alpha = AlphaOfPoints(pa_, pb_);
        double limit;
        if (std::fabs(gap) < 3.0 * T_) {
            limit = T_;
            step_ = T_;
            fine_ = true;
        } else {
            limit = step_;
        }
        if (alpha >= kHalfPi) {
            m_.sA += advance_;
            m_.sB += advance_;
            step_ = fineStep;
            fine_ = false;
        } else if (!fine_ && alpha <= 0.5 && limit < std::fabs(gap) && RA > RB && RB < 10.0 * D_) {
            m_.sA += gap / std::sin(m_.U);
        } else {
            double eA = gap / std::sin(m_.U);
            double eB = gap / std::tan(m_.U);
            if (std::fabs(eA) > limit) eA = std::copysign(limit, eA);
            else if (RA < D_) eA *= 0.5;
            if (std::fabs(eB) > limit) eB = std::copysign(limit, eB);
            else if (RB < D_) eB *= 0.5;
            const double rA = ClampInfiniteToMax(a_.Radius(m_.sA + eA)) / ClampInfiniteToMax(RA);
            const double rB = ClampInfiniteToMax(b_.Radius(m_.sB + eB)) / ClampInfiniteToMax(RB);
            if (rB < 0.5 && rA > 0.5) {
                eB *= 0.25;
                eA *= 2.0;
            } else if (rB > 0.5 && rA < 0.5) {
                eB *= 2.0;
                eA *= 0.25;
            }
            m_.sA += eA;
            m_.sB += eB;
        }
        m_.sA = Clamp(m_.sA, lenA_);
        m_.sB = Clamp(m_.sB, lenB_);
        if (!Measure()) return Scan();
        if (std::fabs(m_.H - D_) <= T_ && Perpendicular()) {
            if (IsPathClearAhead(b_.Path(), pa_.p, m_.sB, D_, T_)) return Finish();
            step_ = fineStep;
            m_.sB = std::fmin(lenB_, m_.sB + advance_);
            if (!Measure()) return Scan();
            fine_ = false;
        } else if (!fine_ && std::fabs(D_ - m_.H) < 3.0 * T_) {
            step_ = T_;
            fine_ = true;
        }
    }
    return Scan();
}

// The points of B the scan has evaluated, by length, up to B's end: each
// walk's own and, past where it stopped, those of the walks before. They
// bound B between them: the path from a point at length h to one at h'
// is at most h' - h long (lengths are arc lengths of the origin), so it
// lies in the ellipse with these foci and that major axis, and the ellipse
// lies within its half minor axis of the chord. A walk stops once the piece
// from its point to the next kept one and every piece after it keep at
// least the nearest distance so far from A's point: the rest of the walk
// could not have come nearer, so the walk's answer is the one it would
// have reached at B's end. A long piece that bends too near (an early
// walk's coarse step) is halved by a point of its own, a few per walk.
class ScanTrail {
public:
    ScanTrail(IPathGeometry& b, double T) : b_(b), shortest_(kShortestSplit * T) {
        kept_.Reserve(kCapacity);
        walk_.Reserve(kCapacity);
        rest_.Reserve(kCapacity);
    }

    // The bounds of the kept pieces from pa, each the least over it and
    // every piece after it.
    void BeginPass(const Vec2& pa) {
        pa_ = pa;
        walk_.Clear();
        next_ = 0;
        splits_ = kSplitsPerWalk;
        const uint64_t n = kept_.Count();
        rest_.Resize(n);
        if (n > 0) rest_[n - 1] = kInf;
        if (n > 1) Rebound(n - 2, 0);
    }

    void Record(double h, const Vec2& p) {
        // Full: every second point goes (any subset bounds B as well).
        if (walk_.Count() == kCapacity) Thin(walk_);
        walk_.PushBack({h, p});
    }

    // Whether every point of B beyond h (where it is at p) is at least m
    // from A's point.
    bool RestAtLeast(double h, const Vec2& p, double m) {
        while (next_ < kept_.Count() && !(kept_[next_].h > h)) ++next_;
        for (;;) {
            if (next_ == kept_.Count()) return false;
            const Sample& q = kept_[next_];
            const bool ahead = PieceBound(p, q.p, q.h - h) > m;
            if (ahead && rest_[next_] > m) return true;
            if (splits_ == 0 || kept_.Count() == kCapacity) return false;
            // The first piece that does not keep m.
            Sample u{h, p};
            uint64_t k = next_;
            if (ahead) {
                while (k + 1 < kept_.Count() && PieceBound(kept_[k].p, kept_[k + 1].p, kept_[k + 1].h - kept_[k].h) > m)
                    ++k;
                if (k + 1 == kept_.Count()) return false;
                u = kept_[k++];
            }
            const Sample& w = kept_[k];
            // Short, or an end within m: B does come that near.
            if (!(w.h - u.h > shortest_) || !(Distance(u.p, pa_) > m) || !(Distance(w.p, pa_) > m)) return false;
            --splits_;
            Sample mid{u.h + 0.5 * (w.h - u.h), {0.0, 0.0}};
            if (!EvaluatePosition(b_, mid.h, mid.p)) {
                splits_ = 0;
                return false;
            }
            InsertAt(kept_, k, mid);
            InsertAt(rest_, k, kInf);
            Rebound(k, next_);
        }
    }

    // This walk's points, then the kept ones past its last.
    void EndPass() {
        const double last = walk_.Empty() ? -kInf : walk_.Back().h;
        for (const Sample& q : kept_) {
            if (!(q.h > last)) continue;
            if (walk_.Count() == kCapacity) Thin(walk_);
            walk_.PushBack(q);
        }
        kept_.Clear();
        for (const Sample& q : walk_) kept_.PushBack(q);
    }

private:
    struct Sample {
        double h;
        Vec2 p;
    };
    static constexpr uint64_t kCapacity = 256;
    static constexpr int kSplitsPerWalk = 4;
    // Pieces up to this many T long are the walk's own business.
    static constexpr double kShortestSplit = 2.0;
    // How far a length may exceed the distance it stands for, relative, and
    // how far an evaluated point may stand from the path's (times 1 + the
    // largest coordinate): far above rounding, far below a tolerance.
    static constexpr double kLengthSlack = 1e-6;
    static constexpr double kPointSlack = 1e-9;

    // Keeps the first, every second and the last.
    static void Thin(RtVector<Sample>& v) {
        const uint64_t n = v.Count();
        uint64_t k = 0;
        for (uint64_t i = 0; i < n; i += 2) v[k++] = v[i];
        if ((n - 1) % 2 != 0) v[k++] = v[n - 1];
        v.Truncate(k);
    }

    static double Larger(double a, double b) { return a > b ? a : b; }

    // Within the reserved capacity: no allocation.
    template <class T>
    static void InsertAt(RtVector<T>& v, uint64_t k, const T& x) {
        v.PushBack(x);
        for (uint64_t i = v.Count() - 1; i > k; --i) v[i] = v[i - 1];
        v[k] = x;
    }

    // rest_ from kept piece `from` down to piece `to`.
    void Rebound(uint64_t from, uint64_t to) {
        for (uint64_t k = from + 1; k-- > to;) {
            const double piece = PieceBound(kept_[k].p, kept_[k + 1].p, kept_[k + 1].h - kept_[k].h);
            rest_[k] = piece < rest_[k + 1] ? piece : rest_[k + 1];
        }
    }

    // The least distance from A's point to the path between u and w, which
    // is at most len long, less what the evaluations may be off.
    double PieceBound(const Vec2& u, const Vec2& w, double len) const {
        const double scale = Larger(Larger(Larger(std::fabs(pa_.x), std::fabs(pa_.y)), Larger(std::fabs(u.x), std::fabs(u.y))),
                                    Larger(std::fabs(w.x), std::fabs(w.y)));
        const double slack = kPointSlack * (1.0 + scale);
        const Vec2 d{w.x - u.x, w.y - u.y};
        const double d2 = d.x * d.x + d.y * d.y;
        double t = d2 > 0.0 ? ((pa_.x - u.x) * d.x + (pa_.y - u.y) * d.y) / d2 : 0.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        const Vec2 f{pa_.x - (u.x + t * d.x), pa_.y - (u.y + t * d.y)};
        const double chord = std::sqrt(f.x * f.x + f.y * f.y);
        const double major = 0.5 * len * (1.0 + kLengthSlack) + slack, focal2 = 0.25 * d2;
        const double minor2 = major * major - focal2;
        const double minor = minor2 > 0.0 ? std::sqrt(minor2) : 0.0;
        return chord - minor - 2.0 * slack;
    }

    IPathGeometry& b_;
    const double shortest_;
    RtVector<Sample> kept_;
    RtVector<Sample> walk_;
    RtVector<double> rest_;
    Vec2 pa_{0.0, 0.0};
    uint64_t next_ = 0;
    int splits_ = 0;
};

}  // namespace

double ClampInfiniteToMax(double v) {
    if (v == kInf) return DBL_MAX;
    if (v == -kInf) return -DBL_MAX;
    return v;
}

bool MeasurePathPair(IPathGeometry& a, IPathGeometry& b, ClearancePoint& pa, ClearancePoint& pb, double sA, double sB,
                     PathPairMeasurement& m) {
    ClearancePoint qa, qb;
    if (!EvaluatePoint(a, sA, qa) || !EvaluatePoint(b, sB, qb)) return false;
    pa = qa;
    pb = qb;
    m.sA = sA;
    m.sB = sB;
    PairFromPoints(qa, qb, m);
    return true;
}

bool IsPathClearAhead(IPathGeometry& b, const Vec2& pointA, double sB, double D, double T) {
    const double end = std::fmin(4.0 * sB, b.GetLinearLength());
    // A sample no further along B than the last one's distance beyond D
    // cannot come within D (lengths are arc lengths of the origin): clear
    // without its evaluation.
    double lastS = 0.0, reach = -kInf;
    for (int k = 1;; ++k) {
        const double s = sB + 50.0 * T * k;
        if (!(s <= end)) return true;
        if ((s - lastS) * (1.0 + kSpeedSlack) < reach) continue;
        Vec2 p;
        if (!EvaluatePosition(b, s, p)) return false;
        const double r = Distance(p, pointA);
        if (r * r <= D * D && r + T < D) return false;
        const double scale = std::fabs(p.x) + std::fabs(p.y) + std::fabs(pointA.x) + std::fabs(pointA.y);
        lastS = s;
        reach = r - D - kPositionSlack * (1.0 + scale);
    }
}

double ScanTrackClearanceLength(IPathGeometry& a, IPathGeometry& b, double D, double T, double s0) {
    const double lenA = a.GetLinearLength(), lenB = b.GetLinearLength();
    if (D >= lenA || s0 > lenA) return lenA;
    double e = 0.9 * std::fmin(lenB, D);
    if (s0 > 0.0) e = std::fmin(s0, e);
    double h = 0.0;
    ScanTrail trail(b, T);
    for (int pass = 0; pass < kScanPasses; ++pass) {
        Vec2 pa;
        if (!EvaluatePosition(a, e, pa)) return lenA;
        double m = kInf, at = 0.0;
        if (h <= lenB) {
            trail.BeginPass(pa);
            for (;;) {
                Vec2 pb;
                if (!EvaluatePosition(b, h, pb)) return lenA;
                trail.Record(h, pb);
                const double v = Distance(pb, pa);
                if (v < m) {
                    m = v;
                    at = h;
                }
                if (h >= lenB) break;
                // No later point of the walk can be nearer than m.
                if (trail.RestAtLeast(h, pb, m)) break;
                h = std::fmin(lenB, h + 0.25 * T + std::fabs(v - D));
            }
            trail.EndPass();
        }
        const double diff = D - m;
        e += diff > T ? diff - 0.5 * T : diff;
        if (s0 > e) return s0;
        h = std::fmax(at - 3.0 * T, 0.0);
        if (diff < 0.0) h = std::fmax(h - std::fabs(diff), 0.0);
        if (e > lenA) return lenA;
        if (std::fabs(diff) <= T / 8.0) return e >= lenA ? lenA : e;
    }
    return lenA;
}

double FindTrackClearanceLength(const RtSharedPtr<IPathGeometry>& a, const RtSharedPtr<IPathGeometry>& b, double D,
                                double T, bool fromEnd, double s0, bool) {
    if (!a || !b) return -1.0;
    if (!fromEnd) return ClearanceSearch(*a, *b, D, T, s0).Run();
    CReversedPath ra{RtSharedPtr<IPathGeometry>(a)};
    CReversedPath rb{RtSharedPtr<IPathGeometry>(b)};
    return ClearanceSearch(ra, rb, D, T, s0).Run();
}

void ResizeCurvatureSections(CurvatureSectionList& sections, uint64_t n) {
    const uint64_t old = sections.Count();
    sections.Resize(n);
    for (uint64_t i = old; i < n; ++i) sections[i] = {-1.0, -1.0, -1.0};
}

void BuildCurvatureSections(const RtVector<FrameState2D>& samples, const RtVector<double>& lengths,
                            CurvatureSectionList& sections) {
    const auto tangent = [](const FrameState2D& f) { return Vec2{f.vx - f.wz * f.y, f.vy + f.wz * f.x}; };
    constexpr double kStraightBound = 1e100;
    LimitSpanList spans;
    const uint64_t n = samples.Count() < lengths.Count() ? samples.Count() : lengths.Count();
    if (n > 0) {
        spans.Reserve(n);
        Vec2 t0 = tangent(samples[0]);
        for (uint64_t j = 0; j + 1 < n; ++j) {
            const double ds = lengths[j + 1] - lengths[j];
            if (ds == 0.0) continue;
            const Vec2 t1 = tangent(samples[j + 1]);
            // The turn of the tangent over the step: exact on arcs, where the
            // difference quotient of the tangents (sin of the turn) gives
            // radii up to 4 % too large at this sample spacing.
            const double turn = std::fabs(SignedAngleBetweenVec2(t0, t1));
            const double R = turn > 0.0 ? ds / turn : kInf;
            const double bound = R == kInf ? kStraightBound : std::sqrt(R);
            spans.PushBack({{-bound, bound, -1.0, 1.0, -1.0, 1.0}, lengths[j], lengths[j + 1]});
            t0 = t1;
        }
    }
    const LimitSpanList merged = spans.Empty() ? LimitSpanList() : MergeLimitSpans(spans, spans.Count(), 0.01);
    ResizeCurvatureSections(sections, merged.Count());
    for (uint64_t i = 0; i < merged.Count(); ++i) {
        const double bound = merged[i].box.vmax;
        sections[i] = {merged[i].s0, merged[i].s1, bound == kStraightBound ? kInf : bound * bound};
    }
}
