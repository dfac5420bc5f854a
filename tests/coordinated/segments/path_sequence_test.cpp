#include "coordinated/segments/path_sequence.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "coordinated/segments/segments_test_support.h"
#include "motion/paths/derived_paths.h"

namespace {
namespace path_sequence_test {

using namespace segments_test;

constexpr HRESULT kDoesNotFit = Hr(0x9811819Cu);

RtSharedPtr<IPathGeometry> Geometry(RtSharedPtr<PathSegmentCore> core) {
    return RtSharedPtr<IPathGeometry>(static_cast<RtSharedPtr<PathSegmentCore>&&>(core));
}

TEST(PathSequence, SplitsTheParameterUniformly) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    CPathSequence seq;
    RtSharedPtr<PathSegmentCore> pieces[4];
    for (int k = 0; k < 4; ++k) {
        const double x = k;
        pieces[k] = QuinticCore(d, {x, 0, 0}, {1, 0.5, 0}, {0, 1, 0}, {x + 1, 1, 0}, {1, -0.5, 2}, {3, 0, 1});
        HRESULT r;
        seq.AppendSegment(r, Geometry(pieces[k]));
        ASSERT_EQ(r, S_OK_);
    }
    struct Case {
        double t;
        int piece;
        double local;
    } cases[] = {{0.5, 2, 0.0}, {1.0, 3, 1.0}, {0.3, 1, 0.2}};
    for (const Case& c : cases) {
        double p[3], v[3], a[3], j[3], q[3], w[3], b[3], k[3];
        seq.Evaluate(c.t, p, v, a, j);
        pieces[c.piece]->Evaluate(c.local, q, w, b, k);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p[i], q[i], 1e-14);
            EXPECT_NEAR(v[i], 4 * w[i], 1e-13);
            EXPECT_NEAR(a[i], 16 * b[i], 1e-12);
            EXPECT_NEAR(j[i], 64 * k[i], 1e-11);
        }
    }
    EXPECT_EQ(seq.SegmentIndexOfParameter(-0.1), 0u);
    EXPECT_EQ(seq.SegmentIndexOfParameter(1.5), 3u);
    // Lengths: the pieces' in sum, a length mapped through its piece.
    double total = 0;
    for (auto& p : pieces) total += p->GetLinearLength();
    EXPECT_NEAR(seq.GetLinearLength(), total, 1e-12);
    HRESULT r;
    double t = 0, s = 0;
    const double target = pieces[0]->GetLinearLength() + 0.5 * pieces[1]->GetLinearLength();
    seq.ParameterAtLinearLength(r, target, t);
    ASSERT_EQ(r, S_OK_);
    EXPECT_GT(t, 0.25);
    EXPECT_LT(t, 0.5);
    seq.LinearLengthAtParameter(r, t, s);
    // Two interpolations, one each way.
    EXPECT_NEAR(s, target, 1e-7);
}

TEST(PathSequence, ClosedLoopWrapsLengths) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    CPathSequence seq;
    HRESULT r;
    seq.AppendSegment(r, Geometry(LineCore(d, {0, 0, 0}, {6, 0, 0})));
    seq.AppendSegment(r, Geometry(LineCore(d, {6, 0, 0}, {6, 4, 0})));
    ASSERT_NEAR(seq.GetLinearLength(), 10, 1e-12);
    seq.closedLoop = 1;
    double t = 0, s = 0;
    seq.ParameterAtLinearLength(r, -1, t);
    ASSERT_EQ(r, S_OK_);
    seq.LinearLengthAtParameter(r, t, s);
    EXPECT_NEAR(s, 9, 1e-12);
    seq.ParameterAtLinearLength(r, 23, t);
    seq.LinearLengthAtParameter(r, t, s);
    EXPECT_NEAR(s, 3, 1e-12);
    // Open: just past the end is the end, well past it fails in the piece.
    seq.closedLoop = 0;
    seq.ParameterAtLinearLength(r, 10 + 1e-11, t);
    EXPECT_EQ(r, S_OK_);
    EXPECT_EQ(t, 1.0);
    seq.ParameterAtLinearLength(r, 11, t);
    EXPECT_EQ(r, kDoesNotFit);
}

