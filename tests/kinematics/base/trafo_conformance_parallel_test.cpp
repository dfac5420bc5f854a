// The conformance suite (trafo_conformance.h) over the planar parallel
// classes, the two-wheel machine, the picker, the triangle and the tripods.
#include "kinematics/base/trafo_conformance.h"

namespace {

using PlanarParallelAndTripodsClasses =
    ::testing::Types<tcnf::ParallelTraits<KyP2D_2Y>, tcnf::ParallelTraits<KyP2D_2Xscissors2>,
                     tcnf::ParallelTraits<KyP2D_2Xtable>, tcnf::BentLeverTraits, tcnf::ParallelTraits<KyP2D_2Xscissors>,
                     tcnf::TriangleTraits, tcnf::TwoWheelTraits, tcnf::ParallelTraits<KyP2D_2X>,
                     tcnf::ParallelTraits<KyP2D_2L>, tcnf::ParallelTraits<KyP2D_2Cspecific>, tcnf::TriaglideTraits,
                     tcnf::ThreeLegsTraits, tcnf::RailTripodTraits, tcnf::TelescopicTripodTraits, tcnf::PickerTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(PlanarParallelAndTripods, TrafoConformance, PlanarParallelAndTripodsClasses);

}  // namespace
