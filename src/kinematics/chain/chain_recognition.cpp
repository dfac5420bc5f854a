/*
 * Matches a run of joints against a table of arm patterns and hands a matching run to that
 * pattern's builder. RecognizeArm turns the joint twists and link vectors into up to four
 * candidate orientations, compares joint codes, vanishing link components and signs, then passes
 * the builder the turned geometry with adjusted base and tool frames. The builder table is shared
 * state that SetArmBuilder changes, so a replacement affects only later recognitions.
 */
#include "kinematics/chain/chain_recognition.h"

#include "kinematics/chain/kin_chain.h"
#include "kinematics/composite/composite_arm_builders.h"
#include "kinematics/serial3/three_axes.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "math/frames/frame_algebra.h"

#include <cmath>

namespace {
namespace chain_recognition_detail {

// Indexed by pattern number, as are kPatterns and the cases in SignsHold; all three must keep the
// same order.
ArmBuilder g_builders[kArmPatternCount] = {&BuildCccArm, &BuildCbbbArm, &BuildCbbbcArm, &BuildCbbcbArm};

// Absolute tolerance in link units. It also absorbs the rounding residue of the candidate
// rotations, whose sines and cosines are not exactly zero.
constexpr double kZeroComponent = 1e-9;
constexpr uint16_t kC = 0x64;
constexpr uint16_t kB = 0x54;

struct Pattern {
    uint16_t codes[kArmMaxJoints];
    uint32_t joints;
    // Components that must vanish: bit 0 x, 1 y, 2 z, per link vector.
    uint8_t zero[kArmMaxJoints];
};

constexpr Pattern kPatterns[kArmPatternCount] = {
    {{kC, kC, kC}, 3, {2, 2, 2}},
    // The links lead up to each joint: the shoulder offset is the second
    // link's x, the arm lengths the third's and fourth's z.
    {{kC, kB, kB, kB}, 4, {0, 0, 1, 1}},
    {{kC, kB, kB, kB, kC}, 5, {0, 1, 1, 1, 7}},
    // Offsets up to the joint: the elbow's x leads to joint 3, and the
    // wrist's y and the last length to joint 5.
    {{kC, kB, kB, kC, kB, kC}, 6, {0, 0, 1, 0, 1, 1}},
};

// Strict comparisons demand a real arm length, while >= lets the last link have zero length. In
// the six-joint arm the sum is tested, so the two parts may differ in sign.
bool SignsHold(uint32_t pattern, const Vec3* l) {
    switch (pattern) {
        case 0: return l[0].x > 0.0 && l[1].x > 0.0 && l[2].x >= 0.0;
        case 1: return l[2].z > 0.0 && l[3].z > 0.0;
        case 2: return l[1].z > 0.0 && l[2].z > 0.0;
        default: return l[2].z > 0.0 && l[3].z + l[4].z > 0.0 && l[5].z >= 0.0;
    }
}

// The candidate orientations: I, Rz(pi/2), Rz(pi/2) Rx(pi), Rx(pi).
Frame3x4 Candidate(int k) {
    Frame3x4 r = kIdentityFrame;
    RotationMatrix z, x;
    RotationAboutZ(z, 1.5707963267948966);
    RotationAboutX(x, 3.141592653589793);
    if (k == 1 || k == 2) r.R = z;
    if (k == 2) PostMultiplyFrame(r, Frame3x4{x, {0, 0, 0}});
    if (k == 3) r.R = x;
    return r;
}

}  // namespace chain_recognition_detail
}  // namespace

void SetArmBuilder(uint32_t pattern, ArmBuilder builder) {
    if (pattern < kArmPatternCount) chain_recognition_detail::g_builders[pattern] = builder;
}

ArmBuilder GetArmBuilder(uint32_t pattern) {
    return pattern < kArmPatternCount ? chain_recognition_detail::g_builders[pattern] : nullptr;
}

RtSharedPtr<CTrafoCoreBase> RecognizeArm(const ArmRunGeometry& g) {
    namespace d = chain_recognition_detail;
    for (uint32_t p = 0; p < kArmPatternCount; ++p) {
        const d::Pattern& pattern = d::kPatterns[p];
        ArmBuilder builder = d::g_builders[p];
        // The joint counts in the table are all different, so at most one pattern gets past this
        // test.
        if (builder == nullptr || g.jointCount != pattern.joints || g.linkCount != pattern.joints) continue;
        for (int k = 0; k < 4; ++k) {
            const Frame3x4 r = d::Candidate(k);
            ArmBuildInput input{};
            input.pattern = p;
            input.jointCount = pattern.joints;
            bool match = true;
            for (uint32_t j = 0; j < pattern.joints && match; ++j) {
                const Twist t = {RotateTransposed(r.R, g.jointTwists[j].v), RotateTransposed(r.R, g.jointTwists[j].w)};
                const UnitTwistClass c = ClassifyUnitTwist(t);
                match = c.code == pattern.codes[j];
                input.directions[j] = c.positive;
                // For example, a CCC link (0, 300, 0) becomes (300, 0, 0) under k = 1, which
                // passes both the y mask and the x > 0 test.
                const Vec3 l = RotateTransposed(r.R, g.links[j]);
                input.links[j] = l;
                const uint8_t z = pattern.zero[j];
                if (((z & 1) != 0 && std::fabs(l.x) > d::kZeroComponent) ||
                    ((z & 2) != 0 && std::fabs(l.y) > d::kZeroComponent) ||
                    ((z & 4) != 0 && std::fabs(l.z) > d::kZeroComponent))
                    match = false;
            }
            if (!match || !d::SignsHold(p, input.links)) continue;
            input.base = g.base;
            // The base gains r and the tool gains its inverse on the left, so the two cancel
            // across the arm and the overall pose stays unchanged.
            PostMultiplyFrame(input.base, r);
            Frame3x4 inv = r;
            InvertFrame(inv);
            input.tool = inv;
            PostMultiplyFrame(input.tool, g.tool);
            RtSharedPtr<CTrafoCoreBase> built = builder(input);
            if (built) return built;
            // A candidate that passes ends the recognition.
            return {};
        }
    }
    return {};
}
