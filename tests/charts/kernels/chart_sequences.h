// Every named member of the chart kernels' Euler-angle families, by sequence,
// so that the tests walk one table instead of a list of names.
#pragma once

#include <ostream>

#include "charts/kernels/euler_to_rotation.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/jets_to_frame.h"
#include "charts/kernels/rotation_to_euler.h"

namespace chart_test {

// Order ranges in the order of the families' suffixes.
enum RangeIndex { kPos, kVel, kAcc, kJerk, kPosVel, kVelAcc, kAccJerk, kPosVelAcc, kVelToJerk, kPosToJerk, kRangeCount };
// Lowest derivative order that a member of each range writes, indexed by RangeIndex. A low of 1 or
// more means that the member does not compute the rotation itself: the caller has to supply it in
// the state, as the tests do with R for kVel and with R and w for kAcc. If an entry moved here
// without the enum, the tests would check the wrong vectors.
inline constexpr int kRangeLow[kRangeCount] = {0, 1, 2, 3, 0, 1, 2, 0, 1, 0};
// Highest order written, inclusive, and with it the last input array that a member needs. The
// range kVelAcc, for example, has low 1 and high 2: its member gets the angles and their first and
// second derivatives, writes w and alpha, and is handed null for the third derivatives.
inline constexpr int kRangeHigh[kRangeCount] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
// Suffixes as they appear in the kernels' function names, used to label failures. The tests index
// this array and the two above with the same loop counter, so the enum and the three arrays have
// to be extended together.
inline constexpr const char* kRangeName[kRangeCount] = {"Pos", "Vel", "Acc", "Jerk", "PosVel",
                                                        "VelAcc", "AccJerk", "PosVelAcc", "VelToJerk", "PosToJerk"};

using EulerToRotationFn = void (*)(const double*, const double*, const double*, const double*, RotationState&);
using FrameToJetsFn = void (*)(const FrameState&, StackedJets6&);
using StackedToFrameFn = void (*)(const StackedJets6&, FrameState&);
using SplitToFrameFn = void (*)(const double*, const double*, const double*, const double*, FrameState&);

// One row of the table: a sequence with function pointers to its kernels. Rows are filled by
// position, so a new or moved field means touching all twelve initializers. Where neighbouring
// pointers have different signatures the compiler notices a slip, but the entries within one array
// share a type, so a shifted entry compiles and can only show up as a wrong result.
struct ChartSequence {
    // Letters of the three rotations from left to right in the matrix product, so that ABC stands
    // for Rx Ry Rz. The name serves as lookup key and as suffix of the generated test names, which
    // is why it has to be unique and free of blanks and punctuation.
    const char* name;
    // Axis index of each letter, with 0 for A, 1 for B and 2 for C: CBA gives {2, 1, 0} and CBC
    // gives {2, 1, 2}. Neighbouring entries must differ, since two turns about the same axis in a
    // row would merge into one and leave two free angles.
    int axes[3];
    // True exactly when the first and third axes are equal, as in CBC. It repeats what axes
    // already says, so the two have to be changed together. The jerk-term test picks the matrix
    // column of the third axis by it: 0 if true, otherwise 2.
    bool proper;
    // Goes from a rotation state back to angles. The state is const here and in the next three
    // members, and the number of output arrays grows with the order, from one here to four in
    // posToJerk. These pointers and kernel are set in every row, so a test can call them without a
    // null check.
    void (*pos)(const RotationState&, double*);
    void (*posVel)(const RotationState&, double*, double*);
    void (*posVelAcc)(const RotationState&, double*, double*, double*);
    // Widest of the extraction members, with one output array for the angles and one for each of
    // the three derivative orders, lowest order first. Its counterpart toRotation[kPosToJerk] is
    // set in every row too, so a round trip over all orders is possible for the whole table.
    void (*posToJerk)(const RotationState&, double*, double*, double*, double*);
    // Takes the same four arrays as posToJerk, but the state by non-const reference. The kernel is
    // therefore free to change it, and a test that still needs the state afterwards has to hand in
    // a copy.
    void (*kernel)(RotationState&, double*, double*, double*, double*);
    // Null where the sequence has no member; base: written in canonical order.
    EulerToRotationFn toRotation[kRangeCount];
    // Parallel to toRotation. Where true, the member writes its vectors along the sequence's own
    // axes instead of x, y, z, so expected values must go through ToCanonicalOrder first; for CBA
    // the written x is the true z. Only kAccJerk and kVelToJerk are ever marked, and for BCA and
    // BCB only kAccJerk. Members that start at order 0 are never marked, and ABC has no marks
    // because its own order already is x, y, z.
    bool toRotationBase[kRangeCount];
    // Second member for the range kVelToJerk, set for BCA and BCB and null elsewhere. In these two
    // rows the ordinary kVelToJerk member writes x, y, z, while this one writes canonical order,
    // so results of the two must not be compared without reordering.
    EulerToRotationFn velToJerkBase;
    // Orders 0, 0-1, 0-2, 0-3.
    FrameToJetsFn toJets[4];
    // Takes a bare pose instead of a whole frame state and writes to a plain array. It is set for
    // CBA, CAB, ABC and CBC. For BAC the function of the same family stands in toJets[0] instead,
    // because that slot takes a FrameState and StackedJets6; moving it here would not fit the
    // type.
    void (*pose6)(const Frame3x4&, double*);
    // Indexed by RangeIndex, with all orders of the input in one stacked structure. The kPos slot
    // is null in every row. CBA, ABC and CBC also lack the other ranges that start at order 0, as
    // those take separate arrays and stand in toFrameSplit. CAC, BAB, ACA and ABA have no member
    // at all, so a walk over the table must test each pointer.
    StackedToFrameFn toFrame[kRangeCount];
    // Same ranges as toFrame, but with one array per order. Only CBA, ABC and CBC have entries,
    // for kPosVel, kPosVelAcc and kPosToJerk. No range is set in both arrays, so a test that tries
    // the two in turn runs each member once.
    SplitToFrameFn toFrameSplit[kRangeCount];
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ChartSequence. Without it a failing parameter would be printed as the raw bytes of its
// pointers.
inline void PrintTo(const ChartSequence& s, std::ostream* os) { *os << s.name; }

// Six sequences with three different axes come first, then the six that repeat the first axis. The
// order matters in one place: a lookup by name falls back to row 0, which is CBA. Gaps are marked
// by nullptr and differ from row to row: toRotation[kPos] is missing for CAB, ABC, CAC and ABA,
// and ACB, CAC, BAB, ACA and ABA have only the full-order entry of toJets. An inline variable
// gives all test sources one shared table, and naming a kernel here requires it to link.
inline const ChartSequence kChartSequences[] = {
    {"CBA", {2, 1, 0}, false,
     ConvertRotationToEulerPos_CBA, ConvertRotationToEulerPosVel_CBA, ConvertRotationToEulerPosVelAcc_CBA,
     ConvertRotationToEulerPosToJerk_CBA, SolveEulerJets_CBA,
     {ConvertEulerToRotationPos_CBA, ConvertEulerToRotationVel_CBA, ConvertEulerToRotationAcc_CBA, ConvertEulerToRotationJerk_CBA, ConvertEulerToRotationPosVel_CBA, ConvertEulerToRotationVelAcc_CBA, ConvertEulerToRotationAccJerk_CBA, ConvertEulerToRotationPosVelAcc_CBA, ConvertEulerToRotationVelToJerk_CBA, ConvertEulerToRotationPosToJerk_CBA},
     {false, false, false, false, false, false, true, false, true, false},
     nullptr,
     {ConvertFrameToMcsJetsPos_CBA, ConvertFrameToMcsJetsPosVel_CBA, ConvertFrameToMcsJetsPosVelAcc_CBA, ConvertFrameToMcsJets_CBA},
     ConvertFramePoseToXyzAngles_CBA,
     {nullptr, ConvertMcsJetsToFrameVel_CBA, ConvertMcsJetsToFrameAcc_CBA, ConvertMcsJetsToFrameJerk_CBA, nullptr, ConvertMcsJetsToFrameVelAcc_CBA, ConvertMcsJetsToFrameAccJerk_CBA, nullptr, ConvertMcsJetsToFrameVelToJerk_CBA, nullptr},
     {nullptr, nullptr, nullptr, nullptr, ConvertMcsJetsToFramePosVel_CBA, nullptr, nullptr, ConvertMcsJetsToFramePosVelAcc_CBA, nullptr, ConvertMcsJetsToFramePosToJerk_CBA}},
    {"CAB", {2, 0, 1}, false,
     ConvertRotationToEulerPos_CAB, ConvertRotationToEulerPosVel_CAB, ConvertRotationToEulerPosVelAcc_CAB,
     ConvertRotationToEulerPosToJerk_CAB, SolveEulerJets_CAB,
     {nullptr, ConvertEulerToRotationVel_CAB, ConvertEulerToRotationAcc_CAB, ConvertEulerToRotationJerk_CAB, ConvertEulerToRotationPosVel_CAB, ConvertEulerToRotationVelAcc_CAB, ConvertEulerToRotationAccJerk_CAB, ConvertEulerToRotationPosVelAcc_CAB, ConvertEulerToRotationVelToJerk_CAB, ConvertEulerToRotationPosToJerk_CAB},
     {false, false, false, false, false, false, false, false, false, false},
     nullptr,
     {nullptr, ConvertFrameToMcsJetsPosVel_CAB, ConvertFrameToMcsJetsPosVelAcc_CAB, ConvertFrameToMcsJets_CAB},
     ConvertFramePoseToXyzAngles_CAB,
     {nullptr, ConvertMcsJetsToFrameVel_CAB, ConvertMcsJetsToFrameAcc_CAB, ConvertMcsJetsToFrameJerk_CAB, ConvertMcsJetsToFramePosVel_CAB, ConvertMcsJetsToFrameVelAcc_CAB, ConvertMcsJetsToFrameAccJerk_CAB, ConvertMcsJetsToFramePosVelAcc_CAB, ConvertMcsJetsToFrameVelToJerk_CAB, ConvertMcsJetsToFramePosToJerk_CAB},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"BCA", {1, 2, 0}, false,
     ConvertRotationToEulerPos_BCA, ConvertRotationToEulerPosVel_BCA, ConvertRotationToEulerPosVelAcc_BCA,
     ConvertRotationToEulerPosToJerk_BCA, SolveEulerJets_BCA,
     {ConvertEulerToRotationPos_BCA, ConvertEulerToRotationVel_BCA, ConvertEulerToRotationAcc_BCA, ConvertEulerToRotationJerk_BCA, ConvertEulerToRotationPosVel_BCA, ConvertEulerToRotationVelAcc_BCA, ConvertEulerToRotationAccJerk_BCA, ConvertEulerToRotationPosVelAcc_BCA, ConvertEulerToRotationVelToJerk_BCA, ConvertEulerToRotationPosToJerk_BCA},
     {false, false, false, false, false, false, true, false, false, false},
     ConvertEulerToRotationVelToJerkBase_BCA,
     {ConvertFrameToMcsJetsPos_BCA, ConvertFrameToMcsJetsPosVel_BCA, ConvertFrameToMcsJetsPosVelAcc_BCA, ConvertFrameToMcsJets_BCA},
     nullptr,
     {nullptr, ConvertMcsJetsToFrameVel_BCA, ConvertMcsJetsToFrameAcc_BCA, ConvertMcsJetsToFrameJerk_BCA, ConvertMcsJetsToFramePosVel_BCA, ConvertMcsJetsToFrameVelAcc_BCA, ConvertMcsJetsToFrameAccJerk_BCA, ConvertMcsJetsToFramePosVelAcc_BCA, ConvertMcsJetsToFrameVelToJerk_BCA, ConvertMcsJetsToFramePosToJerk_BCA},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"BAC", {1, 0, 2}, false,
     ConvertRotationToEulerPos_BAC, ConvertRotationToEulerPosVel_BAC, ConvertRotationToEulerPosVelAcc_BAC,
     ConvertRotationToEulerPosToJerk_BAC, SolveEulerJets_BAC,
     {ConvertEulerToRotationPos_BAC, ConvertEulerToRotationVel_BAC, ConvertEulerToRotationAcc_BAC, ConvertEulerToRotationJerk_BAC, ConvertEulerToRotationPosVel_BAC, ConvertEulerToRotationVelAcc_BAC, ConvertEulerToRotationAccJerk_BAC, ConvertEulerToRotationPosVelAcc_BAC, ConvertEulerToRotationVelToJerk_BAC, ConvertEulerToRotationPosToJerk_BAC},
     {false, false, false, false, false, false, true, false, true, false},
     nullptr,
     {ConvertFramePoseToXyzAngles_BAC, ConvertFrameToMcsJetsPosVel_BAC, ConvertFrameToMcsJetsPosVelAcc_BAC, ConvertFrameToMcsJets_BAC},
     nullptr,
     {nullptr, ConvertMcsJetsToFrameVel_BAC, ConvertMcsJetsToFrameAcc_BAC, ConvertMcsJetsToFrameJerk_BAC, ConvertMcsJetsToFramePosVel_BAC, ConvertMcsJetsToFrameVelAcc_BAC, ConvertMcsJetsToFrameAccJerk_BAC, ConvertMcsJetsToFramePosVelAcc_BAC, ConvertMcsJetsToFrameVelToJerk_BAC, ConvertMcsJetsToFramePosToJerk_BAC},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"ACB", {0, 2, 1}, false,
     ConvertRotationToEulerPos_ACB, ConvertRotationToEulerPosVel_ACB, ConvertRotationToEulerPosVelAcc_ACB,
     ConvertRotationToEulerPosToJerk_ACB, SolveEulerJets_ACB,
     {ConvertEulerToRotationPos_ACB, ConvertEulerToRotationVel_ACB, ConvertEulerToRotationAcc_ACB, ConvertEulerToRotationJerk_ACB, ConvertEulerToRotationPosVel_ACB, ConvertEulerToRotationVelAcc_ACB, ConvertEulerToRotationAccJerk_ACB, ConvertEulerToRotationPosVelAcc_ACB, ConvertEulerToRotationVelToJerk_ACB, ConvertEulerToRotationPosToJerk_ACB},
     {false, false, false, false, false, false, true, false, true, false},
     nullptr,
     {nullptr, nullptr, nullptr, ConvertFrameToMcsJets_ACB},
     nullptr,
     {nullptr, ConvertMcsJetsToFrameVel_ACB, ConvertMcsJetsToFrameAcc_ACB, ConvertMcsJetsToFrameJerk_ACB, ConvertMcsJetsToFramePosVel_ACB, ConvertMcsJetsToFrameVelAcc_ACB, ConvertMcsJetsToFrameAccJerk_ACB, ConvertMcsJetsToFramePosVelAcc_ACB, ConvertMcsJetsToFrameVelToJerk_ACB, ConvertMcsJetsToFramePosToJerk_ACB},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"ABC", {0, 1, 2}, false,
     ConvertRotationToEulerPos_ABC, ConvertRotationToEulerPosVel_ABC, ConvertRotationToEulerPosVelAcc_ABC,
     ConvertRotationToEulerPosToJerk_ABC, SolveEulerJets_ABC,
     {nullptr, ConvertEulerToRotationVel_ABC, ConvertEulerToRotationAcc_ABC, ConvertEulerToRotationJerk_ABC, ConvertEulerToRotationPosVel_ABC, ConvertEulerToRotationVelAcc_ABC, ConvertEulerToRotationAccJerk_ABC, ConvertEulerToRotationPosVelAcc_ABC, ConvertEulerToRotationVelToJerk_ABC, ConvertEulerToRotationPosToJerk_ABC},
     {false, false, false, false, false, false, false, false, false, false},
     nullptr,
     {nullptr, ConvertFrameToMcsJetsPosVel_ABC, ConvertFrameToMcsJetsPosVelAcc_ABC, ConvertFrameToMcsJets_ABC},
     ConvertFramePoseToXyzAngles_ABC,
     {nullptr, ConvertMcsJetsToFrameVel_ABC, ConvertMcsJetsToFrameAcc_ABC, ConvertMcsJetsToFrameJerk_ABC, nullptr, ConvertMcsJetsToFrameVelAcc_ABC, ConvertMcsJetsToFrameAccJerk_ABC, nullptr, ConvertMcsJetsToFrameVelToJerk_ABC, nullptr},
     {nullptr, nullptr, nullptr, nullptr, ConvertMcsJetsToFramePosVel_ABC, nullptr, nullptr, ConvertMcsJetsToFramePosVelAcc_ABC, nullptr, ConvertMcsJetsToFramePosToJerk_ABC}},
    {"CBC", {2, 1, 2}, true,
     ConvertRotationToEulerPos_CBC, ConvertRotationToEulerPosVel_CBC, ConvertRotationToEulerPosVelAcc_CBC,
     ConvertRotationToEulerPosToJerk_CBC, SolveEulerJets_CBC,
     {ConvertEulerToRotationPos_CBC, ConvertEulerToRotationVel_CBC, ConvertEulerToRotationAcc_CBC, ConvertEulerToRotationJerk_CBC, ConvertEulerToRotationPosVel_CBC, ConvertEulerToRotationVelAcc_CBC, ConvertEulerToRotationAccJerk_CBC, ConvertEulerToRotationPosVelAcc_CBC, ConvertEulerToRotationVelToJerk_CBC, ConvertEulerToRotationPosToJerk_CBC},
     {false, false, false, false, false, false, true, false, true, false},
     nullptr,
     {ConvertFrameToMcsJetsPos_CBC, ConvertFrameToMcsJetsPosVel_CBC, ConvertFrameToMcsJetsPosVelAcc_CBC, ConvertFrameToMcsJets_CBC},
     ConvertFramePoseToXyzAngles_CBC,
     {nullptr, ConvertMcsJetsToFrameVel_CBC, ConvertMcsJetsToFrameAcc_CBC, ConvertMcsJetsToFrameJerk_CBC, nullptr, ConvertMcsJetsToFrameVelAcc_CBC, ConvertMcsJetsToFrameAccJerk_CBC, nullptr, ConvertMcsJetsToFrameVelToJerk_CBC, nullptr},
     {nullptr, nullptr, nullptr, nullptr, ConvertMcsJetsToFramePosVel_CBC, nullptr, nullptr, ConvertMcsJetsToFramePosVelAcc_CBC, nullptr, ConvertMcsJetsToFramePosToJerk_CBC}},
    {"CAC", {2, 0, 2}, true,
     ConvertRotationToEulerPos_CAC, ConvertRotationToEulerPosVel_CAC, ConvertRotationToEulerPosVelAcc_CAC,
     ConvertRotationToEulerPosToJerk_CAC, SolveEulerJets_CAC,
     {nullptr, ConvertEulerToRotationVel_CAC, ConvertEulerToRotationAcc_CAC, ConvertEulerToRotationJerk_CAC, ConvertEulerToRotationPosVel_CAC, ConvertEulerToRotationVelAcc_CAC, ConvertEulerToRotationAccJerk_CAC, ConvertEulerToRotationPosVelAcc_CAC, ConvertEulerToRotationVelToJerk_CAC, ConvertEulerToRotationPosToJerk_CAC},
     {false, false, false, false, false, false, false, false, false, false},
     nullptr,
     {nullptr, nullptr, nullptr, ConvertFrameToMcsJets_CAC},
     nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"BCB", {1, 2, 1}, true,
     ConvertRotationToEulerPos_BCB, ConvertRotationToEulerPosVel_BCB, ConvertRotationToEulerPosVelAcc_BCB,
     ConvertRotationToEulerPosToJerk_BCB, SolveEulerJets_BCB,
     {ConvertEulerToRotationPos_BCB, ConvertEulerToRotationVel_BCB, ConvertEulerToRotationAcc_BCB, ConvertEulerToRotationJerk_BCB, ConvertEulerToRotationPosVel_BCB, ConvertEulerToRotationVelAcc_BCB, ConvertEulerToRotationAccJerk_BCB, ConvertEulerToRotationPosVelAcc_BCB, ConvertEulerToRotationVelToJerk_BCB, ConvertEulerToRotationPosToJerk_BCB},
     {false, false, false, false, false, false, true, false, false, false},
     ConvertEulerToRotationVelToJerkBase_BCB,
     {ConvertFrameToMcsJetsPos_BCB, ConvertFrameToMcsJetsPosVel_BCB, ConvertFrameToMcsJetsPosVelAcc_BCB, ConvertFrameToMcsJets_BCB},
     nullptr,
     {nullptr, ConvertMcsJetsToFrameVel_BCB, ConvertMcsJetsToFrameAcc_BCB, ConvertMcsJetsToFrameJerk_BCB, ConvertMcsJetsToFramePosVel_BCB, ConvertMcsJetsToFrameVelAcc_BCB, ConvertMcsJetsToFrameAccJerk_BCB, ConvertMcsJetsToFramePosVelAcc_BCB, ConvertMcsJetsToFrameVelToJerk_BCB, ConvertMcsJetsToFramePosToJerk_BCB},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"BAB", {1, 0, 1}, true,
     ConvertRotationToEulerPos_BAB, ConvertRotationToEulerPosVel_BAB, ConvertRotationToEulerPosVelAcc_BAB,
     ConvertRotationToEulerPosToJerk_BAB, SolveEulerJets_BAB,
     {ConvertEulerToRotationPos_BAB, ConvertEulerToRotationVel_BAB, ConvertEulerToRotationAcc_BAB, ConvertEulerToRotationJerk_BAB, ConvertEulerToRotationPosVel_BAB, ConvertEulerToRotationVelAcc_BAB, ConvertEulerToRotationAccJerk_BAB, ConvertEulerToRotationPosVelAcc_BAB, ConvertEulerToRotationVelToJerk_BAB, ConvertEulerToRotationPosToJerk_BAB},
     {false, false, false, false, false, false, true, false, true, false},
     nullptr,
     {nullptr, nullptr, nullptr, ConvertFrameToMcsJets_BAB},
     nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"ACA", {0, 2, 0}, true,
     ConvertRotationToEulerPos_ACA, ConvertRotationToEulerPosVel_ACA, ConvertRotationToEulerPosVelAcc_ACA,
     ConvertRotationToEulerPosToJerk_ACA, SolveEulerJets_ACA,
     {ConvertEulerToRotationPos_ACA, ConvertEulerToRotationVel_ACA, ConvertEulerToRotationAcc_ACA, ConvertEulerToRotationJerk_ACA, ConvertEulerToRotationPosVel_ACA, ConvertEulerToRotationVelAcc_ACA, ConvertEulerToRotationAccJerk_ACA, ConvertEulerToRotationPosVelAcc_ACA, ConvertEulerToRotationVelToJerk_ACA, ConvertEulerToRotationPosToJerk_ACA},
     {false, false, false, false, false, false, true, false, true, false},
     nullptr,
     {nullptr, nullptr, nullptr, ConvertFrameToMcsJets_ACA},
     nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"ABA", {0, 1, 0}, true,
     ConvertRotationToEulerPos_ABA, ConvertRotationToEulerPosVel_ABA, ConvertRotationToEulerPosVelAcc_ABA,
     ConvertRotationToEulerPosToJerk_ABA, SolveEulerJets_ABA,
     {nullptr, ConvertEulerToRotationVel_ABA, ConvertEulerToRotationAcc_ABA, ConvertEulerToRotationJerk_ABA, ConvertEulerToRotationPosVel_ABA, ConvertEulerToRotationVelAcc_ABA, ConvertEulerToRotationAccJerk_ABA, ConvertEulerToRotationPosVelAcc_ABA, ConvertEulerToRotationVelToJerk_ABA, ConvertEulerToRotationPosToJerk_ABA},
     {false, false, false, false, false, false, false, false, false, false},
     nullptr,
     {nullptr, nullptr, nullptr, ConvertFrameToMcsJets_ABA},
     nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
};

}  // namespace chart_test
