#include "kinematics/objects/trafo_classes.h"

#include "kinematics/frames/frames.h"
#include "kinematics/frames/ruk_circular.h"
#include "kinematics/hybrid3/cardan_hybrid.h"
#include "kinematics/hybrid3/five_bar_hybrid.h"
#include "kinematics/objects/generic_core.h"
#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_arm_picker.h"
#include "kinematics/parallel2/two_carriage_arms.h"
#include "kinematics/parallel2/two_crank_linkage.h"
#include "kinematics/parallel2/two_wheel.h"
#include "kinematics/parallel3/hybrid_delta.h"
#include "kinematics/parallel3/rail_tripod.h"
#include "kinematics/parallel3/rotary_delta.h"
#include "kinematics/parallel3/rotary_delta_t.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "kinematics/parallel3/telescopic_tripod.h"
#include "kinematics/parallel3/three_arm_planar.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triangle.h"
#include "kinematics/parallel3/triaglide.h"
#include "kinematics/parallel4/cable_robot.h"
#include "kinematics/parallel4/cable_sag.h"
#include "kinematics/parallel4/paired_guides.h"
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/single_axes.h"
#include "kinematics/serial12/two_link_arms.h"
#include "kinematics/serial12/two_linear_axes.h"
#include "kinematics/serial12/two_rotary_axes.h"
#include "kinematics/serial3/three_axes.h"
#include "kinematics/serial4/four_axes.h"
#include "kinematics/serial4/four_axes_linear.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "kinematics/serial4/four_axes_rotary.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/services/memory.h"

