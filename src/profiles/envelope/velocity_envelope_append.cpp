// Putting a path section in front of the velocity envelope: both boundaries
// are carried back in time by the section's traversal time, the edge swept
// from the old corner is added, everything is cut at the section's limits,
// the tail is merged down to seven pieces and braking caps keep the states
// with positive acceleration from overshooting. Allocation-free while the
// upper list stays inside its reserved room.
#include <algorithm>
#include <cmath>

#include "math/strict_order.h"
#include "profiles/envelope/velocity_envelope.h"
#include "profiles/envelope/velocity_envelope_detail.h"

using namespace envelope_detail;

namespace {

constexpr double kCoverTol = 1e-8;
constexpr double kDegenerateTol = 1e-12;
constexpr double kMergeRelTol = 1e-12;
constexpr double kMergeAbsTol = 1e-10;
constexpr double kVelocityLimitTol = 1e-12;
constexpr double kDistanceSlack = 1e-10;
constexpr double kTangentTol = 1e-8;
constexpr double kTangentBeginAbsTol = 1e-12;
// Relative tolerance 1e-8 of the mean: |begin + c| * 5e-9.
constexpr double kTangentBeginRelTol = 1e-8;
constexpr double kCapValueTol = 1e-10;
constexpr double kCapSlopeTol = 1e-10;
constexpr double kCapBeginTol = 1e-12;
// Time used for a section that cannot be crossed at all (no velocity).
constexpr double kBlockedSectionTime = -1.0;
constexpr double kZeroVelocity = 1e-12;

bool IsDegenerate(const EnvelopePiece& p) { return IsNearlyEqual(p.begin, p.end, kDegenerateTol, kDegenerateTol); }

// p carried back by T under jerk J: P'(a) = P(a - f) + T a - f T / 2 with
// f = J T; the interval moves by f.
void CarryBack(EnvelopePiece& p, double T, double jerk) {
    const double f = jerk * T;
    const double c0 = p.c0 - f * (p.c1 + T) + f * T / 2.0 + f * f * p.c2;
    const double c1 = p.c1 + T - 2.0 * f * p.c2;
    p.c0 = c0;
    p.c1 = c1;
    p.begin += f;
    p.end += f;
}

// W runs in decreasing acceleration; P lies to the left of all of it.
void AppendOrMergePiece(EnvelopePieceList& W, const EnvelopePiece& p) {
    if (IsDegenerate(p)) return;
    if (!W.Empty()) {
        EnvelopePiece& last = W.Back();
        if (IsNearlyEqual(last.c0, p.c0, kMergeRelTol, kMergeAbsTol) &&
            IsNearlyEqual(last.c1, p.c1, kMergeRelTol, kMergeAbsTol) &&
            IsNearlyEqual(last.c2, p.c2, kMergeRelTol, kMergeAbsTol)) {
            last.begin = p.begin;
            return;
        }
    }
    W.PushBack(p);
}

// Cuts the reversed list W at vmax: the flat part of the velocity limit
// left of acceleration 0 and the braking cap right of it. Answers the
// acceleration of the cut (NaN when nothing was cut).
double ClipReversedToVelocityLimit(EnvelopePieceList& W, const LimitBox& box) {
    if (W.Empty() || box.vmax > W.Back().ValueAt(W.Back().begin)) return NAN;
    EnvelopePiece flat{box.vmax, 0.0, 0.0, W.Back().begin, 0.0};
    EnvelopePiece cap{box.vmax, 0.0, 1.0 / (2.0 * box.jmin), 0.0, W.Front().end};
    double x = cap.end;
    bool stopped = false;
    for (uint32_t i = W.Count(); i-- > 0;) {
        std::optional<double> hit = W[i].FirstIntersection(flat, kCoverTol);
        if (!hit) hit = W[i].FirstIntersection(cap, kCoverTol);
        if (hit) {
            x = *hit;
            W[i].begin = x;
            W.Erase(i + 1, W.Count());
            stopped = true;
            break;
        }
    }
    if (!stopped) W.Clear();
    if (x <= 0.0) {
        flat.end = x;
        AppendOrMergePiece(W, flat);
    } else {
        cap.end = x;
        AppendOrMergePiece(W, cap);
        AppendOrMergePiece(W, flat);
    }
    return x;
}

// Where a braking cap goes: after a piece, at the front, or nowhere.
struct CapPlace {
    enum Kind { None, Front, After } kind;
    uint32_t index;  // the piece after which the cap goes (After), the piece found (Front)
    double x;        // tangent acceleration
};

CapPlace FindBrakingTangent(const EnvelopePieceList& list, uint32_t start, double j, double T) {
    for (uint32_t i = start; i < list.Count(); ++i) {
        const EnvelopePiece& p = list[i];
        const double den = 2.0 * p.c2 + 1.0 / j;
        if (!(p.end > -j * T) || !(den > 0.0)) continue;
        const double c = -p.c1 / den;
        if (!p.Covers(c, kTangentTol)) continue;
        if (IsStrictlyBetween(p.begin, c, p.end, kTangentTol, kTangentTol) ||
            IsStrictlyBetween(p.end, c, p.begin, kTangentTol, kTangentTol))
            return {CapPlace::After, i, c};
        if (IsNearlyEqual(p.begin, c, kTangentBeginRelTol, kTangentBeginAbsTol)) {
            if (i == 0) return {CapPlace::Front, 0, p.begin};
            return {CapPlace::After, i - 1, p.begin};
        }
    }
    return {CapPlace::None, 0, list.Empty() ? NAN : list.Back().end};
}

// Inserts cap K at `at`, replacing the pieces that it covers up to the
// first piece that it meets. Answers the cap's index.
uint32_t InsertCapPiece(EnvelopePieceList& list, uint32_t at, EnvelopePiece K) {
    uint32_t stop = list.Count();
    for (uint32_t i = at; i < list.Count(); ++i) {
        EnvelopePiece& q = list[i];
        const double e = q.end;
        if (!K.Covers(e, kCoverTol)) continue;
        const double b = q.ValueAt(e), c = K.ValueAt(e);
        if (GeWithin(b, c, kCapValueTol)) {
            if (GtBeyond(b, c, kCapValueTol) && LtBeyond(K.c2, q.c2, kCapSlopeTol)) {
                const std::optional<double> h = K.FirstIntersection(q, kCoverTol);
                const std::optional<double> l = K.LastIntersection(q, kCoverTol);
                if (h && l && q.begin <= *h && *h <= q.end && GtBeyond(*l, *h, kCoverTol)) {
                    K.end = *h;
                    q.begin = *h;
                    stop = i;
                    break;
                }
            }
            continue;
        }
        const std::optional<double> h = K.FirstIntersection(q, kCoverTol);
        if (h) {
            if (LeWithin(*h, q.begin, kCapBeginTol)) {
                K.end = q.begin;
            } else {
                K.end = *h;
                q.begin = *h;
            }
            stop = i;
            break;
        }
        if (K.Covers(q.begin, kCoverTol) &&
            IsNearlyEqual(q.ValueAt(q.begin), K.ValueAt(q.begin), kCapValueTol, kCapValueTol)) {
            K.end = q.begin;
            stop = i;
            break;
        }
    }
    list.Erase(at, stop);
    list.Insert(at, K);
    return at;
}

}  // namespace

