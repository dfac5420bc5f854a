// The model base of every transformation: the parameters all classes share
// (base and tool frames, offset, rigid bodies, mount and moving parent,
// chart type), the frames derived from them, and the moving parent's motion
// put on and taken off frame states. The class models derive from it and
// replace the class steps.
#pragma once

#include "kinematics/base/trafo_core_base.h"
#include "math/frames/frame_state_offsets.h"
#include "runtime/component/parameter_bindings.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr uint32_t kChartTypeXyzTcCba = 1541;
inline constexpr uint32_t kChartTypeSixDofBase = 1536;
inline constexpr double kModelFrameThreshold = 1e-8;
inline constexpr int32_t kChartCoordsNoChart = static_cast<int32_t>(0x98118153u);

// Parameter ids of the model base.
inline constexpr uint32_t kPidBaseFrameRecord = 0x05010100;
inline constexpr uint32_t kPidBaseCoord1 = 0x05010110;  // to 0x05010115
inline constexpr uint32_t kPidBaseChartType = 0x05010116;
inline constexpr uint32_t kPidMountNode = 0x0501007B;
inline constexpr uint32_t kPidBaseFrameMode = 0x05010117;
inline constexpr uint32_t kPidBaseOffset = 0x05010069;
inline constexpr uint32_t kPidBaseRigidBody = 0x0501005E;
inline constexpr uint32_t kPidToolRigidBody = 0x0501005F;
inline constexpr uint32_t kPidToolCoord1 = 0x0501006A;  // to 0x0501006F
inline constexpr uint32_t kPidToolChartType = 0x05010140;
inline constexpr uint32_t kPidParentNode = 0x0501007C;
inline constexpr uint32_t kPidMcsChartType = 0x0501007F;

// Six chart coordinates (lengths, angles in degrees) and their chart type; a
// type of 32 or less stands for 1536 plus it.
struct ChartCoords6 {
    double values[6];
    int32_t chartType;
};

// Parameter form of a rigid body, in SpatialInertia order.
struct RigidBodyRecord {
    double values[10];
};
static_assert(sizeof(RigidBodyRecord) == 80);

class CKinModelBase {
public:
    CKinModelBase();
    virtual ~CKinModelBase() = default;
    CKinModelBase(const CKinModelBase&) = default;
    CKinModelBase& operator=(const CKinModelBase&) = default;

    // ---- IKinModel ----
    // Check, apply, class step; the first failure is returned.
    virtual int32_t InitModel(CTrafoCoreBase* node, const char** message);      // 0
    virtual int32_t Check(const char** message);                                // 1
    virtual int32_t ApplyModelBaseParams(CTrafoCoreBase* node);                 // 2
    virtual int32_t ClassStepAfterBase(CTrafoCoreBase* node);                   // 3
    virtual int32_t DerivedValues();                                            // 4
    virtual int32_t ClassStepWithNode(CTrafoCoreBase* node);                    // 5
    // 0, or 0x98118156 with a format string holding one %08x for the object id.
    virtual int32_t ParameterCheck(const char** message);                       // 6
    virtual bool HasDynamicsParameters() const;                                 // 7
    virtual RigidBodyRecord GetLinkBody(uint32_t linkIndex) const;              // 8
    // The coupling's first step, after a successful InitModel: what the
    // class hands the node's configuration at every validation.
    virtual int32_t PrepareCoupling(CTrafoCoreBase* node);

    // The class's table; the base registers its own parameters.
    virtual void BuildParamTable(FieldTable& table, const void* origin) const;
    // Registers the base's parameters, offsets taken from `origin` (the
    // object WriteParamById is later given). Ids bound already stay.
    void BuildModelBaseParamTable(FieldTable& table, const void* origin) const;

    void ComputeBaseFrames();
    // The base frame without the offset; what SetBaseFrame takes.
    void GetBaseFrame(Frame3x4& out) const;
    // Writes the coordinates only; the frames follow at the next apply.
    // FrameToChartCoords6's code: a type without a chart changes nothing.
    int32_t SetBaseFrame(const Frame3x4& frame);
    void UpdateParentLink(CTrafoCoreBase* access);

    // The moving parent's current frame state; identity without parent.
    void GetParentFrameState(FrameState& out) const;
    void ApplyParentMotion(const FrameState& in, FrameState& out) const;
    void RemoveParentMotion(const FrameState& in, FrameState& out) const;
    bool hasParent() const { return static_cast<bool>(parentNode); }

    // Offsets as the frame-state routines take them: mechanism = B^-1 * MCS * T^-1.
    // A model whose offset only places its links leaves it out of B.
    TrafoOffsetSettings OffsetSettings() const;
    // Link 0 of the link frames: the base frame, or for a model whose offset
    // only places its links, the base frame moved back by the offset (link 1
    // carries it forward again, so the chain's product stays the tool pose).
    Frame3x4 LinkBaseFrame() const;

    // baseCoords (its tail padding the reserved word), mountNodeId and
    // baseFrameMode form the 64-byte base-frame record.
    ChartCoords6 baseCoords;
    int32_t mountNodeId = 0;
    int32_t baseFrameMode = 0;
    Vec3 baseOffset;
    ChartCoords6 toolCoords;
    RigidBodyRecord baseRigidBody;
    RigidBodyRecord toolRigidBody;
    int32_t parentNodeId = 0;
    int32_t linkedParentId = 0;
    int32_t mcsChartType = 1;
    uint8_t baseFrameUsed = 0;
    uint8_t toolFrameUsed = 0;
    // Set by the models whose offset vector moves the intermediate link
    // frames only: their tool pose does not depend on it.
    uint8_t offsetInLinksOnly = 0;
    Frame3x4 baseFrame;
    Frame3x4 inverseBaseFrame;
    Frame3x4 toolFrame;
    RtSharedPtr<CTrafoCoreBase> parentNode;
    // What a failed check's message prints after the object id (a parameter
    // id, a radius number); 0 for messages with one placeholder.
    uint32_t checkMessageValue = 0;
};

// The 64-byte init-parameter form of the base frame.
struct BaseFrameRecord {
    double values[6];
    int32_t chartType;
    int32_t reserved;
    int32_t mountNodeId;
    int32_t baseFrameMode;
};
static_assert(sizeof(BaseFrameRecord) == 64);

// The chart type a record is converted in: 1536 plus a type of 0 to 32.
uint32_t ChartCoords6Type(const ChartCoords6& record);
// Frame from six chart coordinates; identity when the type has no chart.
void ChartCoords6ToFrame(const ChartCoords6& record, Frame3x4& out);
// Coordinates (degrees) of a frame in the record's chart type (mapped as
// ChartCoords6ToFrame maps it); 0. A type without a chart (0x98118153) or a
// conversion that fails (its code) leaves the record as it was: the frame
// read back would not be the one written.
int32_t FrameToChartCoords6(ChartCoords6& record, const Frame3x4& frame);

// S relative to a moving reference R (both in base coordinates): the state
// X' with PostMultiplyFrameState(X', R) = S.
void SubtractMovingFrame(FrameState& state, const FrameState& reference);
