/*
 * Holds the steps that machines with a non-turning platform have in common. On the inverse path a
 * frame is first checked for rotation, then split into XYZ jets, from which distances to fixed
 * points follow; on the forward path a solver is picked by order and XYZ jets become a frame
 * state. The count `top` runs through it all: 1 means position alone, 4 means up to jerk.
 */
#include "kinematics/parallel3/translating_platform.h"

#include "kinematics/kernels/jet_orders.h"
#include "kinematics/parallel3/parallel_family.h"
#include "math/frames/frame_state.h"

#include <cmath>

int32_t CheckTranslatingFrame(const FrameState& frame) {
    const RotationMatrix& r = frame.pose.R;
    // The trace is 1 + 2 cos(angle), about 3 - angle^2 for a small turn, so 1e-12 admits roughly
    // 1e-6 rad. The negated comparison makes a NaN fail.
    if (!(std::fabs(r(0, 0) + r(1, 1) + r(2, 2) - 3.0) <= 1e-12)) return kParallelOutsideWorkspace;
    const Vec3& w = frame.vel.w;
    const Vec3& a = frame.acc.w;
    if (!(Dot(w, w) + Dot(a, a) < 1e-8)) return kParallelOutsideWorkspace;
    return 0;
}

void TcpJetsOfFrame(const FrameState& frame, int top, CoordinateJet* xyz) {
    StackedJets6 s;
    FrameToChartJetsCba(frame, top, s);
    for (int i = 0; i < 3; ++i) {
        xyz[i] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < top; ++k) JetOrder(xyz[i], k) = StackedAt(s, i, k);
    }
}

void FrameStateFromXyzJets(const CoordinateJet* xyz, FrameState& out) {
    const PointJet p{{xyz[0].pos, xyz[1].pos, xyz[2].pos},
                     {xyz[0].vel, xyz[1].vel, xyz[2].vel},
                     {xyz[0].acc, xyz[1].acc, xyz[2].acc},
                     {xyz[0].jerk, xyz[1].jerk, xyz[2].jerk}};
    FrameStateFromPointJet(out, p);
}

void DistanceJetsToPoints(const Vec3* points, uint32_t count, const CoordinateJet* xyz, int top, CoordinateJet* out) {
    for (uint32_t i = 0; i < count; ++i) {
        CoordinateJet d[3] = {xyz[0], xyz[1], xyz[2]};
        // The points are fixed, so the offset changes positions and leaves the rates alone. An
        // offset of (3, 4, 0) moving at (1, 0, 0) gives length 5 and rate 3 / 5 = 0.6.
        d[0].pos -= points[i].x;
        d[1].pos -= points[i].y;
        d[2].pos -= points[i].z;
        CoordinateJet& l = out[i];
        l = {0.0, 0.0, 0.0, 0.0};
        if (top <= 1) {
            l.pos = std::sqrt(d[0].pos * d[0].pos + d[1].pos * d[1].pos + d[2].pos * d[2].pos);
        } else if (top == 2) {
            Norm3JetPosVel(&l.pos, &d[0].pos, &d[1].pos, &d[2].pos);
        } else {
            Norm3JetPosToJerk(&l.pos, &d[0].pos, &d[1].pos, &d[2].pos);
            // This kernel also serves top 4 and goes up to jerk; at top 3 the jerk was not asked
            // for and is cleared.
            if (top == 3) l.jerk = 0.0;
        }
    }
}

HRESULT SolveClosureUpTo(const CThreeArmClosure& closure, const CoordinateJet* lengths, bool upper, int top,
                         CoordinateJet* xyz) {
    switch (top) {
    case 1: return closure.SolvePos(lengths, upper, xyz);
    case 2: return closure.SolveVel(lengths, upper, xyz);
    case 3: return closure.SolveAcc(lengths, upper, xyz);
    // Meant for top 4, but 0 would land here too, so callers return on top 0 first.
    default: return closure.SolveJerk(lengths, upper, xyz);
    }
}
