// The conformance suite every class core runs: defaults without a valid
// model, pose round trips, both Jacobian row kinds against central
// differences, the setters' claim protocol and base-frame read-back,
// allocation-free queries, the link records, the stored link chain and the
// forward in a context of no slot. A class joins by adding its traits to its
// family's type list.
//
// Traits: using Core; static void Configure(Core&) (writes the class's
// parameters into a claimed block, before Start); static constexpr int
// kSamples; static void Sample(int k, double* q) (positions inside the
// class's domain, away from singularities). Optional: kNoInverse (the class
// answers 0x98118F86), kNoChart (chart type without a chart), kOwnLinkFrames
// (the class writes its links itself; on a link tree the product along the
// tool's branch is compared), kLinksKeepTurn (its links
// carry a turn the machine pose drops: only the translations before the
// tool agree), kTwistWithoutTurn (its frame turns but its twists carry no
// turn: the twist rows' angular part is not compared), kPositionsOnly (the
// forward computes no twists: both Jacobians are zero), kNoJacobian (the
// class answers both Jacobians empty, the determinant the NaN marker),
// kRoundTripTolerance
// (an iterative inverse: the pose bound of a round trip). A class without DOFs has empty Jacobians and leaves its link
// chain where it is.
//
// The suite is type-parameterised: each trafo_conformance_*_test.cpp runs it
// over one family's classes, so the families compile side by side.
#pragma once

#include "charts/classes/chart_factory.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/composite/five_joint_arm.h"
#include "kinematics/composite/six_joint_arm.h"
#include "kinematics/frames/frames.h"
#include "kinematics/frames/ruk_circular.h"
#include "kinematics/hybrid3/cardan_hybrid.h"
#include "kinematics/hybrid3/five_bar_hybrid.h"
#include "kinematics/parallel2/two_arm_picker.h"
#include "kinematics/parallel2/two_wheel.h"
#include "kinematics/parallel3/hybrid_delta.h"
#include "kinematics/parallel3/rotary_delta.h"
#include "kinematics/parallel3/rotary_delta_t.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "kinematics/parallel3/rail_tripod.h"
#include "kinematics/parallel3/telescopic_tripod.h"
#include "kinematics/parallel3/three_arm_planar.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triangle.h"
#include "kinematics/parallel3/triaglide.h"
#include "kinematics/parallel4/paired_guides.h"
#include "kinematics/parallel4/cable_robot.h"
#include "kinematics/parallel4/cable_sag.h"
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/single_axes.h"
#include "kinematics/serial12/two_link_arms.h"
#include "kinematics/serial12/two_linear_axes.h"
#include "kinematics/serial12/two_rotary_axes.h"
#include "kinematics/serial3/three_axes.h"
#include "kinematics/serial4/four_axes.h"
#include "kinematics/serial4/four_axes_linear.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "kinematics/serial4/four_axes_rotary.h"
#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_carriage_arms.h"
#include "kinematics/parallel2/two_crank_linkage.h"
#include "kinematics/parallel2/parallel_test_support.h"
#include "geometry/type_codes.h"
#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {
namespace trafo_conformance_test_detail {

// The skewed frames most classes run with, then the class's own fields;
// committed before Start.
template <class Core, class Fields>
void ConfigureSkewed(Core& core, Fields fields) {
    trafo_test::CommitModel(core, [&](auto& m) {
        trafo_test::SetSkewedFrames(m);
        fields(m);
    });
}

struct XyzcTraits {
    using Core = trafo_test::XyzcCore;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
        edit.block()->model.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][4] = {{10, -20, 5, 0.3}, {-3, 4, 60, -2.1}, {0.5, 0.25, -7, 1.4}};
        for (int i = 0; i < 4; ++i) q[i] = s[k][i];
    }
};

struct WideTraits {
    using Core = trafo_test::WideCore;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.toolCoords = ChartCoords6{{1, 2, 30, 0, 45, 0}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 2;
    static void Sample(int k, double* q) {
        for (int i = 0; i < 16; ++i) q[i] = 0.1 * (i + 1) * (k + 1);
    }
};

// Every single-axis class with base, offset and tool frames and its own
// parameters.
template <class Class>
struct SingleAxisTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kNoInverse = true;
    static constexpr bool kNoChart = true;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.p[0] = 30, m.p[1] = -20, m.p[2] = 15;
            m.derived[0] = 35;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double linear[3] = {12.5, -40, 3}, angle[3] = {0.3, -2.1, 1.4};
        q[0] = IsLinearSingleAxis(Class::kKind) || Class::kKind == SingleAxisKind::kZdh ? linear[k] : angle[k];
    }
};

// The oval track with a straight, base and tool frames; samples inside
// the first straight, the first arc and the second arc.
struct RukCircularTraits {
    using Core = CTrafoCore<KyS1D_RukCircular>;
    static constexpr bool kNoInverse = true;
    static constexpr bool kNoChart = true;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        m.straightLength = 500;
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3] = {120.0, 1800.0, 4700.0};
        q[0] = s[k];
    }
};

// The two-axis classes with base, offset and tool frames and their own
// parameters; samples away from the singular poses.
template <class Class>
struct TwoAxisTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            if constexpr (std::is_same_v<Class, KyS2D_XY>) m.axisAngle = 30.0;
            if constexpr (std::is_same_v<Class, KyS2D_XC>) m.armLength = 100.0;
            if constexpr (std::is_same_v<Class, KyS2D_refXC>) m.centrePosition = 20.0, m.lineOffset = 5.0;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][2] = {{12.5, 0.3}, {-40.0, 2.5}, {45.0, -1.0}};
        q[0] = s[k][0];
        q[1] = s[k][1];
    }
};
template <class Class>
struct TurningLinksTraits : TwoAxisTraits<Class> {
    static constexpr bool kLinksKeepTurn = true;
};

