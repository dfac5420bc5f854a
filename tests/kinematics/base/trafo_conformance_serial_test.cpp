// The conformance suite (trafo_conformance.h) over the single axes, the oval
// track, the two-axis classes and the test build's own cores.
#include "kinematics/base/trafo_conformance.h"

namespace {

using Serial12Classes =
    ::testing::Types<tcnf::XyzcTraits, tcnf::WideTraits, tcnf::SingleAxisTraits<KyS1D_X>,
                     tcnf::SingleAxisTraits<KyS1D_Y>, tcnf::SingleAxisTraits<KyS1D_Z>, tcnf::SingleAxisTraits<KyS1D_A>,
                     tcnf::SingleAxisTraits<KyS1D_B>, tcnf::SingleAxisTraits<KyS1D_C>,
                     tcnf::SingleAxisTraits<KyS1D_Zdh>, tcnf::SingleAxisTraits<KyS1D_Cdh>, tcnf::RukCircularTraits,
                     tcnf::TwoAxisTraits<KyS2D_XY>, tcnf::TurningLinksTraits<KyS2D_XC>, tcnf::TwoAxisTraits<KyS2D_ZC>,
                     tcnf::TurningLinksTraits<KyS2D_refXC>, tcnf::ArmTraits<KyS2D_CCc>, tcnf::ArmTraits<KyS2D_CCc2>,
                     tcnf::HeadTraits<KyS2D_CB>, tcnf::HeadTraits<KyS2D_CA>, tcnf::HeadWithoutInverseTraits<KyS2D_BC>,
                     tcnf::HeadTraits<KyS2D_AB>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Serial12, TrafoConformance, Serial12Classes);

}  // namespace
