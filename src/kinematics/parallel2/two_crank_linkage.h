// KyP2D_2Cspecific: two cranks, each driving a four-bar whose rocker is
// fixed, at an angle, to one input link of a five-bar; the tool body on the
// first input link's end is tied to the second's by a connecting link and
// carries the tool arm. Drive 0 turns about the origin, drive 1 about
// (o0, -o1); the rockers swing about O = (o2, o3) (drive 1) and
// O2 = O + (o4, -o5) (drive 0). Lengths w[k] = WheelRadius[k], offsets o[k],
// angles g[k] in degrees. The forward averages two parallel tool chains, the
// inverse solves the first with the chains' X distance w17. Every loop is
// closed in fixed assembly modes, chosen by a closure test where there are
// several; no iteration.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dCspecificMissingInput = static_cast<int32_t>(0x98118FBFu);
inline constexpr int32_t kP2dLinkageUnassembled = static_cast<int32_t>(0x9811815Cu);
inline constexpr double kP2dLinkageClosure = 4e-4;

struct KyP2D_2Cspecific : ParallelTwoAxisClass<KyP2D_2Cspecific, CP2dCspecificModel, kP2dCspecificMissingInput> {
    static constexpr uint32_t kClassId = 0x0501016D;
    static const uint16_t* DofCodes();
    // 0x98118158, nothing written, where a four-bar or the five-bar cannot
    // be assembled or no five-bar candidate closes. Writes the flange's
    // translation and linear rates (z 0), the rotation the identity.
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159, nothing written, when neither tool-arm candidate closes
    // both drives.
    static int32_t Inverse(const Model& m, CalcContext& c);
};

// The four (coupler, rocker) angle pairs of a four-bar driven at theta:
// crank a, coupler b, rocker c about (qx, qy) from the crank's axis; all
// orders up to jerk. 0x9811815C, the candidates untouched, when it cannot
// be assembled.
int32_t SolveFourBar(const CoordinateJet& theta, double a, double b, double c, double qx, double qy,
                     CoordinateJet (&candidates)[8]);

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2Cspecific>;
extern template class CTrafoCore<KyP2D_2Cspecific>;