TEST(PathSequence, TransitionBetweenTwoLinesIsC2AtBothJoints) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    CPathSequence seq;
    HRESULT r;
    seq.AppendLine(r, MakeState(d, {0, 0, 0}), MakeState(d, {2, 0, 0}));
    ASSERT_EQ(r, S_OK_);
    seq.AppendLine(r, MakeState(d, {3, 1, 0}), MakeState(d, {3, 3, 0}));
    ASSERT_EQ(r, S_OK_);
    ASSERT_EQ(seq.SegmentCount(), 3u);
    const double joints[2] = {seq.Segment(0)->GetLinearLength(),
                              seq.Segment(0)->GetLinearLength() + seq.Segment(1)->GetLinearLength()};
    for (double s : joints) {
        CMotionState before, after;
        EvaluateAtLinearLength(seq, r, s - 1e-7, before, 2);
        ASSERT_EQ(r, S_OK_);
        EvaluateAtLinearLength(seq, r, s + 1e-7, after, 2);
        ASSERT_EQ(r, S_OK_);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(before.position[i], after.position[i], 3e-7) << s;
            EXPECT_NEAR(before.velocity[i], after.velocity[i], 1e-5) << s;
            EXPECT_NEAR(before.acceleration[i], after.acceleration[i], 1e-4) << s;
        }
    }
    // The transition leaves the first line's end and enters the second's start.
    CMotionState end;
    EvaluateAtLinearLength(seq, r, seq.GetLinearLength(), end, 0);
    EXPECT_NEAR(end.position[1], 3, 1e-12);
}

TEST(PathSequence, StartStateAndPointsOnly) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    CPathSequence seq;
    HRESULT r;
    double p[3] = {9, 9, 9};
    seq.Evaluate(0, p, nullptr, nullptr, nullptr);
    EXPECT_EQ(p[0], 9);
    seq.AppendLine(r, MakeState(d, {1, 2, 3}), MakeState(d, {1, 2, 3}));
    ASSERT_EQ(r, S_OK_);
    EXPECT_EQ(seq.SegmentCount(), 0u);
    ASSERT_TRUE(seq.HasStartState());
    EXPECT_FALSE(seq.StartDerivativesGiven());
    seq.Evaluate(0, p, nullptr, nullptr, nullptr);
    EXPECT_EQ(p[2], 3);
    double t = 1;
    seq.ParameterAtLinearLength(r, 0, t);
    EXPECT_EQ(r, S_OK_);
    seq.ParameterAtLinearLength(r, 1, t);
    EXPECT_EQ(r, kDoesNotFit);
    seq.LinearLengthAtParameter(r, 0, t);
    EXPECT_EQ(r, Hr(0x98118F48u));
    // The same point again adds nothing.
    seq.AppendState(r, MakeState(d, {1, 2, 3}), 1);
    EXPECT_EQ(r, S_OK_);
    EXPECT_EQ(seq.SegmentCount(), 0u);
    // A free point to another free point: a straight piece.
    seq.AppendState(r, MakeState(d, {1, 2, 5}), 1);
    ASSERT_EQ(r, S_OK_);
    EXPECT_EQ(seq.SegmentCount(), 1u);
    EXPECT_NEAR(seq.GetLinearLength(), 2, 1e-12);
    seq.completed = 1;
    seq.AppendState(r, MakeState(d, {0, 0, 0}), 1);
    EXPECT_EQ(r, kHrSequenceCompleted);
}

