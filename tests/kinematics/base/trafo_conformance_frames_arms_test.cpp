// The conformance suite (trafo_conformance.h) over the three-axis classes, the
// frames and the composite arms.
#include "kinematics/base/trafo_conformance.h"

namespace {

using FramesAndArmsClasses =
    ::testing::Types<tcnf::ThreeAxisTraits<KyS3D_CCC>, tcnf::ThreeAxisTraits<KyS3D_XYZ>,
                     tcnf::ThreeAxisTraits<KyS3D_XYC>, tcnf::ThreeAxisTraits<KyS3D_ZCCc>,
                     tcnf::FrameTraits<KyT0D_Offset>, tcnf::FrameTraits<KyT0D_Displacement>,
                     tcnf::FrameTraits<KyT1D_Linear>, tcnf::FrameTraits<KyT2D_Dynamic>,
                     tcnf::FrameTraits<KyFrame_Static>, tcnf::FrameTraits<KyFrame_Tracking>, tcnf::FiveJointTraits,
                     tcnf::SixJointTraits<false>, tcnf::SixJointTraits<true>>;
// The prefix keeps these runs apart from other instantiations of the same suite, so it must stay
// unique among them. The two SixJointTraits variants are distinct types, and each gets a full run
// of the suite with its own fixture.
INSTANTIATE_TYPED_TEST_SUITE_P(FramesAndArms, TrafoConformance, FramesAndArmsClasses);

}  // namespace
