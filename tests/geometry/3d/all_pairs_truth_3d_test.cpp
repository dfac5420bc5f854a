// Every ordered pair of the eleven spatial shapes against independent truth:
// the distance found by sampling the shapes' point sets (a solid by its
// surface) against closed-form point distances to the other shape, each
// sampled minimum refined by a pattern search over the sample's parameters;
// the pairs of unbounded shapes by their closed forms. Distance never above
// that truth and within 1e-7 of it; the result as long as the distance,
// starting on the posed shape and ending on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/3d/sampled_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;
using namespace geo3dtruth;

// Poses: random, quarter turns on a grid (parallel and coplanar pieces,
// shared planes), near placements, and quarter turns whose rotation drifts
// from orthonormal by about 1e-12.
Frame3x4 TruthPose(std::mt19937_64& rng, int i) {
    std::uniform_int_distribution<int> grid(-6, 6);
    Frame3x4 P = RandomFrame(rng, 1.6);
    switch (i % 5) {
        case 4: {
            std::uniform_real_distribution<double> drift(-2e-12, 2e-12);
            P.R = AxisAngle({grid(rng) & 1 ? 1.0 : 0.0, grid(rng) & 1 ? 1.0 : 0.0, 1.0}, 0.25 * M_PI * grid(rng));
            for (double& m : P.R.m) m += drift(rng);
            P.t = {0.2 * grid(rng), 0.2 * grid(rng), 0.2 * (grid(rng) % 3)};
            break;
        }
        case 1:
            P.R = AxisAngle({grid(rng) & 1 ? 1.0 : 0.0, grid(rng) & 1 ? 1.0 : 0.0, 1.0}, 0.25 * M_PI * grid(rng));
            P.t = {0.2 * grid(rng), 0.2 * grid(rng), 0.2 * (grid(rng) % 3)};
            break;
        case 2:
            P.R = AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * grid(rng));
            P.t = {0.3 * grid(rng), 0.3 * grid(rng), 0.4 * (grid(rng) % 2)};
            break;
        case 3: P.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)}; break;
        default: break;
    }
    return P;
}

TruthShape MakeShape(Kind kind, std::mt19937_64& rng, const Frame3x4& pose) {
    std::uniform_real_distribution<double> size(0.3, 1.6), u(-1.0, 1.0);
    TruthShape s;
    s.kind = kind;
    s.pose = pose;
    s.a = size(rng);
    s.b = size(rng);
    s.c = size(rng);
    switch (kind) {
        case kPt: s.entity = std::make_unique<CPoint3D>(); break;
        case kLn: s.entity = std::make_unique<CLine3D>(); break;
        case kSg: s.entity = std::make_unique<CSegment3D>(s.a, Frame3x4{kIdentityRotation, {0, 0, 0}}); break;
        case kCi: s.entity = std::make_unique<CCircle3D>(s.a / 2); s.a /= 2; break;
        case kPl: s.entity = std::make_unique<CPlane3D>(); break;
        case kTr: {
            for (Vec3& v : s.q) v = Map(pose, Vec3{u(rng), u(rng), 0.0});
            s.entity = std::make_unique<CTriangle3D>(s.q[0], s.q[1], s.q[2]);
            return s;    // the triangle places its own frame
        }
        case kDi: s.entity = std::make_unique<CDisc3D>(s.a / 2); s.a /= 2; break;
        case kRe: s.entity = std::make_unique<CRectangle3D>(s.a, s.b); break;
        case kBx: s.entity = std::make_unique<CBox3D>(s.a, s.b, s.c); break;
        case kCy: s.entity = std::make_unique<CCylinder3D>(s.a / 2, s.b); s.a /= 2; break;
        case kSp: s.entity = std::make_unique<CSphere3D>(s.a / 2); s.a /= 2; break;
        default: break;
    }
    s.entity->SetLocalPose(pose);
    return s;
}

std::string DebugShapes(const TruthShape& A, const TruthShape& B) {
    std::ostringstream o;
    o.precision(17);
    for (const TruthShape* s : {&A, &B}) {
        o << "\n sizes " << s->a << " " << s->b << " " << s->c << " R";
        for (double m : s->pose.R.m) o << " " << m;
        o << " t " << s->pose.t.x << " " << s->pose.t.y << " " << s->pose.t.z;
    }
    return o.str();
}

