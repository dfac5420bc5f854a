// The body sets of a kinematic object over its link frame chain: records
// filed by link and by id, ids counted up from 16 and never given twice.
// The workspace set holds world-fixed solids that bound the machine; the
// rigid set holds mass properties per link. (The collision set, whose
// bodies hang below the link frames, is in collision_body_set.h.)
#pragma once

#include <cstdint>

#include "geometry/3d/primitives_3d.h"
#include "geometry/bodies/link_frame_chain.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_tree_map.h"

inline constexpr uint32_t kFirstBodyId = 16;

template <class Record>
class CBodySet {
public:
    using RecordMap = RtTreeMap<uint32_t, Record>;
    using LinkMap = RtTreeMap<uint32_t, RecordMap>;
    using BodyLinkMap = RtTreeMap<uint32_t, uint32_t>;

    explicit CBodySet(RtSharedPtr<CLinkFrameChain> chain)
        : chain_(static_cast<RtSharedPtr<CLinkFrameChain>&&>(chain)),
          bodyCount_(0),
          bodiesByLink_(LinkMap::CreateMap()),
          linkByBody_(nullptr),
          nextId_(kFirstBodyId) {
        // A half-built set runs no destructor: a raise here must not keep the first map.
        try {
            linkByBody_ = BodyLinkMap::CreateMap();
        } catch (...) {
            LinkMap::DestroyMap(bodiesByLink_);
            throw;
        }
    }
    CBodySet(const CBodySet&) = delete;
    CBodySet& operator=(const CBodySet&) = delete;
    // The derived sets clear through their own slot first.
    virtual ~CBodySet() {
        CBodySet::ClearBodies();
        LinkMap::DestroyMap(bodiesByLink_);
        BodyLinkMap::DestroyMap(linkByBody_);
    }

    // False for a link at or beyond the frame count; bodies go in id order.
    virtual bool RemoveBodiesOfLink(uint32_t link) {
        if (link >= chain_->FrameCount()) return false;
        if (const typename LinkMap::Node* n = bodiesByLink_->Find(link))
            while (const typename RecordMap::Node* first = n->value.First().node) {
                if (!RemoveBody(first->key)) break;
            }
        return true;
    }
    // The next id is kept.
    virtual bool ClearBodies() {
        for (typename LinkMap::Node& n : *bodiesByLink_) n.value.ClearByErase();
        linkByBody_->ClearByErase();
        bodyCount_ = 0;
        return true;
    }
    virtual bool RemoveBody(uint32_t id) {
        const typename BodyLinkMap::Node* l = linkByBody_->Find(id);
        if (!l) return false;
        if (typename LinkMap::Node* n = bodiesByLink_->Find(l->value)) n->value.Erase(id);
        linkByBody_->Erase(id);
        --bodyCount_;
        return true;
    }

    // Null when no record has the id.
    Record* FindRecord(uint32_t id) const { return RtIdMapFind(*linkByBody_, *bodiesByLink_, id); }
    uint32_t BodyCount() const { return bodyCount_; }
    // The smallest id in use, 0 for an empty set.
    uint32_t LowestId() const {
        const typename BodyLinkMap::Node* f = linkByBody_->First().node;
        return bodyCount_ != 0 && f ? f->key : 0;
    }
    const RtSharedPtr<CLinkFrameChain>& Chain() const { return chain_; }
    // The records of a link in id order; null when the link never had one.
    const RecordMap* RecordsOfLink(uint32_t link) const {
        const typename LinkMap::Node* n = bodiesByLink_->Find(link);
        return n ? &n->value : nullptr;
    }

protected:
    // Files record under the next id on link (the caller has checked it).
    Record& AddRecord(uint32_t link, Record&& record) {
        const uint32_t id = nextId_++;
        record.id = id;
        Record& stored = bodiesByLink_->FindOrInsert(link).Insert(id, static_cast<Record&&>(record)).node->value;
        linkByBody_->Insert(id, link);
        ++bodyCount_;
        return stored;
    }