// The families fill in their core factories as they are built.
const TrafoClassRow kTrafoClassRows[kTrafoClassCount] = {
    {"KyS1D_A", 0x0501008Au, 'S', 1, 1, 0x0501008Au, &CreateTrafoObjectCore<KyS1D_A>},
    {"KyS1D_B", 0x0501008Bu, 'S', 1, 1, 0x0501008Bu, &CreateTrafoObjectCore<KyS1D_B>},
    {"KyS1D_C", 0x05010087u, 'S', 1, 1, 0x05010087u, &CreateTrafoObjectCore<KyS1D_C>},
    {"KyS1D_Cdh", 0x0501008Fu, 'S', 1, 1, 0x0501008Fu, &CreateTrafoObjectCore<KyS1D_Cdh>},
    {"KyS1D_X", 0x0501008Cu, 'S', 1, 1, 0x0501008Cu, &CreateTrafoObjectCore<KyS1D_X>},
    {"KyS1D_Y", 0x0501008Du, 'S', 1, 1, 0x0501008Du, &CreateTrafoObjectCore<KyS1D_Y>},
    {"KyS1D_Z", 0x0501008Eu, 'S', 1, 1, 0x0501008Eu, &CreateTrafoObjectCore<KyS1D_Z>},
    {"KyS1D_Zdh", 0x05010090u, 'S', 1, 1, 0x05010090u, &CreateTrafoObjectCore<KyS1D_Zdh>},
    {"KyS1D_RukCircular", 0x0501014Bu, 'S', 1, 1, 0x0501014Bu, &CreateTrafoObjectCore<KyS1D_RukCircular>},
    {"KyS2D_AB", 0x05010101u, 'S', 2, 1, 0x05010101u, &CreateTrafoObjectCore<KyS2D_AB>},
    {"KyS2D_BC", 0x0501011Fu, 'S', 2, 1, 0x0501011Fu, &CreateTrafoObjectCore<KyS2D_BC>},
    {"KyS2D_CA", 0x05010124u, 'S', 2, 1, 0x05010124u, &CreateTrafoObjectCore<KyS2D_CA>},
    {"KyS2D_CB", 0x05010093u, 'S', 2, 1, 0x05010093u, &CreateTrafoObjectCore<KyS2D_CB>},
    {"KyS2D_CCc", 0x05010018u, 'S', 2, 512, 0x05010018u, &CreateTrafoObjectCore<KyS2D_CCc>},
    {"KyS2D_CCc2", 0x0501016Fu, 'S', 2, 512, 0x0501016Fu, &CreateTrafoObjectCore<KyS2D_CCc2>},
    {"KyS2D_refXC", 0x05010098u, 'S', 2, 512, 0x05010098u, &CreateTrafoObjectCore<KyS2D_refXC>},
    {"KyS2D_XC", 0x05010141u, 'S', 2, 512, 0x05010141u, &CreateTrafoObjectCore<KyS2D_XC>},
    {"KyS2D_XY", 0x0501007Du, 'S', 2, 512, 0x0501007Du, &CreateTrafoObjectCore<KyS2D_XY>},
    {"KyS2D_ZC", 0x0501011Du, 'S', 2, 515, 0x0501011Du, &CreateTrafoObjectCore<KyS2D_ZC>},
    {"KyS3D_CCC", 0x05010130u, 'S', 3, 770, 0x05010130u, &CreateTrafoObjectCore<KyS3D_CCC>},
    {"KyS3D_CCCscara", 0x05010144u, 'S', 3, 770, 0x05010130u, &CreateTrafoObjectCore<KyS3D_CCC>},
    {"KyS3D_XYC", 0x05010100u, 'S', 3, 770, 0x05010100u, &CreateTrafoObjectCore<KyS3D_XYC>},
    {"KyS3D_XYZ", 0x05010088u, 'S', 3, 768, 0x05010088u, &CreateTrafoObjectCore<KyS3D_XYZ>},
    {"KyS3D_ZCCc", 0x05010160u, 'S', 3, 768, 0x05010160u, &CreateTrafoObjectCore<KyS3D_ZCCc>},
    {"KyS4D_CBBB", 0x05010127u, 'S', 4, 1026, 0x05010127u, &CreateTrafoObjectCore<KyS4D_CBBB>},
    {"KyS4D_CBBbC", 0x0501009Bu, 'S', 4, 1024, 0x0501009Bu, &CreateTrafoObjectCore<KyS4D_CBBbC>},
    {"KyS4D_CCZC", 0x0501002Au, 'S', 4, 1024, 0x0501002Au, &CreateTrafoObjectCore<KyS4D_CCZC>},
    {"KyS4D_CZXC", 0x0501005Fu, 'S', 4, 1024, 0x0501005Fu, &CreateTrafoObjectCore<KyS4D_CZXC>},
    {"KyS4D_XCBbC", 0x0501016Eu, 'S', 4, 1024, 0x0501016Eu, &CreateTrafoObjectCore<KyS4D_XCBbC>},
    {"KyS4D_XCZC", 0x05010053u, 'S', 4, 1024, 0x05010053u, &CreateTrafoObjectCore<KyS4D_XCZC>},
    {"KyS4D_XYZA", 0x0501007Bu, 'S', 4, 1025, 0x0501007Bu, &CreateTrafoObjectCore<KyS4D_XYZA>},
    {"KyS4D_XYZC", 0x05010174u, 'S', 4, 1024, 0x05010174u, &CreateTrafoObjectCore<KyS4D_XYZC>},
    {"KyS4D_XZCC", 0x05010064u, 'S', 4, 1024, 0x05010064u, &CreateTrafoObjectCore<KyS4D_XZCC>},
    {"KyS4D_XZCX", 0x0501010Bu, 'S', 4, 1024, 0x0501010Bu, &CreateTrafoObjectCore<KyS4D_XZCX>},
    {"KyS4D_ZCBbC", 0x05010050u, 'S', 4, 1024, 0x05010050u, &CreateTrafoObjectCore<KyS4D_ZCBbC>},
    {"KyS4D_ZCCC", 0x0501015Du, 'S', 4, 1024, 0x0501015Du, &CreateTrafoObjectCore<KyS4D_ZCCC>},
    {"KyP2D_2C", 0x05010056u, 'P', 2, 512, 0x05010056u, &CreateTrafoObjectCore<KyP2D_2C>},
    {"KyP2D_2Cpicker", 0x05010006u, 'P', 2, 512, 0x05010006u, &CreateTrafoObjectCore<KyP2D_2Cpicker>},
    {"KyP2D_2Cpicker2", 0x0501001Au, 'P', 2, 512, 0x05010006u, &CreateTrafoObjectCore<KyP2D_2Cpicker>},
    {"KyP2D_2Cspecific", 0x0501016Du, 'P', 2, 512, 0x0501016Du, &CreateTrafoObjectCore<KyP2D_2Cspecific>},
    {"KyP2D_2L", 0x0501011Eu, 'P', 2, 512, 0x0501011Eu, &CreateTrafoObjectCore<KyP2D_2L>},
    {"KyP2D_2X", 0x0501004Cu, 'P', 2, 512, 0x0501004Cu, &CreateTrafoObjectCore<KyP2D_2X>},
    {"KyP2D_2Xscissors", 0x05010007u, 'P', 2, 512, 0x05010007u, &CreateTrafoObjectCore<KyP2D_2Xscissors>},
    {"KyP2D_2Xscissors2", 0x05010046u, 'P', 2, 512, 0x05010046u, &CreateTrafoObjectCore<KyP2D_2Xscissors2>},
    {"KyP2D_2Xscissors3", 0x05010099u, 'P', 2, 512, 0x05010099u, &CreateTrafoObjectCore<KyP2D_2Xscissors3>},
    {"KyP2D_2Xtable", 0x05010096u, 'P', 2, 512, 0x05010096u, &CreateTrafoObjectCore<KyP2D_2Xtable>},
    {"KyP2D_2Y", 0x0501000Fu, 'P', 2, 512, 0x0501000Fu, &CreateTrafoObjectCore<KyP2D_2Y>},
    {"KyP3D_3C", 0x05010106u, 'P', 3, 770, 0x05010106u, &CreateTrafoObjectCore<KyP3D_3C>},
    {"KyP3D_3Cdelta", 0x05010009u, 'P', 3, 768, 0x05010009u, &CreateTrafoObjectCore<KyP3D_3Cdelta>},
    {"KyP3D_3Cdelta2", 0x05010015u, 'P', 3, 768, 0x05010009u, &CreateTrafoObjectCore<KyP3D_3Cdelta>},
    {"KyP3D_3CdeltaT", 0x05010129u, 'P', 3, 768, 0x05010129u, &CreateTrafoObjectCore<KyP3D_3CdeltaT>},
    {"KyP3D_3CdeltaY", 0x05010142u, 'P', 3, 768, 0x05010142u, &CreateTrafoObjectCore<KyP3D_3CdeltaY>},
    {"KyP3D_3L", 0x05010115u, 'P', 3, 768, 0x05010115u, &CreateTrafoObjectCore<KyP3D_3L>},
    {"KyP3D_3Ltripod", 0x0501010Au, 'P', 3, 769, 0x0501010Au, &CreateTrafoObjectCore<KyP3D_3Ltripod>},
    {"KyP3D_3Xtripod", 0x05010086u, 'P', 3, 768, 0x05010086u, &CreateTrafoObjectCore<KyP3D_3Xtripod>},
    {"KyP3D_3Ztriaglide", 0x05010005u, 'P', 3, 768, 0x05010005u, &CreateTrafoObjectCore<KyP3D_3Ztriaglide>},
    {"KyP3D_3Ztriangle", 0x05010073u, 'P', 3, 769, 0x05010073u, &CreateTrafoObjectCore<KyP3D_3Ztriangle>},
    {"KyP4D_4L", 0x05010080u, 'P', 4, 768, 0x05010080u, &CreateTrafoObjectCore<KyP4D_4L>},
    {"KyP4D_4Lsag", 0x0501015Eu, 'P', 4, 768, 0x0501015Eu, &CreateTrafoObjectCore<KyP4D_4Lsag>},
    {"KyP4D_4X", 0x0501009Eu, 'P', 4, 1024, 0x0501009Eu, &CreateTrafoObjectCore<KyP4D_4X>},
    {"KyH3D_2CC", 0x0501009Au, 'H', 3, 770, 0x0501009Au, &CreateTrafoObjectCore<KyH3D_2CC>},
    {"KyH3D_2XZ", 0x0501009Du, 'H', 3, 768, 0x0501009Du, &CreateTrafoObjectCore<KyH3D_2XZ>},
    {"KyH4D_3CC", 0x05010120u, 'H', 4, 1024, 0x05010120u, &CreateTrafoObjectCore<KyH4D_3CC>},
    {"KyT0D_Displacement", 0x05010131u, 'T', 0, 1, 0x05010131u, &CreateTrafoObjectCore<KyT0D_Displacement>},
    {"KyT0D_Offset", 0x05010032u, 'T', 0, 1, 0x05010032u, &CreateTrafoObjectCore<KyT0D_Offset>},
    {"KyT1D_Linear", 0x05010045u, 'T', 0, 1, 0x05010045u, &CreateTrafoObjectCore<KyT1D_Linear>},
    {"KyT2D_Dynamic", 0x05010044u, 'T', 0, 1, 0x05010044u, &CreateTrafoObjectCore<KyT2D_Dynamic>},
};