// The three-axis classes with base, offset and tool frames; the planar
// arm with one joint turned.
template <class Class>
struct ThreeAxisTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            if constexpr (std::is_same_v<Class, KyS3D_CCC>) {
                m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
                m.jointFlag[1] = 0;
            } else if constexpr (std::is_same_v<Class, KyS3D_ZCCc>) {
                m.armLength[0] = 300, m.armLength[1] = 250;
            } else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) {
                m.localAxis[1] = {0.6, 0.8, 0.0};
                m.localAxis[2] = {0.1, 0.0, 2.0};
            } else {
                m.armLength = 120;
            }
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double angles[3][3] = {{0.3, 1.2, -0.4}, {-2.0, -0.9, 2.5}, {1.4, 2.1, 0.2}};
        const double lengths[3][3] = {{10, -20, 5}, {-3, 4, 60}, {0.5, 0.25, -7}};
        for (int i = 0; i < 3; ++i) q[i] = Class::DofCodes()[i] == 0x64 ? angles[k][i] : lengths[k][i];
    }
};

// The two-link arm and the wheel drive: samples off the stretched and
// folded poses.
template <class Class>
struct ArmTraits : TwoAxisTraits<Class> {
    static void Configure(typename TwoAxisTraits<Class>::Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            if constexpr (std::is_same_v<Class, KyS2D_CCc>) m.armLength[0] = 300.0, m.armLength[1] = 200.0;
            if constexpr (std::is_same_v<Class, KyS2D_CCc2>)
                m.wheelRadius[0] = 100.0, m.wheelRadius[1] = 50.0, m.wheelRadius[2] = 20.0;
        });
    }
    static void Sample(int k, double* q) {
        const double s[3][2] = {{0.7, 1.1}, {-0.4, -2.0}, {4.0, 2.5}};
        q[0] = s[k][0];
        q[1] = s[k][1];
    }
};

// The rotary heads: joint 1 on the branch of the default configuration
// ([-pi, 0]), joint 2 inside the middle angle's range.
template <class Class>
struct HeadTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kOwnLinkFrames = true;
    static constexpr bool kNoChart = true;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.p23 = 40.0;
            m.offsetVector = {5, -7, 120};
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][2] = {{-0.3, 0.4}, {-2.5, -1.2}, {-1.4, 0.9}};
        q[0] = s[k][0];
        q[1] = s[k][1];
    }
};
template <class Class>
struct HeadWithoutInverseTraits : HeadTraits<Class> {
    static constexpr bool kNoInverse = true;
};

// The frames without DOFs: base, offset and tool frames and the class's own
// values (no axis named).
template <class Class>
struct FrameTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kNoChart = true;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            if constexpr (requires { m.axisOffset; }) m.axisOffset = 12.5;
            if constexpr (requires { m.geometry; }) m.geometry[2] = 40.0;
        });
    }
    static constexpr int kSamples = 1;
    static void Sample(int, double*) {}
};

// The four-axis classes with offset and frames; the arms keep the tool's
// z axis vertical, so their base and tool frames turn about z only.
template <class Class>
struct FourAxisTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        const bool upright = !std::is_same_v<Class, KyS4D_XYZA>;
        m.baseCoords = ChartCoords6{{30, -10, 5, 20, upright ? 0.0 : 10.0, upright ? 0.0 : -15.0}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 50, 5, upright ? 0.0 : -25.0, upright ? 0.0 : 40.0}, 1541};
        m.baseOffset = {7, -3, 11};
        if constexpr (std::is_same_v<Class, KyS4D_ZCCC> || std::is_same_v<Class, KyS4D_ZCBbC>) {
            m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
        } else if constexpr (std::is_same_v<Class, KyS4D_XCBbC>) {
            m.armLength[0] = 300, m.armLength[1] = 250;
        } else if constexpr (std::is_same_v<Class, KyS4D_CCZC>) {
            m.armLength[0] = 300, m.armLength[1] = 200;
        } else if constexpr (std::is_same_v<Class, KyS4D_XYZC>) {
            m.armLength = 40;
        } else if constexpr (std::is_same_v<Class, KyS4D_XZCX>) {
            m.armLength = -50;
        } else if constexpr (std::is_same_v<Class, KyS4D_CZXC>) {
            m.armLength = 50;
        } else if constexpr (std::is_same_v<Class, KyS4D_XZCC> || std::is_same_v<Class, KyS4D_XCZC>) {
            m.armLength = 300;
        } else if constexpr (std::is_same_v<Class, KyS4D_CBBbC>) {
            // The shoulder on the C axis: either reach side reaches the pose.
            m.offset[1] = 10, m.offset[2] = 100, m.armLength[0] = 300, m.armLength[1] = 250;
        } else if constexpr (std::is_same_v<Class, KyS4D_CBBB>) {
            m.shoulderOffset = 50, m.armLength[0] = 300, m.armLength[1] = 250, m.handLength = 40;
        }
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][4] = {{10, 0.3, -1.2, -0.4}, {-3, -1.1, -0.9, 2.5}, {0.5, 1.4, -2.1, 0.2}};
        for (int i = 0; i < 4; ++i) q[i] = s[k][i];
        // The set-off slide holds poses with q3 > 0 only.
        if constexpr (std::is_same_v<Class, KyS4D_CZXC>) q[2] = 100.0 * std::fabs(q[2]);
    }
};

// The five-joint arm with offsets, frames and a reversed joint.
struct FiveJointTraits {
    using Core = CTrafoCore<KyS5D_CBBBC>;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        m.baseOffset = {0, 0, 250};
        m.shoulderOffset = 40, m.lateralOffset = 25;
        m.innerArmLength = 400, m.outerArmLength = 350, m.wristLength = 90;
        m.jointSign[2] = 0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][5] = {{0.3, 0.4, -1.2, 0.5, -0.4}, {-1.1, -0.6, 0.9, 0.2, 2.5}, {2.0, 1.0, -2.1, -0.7, 0.2}};
        for (int i = 0; i < 5; ++i) q[i] = s[k][i];
    }
};

