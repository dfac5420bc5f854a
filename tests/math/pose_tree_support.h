// Building pose trees in tests: nodes behind in-place shared handles, linked
// the way the owners of the program link them.
#pragma once

#include "math/frames/pose_node.h"

namespace geotest {

using NodeRef = RtSharedPtr<CPoseNode>;

inline NodeRef MakeNode(int32_t id, const Frame3x4& local = kIdentityFrame) {
    NodeRef n = MakeSharedInPlace<CPoseNode>();
    n->nodeId = id;
    n->SetLocalPose(local);
    return n;
}

inline void Link(const NodeRef& parent, const NodeRef& child) {
    child->parentLink = RtWeakPtr<CPoseNode>(parent);
    parent->childLinks.PushBack(RtWeakPtr<CPoseNode>(child));
}

}  // namespace geotest