// ---- list operations ----------------------------------------------------------------

void EnvelopePieceList::TrimBelow(double x) {
    const uint32_t n = Count();
    if (n == 0) return;
    for (uint32_t i = 0; i < n; ++i) {
        if (x < pieces_[i].end) {
            pieces_[i].begin = x;
            Erase(0, i);
            return;
        }
    }
    if (x == pieces_[0].end) {
        pieces_[0].begin = x;
        Erase(1, n);
        return;
    }
    // Nothing reaches the cut: keep a point there at the boundary's last value.
    const double w = std::fmax(0.0, Back().ValueAt(Back().end));
    Clear();
    PushBack(PointPiece(w, x));
}

void EnvelopePieceList::TrimAbove(double x) {
    const uint32_t n = Count();
    if (n == 0) return;
    for (uint32_t i = n; i-- > 0;) {
        if (pieces_[i].begin < x) {
            pieces_[i].end = x;
            Erase(i + 1, n);
            return;
        }
    }
    if (x == pieces_[0].begin) {
        pieces_[0].end = x;
        Erase(1, n);
        return;
    }
    const double w = std::fmax(0.0, Front().ValueAt(Front().begin));
    Clear();
    PushBack(PointPiece(w, x));
}

void EnvelopePieceList::ClipToLimitBox(const LimitBox& box) {
    if (Empty()) return;
    if (Back().end > box.amax) TrimAbove(box.amax);
    if (box.amin > Front().begin) TrimBelow(box.amin);
    if (box.vmax < Back().ValueAt(Back().end)) {
        for (uint32_t i = Count(); i-- > 0;) {
            const EnvelopePiece& p = pieces_[i];
            const QuadraticRootsInRange r = SolveQuadraticInRange(box.vmax, p.c0, p.c1, p.c2, std::fmin(p.begin, p.end),
                                                                  std::fmax(p.begin, p.end), kCoverTol);
            if (r.count > 0) {
                TrimAbove(r.roots[r.count - 1]);
                break;
            }
        }
    }
    if (Front().ValueAt(Front().begin) < box.vmin) {
        for (uint32_t i = 0; i < Count(); ++i) {
            const EnvelopePiece& p = pieces_[i];
            const QuadraticRootsInRange r = SolveQuadraticInRange(box.vmin, p.c0, p.c1, p.c2, std::fmin(p.begin, p.end),
                                                                  std::fmax(p.begin, p.end), kCoverTol);
            if (r.count > 0) {
                TrimBelow(r.roots[0]);
                break;
            }
        }
    }
}

