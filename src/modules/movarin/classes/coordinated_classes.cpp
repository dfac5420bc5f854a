// The coordinated-motion library's classes, in the order of its entries:
// the coordinated-motion group, then the kinematic, node-graph and element
// classes. A class gets its creator with its own code.
#include "modules/movarin/movarin_classes.h"

#include "kinematics/graph/physical_configuration.h"
#include "coordinated/group/core/group_creator.h"
#include "coordinated/objects/position_container.h"
#include "kinematics/objects/acs_dof_coupling_object.h"
#include "kinematics/objects/attach_objects.h"
#include "kinematics/objects/axis_link.h"
#include "kinematics/objects/collider.h"
#include "kinematics/objects/drive_torque.h"
#include "kinematics/objects/node_classes.h"
#include "kinematics/objects/node_connectors.h"
#include "kinematics/objects/obstacle.h"
#include "kinematics/objects/rigid_body.h"
#include "kinematics/objects/ruk_track_objects.h"
#include "kinematics/objects/trafo_classes.h"
#include "modules/movarin/movarin_build.h"

namespace {
namespace coordinated_classes_detail {

// The test build takes the generic core where a family has none yet.
template <uint32_t Id>
IComponentBase* CreateTrafoClass() {
    return CreateTrafoClassObject(Id, kMovarinBuild.genericCores);
}

template <uint32_t Id>
IComponentBase* CreateNodeClass() {
    return CreateNodeClassObject(Id);
}

}  // namespace coordinated_classes_detail
}  // namespace
using coordinated_classes_detail::CreateNodeClass;
using coordinated_classes_detail::CreateTrafoClass;

#define KV_CM_CLASS(id, cls, creator) {ClassIdFrom(id), 0, creator, "Ky3_Qd6CoordinatedMotion_Core!" cls, 0}

