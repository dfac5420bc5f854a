// Commands to motion objects: the command object a requester builds, the
// target that queues and executes it, and the target's history. Operations
// stand in vtable slot order.
#pragma once

#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr Guid kIidMcCommand = GuidFrom("CF962B5E-470C-4E24-95F9-DBFD35A40F8C");
inline constexpr Guid kIidMcCommandTarget = GuidFrom("8CD42FDB-3D1F-4562-B9DB-D498515A1F26");
inline constexpr Guid kIidMcCommandHistory = GuidFrom("251BC1F8-F84B-4148-97EA-F3E4122F6A4C");

// The stored result of a command that has not completed yet.
inline constexpr int32_t kCommandPending = 2;

inline constexpr HRESULT kHrCommandNotSupported = Hr(0x98118143u);
inline constexpr HRESULT kHrCommandQueueFull = Hr(0x98118144u);
inline constexpr HRESULT kHrCommandStillPending = Hr(0x98118F51u);
// A second completion, a completion with the pending value, or a bad
// feedback size.
inline constexpr HRESULT kHrCommandMisused = Hr(0x98118FF0u);
// The target went away with the command still queued.
inline constexpr HRESULT kHrCommandTargetGone = kHrNoParent;

// Result codes stored as bare numbers above 1 read back in this family.
inline constexpr uint32_t kMotionResultFamily = 0x98110000u;

// The head of every command's data block; the size counts the head.
struct McCommandHeader {
    uint32_t type;
    uint32_t size;
};
static_assert(sizeof(McCommandHeader) == 8);

// {u32 progress, i32 error}: what a target reports while a command runs.
struct McCommandFeedback {
    uint32_t progress;
    int32_t error;
};
static_assert(sizeof(McCommandFeedback) == 8);

class IMcCommand : public IComponentBase {
public:
    virtual McCommandHeader* GetCommandData() = 0;                          // 3
    virtual void CommandComplete(int32_t result) = 0;                       // 4
    virtual void CommandGetResult(HRESULT* code, int32_t* result) = 0;      // 5
    virtual uint32_t GetFeedbackKind() = 0;                                 // 6
    virtual void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) = 0;         // 7
    virtual void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) = 0;  // 8
    virtual void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) = 0;         // 9
    // The kind of the requester's update channel; 0 for none.
    virtual uint32_t GetUpdateKind() = 0;  // 10
    // The newest value the requester wrote; `changed` tells whether it wrote
    // since the previous read. A size other than the channel's answers
    // 0x98110705.
    virtual void ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) = 0;  // 11
    // The requester's side of the channel: publishes a value, reads back the
    // newest one. A size other than the channel's is refused.
    virtual void WriteChannel(HRESULT* code, const void* value, uint32_t size) = 0;  // 12
    virtual void PeekChannel(HRESULT* code, void* value, uint32_t size) = 0;         // 13

protected:
    ~IMcCommand() = default;
};

// Which of the target's tasks runs a command type.
enum McCommandQueue : uint32_t {
    kCommandQueueNone = 0,
    kCommandQueueMet = 1,
    kCommandQueueMpt = 2,
};

// What the drain hands the executing object: the command it took and a tag
// that travels with it (the drain queues every command with tag 0).
struct McCommandRequest {
    IMcCommand* command;
    uint32_t tag = 0;
};

class IMcCommandTarget : public IComponentBase {
public:
    // Always writes 0: the outcome travels in the command.
    virtual void SubmitCommand(HRESULT* code, IMcCommand* command) = 0;                                // 3
    virtual uint32_t GetCommandQueue(uint32_t commandType) = 0;                                        // 4
    virtual void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) = 0;  // 5
    virtual void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) = 0;  // 6

protected:
    ~IMcCommandTarget() = default;
};

struct McCommandHistoryItem {
    IMcCommand* command;  // counted; the reader releases it
    uint32_t reserved;
    int64_t time;
};

class IMcCommandHistory : public IComponentBase {
public:
    virtual void GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) = 0;  // 3

protected:
    ~IMcCommandHistory() = default;
};

// Told after each execution; the derived class owns it.
class IMcCommandListener : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    virtual void CommandExecuted(const McCommandRequest& request, int32_t result) = 0;  // 4

protected:
    ~IMcCommandListener() = default;
};