void EnvelopePieceList::ExtendBySection(double T, const LimitBox& box) {
    if (Empty()) return;
    const EnvelopeState corner{Front().ValueAt(Front().begin), Front().begin};
    for (EnvelopePiece& p : pieces_) CarryBack(p, T, box.jmin);
    // The list itself serves as the working list in decreasing acceleration.
    Reverse();
    EdgePieces edge = MakeEdgePieces(corner, T, box);
    std::swap(edge.first.begin, edge.first.end);
    std::swap(edge.second.begin, edge.second.end);
    AppendOrMergePiece(*this, edge.first);
    AppendOrMergePiece(*this, edge.second);
    const double cut = ClipReversedToVelocityLimit(*this, box);
    Reverse();
    if (Empty()) PushBack(PointPiece(box.vmax, cut));
    ClipToLimitBox(box);
}

void EnvelopePieceList::LimitPieceCount() {
    uint32_t n = Count();
    if (n <= kEnvelopeMaxMergedPieces) return;
    const uint32_t k = kEnvelopeMaxMergedPieces - 1;
    uint32_t next = k + 1;
    while (IsDegenerate(pieces_[k])) {
        if (next >= n) {
            pieces_.Truncate(kEnvelopeMaxMergedPieces);
            return;
        }
        pieces_[k] = pieces_[next++];
    }
    EnvelopePiece& K = pieces_[k];
    for (; next < n; ++next) {
        const EnvelopePiece P = pieces_[next];
        if (IsDegenerate(P)) continue;
        const double e = P.end, l = P.ValueAt(e);
        K.end = e;
        const std::optional<double> o = K.Covers(e, kCoverTol) ? std::optional<double>(K.ValueAt(e)) : std::nullopt;
        const std::optional<double> u = P.Covers(e, kCoverTol) ? std::optional<double>(P.SlopeAt(e)) : std::nullopt;
        const std::optional<double> X = P.FirstIntersection(K, kCoverTol);
        const std::optional<double> w = K.Covers(0.0, kCoverTol) ? std::optional<double>(K.ValueAt(0.0)) : std::nullopt;
        if (!((o && *o > l) || (w && *w < 0.0) || X)) continue;
        // Parabola through K's start and P's end with K's slope at its start.
        const double s = K.begin, A = K.ValueAt(s);
        const double m = (A - l) / (s - e);
        const double B = K.SlopeAt(std::fmin(s, e));
        K.c2 = (B - m) / (s - e);
        K.c1 = B - 2.0 * K.c2 * s;
        K.c0 = A - K.c2 * s * s - K.c1 * s;
        K.end = e;
        if (u && K.Covers(e, kCoverTol) && K.SlopeAt(e) < *u) {
            // Then P's slope at the end instead.
            K.c2 = (m - *u) / (s - e);
            K.c1 = *u - 2.0 * K.c2 * e;
            K.c0 = l - K.c2 * e * e - K.c1 * e;
        }
        const double F = P.begin, G = P.ValueAt(F);
        if (K.Covers(F, kCoverTol) && G < K.ValueAt(F) && !IsNearlyEqual(G, K.ValueAt(F), 1e-12, 1e-12)) {
            // Not above P's start either: through all three points.
            const double J = (A - G) / (s - F);
            K.c2 = (J - (G - l) / (F - e)) / (s - e);
            K.c1 = J - (s + F) * K.c2;
            K.c0 = G - F * K.c1 - F * F * K.c2;
        }
    }
    pieces_.Truncate(kEnvelopeMaxMergedPieces);
}

