// The weak-link bookkeeping of the pose trees, one routine for every node
// kind (the spatial CPoseNode, the planar CPoseNode2D): a node type provides
// parentLink (RtWeakPtr<Node>) and childLinks (RtVector<RtWeakPtr<Node>>).
#pragma once

#include <cstdint>

#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// Empties the parent link of every live child; the list is truncated to zero
// entries, its buffer kept. An entry that expires while it is visited is
// passed over.
template <class Node>
void DetachAllChildLinks(RtVector<RtWeakPtr<Node>>& children) {
    for (RtWeakPtr<Node>& entry : children) {
        if (entry.Expired()) continue;
        const RtSharedPtr<Node> child = entry.Lock();
        if (child) child->parentLink.Reset();
    }
    children.Truncate(0);
}

// Called on a parent that a child is leaving: unlinks and erases the first
// live entry whose node is key. Nothing changes without a match.
template <class Node, class Key>
void RemoveChildLinkTo(RtVector<RtWeakPtr<Node>>& children, const Key* key) {
    for (RtWeakPtr<Node>& entry : children) {
        const RtSharedPtr<Node> child = entry.Lock();
        if (!child || static_cast<const Key*>(child.Get()) != key) continue;
        child->parentLink.Reset();
        children.Erase(&entry);
        return;
    }
}

// A dying node's own entry has use count 0 by now: the first expired entry of
// the live parent's list is the one dropped.
template <class Node>
void EraseFirstExpiredChildLink(const RtWeakPtr<Node>& parentLink) {
    if (parentLink.Expired()) return;
    const RtSharedPtr<Node> parent = parentLink.Lock();
    if (!parent) return;
    RtVector<RtWeakPtr<Node>>& list = parent->childLinks;
    for (RtWeakPtr<Node>& entry : list) {
        if (entry.Expired()) {
            list.Erase(&entry);
            return;
        }
    }
}

// Entries of the list (expired ones included) plus, below every live child,
// what countBelow(child) answers.
template <class Node, class CountBelow>
uint32_t CountLinkedDescendants(const RtVector<RtWeakPtr<Node>>& children, CountBelow countBelow) {
    uint32_t count = static_cast<uint32_t>(children.Count());
    for (const RtWeakPtr<Node>& entry : children) {
        const RtWeakPtr<Node> link = entry;
        if (link.Expired()) continue;
        const RtSharedPtr<Node> child = link.Lock();
        if (child) count += countBelow(*child);
    }
    return count;
}