// The planar parallel classes with base, offset and tool frames and their
// lengths; samples on the configuration the inverse takes by default. The
// bent lever's tool frame only turns: its twists carry no turn.
template <class Class>
struct ParallelTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kBentLever = std::is_same_v<Class, KyP2D_2Xscissors3>;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
        m.toolCoords = ChartCoords6{{kBentLever ? 0.0 : 3.0, kBentLever ? 0.0 : -4.0, kBentLever ? 0.0 : 50.0, 5, -25, 40}, 1541};
        m.baseOffset = {7, -3, 11};
        if constexpr (std::is_same_v<Class, KyP2D_2Xscissors2>) m.armLength = 100.0;
        if constexpr (std::is_same_v<Class, KyP2D_2Xscissors>) m.armLength = 100.0, m.linkLength = 20.0;
        if constexpr (std::is_same_v<Class, KyP2D_2X>)
            m.armLength = 100.0, m.motorDisplacement = 100.0, m.linkLength = 20.0;
        if constexpr (std::is_same_v<Class, KyP2D_2L>) m.rotorDistance = 100.0, m.p21[0] = 10.0, m.p21[1] = -15.0;
        if constexpr (std::is_same_v<Class, KyP2D_2Cspecific>) parallel_test::SetLinkageExample(m);
        if constexpr (kBentLever) {
            m.leftArmLength = 1.0, m.rightArmLength = 2.0, m.displacement[0] = 1.0, m.displacement[1] = 0.5;
            m.scissorAngle = 20.0;
        }
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][2] = {{12.5, 0.3}, {-40.0, 2.5}, {45.0, -1.0}};
        const double scissors2[3][2] = {{12.5, 30.0}, {-40.0, 75.0}, {45.0, 5.0}};
        const double scissors[3][2] = {{-40.0, 140.0}, {0.0, 60.0}, {10.0, 200.0}};
        const double lever[3][2] = {{0.0, 1.0}, {0.3, 1.25}, {-0.5, 0.45}};
        const double arms[3][2] = {{0.0, 20.0}, {-30.0, 10.0}, {40.0, 55.0}};
        const double actuators[3][2] = {{100.0, 100.0}, {80.0, 120.0}, {130.0, 70.0}};
        const double linkage[3][2] = {{1.5707963267948966, 0.0}, {2.0943951023931957, 0.5235987755982988},
                                      {2.6179938779914944, -0.2617993877991494}};
        const auto* table = std::is_same_v<Class, KyP2D_2Xscissors2> ? scissors2
                            : std::is_same_v<Class, KyP2D_2Xscissors> ? scissors
                            : kBentLever                                ? lever
                            : std::is_same_v<Class, KyP2D_2X>           ? arms
                            : std::is_same_v<Class, KyP2D_2L>           ? actuators
                            : std::is_same_v<Class, KyP2D_2Cspecific>   ? linkage
                                                                        : s;
        q[0] = table[k][0];
        q[1] = table[k][1];
    }
};
struct BentLeverTraits : ParallelTraits<KyP2D_2Xscissors3> {
    static constexpr bool kTwistWithoutTurn = true;
};

// The parallel machines with base, offset and tool frames. The triangle
// computes positions only; its drives stay above the roll circle.
struct TriangleTraits {
    using Core = CTrafoCore<KyP3D_3Ztriangle>;
    static constexpr bool kPositionsOnly = true;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.sides[0] = 300, m.sides[1] = 350, m.sides[2] = 400, m.rollDisplacement = 20;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{100, 120, 90}, {60, 61, 62}, {250, 40, 150}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};
// The translating platforms: the triaglide with guides at radius 200 at
// different heights, plate 50, arms 300; the three legs from three base
// points.
struct TriaglideTraits {
    using Core = CTrafoCore<KyP3D_3Ztriaglide>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.railPoint[0] = {200, 0, 5}, m.railPoint[1] = {-100, 173.20508075688772, -8};
            m.railPoint[2] = {-100, -173.20508075688772, 12};
            m.armLength = 300, m.platformRadius = 50;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{159.8, 159.8, 159.8}, {150, 170, 160}, {120, 180, 140}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};
struct ThreeLegsTraits {
    using Core = CTrafoCore<KyP3D_3L>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.basePoint[0] = {0, 0, 0}, m.basePoint[1] = {100, 0, 10}, m.basePoint[2] = {0, 100, -5};
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{100, 141.4, 141.4}, {150, 130, 170}, {90, 120, 110}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};
// The rail tripod with joint segments (refined forward) on inclined rails.
struct RailTripodTraits {
    using Core = CTrafoCore<KyP3D_3Xtripod>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.armLength = 500, m.tcpSideLength = 100, m.upperJointLength = 15, m.lowerJointLength = 5;
            m.hookOffset = 30, m.armTiltAngle = 10, m.armOffset = 20;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{419.0, 386.2, 400.5}, {450, 430, 470}, {400, 420, 380}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};
// The telescopic tripod computes positions only; its inverse stops once the
// squared plane distances sum below 1e-6, so a round trip meets the pose to
// about 1e-4.
struct TelescopicTripodTraits {
    using Core = CTrafoCore<KyP3D_3Ltripod>;
    static constexpr bool kPositionsOnly = true;
    static constexpr double kRoundTripTolerance = 5e-4;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) { m.lowerRadius = 200, m.upperRadius = 100; });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{316.2, 316.2, 316.2}, {325.9, 307.6, 315.5}, {300, 310, 320}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};
struct TwoWheelTraits {
    using Core = CTrafoCore<KyP2D_2C>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) { m.wheelRadius[0] = 100, m.wheelRadius[1] = 50; });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][2] = {{0.7, 1.1}, {2.5, 4.0}, {5.5, -0.4}};
        q[0] = s[k][0];
        q[1] = s[k][1];
    }
};

// The six-joint arm with every offset, frames and a reversed joint; the
// wrist offset takes the numeric inverse.
template <bool WristOffset>
struct SixJointTraits {
    using Core = CTrafoCore<Ky_CBBCB>;
    static constexpr bool kOwnLinkFrames = true;
    static void Configure(Core& core) {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        m.baseOffset = {0, 0, 250};
        m.armLength1 = 400, m.armLength2 = 350, m.armLength3 = 80;
        m.shoulderOffset = 50, m.lateralOffset = 40, m.elbowOffset = 30;
        m.wristLateralOffset = WristOffset ? 25 : 0;
        m.jointSign[2] = 0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][6] = {
            {0.3, 0.4, -0.5, 0.6, 0.7, 0.8}, {-1.1, -0.6, 0.9, 0.2, -1.5, 2.0}, {2.0, 1.0, -1.4, -0.7, 0.4, -2.5}};
        for (int i = 0; i < 6; ++i) q[i] = s[k][i];
    }
};

