// What the solid elements (rigid bodies, colliders, workspaces, obstacles)
// share: a parameter block that starts with the six pose values and the
// derived pose, then the shape's values and the class's own; a table over
// that block that every state reads and writes (no parameter lock: the
// values reach the parent only at PREOP to SAFEOP); and the three hooks
// that the transitions call. The elements that hang on a transformation
// find it by their parent id and hold a use of its core while in SAFEOP
// and OP.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "geometry/bodies/solid_components.h"
#include "geometry/type_codes.h"
#include "kinematics/base/trafo_core_face.h"
#include "kinematics/objects/axis_link_base.h"
#include "kinematics/objects/trafo_base.h"

inline constexpr HRESULT kHrSolidNotAttached = Hr(0x98118F3Du);

// Shape values: a sphere's radius; a cylinder's radius and height; a
// cuboid's three edge lengths.
inline constexpr uint32_t kPidSolidShapeFirst = 0x05010020;
// The two words of colliders and rigid bodies (link index, link depth) and
// of workspaces (stored, without effect).
inline constexpr uint32_t kPidSolidLinkIndex = 0x05010141;
inline constexpr uint32_t kPidSolidLinkDepth = 0x05010142;
inline constexpr uint32_t kPidWorkspaceWordA = 0x05010143;
inline constexpr uint32_t kPidWorkspaceWordB = 0x05010144;

// The link a link index names on a core of n DOFs (links 0 .. n + 1): the
// index itself up to n, n + 1 for 8, else 10, beyond every chain, so that
// the body set refuses it.
inline constexpr uint32_t kSolidLinkOutOfChain = 10;
inline constexpr uint32_t kSolidLinkEndIndex = 8;
uint32_t SelectSolidLink(uint32_t index, uint32_t dofCount);

// The shapes: their block of pose, derived size and values; their commit;
// where their values sit; their 3D type code.
struct SolidSphere {
    using Params = SphereSolidParams;
    static constexpr uint32_t kTypeCode = geometry_type::kSphere3D;
    static constexpr uint32_t kValueCount = 1;
    static constexpr size_t kValuesOffset = offsetof(Params, radius);
    static HRESULT Update(Params& p) { return CommitSphereSolid(p); }
};
struct SolidCylinder {
    using Params = CylinderSolidParams;
    static constexpr uint32_t kTypeCode = geometry_type::kCylinder3D;
    static constexpr uint32_t kValueCount = 2;
    static constexpr size_t kValuesOffset = offsetof(Params, radius);
    static HRESULT Update(Params& p) { return CommitCylinderSolid(p); }
};
struct SolidCuboid {
    using Params = CuboidSolidParams;
    static constexpr uint32_t kTypeCode = geometry_type::kBox3D;
    static constexpr uint32_t kValueCount = 3;
    static constexpr size_t kValuesOffset = offsetof(Params, lengthX);
    static HRESULT Update(Params& p) { return CommitCuboidSolid(p); }
};

// The shape's parameters over its block at `base`: the pose ids, then the
// shape's values.
template <class Shape>
void RegisterSolidShape(FieldTable& table, uint64_t base) {
    static_assert(offsetof(typename Shape::Params, place) == 0, "the pose opens the block");
    for (uint32_t i = 0; i < Shape::kValueCount; ++i)
        RegisterArrayParam8(table, kPidSolidShapeFirst + i, base + Shape::kValuesOffset, i);
}

class CSolidElement : public CKinConfigElement {
public:
    explicit CSolidElement(const Guid& classId);
    ~CSolidElement() override;

    // Through the class's table over its block, in every state; the
    // context word goes to no one.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) override;

    // Hooks of the transitions: AttachSolid at PREOP to SAFEOP (after the
    // parent was bound), DetachSolid on the way back, RefreshSolid whenever
    // the block's values are to reach the parent.
    virtual HRESULT AttachSolid() = 0;
    virtual HRESULT DetachSolid() { return S_OK_; }
    virtual HRESULT RefreshSolid() = 0;

    // The parent's core while in SAFEOP and OP; empty otherwise.
    const RtSharedPtr<ITrafoCore>& ParentCore() const { return core_; }
    const SolidPoseParams& Place() { return *static_cast<const SolidPoseParams*>(Block()); }

protected:
    // The block the table addresses; the pose opens it.
    virtual void* Block() = 0;
    // Takes the table the class built (the pose ids and its own).
    void InstallTable(FieldTable* table) { SwapParameterTable(table); }

    // The parent's IKinAxisLinkTarget by the parent id (the server's code),
    // its core, then AttachSolid. On failure nothing is held.
    virtual HRESULT BindToParent();
    // DetachSolid, then the core goes; 0.
    virtual HRESULT UnbindFromParent();
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

    // SelectSolidLink of the parameter with the parent core's DOF count;
    // 10 without a core.
    uint32_t SelectLinkIndex(uint32_t index) const;
    // The parent core's geometry face; null without one.
    ITrafoGeometry* ParentGeometry() const { return core_ ? core_->GetGeometry() : nullptr; }

private:
    RtSharedPtr<ITrafoCore> core_;
};

// A shape's block with the class's two words after it.
template <class Params>
struct SolidLinkBlock {
    Params values;
    uint32_t words[2];
};

// Every value of a solid block (all doubles: given and derived) is a
// number. A NaN or an infinity would reach the parent's bodies and turn
// every distance and contact answer into a wrong one, so it never gets
// there (0x98114C02).
template <class Params>
bool SolidValuesFinite(const Params& params) {
    static_assert(std::is_standard_layout_v<Params> && sizeof(Params) % sizeof(double) == 0,
                  "a solid block holds doubles only");
    const double* v = reinterpret_cast<const double*>(&params);
    for (size_t i = 0; i < sizeof(Params) / sizeof(double); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The derived size a solid takes: all three extents positive. All three
// zero are the defaults, and the solid keeps the size it was made with; any
// other mix (a negative value, a cylinder without height) the solid would
// drop without a word, so the attach refuses it (0x98118156).
inline bool SolidSizeUnusable(const double* e) {
    const bool defaults = e[0] == 0.0 && e[1] == 0.0 && e[2] == 0.0;
    const bool taken = e[0] > 0.0 && e[1] > 0.0 && e[2] > 0.0;
    return !defaults && !taken;
}

// The pose that opens a block; the blocks start zero and their pose frame
// the identity.
template <class Block>
SolidPoseParams& PlaceOf(Block& block) {
    return *static_cast<SolidPoseParams*>(static_cast<void*>(&block));
}
template <class Block>
void ResetSolidBlock(Block& block) {
    block = Block{};
    PlaceOf(block).pose = kIdentityFrame;
}
