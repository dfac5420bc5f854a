// The conformance suite (trafo_conformance.h) over the deltas, the hybrids,
// the paired guides, the three-arm planar machine and the cable machines.
#include "kinematics/base/trafo_conformance.h"

namespace {

using DeltasHybridsAndCablesClasses =
    ::testing::Types<tcnf::DeltaYTraits<false>, tcnf::DeltaYTraits<true>, tcnf::HybridDeltaTraits<false>,
                     tcnf::HybridDeltaTraits<true>, tcnf::DeltaTraits<false>, tcnf::DeltaTraits<true>,
                     tcnf::DeltaTTraits<false>, tcnf::DeltaTTraits<true>, tcnf::CardanHybridTraits,
                     tcnf::FiveBarHybridTraits, tcnf::PairedGuidesTraits, tcnf::ThreeArmPlanarTraits,
                     tcnf::CableTraits<KyP4D_4L>, tcnf::CableSagTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(DeltasHybridsAndCables, TrafoConformance, DeltasHybridsAndCablesClasses);

}  // namespace