// The rotary Y-delta, closed form and (with hooks) refined.
template <bool kHooks>
struct DeltaYTraits {
    using Core = CTrafoCore<KyP3D_3CdeltaY>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.innerLength[0] = 200, m.innerLength[1] = 220;
            m.outerLength[0] = 500, m.outerLength[1] = 480;
            m.jointDisplacement[0][0] = 100, m.jointDisplacement[1][0] = 90;
            m.tcpDistance[0] = 50, m.tcpDistance[1] = 45;
            m.enclosedAngle = 110;
            if (kHooks) m.upperHook[0] = 10, m.lowerHook[0] = 4;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{0.3, 0.4, 0.2}, {-0.2, 0.1, 0.5}, {0.6, 0.55, 0.05}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};

// The hybrid four-axis delta, closed form and (with hooks) refined.
template <bool kHooks>
struct HybridDeltaTraits {
    using Core = CTrafoCore<KyH4D_3CC>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.innerArmLength = 200, m.outerArmLength = 500, m.jointDisplacementLength = 100, m.tcpDistanceLength = 50;
            m.rotaryAxisOffset = {30, 0, -80};
            m.armAngleOffset = 15;
            if (kHooks) m.upperHookLength = 10, m.lowerHookLength = 4;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][4] = {{0.3, 0.4, 0.2, 0.5}, {-0.2, 0.1, 0.5, -1.3}, {0.6, 0.55, 0.05, 2.4}};
        for (int i = 0; i < 4; ++i) q[i] = s[k][i];
    }
};

// The equal-arm rotary delta, closed form and (with hooks) refined.
template <bool kHooks>
struct DeltaTraits {
    using Core = CTrafoCore<KyP3D_3Cdelta>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.innerArmLength = 200, m.outerArmLength = 500, m.jointDisplacementParam = 100, m.tcpDistanceParam = 50;
            m.armAngleOffset = 15;
            if (kHooks) m.upperHookLength = 10, m.lowerHookLength = 4;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{0.3, 0.4, 0.2}, {-0.2, 0.1, 0.5}, {0.6, 0.55, 0.05}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};

// The rotary T-delta, closed form and (with hooks) refined.
template <bool kHooks>
struct DeltaTTraits {
    using Core = CTrafoCore<KyP3D_3CdeltaT>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.innerLength[0] = 200, m.innerLength[1] = 250;
            m.outerLength[0] = 500, m.outerLength[1] = 550;
            m.jointDisplacement[0][0] = 100, m.jointDisplacement[1][0] = 120, m.jointDisplacement[1][2] = 30;
            m.tcpDistance[0] = 50, m.tcpDistance[1] = 60;
            m.armAngleOffset = 15;
            if (kHooks) m.upperHook[0] = 10, m.lowerHook[0] = 4;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{0.2, 0.4, 0.3}, {-0.2, 0.1, 0.5}, {0.6, 0.55, 0.05}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};

struct PickerTraits {
    using Core = CTrafoCore<KyP2D_2Cpicker>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.length[0] = 300, m.length[1] = 500, m.spacing[0] = 100, m.spacing[1] = 40;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][2] = {{0.3, 0.3}, {0.5, 0.2}, {-0.2, 0.9}};
        q[0] = s[k][0];
        q[1] = s[k][1];
    }
};

// The cardan hybrid: both directions iterate; the inverse stops at a Tcp
// residual below 1e-8, which the turn carries to the tool's offset. Samples
// near the home pose.
struct CardanHybridTraits {
    using Core = CTrafoCore<KyH3D_2XZ>;
    static constexpr double kRoundTripTolerance = 5e-8;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.legBaseJoint1 = {210, 10, 950}, m.legBaseJoint2 = {-10, 180, 920}, m.cardanCentre = {10, -20, 500};
            m.platformJointX[0] = 200, m.platformJointY[1] = 200, m.platformJointZ = 40;
            m.tcpOffset = {15, -10, -350};
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{411, 380, 0}, {430, 360, 50}, {395, 400, -60}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};

// The hybrid five-bar with its rotary Tcp axis and a Tcp offset.
struct FiveBarHybridTraits {
    using Core = CTrafoCore<KyH3D_2CC>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.innerArmLength = 200, m.outerArmLength = 400, m.jointDisplacement = 50, m.tcpDistance = 40;
            m.tcpOffsetX = 10, m.tcpOffsetY = 20, m.tcpOffsetZ = 5;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{0.2, 0.7, 0.3}, {0.0, 0.0, -2.5}, {0.6, 0.1, 1.2}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};

// The paired-guide platform: the reference machine's guides with pair
// spacings and a raised joint plane.
struct PairedGuidesTraits {
    using Core = CTrafoCore<KyP4D_4X>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.pairDriveSpacing[0] = 10, m.pairDriveSpacing[1] = -5;
            m.railPoint1[0] = -400, m.railPoint2[0] = 400, m.jointPlaneHeight = 20;
            m.armLength = 300, m.platformWidth = 100;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][4] = {{200, 200, -200, -200}, {200, 250, -200, -200}, {180, 230, -190, -240}};
        for (int i = 0; i < 4; ++i) q[i] = s[k][i];
    }
};

// The three-arm planar machine: positions only, so no Jacobian rows; its
// forward closes within the closure's tolerance (squared errors below
// 1e-6), which bounds a round trip at the tool.
struct ThreeArmPlanarTraits {
    using Core = CTrafoCore<KyP3D_3C>;
    static constexpr bool kNoJacobian = true;
    static constexpr double kRoundTripTolerance = 2e-3;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) {
            m.innerArmLength = 300, m.outerArmLength = 600, m.secondInnerArmLength = 250, m.secondOuterArmLength = 300;
            m.jointDisplacement = 100, m.tcpDistance = 100, m.secondArmCentre = {250, 150};
            m.couplerVector = {50, 80, 0}, m.jointAngle = 90;
        });
    }
    static constexpr int kSamples = 3;
    static void Sample(int k, double* q) {
        const double s[3][3] = {{0.628, 0.628, -2.0788}, {0.5458, 0.4262, -1.9792}, {0.8044, 0.9587, -2.2164}};
        for (int i = 0; i < 3; ++i) q[i] = s[k][i];
    }
};

