// A transformation class's parameter block: the model, the coupling and the
// model's parameter table, with the validation a commit runs. Two of them
// live in the core's ParamDoubleBuffer.
#pragma once

#include "charts/classes/chart_factory.h"
#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/trafo_core_base.h"
#include "runtime/component/parameter_bindings.h"

#include <atomic>
#include <cstdint>

// Completes a check message (one %08x for the object id, then the check's
// own value where the message has a second placeholder) and hands it to the
// owner's sink at error level.
void LogParameterCheckMessage(CTrafoCoreBase* owner, const char* format, int32_t code, uint32_t value = 0);
// The code ValidateTo reports: values below 2 as they are, others OR 0x98110000.
int32_t MapValidationCode(int32_t code);

template <class Model>
class CKinParamBlock {
public:
    CKinParamBlock() {
        InitAcsDofCoupling(coupling);
        model.BuildParamTable(modelTable, &model);
    }
    CKinParamBlock(const CKinParamBlock&) = delete;
    CKinParamBlock& operator=(const CKinParamBlock&) = delete;

    // Field by field: the table stays this block's own. The link masses are
    // gathered again, so a block never commits masses older than its claim.
    void CopyEditableFrom(const CKinParamBlock& other) {
        model = other.model;
        coupling = other.coupling;
        chart = other.chart;
        for (int i = 0; i < kTrafoMaxLinks; ++i) linkMasses[i] = other.linkMasses[i];
        if (owner != nullptr) owner->GatherLinkMasses(linkMasses, kTrafoMaxLinks);
    }

    // Check, apply and class step of the model (a failing check logs its
    // message), then the model's and the chain's coupling hooks and the
    // binding to the configuration.
    int32_t Validate() {
        const char* message = nullptr;
        int32_t code = model.InitModel(owner, &message);
        if (code < 0) {
            if (message != nullptr) LogParameterCheckMessage(owner, message, code, model.checkMessageValue);
            return code;
        }
        RefreshChart();
        if (owner == nullptr) return code;
        code = model.PrepareCoupling(owner);
        if (code < 0) return code;
        code = owner->CouplingHook0(coupling);
        if (code < 0) return code;
        return owner->AttachCouplingToConfiguration(coupling);
    }
    int32_t ValidateTo() { return MapValidationCode(Validate()); }

    int32_t SetParameter(uint32_t pid, uint64_t size, const void* data) {
        return WriteParamById(modelTable, &model, pid, size, data);
    }
    int32_t GetParameter(uint32_t pid, uint64_t size, void* out) const {
        return ReadParamById(modelTable, &model, pid, size, out);
    }

    // Made here, before the block is swapped in, so readers of the active
    // block share one chart and no query allocates one.
    void RefreshChart() {
        const uint32_t type = classChartType != 0 ? classChartType : static_cast<uint32_t>(model.mcsChartType);
        if (chart && chart->GetChartType() == type) return;
        chart = CreateMcsChart(type);
    }

    CTrafoCoreBase* owner = nullptr;
    // The class's fixed chart type; 0: the model's.
    uint32_t classChartType = 0;
    // The chart of that type (empty for a type without one).
    RtSharedPtr<CMcsChart> chart;
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    Model model;
    AcsDofCoupling coupling;
    mutable FieldTable modelTable;
    // The rigid bodies on each link, as the core's body set held them.
    SpatialInertia linkMasses[kTrafoMaxLinks] = {};
};
