// A triangular platform carried at its corners by three drives on vertical
// lines; the platform's centroid stays on the z axis, so it moves up and down
// and tilts about two axes (the ZBA chart: height and two angles).
// A drive q sets its corner's height z by q^2 = r^2 + z^2 (r the roll
// displacement), the corner below the origin for q < 0. Positions only: the
// forward's twists are zero at every order (so the Jacobians are zero) and
// the inverse writes only the drive positions, the non-negative roots.
#pragma once

#include "kinematics/models/parallel_three_axis_models.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

struct KyP3D_3Ztriangle : KyParallelFamily {
    using Model = CTriangleModel;
    static constexpr uint32_t kClassId = 0x05010073;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeZba;
    static constexpr int32_t kMissingInput = kTriangleMissingInput;

    static const uint16_t* DofCodes();
    // Every q^2 > r^2 (first failing drive: 0x98118158); then, at any order,
    // the platform frame from the corners, 0x98118FAF (identity kept) when a
    // corner sits within q^2 - r^2 <= 1e-6 of the roll circle.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The frame's origin on the z axis (tx^2 + ty^2 < 1e-8) and its z axis
    // not level (nz > 1e-12), else 0x98118159; the drive positions from the
    // plane through the origin with that normal, only when positions are
    // asked for.
    static int32_t Inverse(const Model& m, CalcContext& context);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3Ztriangle>>(); }
};

// The platform frame of three corner heights: x axis towards the centroid
// from corner 1, z axis the platform normal, origin (0, 0, mean height).
void TrianglePlatformFrame(const Vec3* corners, Frame3x4& out);

// Compiled once, in objects/rows/tripod_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3Ztriangle>;
extern template class CTrafoCore<KyP3D_3Ztriangle>;
