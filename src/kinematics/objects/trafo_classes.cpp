/*
 * Turns a numeric class id into a transformation object: the id's row is looked up in the family
 * tables, the row's factory or the generic core supplies the core, and the object is built around
 * both. Lookup, count and indexed access walk the same list of families, so they agree on the rows
 * and their order. The object keeps a reference to its row, so the rows must outlive the objects
 * made from them.
 */
#include "kinematics/objects/trafo_classes.h"

#include "kinematics/objects/generic_core.h"
#include "kinematics/objects/rows/trafo_class_rows.h"
#include "kinematics/objects/trafo_object_core.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/services/memory.h"

namespace {
using RowFamily = TrafoClassRowSpan (*)();
// The order here fixes the indexes of TrafoClassRowAt; a family left out can be neither found nor
// created.
constexpr RowFamily kRowFamilies[] = {
    &SingleAxisTrafoRows,
    &TwoAxisTrafoRows,
    &ThreeAxisTrafoRows,
    &FourAxisRotaryTrafoRows,
    &FourAxisLinearTrafoRows,
    &ParallelTwoAxisTrafoRows,
    &DeltaTrafoRows,
    &TripodTrafoRows,
    &ParallelHybridTrafoRows,
    &FrameTrafoRows,
};
}  // namespace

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
        // Value i goes to parameter kPidCccFirst + i, so i = 2 writes -2.0 to 0x05010182. If the
        // base call failed, hr is already negative and no value is written.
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
    for (RowFamily family : kRowFamilies) {
        const TrafoClassRowSpan span = family();
        for (uint32_t i = 0; i < span.count; ++i)
            if (span.rows[i].classId == classId) return &span.rows[i];
    }
    return nullptr;
}

uint32_t TrafoClassRowCount() {
    uint32_t count = 0;
    for (RowFamily family : kRowFamilies) count += family().count;
    return count;
}

const TrafoClassRow* TrafoClassRowAt(uint32_t index) {
    for (RowFamily family : kRowFamilies) {
        const TrafoClassRowSpan span = family();
        if (index < span.count) return &span.rows[index];
        // The index is at least span.count here, so the unsigned subtraction cannot wrap. With 3
        // rows in the first family, index 4 becomes row 1 of the second.
        index -= span.count;
    }
    return nullptr;
}

RtSharedPtr<ITrafoCore> CreateGenericTrafoCore(uint32_t dofCount, const Guid& coreClassId) {
    namespace d = trafo_classes_detail;
    // The DOF count is a template argument of the core, so the run-time number has to pick one of
    // these instances; a count above 4 yields an empty pointer.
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
    // Holds the raw block while the core is made and the constructor runs, since a core factory
    // may raise; it lets go once the object lives in the block.
    MemBlockGuard guard(block);
    const Guid coreId = ClassIdFrom(row->coreClassId);
    // A row's own factory is used even when genericCore is set; the flag only admits rows that
    // have none.
    RtSharedPtr<ITrafoCore> core =
        row->createCore != nullptr ? row->createCore(coreId) : CreateGenericTrafoCore(row->dofCount, coreId);
    auto* object = ::new (block) trafo_classes_detail::CTrafoClassObject(*row, static_cast<RtSharedPtr<ITrafoCore>&&>(core));
    guard.Release();
    return static_cast<IServedObject*>(object);
}