// The four-cable machines on a skewed layout. Without sag the lengths fit
// no point exactly (the closed form still gives one); with sag they are
// the inverse's at points below the anchors, which the forward meets
// within its residual bound.
template <class Model>
void SetCableLayout(Model& m) {
    m.cableAnchorPoints[0] = {-1100, -950, 2100}, m.cableAnchorPoints[1] = {1050, -1000, 1900};
    m.cableAnchorPoints[2] = {980, 1020, 2050}, m.cableAnchorPoints[3] = {-1000, 1100, 1950};
    m.platformLengthX = 180, m.platformLengthY = 240;
    if constexpr (requires { m.tcpMass; }) m.tcpMass = 10, m.cableDensity = 0.1;
}
template <class Class>
struct CableTraits {
    using Core = CTrafoCore<Class>;
    static constexpr bool kSag = std::is_same_v<Class, KyP4D_4Lsag>;
    static void Configure(Core& core) {
        ConfigureSkewed(core, [](auto& m) { SetCableLayout(m); });
    }
    static constexpr int kSamples = 3;
    static constexpr double kRoundTripTolerance = kSag ? 1e-6 : 1e-9;
    static void Sample(int k, double* q) {
        const double s[3][4] = {{2100, 1950, 2050, 2000}, {1900, 2150, 2000, 2080}, {2300, 2250, 2200, 2350}};
        const Vec3 p[3] = {{100, -50, 400}, {-300, 200, 900}, {250, 300, 150}};
        if constexpr (kSag) {
            CCableSagModel m;
            SetCableLayout(m);
            (void)m.DerivedValues();
            CoordinateJet jets[4] = {};
            EXPECT_EQ(KyP4D_4Lsag::SolveInverseWithSag(m, p[k], jets), 0);
            for (int i = 0; i < 4; ++i) q[i] = jets[i].pos;
        } else {
            for (int i = 0; i < 4; ++i) q[i] = s[k][i];
        }
    }
};
// With sag positions only: no Jacobian rows.
struct CableSagTraits : CableTraits<KyP4D_4Lsag> {
    static constexpr bool kNoJacobian = true;
};

template <class Core>
struct ClassOf;
template <class Class>
struct ClassOf<CTrafoCore<Class>> {
    using type = Class;
};

}  // namespace trafo_conformance_test_detail

namespace tcnf = trafo_conformance_test_detail;

template <class Traits>
class TrafoConformance : public ::testing::Test {
protected:
    using Core = typename Traits::Core;
    static constexpr uint32_t kN = Core::kDofCount;
    static constexpr bool kInverse = !requires { Traits::kNoInverse; };
    static constexpr bool kChart = !requires { Traits::kNoChart; };
    static constexpr bool kOwnLinkFrames = requires { Traits::kOwnLinkFrames; };
    static constexpr bool kLinksKeepTurn = requires { Traits::kLinksKeepTurn; };
    static constexpr bool kTwistWithoutTurn = requires { Traits::kTwistWithoutTurn; };
    static constexpr bool kPositionsOnly = requires { Traits::kPositionsOnly; };
    static constexpr bool kNoJacobian = requires { Traits::kNoJacobian; };
    // Frames of the link chain; a tree's frames hang on the base by branch.
    static constexpr uint32_t kL = Core::kLinks;
    static constexpr bool kTree = kTrafoLinkTree<typename tcnf::ClassOf<Core>::type>;

    // The link poses multiplied along the branch that ends at the last
    // frame (the tool's): a serial chain's whole product.
    static Frame3x4 ToolBranchProduct(const Frame3x4* links) {
        uint32_t path[kTrafoMaxLinks];
        uint32_t count = 0;
        for (uint32_t f = kL - 1; f != 0; f = Parent(f)) path[count++] = f;
        Frame3x4 product = links[0];
        while (count > 0) PostMultiplyFrame(product, links[path[--count]]);
        return product;
    }
    static uint32_t Parent(uint32_t frame) {
        if constexpr (kTree) {
            constexpr auto groups = tcnf::ClassOf<Core>::type::kLinkFrameGroups;
            return TrafoLinkTreeParent(groups.data(), static_cast<uint32_t>(groups.size()), frame);
        }
        return frame - 1;
    }

    // The translation of a pose before the tool frame.
    Vec3 FlangeOf(const Frame3x4& pose) {
        Frame3x4 tool = kIdentityFrame, f = pose;
        core.GetToolFrame(tool);
        PostMultiplyFrameInverse(f, tool);
        return f.t;
    }

    void StartCore() {
        Traits::Configure(core);
        ASSERT_EQ(core.Start(), 0);
    }
    Frame3x4 PoseAt(const double* q) {
        Frame3x4 pose = kIdentityFrame;
        EXPECT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
        return pose;
    }
    // The poses at q with coordinate i moved by +h and -h.
    void PosesAround(const double* q, uint32_t i, double h, Frame3x4& plus, Frame3x4& minus) {
        double qp[16], qm[16];
        for (uint32_t j = 0; j < kN; ++j) qp[j] = qm[j] = q[j];
        qp[i] += h;
        qm[i] -= h;
        plus = PoseAt(qp);
        minus = PoseAt(qm);
    }

    Core core;
    KinEvalRequest request = KinematicDefaultRequest();
};

TYPED_TEST_SUITE_P(TrafoConformance);

TYPED_TEST_P(TrafoConformance, DefaultsWithoutValidModel) {
    auto& core = this->core;
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), kNoValueBits);
    EXPECT_EQ(core.GetFrameMode(), 1);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetLinkedParentId(), 0);
    Frame3x4 base;
    core.GetBaseFrame(base);
    EXPECT_TRUE(IsIdentityFrame(base));
    double value = 0.0;
    EXPECT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof value, &value), kParamNoValidModel);
    double q[16] = {};
    RtVector<double> jac;
    EXPECT_EQ(core.GetTwistJacobian(q, jac), kParamNoValidModel);
    EXPECT_EQ(jac.Count(), 0u);
    EXPECT_FALSE(core.HasDynamicsModel());
    Frame3x4 held = kIdentityFrame;
    EXPECT_EQ(core.GetHeldPose(held), kTrafoNoHeldFrameState);
}