namespace {
namespace trafo_classes_detail {

constexpr uint32_t kCccClass = 0x05010130;
constexpr double kCccDefaults[6] = {1.0, 1.0, -2.0, 0.0, 2.0, 2.0};

// The class of one row: its id, its defaults, its core.
class CTrafoClassObject final : public CTrafoBase {
public:
    CTrafoClassObject(const TrafoClassRow& row, RtSharedPtr<ITrafoCore> core)
        : CTrafoBase(ClassIdFrom(row.classId), static_cast<RtSharedPtr<ITrafoCore>&&>(core), row.defaultChart),
          row_(row) {}

protected:
    // KyS3D_CCC alone adds its six model values; the first refusal stops.
    HRESULT SetDefaultParameters() override {
        HRESULT hr = CTrafoBase::SetDefaultParameters();
        if (row_.classId != kCccClass) return hr;
        for (uint32_t i = 0; i < 6 && hr >= 0; ++i)
            hr = SetObjPara(kPidCccFirst + i, sizeof(double), &kCccDefaults[i], 0);
        return hr;
    }

private:
    const TrafoClassRow& row_;
};

template <uint32_t N>
RtSharedPtr<ITrafoCore> GenericOf(const Guid& id) {
    return CreateTrafoObjectCore<GenericCoreClass<N>>(id);
}

}  // namespace trafo_classes_detail
}  // namespace