    RtSharedPtr<CLinkFrameChain> chain_;
    uint32_t bodyCount_;
    LinkMap* bodiesByLink_;
    BodyLinkMap* linkByBody_;
    uint32_t nextId_;
};

// A body with a shape and its own pose node.
struct BodyRecord {
    BodyRecord() = default;
    BodyRecord(BodyRecord&&) = default;
    BodyRecord& operator=(BodyRecord&&) = default;
    virtual ~BodyRecord() = default;
    virtual void SetLocalPose(const Frame3x4& pose) { entity->SetLocalPose(pose); }
    virtual Frame3x4 GetLocalPose() const { return entity->GetLocalPose(); }

    uint32_t id = 0;
    uint32_t link = 0;
    RtSharedPtr<CPrimitive3D> entity;
};

struct WorkspaceBodyRecord : BodyRecord {
    RtSharedPtr<const ISolid3D> solid;    // the entity's solid face, same count
};

// Solids in world coordinates (link 0, not attached); the one with the
// lowest id answers the queries.
class CWorkspaceSolidSet final : public CBodySet<WorkspaceBodyRecord> {
public:
    explicit CWorkspaceSolidSet(RtSharedPtr<CLinkFrameChain> chain) : CBodySet(static_cast<RtSharedPtr<CLinkFrameChain>&&>(chain)) {}
    ~CWorkspaceSolidSet() override = default;

    // A box, cylinder or sphere with every dimension argument 0.1; 0 for
    // another type code.
    uint32_t AddSolid(uint32_t typeCode);
    // True for an empty set.
    bool ContainsBody(const CGeometry3D& entity) const;
    // The no-value NaN for an empty set.
    double InsideClearance(const CGeometry3D& entity) const;
    // Empty for an empty set.
    RtSharedPtr<CSegment3D> InsideClearanceResult(const CGeometry3D& entity) const;
    // The record of id, null when none; an id filed by body but not by link
    // is a broken set and raised.
    WorkspaceBodyRecord* FindSolid(uint32_t id) const;

private:
    const WorkspaceBodyRecord* Lowest() const;
};

// A rigid body's pose on its link and its mass properties in its own frame.
struct RigidBodyEntry {
    RigidBodyEntry() = default;
    RigidBodyEntry(RigidBodyEntry&&) = default;
    RigidBodyEntry& operator=(RigidBodyEntry&&) = default;
    virtual ~RigidBodyEntry() = default;
    virtual void SetLocalPose(const Frame3x4& pose) { localPose = pose; }
    virtual Frame3x4 GetLocalPose() const { return localPose; }

    uint32_t id = 0;
    int32_t link = -1;
    Frame3x4 localPose = kIdentityFrame;
    SpatialInertia massProperties{};
};

class CRigidBodySet final : public CBodySet<RigidBodyEntry> {
public:
    explicit CRigidBodySet(RtSharedPtr<CLinkFrameChain> chain) : CBodySet(static_cast<RtSharedPtr<CLinkFrameChain>&&>(chain)) {}
    ~CRigidBodySet() override = default;

    // 0 for a link at or beyond the frame count; a null inertia is zero.
    uint32_t AddRigidBody(uint32_t link, const SpatialInertia* inertia);
    RigidBodyEntry* FindBody(uint32_t id) const { return FindRecord(id); }
    // out holds the frame count entries.
    void GetLinkMassProperties(SpatialInertia* out) const;
    // The sum over the link's bodies about the link origin in link
    // coordinates; zero for an unknown link or one without bodies.
    SpatialInertia LinkMassProperties(uint32_t link) const;
};

// Empty for an empty chain handle.
RtSharedPtr<CWorkspaceSolidSet> CreateWorkspaceSolidSet(const RtSharedPtr<CLinkFrameChain>& chain);
RtSharedPtr<CRigidBodySet> CreateRigidBodySet(const RtSharedPtr<CLinkFrameChain>& chain);