TEST(PathSequence, FailedAppendLeavesTheSequenceAsItWas) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    CPathSequence seq;
    HRESULT r;
    seq.AppendState(r, MakeState(d, {1, 0, 0}), 1);
    ASSERT_EQ(r, S_OK_);
    // A moving state on the free start point would replace it and fail.
    seq.AppendState(r, MakeState(d, {1, 0, 0}, {1, 0, 0}), 0);
    EXPECT_EQ(r, kDoesNotFit);
    EXPECT_FALSE(seq.StartDerivativesGiven());
    EXPECT_EQ(seq.StartState().velocity[0], 0.0);
    // A transition built, then the piece refused (another length metric):
    // the transition goes too.
    const StateDescriptor planar = Descriptor(kMcsChartXYC);
    CPathSequence planarSeq;
    planarSeq.AppendSegment(r, Geometry(LineCore(planar, {0, 0, 0}, {1, 0, 0})));
    ASSERT_EQ(r, S_OK_);
    RtSharedPtr<PathSegmentCore> turning = LineCore(planar, {2, 0, 0}, {2 + 1e-7, 0, 1});
    ASSERT_EQ(turning->GetLengthMetricKind(), 1);
    planarSeq.AppendSegmentWithTransition(r, Geometry(turning));
    EXPECT_LT(r, 0);
    EXPECT_EQ(planarSeq.SegmentCount(), 1u);
    EXPECT_NEAR(planarSeq.GetLinearLength(), 1, 1e-12);
    // A rotation without linear length is refused outright.
    planarSeq.AppendSegmentWithTransition(r, Geometry(LineCore(planar, {1, 0, 0}, {1, 0, 1})));
    EXPECT_EQ(r, kHrPathWithoutLength);
}

TEST(PathSequence, ArcsAndRefinement) {
    CPathSequence seq;
    HRESULT r;
    seq.AppendArc(r, {1, 0}, {0, 1}, 0, 1, {0, 0}, false);
    ASSERT_EQ(r, S_OK_);
    EXPECT_NEAR(seq.GetLinearLength(), segments_test::kPi / 2, 1e-9);
    const double s = seq.RefineLinearLengthToPoint({1.2 * std::sqrt(0.5), 1.2 * std::sqrt(0.5)}, 0.3);
    EXPECT_NEAR(s, segments_test::kPi / 4, 1e-6);
    EXPECT_EQ(seq.RefineLinearLengthToPoint({2, 2}, 0), 0);
    seq.AppendArc(r, {0, 1}, {5, 5}, 0, 1, {0, 0}, false);
    EXPECT_EQ(r, Hr(0x98118160u));
    EXPECT_EQ(seq.SegmentCount(), 1u);
}

// Tracks join lines and tangent arcs: the curvature jumps at the joint, the
// tangent does not. A kink stays refused.
TEST(PathSequence, TangentArcAfterALineJoinsWithoutATransition) {
    const StateDescriptor planar = Descriptor(kMcsChartXYC);
    CPathSequence seq;
    HRESULT r;
    seq.AppendLine(r, MakeState(planar, {0, 0, 0}), MakeState(planar, {100, 0, 0}));
    ASSERT_EQ(r, S_OK_);
    seq.AppendArc(r, {100, 0}, {150, 50}, 0, 0, {100, 50}, false);
    ASSERT_EQ(r, S_OK_);
    EXPECT_EQ(seq.SegmentCount(), 2u);
    EXPECT_NEAR(seq.GetLinearLength(), 100 + 25 * segments_test::kPi, 1e-9);
    // Back into a line along the arc's end tangent (0, 1).
    seq.AppendLine(r, MakeState(planar, {150, 50, 0}), MakeState(planar, {150, 80, 0}));
    ASSERT_EQ(r, S_OK_);
    EXPECT_EQ(seq.SegmentCount(), 3u);
    // Clockwise about (160, 80) the arc continues the line; counter-clockwise
    // it turns back.
    seq.AppendArc(r, {150, 80}, {160, 90}, 0, 0, {160, 80}, false);
    EXPECT_EQ(r, kDoesNotFit);
    EXPECT_EQ(seq.SegmentCount(), 3u);
    seq.AppendArc(r, {150, 80}, {160, 90}, 0, 0, {160, 80}, true);
    EXPECT_EQ(r, S_OK_);
    EXPECT_EQ(seq.SegmentCount(), 4u);
}

