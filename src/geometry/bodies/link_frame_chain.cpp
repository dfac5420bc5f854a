/*
 * Keeps two trees of pose nodes with the same shape, and a map from node ids to frame indices.
 * Frames are only ever appended, to both trees in step, so an index stays valid for the chain's
 * life and means the same place in each. The constructor makes frame 0, and Init then adds the
 * links and the end and names them. SetLocalPoses moves the link tree alone.
 */
#include "geometry/bodies/link_frame_chain.h"

#include "runtime/services/memory.h"

CLinkFrameChain::CLinkFrameChain() : frameCount_(1), nodeIds_(NodeIdMap::CreateMap()) {
    // A half-built chain runs no destructor: a raise here must not keep the map.
    try {
        linkFrames_.PushBack(NewFrameNode());
        mirrorFrames_.PushBack(NewFrameNode());
    } catch (...) {
        NodeIdMap::DestroyMap(nodeIds_);
        throw;
    }
}

CLinkFrameChain::~CLinkFrameChain() {
    for (RtSharedPtr<CPoseNode>& f : linkFrames_) f->UnlinkChildren();
    for (RtSharedPtr<CPoseNode>& f : mirrorFrames_) f->UnlinkChildren();
    NodeIdMap::DestroyMap(nodeIds_);
}

// Init(6) appends seven frames with indices 1 to 7: ids 16 to 96 map to 1 to 6, and 256 maps to 7.
// Ids already present keep their index.
void CLinkFrameChain::Init(uint32_t linkCount) {
    AppendFrames(linkCount + 1);
    SetNodeIndexIfAbsent(1, 0);
    for (uint32_t i = 1; i <= linkCount; ++i) SetNodeIndexIfAbsent(16 * i, int32_t(i));
    SetNodeIndexIfAbsent(256, int32_t(linkCount + 1));
}

uint32_t CLinkFrameChain::AppendFrames(uint32_t n) {
    if (n == 0 || frameCount_ == 0) return 0;
    const uint32_t first = frameCount_;
    for (uint32_t j = 0; j < n; ++j) {
        // The first new frame hangs on frame 0, each later one on the frame before it. With three
        // frames present, n = 2 adds frame 3 below 0 and frame 4 below 3.
        const uint32_t parent = j == 0 ? 0 : first + j - 1;
        linkFrames_.PushBack(NewFrameNode());
        mirrorFrames_.PushBack(NewFrameNode());
        CPoseNode::AttachChild(linkFrames_[parent], linkFrames_[first + j]);
        CPoseNode::AttachChild(mirrorFrames_[parent], mirrorFrames_[first + j]);
    }
    frameCount_ += n;
    return first;
}

bool CLinkFrameChain::SetLocalPoses(const Frame3x4* poses) {
    for (uint32_t i = 0; i < frameCount_; ++i) linkFrames_[i]->SetLocalPose(poses[i]);
    return true;
}

bool CLinkFrameChain::FindFrameIndexByPath(const RtVector<uint32_t>& path, uint32_t& index) const {
    RtSharedPtr<CPoseNode> node = linkFrames_[0];
    for (uint32_t position : path) {
        node = CPoseNode::GetChild(*node, position);
        if (!node) return false;
    }
    // Nodes carry no index, so the one reached is looked up by address.
    for (uint32_t i = 0; i < frameCount_; ++i)
        if (linkFrames_[i].Get() == node.Get()) {
            index = i;
            return true;
        }
    return false;
}

bool CLinkFrameChain::SetNodeIndexIfAbsent(uint32_t nodeId, int32_t frameIndex) {
    if (nodeIds_->Find(nodeId)) return false;
    nodeIds_->Insert(nodeId, frameIndex);
    return true;
}

bool CLinkFrameChain::FindFrameIndexOfNode(uint32_t nodeId, int32_t& frameIndex) const {
    const NodeIdMap::Node* n = nodeIds_->Find(nodeId);
    if (!n) return false;
    frameIndex = n->value;
    return true;
}

RtSharedPtr<CPoseNode> CLinkFrameChain::LinkFrame(uint32_t index) const {
    return index < frameCount_ ? linkFrames_[index] : RtSharedPtr<CPoseNode>();
}

RtSharedPtr<CPoseNode> CLinkFrameChain::MirrorFrame(uint32_t index) const {
    return index < frameCount_ ? mirrorFrames_[index] : RtSharedPtr<CPoseNode>();
}

RtSharedPtr<CLinkFrameChain> CreateLinkFrameChain() { return MakeSharedInPlace<CLinkFrameChain>(); }
