/*
 * Supplies two constant matrices and leaves both directions to the shared linear planar mapping,
 * without a shift.
 */
#include "kinematics/parallel2/diagonal_slides.h"

const uint16_t* KyP2D_2Y::DofCodes() {
    static const uint16_t codes[2] = {0x21, 0x21};
    return codes;
}

namespace {
namespace diagonal_slides_detail {

// The two matrices must stay inverse to each other: drives (3, 1) give (2, 1) and come back as (3,
// 1).
constexpr double kToPlane[2][2] = {{0.5, 0.5}, {0.5, -0.5}};
constexpr double kToSlides[2][2] = {{1.0, 1.0}, {1.0, -1.0}};

}  // namespace diagonal_slides_detail
}  // namespace

int32_t KyP2D_2Y::Forward(const Model&, CalcContext& c) {
    return LinearPlanarForward(c, diagonal_slides_detail::kToPlane, 0.0);
}

int32_t KyP2D_2Y::Inverse(const Model&, CalcContext& c) {
    return LinearPlanarInverse(c, diagonal_slides_detail::kToSlides, 0.0);
}