TYPED_TEST_P(TrafoConformance, InverseOfForwardReachesThePose) {
    this->StartCore();
    for (int k = 0; k < TypeParam::kSamples; ++k) {
        double q[16] = {};
        TypeParam::Sample(k, q);
        const Frame3x4 pose = this->PoseAt(q);
        double back[16] = {};
        McsConfiguration config = MakeMcsConfiguration();
        if constexpr (!TestFixture::kInverse) {
            // No closed form: the chain solves such a node numerically.
            EXPECT_EQ(this->core.GetDofFrameMapping()->InverseToPositions(this->request, pose, &config, back),
                      static_cast<int32_t>(0x98118F86u));
            continue;
        }
        ASSERT_EQ(this->core.GetDofFrameMapping()->InverseToPositions(this->request, pose, &config, back), 0);
        double tolerance = 1e-9;
        if constexpr (requires { TypeParam::kRoundTripTolerance; }) tolerance = TypeParam::kRoundTripTolerance;
        EXPECT_LT(trafo_test::MaxPoseDiff(this->PoseAt(back), pose), tolerance) << k;
    }
}

TYPED_TEST_P(TrafoConformance, TwistJacobianMatchesCentralDifferences) {
    this->StartCore();
    constexpr uint32_t n = TestFixture::kN;
    const double h = 1e-5;
    RtVector<double> jac;
    for (int k = 0; k < TypeParam::kSamples; ++k) {
        double q[16] = {};
        TypeParam::Sample(k, q);
        ASSERT_EQ(this->core.GetTwistJacobian(q, jac), 0);
        if constexpr (TestFixture::kNoJacobian) {
            EXPECT_EQ(jac.Count(), 0u);
            continue;
        }
        ASSERT_EQ(jac.Count(), n == 0 ? 0u : 1u + 6u * n);
        for (uint32_t i = 0; i < n; ++i) {
            Frame3x4 fp = kIdentityFrame, fm = kIdentityFrame;
            this->PosesAround(q, i, h, fp, fm);
            RotationMatrix rel;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    rel(r, c) = fp.R(r, 0) * fm.R(c, 0) + fp.R(r, 1) * fm.R(c, 1) + fp.R(r, 2) * fm.R(c, 2);
            const Vec3 w = (1.0 / (2.0 * h)) * LogOfRotation(rel);
            double truth[6] = {(fp.t.x - fm.t.x) / (2 * h), (fp.t.y - fm.t.y) / (2 * h),
                               (fp.t.z - fm.t.z) / (2 * h), w.x, w.y, w.z};
            if constexpr (TestFixture::kPositionsOnly)
                for (double& t : truth) t = 0.0;
            const uint32_t compared = TestFixture::kTwistWithoutTurn ? 3 : 6;
            for (uint32_t r = 0; r < compared; ++r)
                EXPECT_NEAR(jac[1 + r * n + i], truth[r], 1e-6 * (1.0 + std::fabs(truth[r]))) << k << " " << r << " " << i;
        }
    }
}

TYPED_TEST_P(TrafoConformance, ChartJacobianMatchesCentralDifferences) {
    this->StartCore();
    constexpr uint32_t n = TestFixture::kN;
    if constexpr (!TestFixture::kChart) {
        double q[16] = {};
        RtVector<double> rows;
        EXPECT_EQ(this->core.GetChartJacobian(q, rows), kTrafoNoChart);
        EXPECT_EQ(rows.Count(), 0u);
        EXPECT_TRUE(IsNoValueMarker(this->core.GetCurrentDeterminant()));
        return;
    }
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(this->core.GetMcsChartType());
    ASSERT_TRUE(chart);
    const uint32_t e = chart->GetDofCount();
    ASSERT_EQ(this->core.GetChartDofCount(), e);
    const double h = 1e-6;
    RtVector<double> jac;
    for (int k = 0; k < TypeParam::kSamples; ++k) {
        double q[16] = {};
        TypeParam::Sample(k, q);
        ASSERT_EQ(this->core.GetChartJacobian(q, jac), 0);
        if constexpr (TestFixture::kNoJacobian) {
            EXPECT_EQ(jac.Count(), 0u);
            CoordinateJet jets[16] = {};
            for (uint32_t i = 0; i < n; ++i) jets[i].pos = q[i];
            double determinant = 0.0;
            EXPECT_EQ(this->core.GetJacobian()->GetDeterminantForJets(jets, &determinant), kTrafoNoChart);
            EXPECT_TRUE(IsNoValueMarker(determinant));
            continue;
        }
        ASSERT_EQ(jac.Count(), 1u + e * n);
        if (e != n || TestFixture::kPositionsOnly) {
            EXPECT_EQ(jac[0], 0.0);
        }
        for (uint32_t i = 0; i < n; ++i) {
            Frame3x4 fp = kIdentityFrame, fm = kIdentityFrame;
            this->PosesAround(q, i, h, fp, fm);
            double cp[16] = {}, cm[16] = {};
            McsConfiguration config = MakeMcsConfiguration();
            McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
            ASSERT_EQ(chart->ConvertFromPose(&request, &fp, &config, cp), 0);
            request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
            ASSERT_EQ(chart->ConvertFromPose(&request, &fm, &config, cm), 0);
            for (uint32_t r = 0; r < e; ++r) {
                const double truth = TestFixture::kPositionsOnly ? 0.0 : (cp[r] - cm[r]) / (2 * h);
                EXPECT_NEAR(jac[1 + r * n + i], truth, 1e-6 * (1.0 + std::fabs(truth))) << k << " " << r << " " << i;
            }
        }
    }
}

TYPED_TEST_P(TrafoConformance, SettersFollowTheClaimAndBaseFrameReadsBack) {
    this->StartCore();
    auto& core = this->core;
    Frame3x4 f = kIdentityFrame;
    RotationAboutY(f.R, 0.7);
    f.t = {-4.0, 9.5, 1.25};
    {
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        EXPECT_EQ(core.SetBaseFrame(f), kParamEditBusy);
        EXPECT_EQ(core.SetOffsetVector({1, 2, 3}), kParamEditBusy);
    }
    ASSERT_EQ(core.SetOffsetVector({1, 2, 3}), 0);
    ASSERT_EQ(core.SetBaseFrame(f), 0);
    Frame3x4 back;
    core.GetBaseFrame(back);
    EXPECT_LT(trafo_test::MaxPoseDiff(back, f), 1e-12);
    EXPECT_EQ(core.GetOffsetX(), 1.0);
}

