/*
 * Holds one command's request record, feedback and update channel in a single block of memory and
 * passes changes on to a report function. The executing side reads the record, writes feedback and
 * completes the command; the requesting side writes updates and reads the state back. One mutex
 * covers the channel contents and the completion, and the report is called after it is released.
 * The object is reference counted and deletes itself at the last Release, so it has to live on the
 * heap.
 */
#include "host/requester_command.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/commands/command_status.h"

namespace {
// A cache line.
constexpr std::align_val_t kStorageAlignment{64};
}  // namespace

// Offsets count 8-byte words, each part rounded up. A record of 50 bytes puts the feedback at word
// 7; 12 bytes of feedback take two words, so the update begins at word 9, and with no update the
// block is 72 bytes. updateAt_ reads feedbackAt_, which works because that member is declared
// first.
HostRequesterCommand::HostRequesterCommand(std::vector<uint8_t> record, uint32_t feedbackKind, uint32_t feedbackSize,
                                           uint32_t updateKind, uint32_t updateSize)
    : feedbackKind_(feedbackKind),
      feedbackSize_(feedbackSize),
      updateKind_(updateKind),
      updateSize_(updateSize),
      feedbackAt_(static_cast<uint32_t>((record.size() + 7) / 8)),
      updateAt_(static_cast<uint32_t>(feedbackAt_ + (size_t{feedbackSize} + 7) / 8)) {
    const size_t bytes = 8 * (updateAt_ + (size_t{updateSize} + 7) / 8);
    // With all three parts empty storage_ stays null, which the destructor checks.
    if (bytes == 0) return;
    storage_ = static_cast<uint64_t*>(::operator new(bytes, kStorageAlignment));
    std::memset(storage_, 0, bytes);
    if (!record.empty()) std::memcpy(storage_, record.data(), record.size());
}

HostRequesterCommand::~HostRequesterCommand() {
    // Memory from the aligned operator new has to go back through the aligned delete.
    if (storage_) ::operator delete(storage_, kStorageAlignment);
}

HRESULT HostRequesterCommand::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    if (iid == kIidMcCommand || iid == kIidComponentBase) {
        // The reference taken here belongs to the caller, who gives it back with Release.
        AddRef();
        *out = static_cast<IMcCommand*>(this);
        return S_OK_;
    }
    *out = nullptr;
    return E_NOINTERFACE_;
}

std::string DescribeCommandChange(const HostCommandChange& change) {
    char text[64];
    // A refusal by the block's checks comes before a refused completion, and both leave out the
    // state; the three flags below add text only when they are 0 or 1, not at -1.
    if (change.blockErrorId) {
        std::snprintf(text, sizeof text, "refused by the block's checks, ErrorID 0x%04X", change.blockErrorId);
        return text;
    }
    if (change.refused) {
        std::snprintf(text, sizeof text, "refused (0x%08X)", change.error);
        return text;
    }
    std::string line = CommandStateName(change.state);
    if (change.error != 0) {
        std::snprintf(text, sizeof text, ", error 0x%08X", change.error);
        line += text;
    }
    if (change.word != 0 || change.value != 0) {
        std::snprintf(text, sizeof text, ", detail {0x%016llX, %u}", static_cast<unsigned long long>(change.word),
                      change.value);
        line += text;
    }
    if (change.sync >= 0) line += change.sync ? ", in sync" : ", not in sync";
    if (change.load >= 0) line += change.load ? ", in load" : ", not in load";
    if (change.limiting >= 0) line += change.limiting ? ", limiting" : ", not limiting";
    return line;
}

uint32_t HostRequesterCommand::Release() {
    // The decremented count is kept in a local because refs_ is gone once the object is deleted.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// An empty record is none, with the feedback and the update behind it.
McCommandHeader* HostRequesterCommand::GetCommandData() {
    return feedbackAt_ == 0 ? nullptr : reinterpret_cast<McCommandHeader*>(storage_);
}

void HostRequesterCommand::CommandComplete(int32_t result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first result stands; a later completion is dropped and reports nothing.
        if (completed_ != kCommandPending) return;
        completed_ = result;
    }
    // Outside the lock, since the mutex is not recursive and a report may call a method that takes
    // it. A result of 0 or above is stored without a report.
    if (result < 0 && report) {
        HostCommandChange change;
        change.refused = true;
        change.error = static_cast<uint32_t>(result);
        report(change);
    }
}

void HostRequesterCommand::CommandGetResult(HRESULT* code, int32_t* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code) *code = S_OK_;
    if (result) *result = completed_;
}

