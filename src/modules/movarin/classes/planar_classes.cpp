// The planar mover library's classes: mover, environment, group, track and
// three mocks.
#include "modules/movarin/movarin_classes.h"

#include "planar/environment/component/planar_environment_component.h"
#include "planar/group/planar_group_component.h"
#include "planar/mocks/planar_mocks.h"
#include "planar/mover/planar_mover_component.h"
#include "planar/track/planar_track_component.h"

const ClassFactoryEntry kPlanarClasses[kPlanarClassCount] = {
    {ClassIdFrom(0x050300C6u), 0, kCreatorOf<&CreatePlanarMover>, "Ky3_Qd6PlanarMotion_Core!DaRu::PlanarMover_KCOM", 0},
    {ClassIdFrom(0x050300CBu), 0, kCreatorOf<&CreatePlanarEnvironment>, "Ky3_Qd6PlanarMotion_Core!DaRu::PlanarEnvironment_KCOM", 0},
    {ClassIdFrom(0x050300C9u), 0, kCreatorOf<&CreatePlanarGroup>, "Ky3_Qd6PlanarMotion_Core!DaRu::PlanarGroup_KCOM", 0},
    {ClassIdFrom(0x050300C8u), 0, kCreatorOf<&CreatePlanarTrack>, "Ky3_Qd6PlanarMotion_Core!DaRu::PlanarTrack_KCOM", 0},
    {ClassIdFrom(0x050300D1u), 0, kCreatorOf<&CreateTileMock>, "Ky3_Qd6PlanarMotion_Core!DaRu::QHS9071Mock_KCOM", 0},
    {ClassIdFrom(0x050300D0u), 0, kCreatorOf<&CreatePartMock>, "Ky3_Qd6PlanarMotion_Core!DaRu::HovrelPartMock_KCOM", 0},
    {ClassIdFrom(0x050300CFu), 0, kCreatorOf<&CreateProcessingUnitMock>, "Ky3_Qd6PlanarMotion_Core!DaRu::HovrelProcessingUnitMock_KCOM", 0},
};