TYPED_TEST_P(TrafoConformance, QueriesAllocateNothingWithReusedVectors) {
    this->StartCore();
    double q[16] = {};
    TypeParam::Sample(0, q);
    RtVector<double> jac;
    ASSERT_EQ(this->core.GetTwistJacobian(q, jac), 0);
    CoordinateJet jets[16] = {};
    for (uint32_t i = 0; i < TestFixture::kN; ++i) jets[i].pos = q[i];
    RtVector<double> rows, spectrum;
    const int32_t rowsCode = TestFixture::kChart ? 0 : kTrafoNoChart;
    ASSERT_EQ(this->core.GetChartJacobian(q, rows), rowsCode);
    this->core.GetJacobianSpectrum(q, true, spectrum);
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int rep = 0; rep < 20; ++rep) {
        EXPECT_EQ(this->core.GetTwistJacobian(q, jac), 0);
        EXPECT_EQ(this->core.GetChartJacobian(q, rows), rowsCode);
        this->core.GetJacobianSpectrum(q, rep % 2 == 0, spectrum);
        EXPECT_EQ(this->core.GetDofSide()->EvaluateAndCommit(jets), 0);
        Frame3x4 held = kIdentityFrame;
        EXPECT_EQ(this->core.GetHeldPose(held), 0);
        (void)this->PoseAt(q);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
}

TYPED_TEST_P(TrafoConformance, LinkRecordsTakeBaseAndToolAndKeepTheMiddleLinks) {
    this->StartCore();
    auto& core = this->core;
    Frame3x4 base = kIdentityFrame, tool = kIdentityFrame;
    core.GetBaseFrame(base);
    core.GetToolFrame(tool);
    // Link 0 is the base frame the evaluation uses: with the offset vector.
    Vec3 offset;
    core.GetOffsetVector(offset);
    base.t = base.t + Rotate(base.R, offset);
    Frame3x4 end = kIdentityFrame;
    RotationAboutX(end.R, 0.25);
    end.t = {3, -2, 1};
    double q[16] = {};
    TypeParam::Sample(0, q);
    constexpr uint32_t nl = TestFixture::kL;
    Frame3x4 links[nl];
    for (uint32_t i = 0; i < nl; ++i) {
        links[i] = kIdentityFrame;
        links[i].t = {1.0 * i, 2.0, -1.0 * i};
    }
    links[nl - 1] = end;
    ASSERT_EQ(core.EvaluateLinkFrames(this->request, q, links), 0);
    if constexpr (TestFixture::kOwnLinkFrames || TestFixture::kTree) {
        // The class's links: their product along the tool's branch is the
        // machine pose.
        const Frame3x4 product = TestFixture::ToolBranchProduct(links);
        if constexpr (TestFixture::kLinksKeepTurn)
            EXPECT_LT(geotest::MaxDiff(this->FlangeOf(product), this->FlangeOf(this->PoseAt(q))), 1e-9);
        else
            EXPECT_LT(trafo_test::MaxPoseDiff(product, this->PoseAt(q)), 1e-9);
        EXPECT_EQ(core.GetLinkCount(), nl);
        return;
    }
    EXPECT_LT(trafo_test::MaxPoseDiff(links[0], base), 1e-12);
    PostMultiplyFrame(end, tool);
    EXPECT_LT(trafo_test::MaxPoseDiff(links[nl - 1], end), 1e-12);
    for (uint32_t i = 1; i + 1 < nl; ++i) EXPECT_EQ(links[i].t.x, 1.0 * i) << i;
    EXPECT_EQ(core.GetLinkCount(), nl);
    if (!core.HasDynamicsModel()) {
        double forces[16] = {};
        CoordinateJet jets[16] = {};
        EXPECT_EQ(core.InverseDynamicsFromDofs(this->request, jets, forces), static_cast<int32_t>(0x98118120u));
    }
}

TYPED_TEST_P(TrafoConformance, StoredLinkChainEndsAtTheHeldPose) {
    this->StartCore();
    auto& core = this->core;
    constexpr uint32_t n = TestFixture::kN;
    constexpr uint32_t last = TestFixture::kL - 1;
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, last), 0u);
    if constexpr (n == 0) {
        // Without DOFs the store leaves the chain where it is.
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(nullptr), 0);
        EXPECT_TRUE(IsIdentityFrame(core.GetLinkFrameChain()->LinkFrame(1)->GetNodeGlobalPose()));
        return;
    }
    for (int k = 0; k < TypeParam::kSamples; ++k) {
        double q[16] = {};
        TypeParam::Sample(k, q);
        CoordinateJet jets[16] = {};
        for (uint32_t i = 0; i < n; ++i) jets[i].pos = q[i];
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
        Frame3x4 held = kIdentityFrame;
        ASSERT_EQ(core.GetHeldPose(held), 0);
        const Frame3x4 end = core.GetLinkFrameChain()->LinkFrame(last)->GetNodeGlobalPose();
        if constexpr (TestFixture::kLinksKeepTurn) {
            EXPECT_LT(geotest::MaxDiff(this->FlangeOf(end), this->FlangeOf(this->PoseAt(q))), 1e-9) << k;
            EXPECT_LT(geotest::MaxDiff(this->FlangeOf(end), this->FlangeOf(held)), 1e-9) << k;
            continue;
        }
        EXPECT_LT(trafo_test::MaxPoseDiff(end, this->PoseAt(q)), 1e-9) << k;
        EXPECT_LT(trafo_test::MaxPoseDiff(end, held), 1e-9) << k;
    }
}

TYPED_TEST_P(TrafoConformance, EnergyAndLinkRecordsAllocateNothing) {
    this->StartCore();
    auto& core = this->core;
    constexpr uint32_t n = TestFixture::kN;
    constexpr uint32_t last = TestFixture::kL - 1;
    ASSERT_NE(core.AddRigidBody(last, RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 2, 2}}), 0u);
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, last), 0u);
    double q[16] = {};
    TypeParam::Sample(0, q);
    CoordinateJet jets[16] = {};
    for (uint32_t i = 0; i < n; ++i) jets[i] = {q[i], 0.1, 0.0, 0.0};
    CalcContext* context = core.GetDofSide()->AcquireContext(this->request);
    ASSERT_NE(context, nullptr);
    Frame3x4 links[TestFixture::kL] = {};
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int rep = 0; rep < 20; ++rep) {
        double kinetic = 0.0, potential = 0.0;
        EXPECT_EQ(core.AddLinkEnergy(kinetic, potential, *context), 0);
        EXPECT_EQ(core.EvaluateLinkFrames(this->request, q, links), 0);
        EXPECT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    core.GetDofSide()->ReleaseContext(context);
}

