// Gap modes: the rule by which the distance between a member and its
// neighbour is measured, always between two stop predictions. The
// one-dimensional modes compare positions along the rail (signed: positive
// when A lies ahead of B); the two-dimensional ones place the members'
// shapes along their track paths.
//
// A gap that cannot be measured is the most negative finite double with
// space -1, which reads as the deepest overlap. Measurements across spaces
// may answer NaN (the no-value marker); the gap queries read every NaN gap
// as a collision, so no calculator fails open. The calculators hold no
// state, allocate nothing (shape copies live on the stack) and release
// the geometry references they are handed on every path.
#pragma once

#include <cfloat>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "collision/gaps/track_path.h"
#include "collision/prediction/prediction.h"

inline constexpr CaGapResult kCaGapUnmeasurable{-DBL_MAX, kNoSpaceId};

// The gap mode option of the commands (and its texts).
enum class CaGapMode : int32_t {
    Invalid = 0,
    Standard1D = 1,
    Fast1D = 2,
    Standard2DGeometries = 3,
    Fast2DGeometries = 4,
    Standard2DCenters = 5,
};
// "<Unknown Gap Mode>" outside 0..5.
const char* GapModeName(int32_t mode);

// Kind codes: equal kinds are the same mode.
inline constexpr uint32_t kGapKindStandard1D = 0;
inline constexpr uint32_t kGapKindStandard2DCenters = 1;
inline constexpr uint32_t kGapKindStandard2DGeometries = 2;
inline constexpr uint32_t kGapKindFast2DGeometries = 3;
inline constexpr uint32_t kGapKindFast1D = 4;

// Placements closer than this touch.
inline constexpr double kGapTouchTolerance = 1e-12;
// Fast_2D_Geometries: ten steps over the span, none shorter than this.
inline constexpr uint32_t kFastGapSteps = 10;
inline constexpr double kFastGapMinimumStep = 1e-12;

class ICaGapCalculator {
public:
    virtual ~ICaGapCalculator() = default;
    virtual uint32_t GetKind() const = 0;
    // The geometry references are taken over and released before return.
    virtual CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                                   CaGeometryRef geometryB) const = 0;
};

namespace gap_calculators {

// Reach ranges along the rail: the smallest difference of their ends.
class Standard1D final : public ICaGapCalculator {
public:
    uint32_t GetKind() const override { return kGapKindStandard1D; }
    CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                           CaGeometryRef geometryB) const override;
};

// Reach end points placed on the paths: the smallest centre distance.
class Standard_2D_Centers final : public ICaGapCalculator {
public:
    uint32_t GetKind() const override { return kGapKindStandard2DCenters; }
    CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                           CaGeometryRef geometryB) const override;
};

// Shapes placed at the reach end points.
class Standard_2D_Geometries final : public ICaGapCalculator {
public:
    uint32_t GetKind() const override { return kGapKindStandard2DGeometries; }
    CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                           CaGeometryRef geometryB) const override;
};

// Shapes sampled along both predictions over time (at most 11 samples).
class Fast_2D_Geometries final : public ICaGapCalculator {
public:
    uint32_t GetKind() const override { return kGapKindFast2DGeometries; }
    CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                           CaGeometryRef geometryB) const override;
};

// Time-resolved along the rail: A's MinimumGapTo B.
class Fast1D final : public ICaGapCalculator {
public:
    uint32_t GetKind() const override { return kGapKindFast1D; }
    CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                           CaGeometryRef geometryB) const override;
};

}  // namespace gap_calculators

// Exactly one of the five; a new member's is Standard1D. The alternative's
// index is its kind code.
class CaGapCalculator {
public:
    using Alternatives =
        std::variant<gap_calculators::Standard1D, gap_calculators::Standard_2D_Centers,
                     gap_calculators::Standard_2D_Geometries, gap_calculators::Fast_2D_Geometries,
                     gap_calculators::Fast1D>;

    CaGapCalculator() = default;
    template <class Calculator>
        requires std::is_base_of_v<ICaGapCalculator, Calculator>
    explicit CaGapCalculator(const Calculator& c) : calculator_(c) {}

    const ICaGapCalculator& Get() const {
        return std::visit([](const auto& c) -> const ICaGapCalculator& { return c; }, calculator_);
    }
    uint32_t GetKind() const { return Get().GetKind(); }
    CaGapResult ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                           CaGeometryRef geometryB) const {
        return Get().ComputeGap(a, b, static_cast<CaGeometryRef&&>(geometryA), static_cast<CaGeometryRef&&>(geometryB));
    }

private:
    Alternatives calculator_;
};

// The calculator of a gap mode option: Standard1D for 0, 1 and unknown values.
CaGapCalculator GapCalculatorForMode(int32_t mode);
