// The group's command records: 30 blocks of 1024 bytes inside the group, so
// that the real-time tasks normally do not allocate; a full pool costs a heap
// block, which goes back to the heap.
#pragma once

#include <cstdint>

#include "coordinated/group/commands/composite_statuses.h"
#include "coordinated/pathdynamics/fixed_block_pool.h"

using GroupRecordPool = FixedBlockPoolOf<30, 1024>;

// A reference to a command and its tag, kept while the planner holds it.
struct GroupRequestBlock {
    McCommandRef command;
    uint32_t tag = 0;
};

inline RtSharedPtr<GroupRequestBlock> MakeRequestBlock(FixedBlockPool* pool, IMcCommand* command, uint32_t tag) {
    return MakePooledShared<GroupRequestBlock>(pool, GroupRequestBlock{McCommandRef(command), tag});
}

inline RtSharedPtr<CommandHandleStatus> MakeCommandHandle(FixedBlockPool* pool, FeedbackWriter progress) {
    return MakePooledShared<CommandHandleStatus>(pool, std::move(progress));
}

inline RtSharedPtr<TrackingHandleStatus> MakeTrackingHandle(FixedBlockPool* pool, FeedbackWriter progress) {
    return MakePooledShared<TrackingHandleStatus>(pool, std::move(progress));
}
