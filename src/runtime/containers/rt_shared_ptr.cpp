/*
 * Builds the separate count block with both counts at 1; on null the caller still owns object.
 */
#include "runtime/containers/rt_shared_ptr.h"

RtSeparateRefCountBlock* RtRefCountAllocate(void* object, const RtRefCountOps* ops) {
    void* p = MemAlloc(sizeof(RtSeparateRefCountBlock));
    if (!p) return nullptr;
    auto* block = ::new (p) RtSeparateRefCountBlock;
    detail::StartCounts(block, ops);
    block->object = object;
    return block;
}
