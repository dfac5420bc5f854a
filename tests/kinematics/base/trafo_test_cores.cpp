// The test classes' cores, each compiled once for every test unit that
// names it (the declarations beside the classes).
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/graph/graph_test_support.h"

template class CTrafoCoreDynamics<trafo_test::XyzcClass>;
template class CTrafoCore<trafo_test::XyzcClass>;
template class CTrafoCoreDynamics<trafo_test::WideClass>;
template class CTrafoCore<trafo_test::WideClass>;

template class CTrafoCoreDynamics<graph_test::NDofClass<1>>;
template class CTrafoCore<graph_test::NDofClass<1>>;
template class CTrafoCoreDynamics<graph_test::NDofClass<2>>;
template class CTrafoCore<graph_test::NDofClass<2>>;
template class CTrafoCoreDynamics<graph_test::NDofClass<3>>;
template class CTrafoCore<graph_test::NDofClass<3>>;