// The shared core's rulings, for every class: without a valid model the
// offset vector and the bodies read zeros; distance and clearance over
// empty body sets are the quiet NaN; the node chart is a new chart of the
// class's type; an inactive core's apply refreshes the chains and returns
// their result; edits copy the model field by field, so the handles it
// holds (charts) stay counted and a core's life leaves nothing allocated;
// a started core refuses unknown ids and wrong sizes.
TYPED_TEST_P(TrafoConformance, SharedCoreRulings) {
    auto& core = this->core;
    Vec3 offset{7.0, 7.0, 7.0};
    core.GetOffsetVector(offset);
    EXPECT_TRUE(offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0);
    RigidBodyRecord body, payload;
    for (double& v : body.values) v = 7.0;
    payload = body;
    core.GetRigidBody(body);
    core.GetPayload(payload);
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(body.values[k] == 0.0 && payload.values[k] == 0.0) << k;
    EXPECT_EQ(std::bit_cast<uint64_t>(core.DistanceToConfigurationEntity()), kTrafoQuietNanBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.WorkspaceClearance()), kTrafoQuietNanBits);
    using Class = typename tcnf::ClassOf<typename TestFixture::Core>::type;
    RtSharedPtr<CMcsChart> chart = core.GetNodeChart();
    if constexpr (requires { Class::kMcsChartType; } && TestFixture::kChart) {
        ASSERT_TRUE(chart);
        EXPECT_EQ(static_cast<uint32_t>(chart->GetChartType()), Class::kMcsChartType);
    }
    if (chart) {
        EXPECT_NE(chart.Get(), core.GetNodeChart().Get());
    }

    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(9, kKinNodeKindKinematic, TestFixture::kN);
    core.AttachToGraph(graph, 9);
    graph->refreshResult = static_cast<int32_t>(0x98118F87u);
    EXPECT_EQ(core.ApplyActiveModel(), graph->refreshResult);
    EXPECT_EQ(graph->refreshes, 1);
    graph->refreshResult = 0;
    core.DetachFromGraph();

    const int64_t live = OrteliaGetMemStats().liveBlocks;
    {
        typename TestFixture::Core other;
        TypeParam::Configure(other);
        ASSERT_EQ(other.Start(), 0);
        for (int rep = 0; rep < 3; ++rep) {
            auto edit = other.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            ASSERT_EQ(edit.Commit(), 0);
        }
        double q[16] = {};
        TypeParam::Sample(0, q);
        Frame3x4 pose = kIdentityFrame;
        EXPECT_EQ(other.GetDofFrameMapping()->ForwardFromPositions(this->request, q, nullptr, pose), 0);
        const double value = 1.0;
        const int32_t word = 1;
        EXPECT_EQ(other.SetCoreParameter(0x0501FFFF, sizeof value, &value), static_cast<int32_t>(0x98110703u));
        EXPECT_EQ(other.SetCoreParameter(kPidBaseCoord1, sizeof word, &word), static_cast<int32_t>(0x98110705u));
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);
}

// A chain evaluates its elements in contexts carved from its own, of no pool
// slot (and a composite arm in a private one): there the forward is the
// pooled forward, bit for bit, at every order.
TYPED_TEST_P(TrafoConformance, ForwardInAContextOfNoSlotIsThePooledForward) {
    this->StartCore();
    auto& core = this->core;
    KinEvalRequest request = this->request;
    request.orders[3] = 1;
    CalcContextPool* pool = core.GetContextPoolHolder()->pool;
    ASSERT_NE(pool, nullptr);
    std::vector<std::max_align_t> raw(pool->contextSize / sizeof(std::max_align_t) + 1);
    for (int k = 0; k < TypeParam::kSamples; ++k) {
        double q[16] = {};
        TypeParam::Sample(k, q);
        CoordinateJet jets[16] = {};
        for (uint32_t i = 0; i < TestFixture::kN; ++i) jets[i] = {q[i], 0.1 * (i + 1), -0.05, 0.02};
        CalcContext* pooled = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(pooled, nullptr);
        std::memcpy(pooled->dofJets, jets, sizeof jets);
        const int32_t code = core.GetDofSide()->Forward(*pooled);
        const FrameState mechanism = pooled->mechanismFrameState, tool = pooled->toolFrameState;
        core.GetDofSide()->ReleaseContext(pooled);
        ASSERT_EQ(code, 0) << k;

        std::memset(raw.data(), 0, raw.size() * sizeof(std::max_align_t));
        CalcContext& sub = *reinterpret_cast<CalcContext*>(raw.data());
        InitCalcContext(sub, -1);
        BindCalcContextRequest(sub, request);
        std::memcpy(sub.dofJets, jets, sizeof jets);
        ASSERT_EQ(core.GetDofSide()->Forward(sub), 0) << k;
        EXPECT_EQ(std::memcmp(&sub.mechanismFrameState, &mechanism, sizeof mechanism), 0) << k;
        EXPECT_EQ(std::memcmp(&sub.toolFrameState, &tool, sizeof tool), 0) << k;
    }
}

REGISTER_TYPED_TEST_SUITE_P(TrafoConformance, DefaultsWithoutValidModel, InverseOfForwardReachesThePose,
                            TwistJacobianMatchesCentralDifferences, ChartJacobianMatchesCentralDifferences,
                            SettersFollowTheClaimAndBaseFrameReadsBack, QueriesAllocateNothingWithReusedVectors,
                            LinkRecordsTakeBaseAndToolAndKeepTheMiddleLinks, StoredLinkChainEndsAtTheHeldPose,
                            EnergyAndLinkRecordsAllocateNothing, SharedCoreRulings,
                            ForwardInAContextOfNoSlotIsThePooledForward);

}  // namespace