void HostRequesterCommand::CommandReadFeedback(HRESULT* code, void* record, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The size must match exactly; a command without feedback answers wrong size even to a size of
    // 0.
    if (!record || size != feedbackSize_ || feedbackSize_ == 0) {
        if (code) *code = kHrWrongSize;
        return;
    }
    std::memcpy(record, Feedback(), size);
    if (code) *code = S_OK_;
}

void HostRequesterCommand::CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) {
    CommandReadFeedback(code, record, size);
}

void HostRequesterCommand::CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) {
    uint32_t state = 0;
    int32_t error = 0;
    bool changed = false;
    // The planar records carry a detail {u64 word, u32 value} after the
    // state and error: a change of it is a change too.
    bool hasDetail = false;
    bool tracking = false;
    bool flagged = false;
    uint8_t flag = 0;
    uint8_t inSync = 0;
    uint64_t word = 0;
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!record || size != feedbackSize_ || feedbackSize_ < 8) {
            if (code) *code = kHrWrongSize;
            return;
        }
        hasDetail = (feedbackKind_ == 0x301 || feedbackKind_ == 0x302) && size >= 20;
        // A tracking command's record carries its in-sync byte at 8.
        tracking = feedbackKind_ == 0x201 && size >= 12;
        // Load control's in-load and the limit motion's limiting byte at 8.
        flagged = (feedbackKind_ == 0x104 || feedbackKind_ == 0x105) && size >= 12;
        // Sizes the compiler knows: a few loads rather than a call per line.
        const uint8_t* before = Feedback();
        // Compared before the copy below overwrites the old record. Only the leading 20, 9 or 8
        // bytes count as a change: a tracking record that differs in byte 10 alone is stored but
        // not reported.
        changed = hasDetail              ? std::memcmp(before, record, 20) != 0
                  : tracking || flagged ? std::memcmp(before, record, 9) != 0
                                         : std::memcmp(before, record, 8) != 0;
        if (flagged) flag = static_cast<const uint8_t*>(record)[8];
        if (tracking) {
            inSync = static_cast<const uint8_t*>(record)[8];
            uint32_t now = 0;
            std::memcpy(&now, record, 4);
            // The in-sync byte is published only while the state is Active; in another state
            // InSync gives -1, though the report below still carries the byte.
            inSync_.store(now == static_cast<uint32_t>(kCommandActive) ? int8_t(inSync ? 1 : 0) : int8_t(-1),
                          std::memory_order_relaxed);
        }
        std::memcpy(Feedback(), record, size);
        std::memcpy(&state, record, 4);
        std::memcpy(&error, static_cast<const uint8_t*>(record) + 4, 4);
        if (hasDetail) {
            std::memcpy(&word, static_cast<const uint8_t*>(record) + 8, 8);
            std::memcpy(&value, static_cast<const uint8_t*>(record) + 16, 4);
        }
        state_ = state;
        error_ = error;
        // Set for a record equal to the last one as well: it tells that something was written, not
        // that something changed.
        progressed_ = true;
    }
    if (code) *code = S_OK_;
    if (changed && report) {
        HostCommandChange change;
        change.state = static_cast<int32_t>(state);
        change.error = static_cast<uint32_t>(error);
        change.word = word;
        change.value = value;
        change.sync = tracking ? int8_t(inSync ? 1 : 0) : int8_t(-1);
        // The two flagged kinds share byte 8, and the kind decides which member of the change
        // receives it; the other stays at -1.
        if (flagged) (feedbackKind_ == 0x104 ? change.load : change.limiting) = int8_t(flag ? 1 : 0);
        report(change);
    }
}

// The requester writes nothing: a value that never changes.
void HostRequesterCommand::WriteUpdate(const void* data, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A shorter write replaces the front and leaves the rest of the channel as it was; a longer
    // one is cut.
    const uint32_t n = size < updateSize_ ? size : updateSize_;
    if (n > 0) std::memcpy(Update(), data, n);
    updateChanged_ = true;
}

void HostRequesterCommand::ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) {
    if (changed) *changed = false;
    if (!data || size != updateSize_ || updateSize_ == 0) {
        if (code) *code = kHrWrongSize;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Copy and flag are handled under one lock, so a write falls either before this read or after
    // it and its flag is not lost. Several writes between two reads show as one change, with the
    // newest data.
    std::memcpy(data, Update(), size);
    if (changed) *changed = updateChanged_;
    updateChanged_ = false;
    if (code) *code = S_OK_;
}