// Line, arc, line, arc on the XYC chart: four pieces, so t = (k + c) / 4
// with c a quarter is the piece's own c to the bit.
void AppendLinesAndArcs(CPathSequence& seq) {
    const StateDescriptor planar = Descriptor(kMcsChartXYC);
    HRESULT r;
    seq.AppendLine(r, MakeState(planar, {0, 0, 0}), MakeState(planar, {100, 0, 0}));
    seq.AppendArc(r, {100, 0}, {150, 50}, 0, 0, {100, 50}, false);
    seq.AppendLine(r, MakeState(planar, {150, 50, 0}), MakeState(planar, {150, 80, 0}));
    seq.AppendArc(r, {150, 80}, {160, 90}, 0, 0, {160, 80}, true);
}

constexpr int kSlots = 8;
constexpr uint64_t kUnwritten = 0x7ff4dead0000beefull;

struct Arrays {
    double v[4][kSlots];
    Arrays() {
        for (auto& a : v)
            for (double& x : a) x = std::bit_cast<double>(kUnwritten);
    }
};

// Every subset of the four arrays: each given one gets the values of the
// evaluation with all four, the others' slots and those past the
// coordinates stay as they were; the reversed path gives the inner values
// at 1 - u, the odd orders negated; the sequence its piece's, times 4 per
// order.
TEST(PathSequence, EvaluateFillsExactlyTheArraysAskedFor) {
    CPathSequence seq;
    AppendLinesAndArcs(seq);
    ASSERT_EQ(seq.SegmentCount(), 4u);
    RtSharedPtr<CPathSequence> same = MakeSharedInPlace<CPathSequence>();
    AppendLinesAndArcs(*same);
    RtSharedPtr<IPathGeometry> shared(same);
    CReversedPath reversed{RtSharedPtr<IPathGeometry>(shared)};
    constexpr int kDof = 3;
    IPathGeometry* paths[2] = {&seq, &reversed};
    for (int k = 0; k < 4; ++k)
        for (double c : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const double t = (k + c) / 4.0;
            Arrays all[2];
            for (int p = 0; p < 2; ++p)
                paths[p]->Evaluate(t, all[p].v[0], all[p].v[1], all[p].v[2], all[p].v[3]);
            for (int p = 0; p < 2; ++p)
                for (int mask = 0; mask < 16; ++mask) {
                    Arrays some;
                    double* out[4];
                    for (int j = 0; j < 4; ++j) out[j] = (mask >> j & 1) ? some.v[j] : nullptr;
                    paths[p]->Evaluate(t, out[0], out[1], out[2], out[3]);
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < kSlots; ++i) {
                            const uint64_t want = (mask >> j & 1) && i < kDof
                                                      ? std::bit_cast<uint64_t>(all[p].v[j][i])
                                                      : kUnwritten;
                            EXPECT_EQ(std::bit_cast<uint64_t>(some.v[j][i]), want)
                                << "path " << p << " t " << t << " mask " << mask << " array " << j << " slot " << i;
                        }
                }
            // The reversed path against the sequence at 1 - t.
            Arrays inner;
            seq.Evaluate(1.0 - t, inner.v[0], inner.v[1], inner.v[2], inner.v[3]);
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < kDof; ++i) {
                    const double x = j % 2 == 1 ? -inner.v[j][i] : inner.v[j][i];
                    EXPECT_EQ(std::bit_cast<uint64_t>(all[1].v[j][i]), std::bit_cast<uint64_t>(x))
                        << "t " << t << " array " << j << " slot " << i;
                }
            // The sequence against its piece.
            if (c == 1.0) continue;
            Arrays piece;
            seq.Segment(k)->Evaluate(c, piece.v[0], piece.v[1], piece.v[2], piece.v[3]);
            const double f[4] = {1.0, 4.0, 16.0, 64.0};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < kDof; ++i) {
                    const double x = j == 0 ? piece.v[j][i] : piece.v[j][i] * f[j];
                    EXPECT_EQ(std::bit_cast<uint64_t>(all[0].v[j][i]), std::bit_cast<uint64_t>(x))
                        << "t " << t << " array " << j << " slot " << i;
                }
        }
}

}  // namespace path_sequence_test
}  // namespace