void EnvelopePieceList::AddBrakingCaps(double j, double T) {
    if (Empty()) return;
    if (T < 0.0) {
        uint32_t start = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const CapPlace q = FindBrakingTangent(*this, start, j, T);
            if (q.kind == CapPlace::None) break;
            const double x = q.x;
            // The cap runs to the boundary's end as it was before the cut.
            const double e = Back().end;
            double V;
            uint32_t at;
            if (q.kind == CapPlace::After) {
                pieces_[q.index].end = x;
                V = pieces_[q.index].ValueAt(x);
                at = q.index + 1;
            } else {
                V = pieces_[q.index].ValueAt(x);
                at = 0;
            }
            const EnvelopePiece cap{V + x * x / (2.0 * j), 0.0, -1.0 / (2.0 * j), x, e};
            start = InsertCapPiece(*this, at, cap) + 1;
        }
    }
    // No state of the boundary may need a negative velocity.
    while (!Empty() && Back().ValueAt(Back().end) < 0.0) {
        const EnvelopePiece& p = Back();
        const QuadraticRootsInRange r =
            SolveQuadraticInRange(0.0, p.c0, p.c1, p.c2, std::fmin(p.begin, p.end), std::fmax(p.begin, p.end), kCoverTol);
        if (r.count > 0) {
            Back().end = r.roots[0];
            return;
        }
        const double cut = p.begin;
        pieces_.Truncate(pieces_.Count() - 1);
        if (Empty()) PushBack(PointPiece(0.0, cut));
    }
}

// ---- the section -----------------------------------------------------------------------