TEST(AllPairsTruth3D, DistanceAndResultOfEveryPairAgainstSampledTruth) {
    std::mt19937_64 rng(std::getenv("KV_TRUTH_SEED") ? std::atoi(std::getenv("KV_TRUTH_SEED")) : 20261229);
    const int kCases = std::getenv("KV_TRUTH_CASES") ? std::atoi(std::getenv("KV_TRUTH_CASES")) : 60;
    for (int ka = 0; ka < kKinds; ++ka)
        for (int kb = 0; kb < kKinds; ++kb) {
            int wrong = 0, first = -1;
            double worst = 0.0;
            for (int i = 0; i < kCases; ++i) {
                const Frame3x4 pa = TruthPose(rng, i), pb = TruthPose(rng, i / 5);
                const TruthShape A = MakeShape(static_cast<Kind>(ka), rng, pa);
                const TruthShape B = MakeShape(static_cast<Kind>(kb), rng, pb);
                const double truth = TruthDistance(A, B);
                const double d = A.entity->Distance(*B.entity);
                const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(*B.entity);
                bool ok = d <= truth + 1e-9 && d >= truth - 1e-7 * (1.0 + truth);
                double off = std::isnan(d) ? HUGE_VAL : std::fabs(d - truth);
                if (r) {
                    const Vec3 s = r->GetStart(), e = r->GetEnd();
                    const double len = Len3(e - s), onA = ToShape(A, s), onB = ToShape(B, e);
                    ok = ok && std::fabs(len - d) <= 1e-9 * (1.0 + d) && onA <= 1e-9 && onB <= 1e-9;
                    off = std::fmax(off, std::fmax(std::fabs(len - d), std::fmax(onA, onB)));
                } else {
                    ok = false;
                }
                if (!ok) {
                    if (wrong++ == 0) first = i;
                    worst = std::fmax(worst, off);
                    if (wrong == 1) {
                        ADD_FAILURE() << kKindNames[ka] << " vs " << kKindNames[kb] << " case " << i << ": truth "
                                      << truth << ", distance " << d << ", result "
                                      << (r ? Len3(r->GetEnd() - r->GetStart()) : -1.0) << " on A "
                                      << (r ? ToShape(A, r->GetStart()) : -1.0) << " on B "
                                      << (r ? ToShape(B, r->GetEnd()) : -1.0) << DebugShapes(A, B);
                    }
                }
            }
            if (wrong > 0) {
                ADD_FAILURE() << kKindNames[ka] << " vs " << kKindNames[kb] << ": " << wrong << " of " << kCases
                              << " wrong, first case " << first << ", worst " << worst;
            }
        }
}

}  // namespace

namespace {

// Round pieces level with a plane under a rotation scaled off orthonormal by
// 1e-12 (its z axis without any part in the xy-plane, its r33 past the
// level test): a number, the height less the piece's reach, both ways.
TEST(AllPairsTruth3D, RoundPiecesLevelWithAPlaneUnderADriftedRotation) {
    Frame3x4 drifted{kIdentityRotation, {0.25, -0.5, 1.5}};
    for (double& m : drifted.R.m) m *= 1.0 + 1e-12;
    CCircle3D circle(1.0);
    CDisc3D disc(1.0);
    CCylinder3D cylinder(1.0, 1.0);
    const struct {
        CPrimitive3D* piece;
        double distance;
    } cases[] = {{&circle, 1.5}, {&disc, 1.5}, {&cylinder, 1.0}};
    const CPlane3D plane;
    for (const auto& c : cases) {
        c.piece->SetLocalPose(drifted);
        SCOPED_TRACE(testing::Message() << std::hex << c.piece->GetTypeId());
        EXPECT_NEAR(c.piece->Distance(plane), c.distance, 1e-9);
        EXPECT_NEAR(plane.Distance(*c.piece), c.distance, 1e-9);
        for (const RtSharedPtr<CSegment3D>& r : {c.piece->DistanceResult(plane), plane.DistanceResult(*c.piece)}) {
            ASSERT_TRUE(r);
            EXPECT_NEAR(r->length, c.distance, 1e-9);
            EXPECT_NEAR(std::fabs(r->GetEnd().z - r->GetStart().z), c.distance, 1e-9);
        }
    }
}

}  // namespace