const TrafoClassRow* FindTrafoClassRow(uint32_t classId) {
    for (const TrafoClassRow& row : kTrafoClassRows)
        if (row.classId == classId) return &row;
    return nullptr;
}

RtSharedPtr<ITrafoCore> CreateGenericTrafoCore(uint32_t dofCount, const Guid& coreClassId) {
    namespace d = trafo_classes_detail;
    switch (dofCount) {
        case 0: return d::GenericOf<0>(coreClassId);
        case 1: return d::GenericOf<1>(coreClassId);
        case 2: return d::GenericOf<2>(coreClassId);
        case 3: return d::GenericOf<3>(coreClassId);
        case 4: return d::GenericOf<4>(coreClassId);
        default: return {};
    }
}

IComponentBase* CreateTrafoClassObject(uint32_t classId, bool genericCore) {
    const TrafoClassRow* row = FindTrafoClassRow(classId);
    if (row == nullptr) return nullptr;
    if (row->createCore == nullptr && !genericCore) return nullptr;
    void* block = MemAlloc(sizeof(trafo_classes_detail::CTrafoClassObject));
    if (block == nullptr) return nullptr;
    MemBlockGuard guard(block);
    const Guid coreId = ClassIdFrom(row->coreClassId);
    RtSharedPtr<ITrafoCore> core =
        row->createCore != nullptr ? row->createCore(coreId) : CreateGenericTrafoCore(row->dofCount, coreId);
    auto* object = ::new (block) trafo_classes_detail::CTrafoClassObject(*row, static_cast<RtSharedPtr<ITrafoCore>&&>(core));
    guard.Release();
    return static_cast<IServedObject*>(object);
}