double VelocityEnvelope::SectionTraversalTime(const LimitBox& box, double L) const {
    const double j = SymmetricJerk(box.jmin, box.jmax);
    const double vmax = box.vmax, amin = box.amin;
    if (std::fabs(vmax) <= kZeroVelocity) return kBlockedSectionTime;
    const double V0 = CornerVelocity(), a0 = CornerAcceleration();
    if (LeWithin(vmax, V0, kVelocityLimitTol)) return -L / vmax;

    EnvelopeState S{V0, a0};
    if (amin > a0) {
        const std::optional<double> w = UpperVelocityAt(amin);
        if (w) S = {*w, amin};
    }
    const double vS = S.velocity, aS = S.acceleration;
    const std::optional<double> r = FindTravelTime(S, -L, j);
    const double t1 = (amin - aS) / j;
    if (r && *r >= t1) return *r;

    const double p1 = vS * t1 + aS * t1 * t1 / 2.0 + j * t1 * t1 * t1 / 6.0;
    const double V1 = vS + aS * t1 + j * t1 * t1 / 2.0;
    const double a1 = aS + j * t1;
    const std::optional<double> r2 = FindTravelTime({V1, a1}, -(p1 + L), 0.0);
    if (r2 && vmax - V1 > *r2 * a1) return *r2 + t1;

    // The velocity limit is reached inside the section.
    const double t = 1.0 / (2.0 * j);
    const EnvelopePiece Q{vmax, 0.0, -t, 0.0, amin};
    if (V0 <= vmax - a0 * a0 * t) {
        const EnvelopePiece R{V0 - a0 * a0 * t, 0.0, t, a0, amin};
        const double x = R.FirstIntersection(Q, kCoverTol).value_or(amin);
        const double t2 = (x - a0) / j;
        const double V2 = V0 + a0 * t2 + j * t2 * t2 / 2.0;
        const double p2 = V0 * t2 + a0 * t2 * t2 / 2.0 + j * t2 * t2 * t2 / 6.0;
        const double a2 = a0 + j * t2;
        if (Q.Covers(x, kCoverTol) && R.Covers(x, kCoverTol)) {
            const double t3 = x / j;
            const double s = (Q.ValueAt(x) - R.ValueAt(x)) / x;
            const double p3 = p2 + V2 * s + a2 * s * s / 2.0;
            const double V3 = V2 + a2 * s;
            if (p3 + V3 * t3 + x * t3 * t3 / 2.0 + L >= -kDistanceSlack)
                return -(L + p3 + V3 * t3 + a2 * t3 * t3 / 2.0 - j * t3 * t3 * t3 / 6.0) / vmax + s + t2 + t3;
        }
    } else {
        for (const EnvelopePiece& p : upper) {
            const std::optional<double> x = p.FirstIntersection(Q, kCoverTol);
            if (!x) continue;
            const double tx = *x / j;
            if (vmax * tx + L >= -kDistanceSlack) return -(L + vmax * tx - j * tx * tx * tx / 6.0) / vmax + tx;
            break;
        }
    }
    const double t4 = (vmax - V1) / a1;
    return t4 + t1 - (p1 + V1 * t4 + a1 * t4 * t4 / 2.0 + L) / vmax;
}

namespace {
// A section of length 0 may forbid braking (amin 0): the path planner puts
// one in front of a boundary that is flat up to acceleration 0. A longer
// section without braking stays refused.
bool IsSectionBoxValid(const LimitBox& b, double L) {
    LimitBox braking = b;
    if (b.amin == 0.0 && L == 0.0) braking.amin = -1.0;
    return IsLimitBoxValid(braking);
}
}  // namespace

void VelocityEnvelope::AppendSection(double L, const LimitBox& box) {
    const double j = SymmetricJerk(box.jmin, box.jmax);
    if (!IsSectionBoxValid(box, L) || !std::isfinite(L)) {
        Reset();
        return;
    }
    if (box.amin > lower.begin) {
        lower.begin = box.amin;
        upper.TrimBelow(box.amin);
    }
    const double T = SectionTraversalTime(box, std::fabs(L));

    // The lower parabola carried back under jerk +j.
    EnvelopePiece F = lower;
    CarryBack(F, T, j);
    double t = 1.0 / (2.0 * j);
    if (lower.c2 > t && box.amin < F.end) {
        if (F.begin < box.amin) F.begin = box.amin;
        if (F.begin != 0.0) t = F.ValueAt(F.begin) / (F.begin * F.begin);
    }
    lower = {0.0, 0.0, t, std::fmax(F.begin, box.amin), 0.0};

    const LimitBox symmetric{box.vmin, box.vmax, box.amin, box.amax, -j, j};
    upper.ExtendBySection(T, symmetric);
    upper.LimitPieceCount();
    upper.AddBrakingCaps(j, T);

    if (upper.Front().ValueAt(upper.Front().begin) < lower.ValueAt(lower.begin)) {
        for (const EnvelopePiece& p : upper) {
            const std::optional<double> x = p.FirstIntersection(lower, kCoverTol);
            if (x) {
                lower.begin = *x;
                upper.TrimBelow(*x);
                break;
            }
        }
    }
}
