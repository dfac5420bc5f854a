/*
 * The graph is looked up only for a nonzero id, so an all-zero list succeeds even with a null
 * node; links bound before a failure are not undone here.
 */
#include "kinematics/base/axis_link_binding.h"

#include "kinematics/base/kin_node_graph.h"

int32_t BindDofsToAxisLinks(CTrafoCoreBase* node, const uint32_t* ids, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == 0) continue;
        RtSharedPtr<IKinNodeGraph> graph = node != nullptr ? node->GetNodeGraphHandle() : RtSharedPtr<IKinNodeGraph>();
        if (!graph) return kTrafoNotAttached;
        const int32_t code = graph->BindNodeDofToLink(node->nodeId(), i, ids[i]);
        if (code < 0) return code;
    }
    return 0;
}
