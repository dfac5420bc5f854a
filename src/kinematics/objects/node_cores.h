// The node cores of the DOF containers and the frame charts, as hook sets of
// CTrafoCore<Class>. A container carries N free DOFs whose values never move
// its frame: its node is the parent's frame with base and tool offsets, so
// only a forward or inverse without derivative flags is accepted. A frame
// chart's DOFs are the coordinates of one machine-coordinate chart of fixed
// type (XY, XYZ, XYZC): the node's frame is the chart's frame of them.
//
// Both have one link frame (the node itself), no mass of their own (their
// link bodies are zero) and four contexts of 26976 bytes at least.
#pragma once

#include <cstdint>

#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/trafo_core.h"

inline constexpr int32_t kContainerNoForwardDerivatives = static_cast<int32_t>(0x98118F85u);
inline constexpr int32_t kContainerNoInverseDerivatives = static_cast<int32_t>(0x98118F86u);
inline constexpr int32_t kContainerMissingInput = static_cast<int32_t>(0x98118F87u);
inline constexpr int32_t kChart2DMissingInput = static_cast<int32_t>(0x98118F4Du);
inline constexpr int32_t kChart3DMissingInput = static_cast<int32_t>(0x98118F4Eu);
inline constexpr int32_t kChart4DMissingInput = static_cast<int32_t>(0x98118F4Fu);
inline constexpr int32_t kFrameChartWorkspaceViolation = static_cast<int32_t>(0x98118159u);
inline constexpr uint32_t kContainerChartType = 2;
inline constexpr size_t kNodeCoreContextSize = 26976;

// Aliases the node elements accept beside the base ids.
inline constexpr uint32_t kPidNodeBaseX = 0x05010020;      // .. 0x05010022: base values 1 .. 3
inline constexpr uint32_t kPidNodeBaseA = 0x05010060;      // .. 0x05010062: base values 4 .. 6
inline constexpr uint32_t kPidNodeBaseChart = 0x05010101;  // the base chart type
inline constexpr uint32_t kPidNodeFrameMode = 0x05010090;  // the frame mode

// The model of containers and frame charts: the base model with the aliases.
class CNodeElementModel : public CKinModelBase {
public:
    void BuildParamTable(FieldTable& table, const void* origin) const override;
};

// A frame chart's model: each apply makes the model's own chart of the
// class's type (so every validated block carries one); no chart fails the
// apply with the class's missing-input code.
class CFrameChartModel : public CNodeElementModel {
public:
    CFrameChartModel(uint32_t chartType, int32_t missingInput) : chartType_(chartType), missing_(missingInput) {}
    int32_t DerivedValues() override;

    RtSharedPtr<CMcsChart> chart;

private:
    uint32_t chartType_;
    int32_t missing_;
};

template <uint32_t Type, int32_t Missing>
class CFrameChartModelOf final : public CFrameChartModel {
public:
    CFrameChartModelOf() : CFrameChartModel(Type, Missing) {}
};

// The order word of the context's four derivative flags: every order up to
// the highest one set; 0 when none is.
uint32_t NodeChartOrderWord(const uint8_t* flags);
bool AnyOrderFlag(const uint8_t* flags);

// The chart kernels: DOF jets to the working frame state and back through
// the model's chart, the orders of the context's flags (none: nothing is
// converted, 0).
int32_t FrameChartForward(const CFrameChartModel& model, CalcContext& context, int32_t missing);
int32_t FrameChartConvertInverse(const CFrameChartModel& model, const FrameState& working, CalcContext& context,
                                 int32_t missing);
// The class checks before the kernel: the 2D chart takes a pure planar
// translation only; the 3D chart no rotation or angular motion unless the
// request's orientation-reduction word lets it drop them.
int32_t FrameChart2DInverse(const CFrameChartModel& model, CalcContext& context);
int32_t FrameChart3DInverse(const CFrameChartModel& model, CalcContext& context);
// The request's orientation-reduction word (its workspace-handling word).
inline uint32_t OrientationReductionWord(const CalcContext& context) {
    return context.request != nullptr ? context.request->workspaceHandling : 0;
}

