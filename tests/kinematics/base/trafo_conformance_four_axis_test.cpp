// The conformance suite (trafo_conformance.h) over the serial four-axis
// classes.
#include "kinematics/base/trafo_conformance.h"

namespace {

using FourAxisClasses =
    ::testing::Types<tcnf::FourAxisTraits<KyS4D_ZCCC>, tcnf::FourAxisTraits<KyS4D_ZCBbC>,
                     tcnf::FourAxisTraits<KyS4D_XCBbC>, tcnf::FourAxisTraits<KyS4D_XYZA>,
                     tcnf::FourAxisTraits<KyS4D_CCZC>, tcnf::FourAxisTraits<KyS4D_CZXC>,
                     tcnf::FourAxisTraits<KyS4D_XYZC>, tcnf::FourAxisTraits<KyS4D_XZCX>,
                     tcnf::FourAxisTraits<KyS4D_XZCC>, tcnf::FourAxisTraits<KyS4D_XCZC>,
                     tcnf::FourAxisTraits<KyS4D_CBBbC>, tcnf::FourAxisTraits<KyS4D_CBBB>>;
// Each traits type becomes its own run of the whole suite, and googletest names the runs by prefix
// and list position, as in FourAxis/TrafoConformance/0. A new type put in mid-list therefore
// renumbers those after it.
INSTANTIATE_TYPED_TEST_SUITE_P(FourAxis, TrafoConformance, FourAxisClasses);

}  // namespace
