// The container cores of 2 to 8 DOFs, compiled here once.
#include "kinematics/objects/node_cores.h"

// Explicit instantiation emits the members of the named class, not those of its base classes, so
// both templates are listed for each DOF count. A further count needs its own pair of lines here.
template class CTrafoCoreDynamics<KyContainerCore<2>>;
template class CTrafoCore<KyContainerCore<2>>;
template class CTrafoCoreDynamics<KyContainerCore<3>>;
template class CTrafoCore<KyContainerCore<3>>;
template class CTrafoCoreDynamics<KyContainerCore<4>>;
template class CTrafoCore<KyContainerCore<4>>;
template class CTrafoCoreDynamics<KyContainerCore<5>>;
template class CTrafoCore<KyContainerCore<5>>;
template class CTrafoCoreDynamics<KyContainerCore<6>>;
template class CTrafoCore<KyContainerCore<6>>;
template class CTrafoCoreDynamics<KyContainerCore<7>>;
template class CTrafoCore<KyContainerCore<7>>;
template class CTrafoCoreDynamics<KyContainerCore<8>>;
template class CTrafoCore<KyContainerCore<8>>;