template <uint32_t N>
struct KyContainerCore {
    static_assert(N >= 2 && N <= 8, "containers hold 2 to 8 DOFs");
    using Model = CNodeElementModel;
    static constexpr uint32_t kDofCount = N;
    static constexpr uint32_t kMcsChartType = kContainerChartType;
    static constexpr int32_t kMissingInput = kContainerMissingInput;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr bool kSingleLinkFrame = true;
    static constexpr size_t kContextSize = kNodeCoreContextSize;
    // The flagless forward gives the whole frame state (parent twists
    // included), so the node's own commits and its children ask that one.
    static constexpr bool kFramesWithoutOrders = true;

    static const uint16_t* DofCodes() {
        static const uint16_t codes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        return codes;
    }
    // The working frame state stays as the context holds it: the DOFs do
    // not move the node.
    static int32_t Forward(const Model&, CalcContext& context) {
        return AnyOrderFlag(context.orderFlags) ? kContainerNoForwardDerivatives : 0;
    }
    static int32_t Inverse(const Model&, CalcContext& context) {
        return AnyOrderFlag(context.orderFlags) ? kContainerNoInverseDerivatives : 0;
    }
};

template <uint32_t Type, uint32_t N, int32_t Missing>
struct KyFrameChartCoreBase {
    using Model = CFrameChartModelOf<Type, Missing>;
    static constexpr uint32_t kDofCount = N;
    static constexpr uint32_t kMcsChartType = Type;
    static constexpr int32_t kMissingInput = Missing;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr bool kSingleLinkFrame = true;
    static constexpr size_t kContextSize = kNodeCoreContextSize;
    static bool HasDynamicsModel(const Model&) { return false; }

    static int32_t Forward(const Model& m, CalcContext& c) { return FrameChartForward(m, c, Missing); }
};

struct KyFrameChart2DCore : KyFrameChartCoreBase<512, 2, kChart2DMissingInput> {
    static const uint16_t* DofCodes() {
        static const uint16_t codes[2] = {1, 1};
        return codes;
    }
    static int32_t Inverse(const Model& m, CalcContext& c) { return FrameChart2DInverse(m, c); }
};

struct KyFrameChart3DCore : KyFrameChartCoreBase<768, 3, kChart3DMissingInput> {
    static const uint16_t* DofCodes() {
        static const uint16_t codes[3] = {1, 1, 1};
        return codes;
    }
    static int32_t Inverse(const Model& m, CalcContext& c) { return FrameChart3DInverse(m, c); }
};

struct KyFrameChart4DCore : KyFrameChartCoreBase<1024, 4, kChart4DMissingInput> {
    static const uint16_t* DofCodes() {
        static const uint16_t codes[4] = {0x11, 0x21, 0x31, 0x64};
        return codes;
    }
    static int32_t Inverse(const Model& m, CalcContext& c) {
        return FrameChartConvertInverse(m, c.mechanismFrameState, c, kChart4DMissingInput);
    }
};

// The chart cores are compiled once, in node_cores.cpp, the containers' in
// container_cores.cpp: a unit that names one links that copy.
extern template class CTrafoCoreDynamics<KyFrameChart2DCore>;
extern template class CTrafoCore<KyFrameChart2DCore>;
extern template class CTrafoCoreDynamics<KyFrameChart3DCore>;
extern template class CTrafoCore<KyFrameChart3DCore>;
extern template class CTrafoCoreDynamics<KyFrameChart4DCore>;
extern template class CTrafoCore<KyFrameChart4DCore>;
extern template class CTrafoCoreDynamics<KyContainerCore<2>>;
extern template class CTrafoCore<KyContainerCore<2>>;
extern template class CTrafoCoreDynamics<KyContainerCore<3>>;
extern template class CTrafoCore<KyContainerCore<3>>;
extern template class CTrafoCoreDynamics<KyContainerCore<4>>;
extern template class CTrafoCore<KyContainerCore<4>>;
extern template class CTrafoCoreDynamics<KyContainerCore<5>>;
extern template class CTrafoCore<KyContainerCore<5>>;
extern template class CTrafoCoreDynamics<KyContainerCore<6>>;
extern template class CTrafoCore<KyContainerCore<6>>;
extern template class CTrafoCoreDynamics<KyContainerCore<7>>;
extern template class CTrafoCore<KyContainerCore<7>>;
extern template class CTrafoCoreDynamics<KyContainerCore<8>>;
extern template class CTrafoCore<KyContainerCore<8>>;
