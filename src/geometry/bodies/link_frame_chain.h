// The link frames of a kinematic machine: one pose node per frame (base,
// links, end) in a tree rooted at frame 0, a second mirror set of the same
// shape, and the map from node ids (1 base, 16 x link, 256 end) to frame
// indices. Bodies of the body sets hang below the link frames.
#pragma once

#include <cstdint>

#include "math/frames/pose_node.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_tree_map.h"
#include "runtime/containers/rt_vector.h"

class CLinkFrameChain {
public:
    using NodeIdMap = RtTreeMap<uint32_t, int32_t>;

    // One frame in each array, no node ids.
    CLinkFrameChain();
    CLinkFrameChain(const CLinkFrameChain&) = delete;
    CLinkFrameChain& operator=(const CLinkFrameChain&) = delete;
    // Unlinks the children of every frame first, so bodies below survive
    // as free nodes.
    virtual ~CLinkFrameChain();

    // A serial chain: base 0, links 1 .. n, end n + 1, with their node ids.
    void Init(uint32_t linkCount);
    // A new branch of n frames from frame 0; returns the first new index
    // (0 and nothing done for n = 0).
    uint32_t AppendFrames(uint32_t n);
    // poses[i] becomes frame i's local pose (frame count entries).
    bool SetLocalPoses(const Frame3x4* poses);
    // Follows child positions from frame 0; false when a position has no
    // child or the node reached is no link frame. An empty path is frame 0.
    bool FindFrameIndexByPath(const RtVector<uint32_t>& path, uint32_t& index) const;
    bool SetNodeIndexIfAbsent(uint32_t nodeId, int32_t frameIndex);
    // False when the id is unknown.
    bool FindFrameIndexOfNode(uint32_t nodeId, int32_t& frameIndex) const;

    uint32_t FrameCount() const { return frameCount_; }
    // Empty for an index at or beyond the frame count.
    RtSharedPtr<CPoseNode> LinkFrame(uint32_t index) const;
    RtSharedPtr<CPoseNode> MirrorFrame(uint32_t index) const;

private:
    RtVector<RtSharedPtr<CPoseNode>> linkFrames_;
    RtVector<RtSharedPtr<CPoseNode>> mirrorFrames_;
    uint32_t frameCount_;
    NodeIdMap* nodeIds_;
};

RtSharedPtr<CLinkFrameChain> CreateLinkFrameChain();