const ClassFactoryEntry kCoordinatedMotionClasses[kCoordinatedMotionClassCount] = {
    KV_CM_CLASS(0x050300C3u, "DaRu::CM_Group_KCOM", kCreatorOf<&CreateCmGroup>),
    KV_CM_CLASS(0x05010092u, "KyPhysicalConfiguration", kCreatorOf<&CreatePhysicalConfiguration>),
    KV_CM_CLASS(0x0501011Bu, "KyNodeConnector_Frame", kCreatorOf<&CreateNodeConnectorFrame>),
    KV_CM_CLASS(0x05010094u, "KyNodeConnector_Trafo", kCreatorOf<&CreateNodeConnectorTrafo>),
    KV_CM_CLASS(0x05010163u, "KyNodeDependency", kCreatorOf<&CreateNodeDependency>),
    KV_CM_CLASS(0x0501009Cu, "KyToolRepository", kCreatorOf<&CreateToolRepository>),
    KV_CM_CLASS(0x05010162u, "KyPositionContainer", kCreatorOf<&CreatePositionContainer>),
    KV_CM_CLASS(0x05010165u, "KyAxisLink", kCreatorOf<&CreateAxisLink>),
    KV_CM_CLASS(0x05010153u, "KyAxisLink1D", kCreatorOf<&CreateAxisLink1D>),
    KV_CM_CLASS(0x05010154u, "KyAxisLink2D", kCreatorOf<&CreateAxisLink2D>),
    KV_CM_CLASS(0x05010155u, "KyAxisLink3D", kCreatorOf<&CreateAxisLink3D>),
    KV_CM_CLASS(0x05010156u, "KyAxisLink4D", kCreatorOf<&CreateAxisLink4D>),
    KV_CM_CLASS(0x05010157u, "KyAxisLink5D", kCreatorOf<&CreateAxisLink5D>),
    KV_CM_CLASS(0x05010158u, "KyAxisLink6D", kCreatorOf<&CreateAxisLink6D>),
    KV_CM_CLASS(0x0501000Bu, "KyDriveTorque", kCreatorOf<&CreateDriveTorque>),
    KV_CM_CLASS(0x05010166u, "KyAcsToDof01_Stub", kCreatorOf<&CreateAcsToDofStub>),
    KV_CM_CLASS(0x05010167u, "KyAcsToDof11_Linear", kCreatorOf<&CreateAcsToDofLinear>),
    KV_CM_CLASS(0x05010170u, "KyAcsToDof11_Hydraulic", kCreatorOf<&CreateAcsToDofHydraulic>),
    KV_CM_CLASS(0x05010173u, "KyAcsToDof11_Crank", kCreatorOf<&CreateAcsToDofCrank>),
    KV_CM_CLASS(0x05010168u, "KyAcsToDof11_Spiral", kCreatorOf<&CreateAcsToDofSpiral>),
    KV_CM_CLASS(0x05010169u, "KyAcsToDof11_Drum", kCreatorOf<&CreateAcsToDofDrum>),
    KV_CM_CLASS(0x0501016Au, "KyAcsToDof21_Ratio", kCreatorOf<&CreateAcsToDofRatio>),
    KV_CM_CLASS(0x0501016Bu, "KyAcsToDof21_Project", kCreatorOf<&CreateAcsToDofProject>),
    KV_CM_CLASS(0x05010110u, "KyRukMoverBlueprint", kCreatorOf<&CreateRukMoverBlueprint>),
    KV_CM_CLASS(0x05010138u, "KyWorkspace_Cuboid", kCreatorOf<&CreateWorkspaceCuboid>),
    KV_CM_CLASS(0x05010139u, "KyWorkspace_Cylinder", kCreatorOf<&CreateWorkspaceCylinder>),
    KV_CM_CLASS(0x0501013Au, "KyWorkspace_Sphere", kCreatorOf<&CreateWorkspaceSphere>),
    KV_CM_CLASS(0x05010135u, "KyCollider_Cuboid", kCreatorOf<&CreateColliderCuboid>),
    KV_CM_CLASS(0x05010134u, "KyCollider_Cylinder", kCreatorOf<&CreateColliderCylinder>),
    KV_CM_CLASS(0x05010133u, "KyCollider_Sphere", kCreatorOf<&CreateColliderSphere>),
    KV_CM_CLASS(0x05010148u, "KyRigid_Cuboid", kCreatorOf<&CreateRigidCuboid>),
    KV_CM_CLASS(0x05010147u, "KyRigid_Cylinder", kCreatorOf<&CreateRigidCylinder>),
    KV_CM_CLASS(0x05010146u, "KyRigid_Sphere", kCreatorOf<&CreateRigidSphere>),
    KV_CM_CLASS(0x05010145u, "KyRigid_Generic", kCreatorOf<&CreateRigidGeneric>),
    KV_CM_CLASS(0x0501013Du, "KyObstacle_Cuboid", kCreatorOf<&CreateObstacleCuboid>),
    KV_CM_CLASS(0x0501013Cu, "KyObstacle_Cylinder", kCreatorOf<&CreateObstacleCylinder>),
    KV_CM_CLASS(0x0501013Bu, "KyObstacle_Sphere", kCreatorOf<&CreateObstacleSphere>),
    KV_CM_CLASS(0x05010091u, "KyRukStandard", kCreatorOf<&CreateRukStandard>),
    KV_CM_CLASS(0x0501014Bu, "KyS1D_RukCircular", kCreatorOf<&CreateTrafoClass<0x0501014Bu>>),
    KV_CM_CLASS(0x0501010Fu, "KyRukCustom", kCreatorOf<&CreateRukCustom>),
    KV_CM_CLASS(0x05010131u, "KyT0D_Displacement", kCreatorOf<&CreateTrafoClass<0x05010131u>>),
    KV_CM_CLASS(0x05010032u, "KyT0D_Offset", kCreatorOf<&CreateTrafoClass<0x05010032u>>),
    KV_CM_CLASS(0x05010045u, "KyT1D_Linear", kCreatorOf<&CreateTrafoClass<0x05010045u>>),
    KV_CM_CLASS(0x05010044u, "KyT2D_Dynamic", kCreatorOf<&CreateTrafoClass<0x05010044u>>),
    KV_CM_CLASS(0x0501014Cu, "KyContainer_2Dofs", kCreatorOf<&CreateNodeClass<0x0501014Cu>>),
    KV_CM_CLASS(0x0501014Du, "KyContainer_3Dofs", kCreatorOf<&CreateNodeClass<0x0501014Du>>),
    KV_CM_CLASS(0x0501014Eu, "KyContainer_4Dofs", kCreatorOf<&CreateNodeClass<0x0501014Eu>>),
    KV_CM_CLASS(0x0501014Fu, "KyContainer_5Dofs", kCreatorOf<&CreateNodeClass<0x0501014Fu>>),
    KV_CM_CLASS(0x05010150u, "KyContainer_6Dofs", kCreatorOf<&CreateNodeClass<0x05010150u>>),
    KV_CM_CLASS(0x05010151u, "KyContainer_7Dofs", kCreatorOf<&CreateNodeClass<0x05010151u>>),
    KV_CM_CLASS(0x05010152u, "KyContainer_8Dofs", kCreatorOf<&CreateNodeClass<0x05010152u>>),
    KV_CM_CLASS(0x0501007Eu, "KyFrame_Static", kCreatorOf<&CreateStaticFrame>),
    KV_CM_CLASS(0x0501012Bu, "KyFrame_Chart2D", kCreatorOf<&CreateNodeClass<0x0501012Bu>>),
    KV_CM_CLASS(0x0501012Cu, "KyFrame_Chart3D", kCreatorOf<&CreateNodeClass<0x0501012Cu>>),
    KV_CM_CLASS(0x0501012Du, "KyFrame_Chart4D", kCreatorOf<&CreateNodeClass<0x0501012Du>>),
    KV_CM_CLASS(0x0501011Au, "KyFrame_Tracking", kCreatorOf<&CreateTrackingFrame>),
    KV_CM_CLASS(0x05010105u, "KyAttach_XYZ", kCreatorOf<&CreateAttachXyz>),
    KV_CM_CLASS(0x05010159u, "KyAttach_XYZC", kCreatorOf<&CreateAttachXyzc>),
    KV_CM_CLASS(0x0501015Au, "KyAttach_XYZCB", kCreatorOf<&CreateAttachXyzcb>),
    KV_CM_CLASS(0x05010112u, "KyRoboticHook", kCreatorOf<&CreateRoboticHook>),
    KV_CM_CLASS(0x0501008Au, "KyS1D_A", kCreatorOf<&CreateTrafoClass<0x0501008Au>>),
    KV_CM_CLASS(0x0501008Bu, "KyS1D_B", kCreatorOf<&CreateTrafoClass<0x0501008Bu>>),
    KV_CM_CLASS(0x05010087u, "KyS1D_C", kCreatorOf<&CreateTrafoClass<0x05010087u>>),
    KV_CM_CLASS(0x0501008Cu, "KyS1D_X", kCreatorOf<&CreateTrafoClass<0x0501008Cu>>),
    KV_CM_CLASS(0x0501008Du, "KyS1D_Y", kCreatorOf<&CreateTrafoClass<0x0501008Du>>),
    KV_CM_CLASS(0x0501008Eu, "KyS1D_Z", kCreatorOf<&CreateTrafoClass<0x0501008Eu>>),
    KV_CM_CLASS(0x0501008Fu, "KyS1D_Cdh", kCreatorOf<&CreateTrafoClass<0x0501008Fu>>),
    KV_CM_CLASS(0x05010090u, "KyS1D_Zdh", kCreatorOf<&CreateTrafoClass<0x05010090u>>),
    KV_CM_CLASS(0x05010101u, "KyS2D_AB", kCreatorOf<&CreateTrafoClass<0x05010101u>>),
    KV_CM_CLASS(0x0501011Fu, "KyS2D_BC", kCreatorOf<&CreateTrafoClass<0x0501011Fu>>),
    KV_CM_CLASS(0x05010124u, "KyS2D_CA", kCreatorOf<&CreateTrafoClass<0x05010124u>>),
    KV_CM_CLASS(0x05010093u, "KyS2D_CB", kCreatorOf<&CreateTrafoClass<0x05010093u>>),
    KV_CM_CLASS(0x0501007Du, "KyS2D_XY", kCreatorOf<&CreateTrafoClass<0x0501007Du>>),
    KV_CM_CLASS(0x0501011Du, "KyS2D_ZC", kCreatorOf<&CreateTrafoClass<0x0501011Du>>),
    KV_CM_CLASS(0x05010088u, "KyS3D_XYZ", kCreatorOf<&CreateTrafoClass<0x05010088u>>),
    KV_CM_CLASS(0x05010056u, "KyP2D_2C", kCreatorOf<&CreateTrafoClass<0x05010056u>>),
    KV_CM_CLASS(0x05010006u, "KyP2D_2Cpicker", kCreatorOf<&CreateTrafoClass<0x05010006u>>),
    KV_CM_CLASS(0x0501001Au, "KyP2D_2Cpicker2", kCreatorOf<&CreateTrafoClass<0x0501001Au>>),
    KV_CM_CLASS(0x0501016Du, "KyP2D_2Cspecific", kCreatorOf<&CreateTrafoClass<0x0501016Du>>),
    KV_CM_CLASS(0x0501011Eu, "KyP2D_2L", kCreatorOf<&CreateTrafoClass<0x0501011Eu>>),
    KV_CM_CLASS(0x0501004Cu, "KyP2D_2X", kCreatorOf<&CreateTrafoClass<0x0501004Cu>>),
    KV_CM_CLASS(0x05010007u, "KyP2D_2Xscissors", kCreatorOf<&CreateTrafoClass<0x05010007u>>),
    KV_CM_CLASS(0x05010046u, "KyP2D_2Xscissors2", kCreatorOf<&CreateTrafoClass<0x05010046u>>),
    KV_CM_CLASS(0x05010099u, "KyP2D_2Xscissors3", kCreatorOf<&CreateTrafoClass<0x05010099u>>),
    KV_CM_CLASS(0x05010096u, "KyP2D_2Xtable", kCreatorOf<&CreateTrafoClass<0x05010096u>>),
    KV_CM_CLASS(0x0501000Fu, "KyP2D_2Y", kCreatorOf<&CreateTrafoClass<0x0501000Fu>>),
    KV_CM_CLASS(0x0501016Fu, "KyS2D_CCc2", kCreatorOf<&CreateTrafoClass<0x0501016Fu>>),
    KV_CM_CLASS(0x05010018u, "KyS2D_CCc", kCreatorOf<&CreateTrafoClass<0x05010018u>>),
    KV_CM_CLASS(0x05010141u, "KyS2D_XC", kCreatorOf<&CreateTrafoClass<0x05010141u>>),
    KV_CM_CLASS(0x05010098u, "KyS2D_refXC", kCreatorOf<&CreateTrafoClass<0x05010098u>>),
    KV_CM_CLASS(0x0501009Au, "KyH3D_2CC", kCreatorOf<&CreateTrafoClass<0x0501009Au>>),
    KV_CM_CLASS(0x0501009Du, "KyH3D_2XZ", kCreatorOf<&CreateTrafoClass<0x0501009Du>>),
    KV_CM_CLASS(0x05010106u, "KyP3D_3C", kCreatorOf<&CreateTrafoClass<0x05010106u>>),
    KV_CM_CLASS(0x05010015u, "KyP3D_3Cdelta2", kCreatorOf<&CreateTrafoClass<0x05010015u>>),
    KV_CM_CLASS(0x05010009u, "KyP3D_3Cdelta", kCreatorOf<&CreateTrafoClass<0x05010009u>>),
    KV_CM_CLASS(0x05010129u, "KyP3D_3CdeltaT", kCreatorOf<&CreateTrafoClass<0x05010129u>>),
    KV_CM_CLASS(0x05010142u, "KyP3D_3CdeltaY", kCreatorOf<&CreateTrafoClass<0x05010142u>>),
    KV_CM_CLASS(0x05010115u, "KyP3D_3L", kCreatorOf<&CreateTrafoClass<0x05010115u>>),
    KV_CM_CLASS(0x0501010Au, "KyP3D_3Ltripod", kCreatorOf<&CreateTrafoClass<0x0501010Au>>),
    KV_CM_CLASS(0x05010086u, "KyP3D_3Xtripod", kCreatorOf<&CreateTrafoClass<0x05010086u>>),
    KV_CM_CLASS(0x05010005u, "KyP3D_3Ztriaglide", kCreatorOf<&CreateTrafoClass<0x05010005u>>),
    KV_CM_CLASS(0x05010073u, "KyP3D_3Ztriangle", kCreatorOf<&CreateTrafoClass<0x05010073u>>),
    KV_CM_CLASS(0x05010130u, "KyS3D_CCC", kCreatorOf<&CreateTrafoClass<0x05010130u>>),
    KV_CM_CLASS(0x05010144u, "KyS3D_CCCscara", kCreatorOf<&CreateTrafoClass<0x05010144u>>),
    KV_CM_CLASS(0x05010100u, "KyS3D_XYC", kCreatorOf<&CreateTrafoClass<0x05010100u>>),
    KV_CM_CLASS(0x05010160u, "KyS3D_ZCCc", kCreatorOf<&CreateTrafoClass<0x05010160u>>),
    KV_CM_CLASS(0x05010120u, "KyH4D_3CC", kCreatorOf<&CreateTrafoClass<0x05010120u>>),
    KV_CM_CLASS(0x05010080u, "KyP4D_4L", kCreatorOf<&CreateTrafoClass<0x05010080u>>),
    KV_CM_CLASS(0x0501015Eu, "KyP4D_4Lsag", kCreatorOf<&CreateTrafoClass<0x0501015Eu>>),
    KV_CM_CLASS(0x0501009Eu, "KyP4D_4X", kCreatorOf<&CreateTrafoClass<0x0501009Eu>>),
    KV_CM_CLASS(0x05010127u, "KyS4D_CBBB", kCreatorOf<&CreateTrafoClass<0x05010127u>>),
    KV_CM_CLASS(0x0501009Bu, "KyS4D_CBBbC", kCreatorOf<&CreateTrafoClass<0x0501009Bu>>),
    KV_CM_CLASS(0x0501002Au, "KyS4D_CCZC", kCreatorOf<&CreateTrafoClass<0x0501002Au>>),
    KV_CM_CLASS(0x0501005Fu, "KyS4D_CZXC", kCreatorOf<&CreateTrafoClass<0x0501005Fu>>),
    KV_CM_CLASS(0x0501016Eu, "KyS4D_XCBbC", kCreatorOf<&CreateTrafoClass<0x0501016Eu>>),
    KV_CM_CLASS(0x05010053u, "KyS4D_XCZC", kCreatorOf<&CreateTrafoClass<0x05010053u>>),
    KV_CM_CLASS(0x0501007Bu, "KyS4D_XYZA", kCreatorOf<&CreateTrafoClass<0x0501007Bu>>),
    KV_CM_CLASS(0x05010174u, "KyS4D_XYZC", kCreatorOf<&CreateTrafoClass<0x05010174u>>),
    KV_CM_CLASS(0x05010064u, "KyS4D_XZCC", kCreatorOf<&CreateTrafoClass<0x05010064u>>),
    KV_CM_CLASS(0x0501010Bu, "KyS4D_XZCX", kCreatorOf<&CreateTrafoClass<0x0501010Bu>>),
    KV_CM_CLASS(0x05010050u, "KyS4D_ZCBbC", kCreatorOf<&CreateTrafoClass<0x05010050u>>),
    KV_CM_CLASS(0x0501015Du, "KyS4D_ZCCC", kCreatorOf<&CreateTrafoClass<0x0501015Du>>),
};

#undef KV_CM_CLASS
