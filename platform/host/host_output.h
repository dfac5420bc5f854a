// What the host prints while a task runs its cycle leaves that cycle: the
// lines are kept, in the order produced, in storage reserved before the run,
// and each is formatted and written once the cycle is over. Outside a cycle
// a line is written at once. Every stream goes through here (stdout lines,
// the trace's stderr echo and its file), so their order on a shared pipe
// stays the order they were produced in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

class HostOutput {
public:
    // Writes one kept line: its text (without the newline) and its payload,
    // both as they were handed over.
    using Writer = void (*)(void* context, const char* text, size_t size, const void* payload);
    static constexpr size_t kPayloadBytes = 64;

    // The one the host prints through.
    static HostOutput& Shared();

    HostOutput();
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    // Storage for the lines of one cycle; a cycle that fills it has its lines
    // written in place, in order, rather than losing any.
    void Reserve(size_t textBytes, size_t lines);

    // A line: written now when nothing is kept and no cycle runs, else kept
    // (a line of another thread during a cycle waits its turn too). `payload` (at most kPayloadBytes) and `text` are copied.
    void Put(Writer writer, void* context, const char* text, size_t size, const void* payload = nullptr,
             size_t payloadSize = 0) {
        Put(writer, context, nullptr, 0, text, size, payload, payloadSize);
    }
    // The same with the text in two pieces, kept as one.
    void Put(Writer writer, void* context, const char* head, size_t headSize, const char* text, size_t size,
             const void* payload, size_t payloadSize);

    // A payload-only line, formatted by the writer when it is written.
    template <class T>
    void Put(Writer writer, void* context, const T& payload) {
        static_assert(sizeof(T) <= kPayloadBytes && std::is_trivially_copyable_v<T>);
        // The payload's size known here: its copy is a few moves.
        if (!writer) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.size() == lines_.capacity()) FlushLocked();
        if (Line* line = KeepLocked(writer, context, 0, &payload)) std::memcpy(line->payload, &payload, sizeof(T));
    }

    // A cycle runs between the two; the outermost Leave writes what was kept.
    void Enter();
    void Leave();

    // Writes what is kept, in order.
    void Flush();

    size_t Kept() const;

private:
    struct Line {
        // Left as it comes: a line's fields and its payload's bytes are set
        // as it is kept, the rest of the payload is never read.
        Line() {}
        Writer writer;
        void* context;
        size_t textAt;
        size_t textSize;
        alignas(8) unsigned char payload[kPayloadBytes];
    };
    void FlushLocked();
    // The line of the `size` bytes at the text's end (room for it made)
    // kept, its payload still to be copied in; none when it was written at
    // once, outside a cycle with nothing waiting.
    Line* KeepLocked(Writer writer, void* context, size_t size, const void* payload);

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<char> text_;
    size_t textUsed_ = 0;
    int depth_ = 0;
};

// Enter and Leave around a scope.
class HostOutputCycle {
public:
    explicit HostOutputCycle(HostOutput& output = HostOutput::Shared()) : output_(output) { output_.Enter(); }
    ~HostOutputCycle() { output_.Leave(); }
    HostOutputCycle(const HostOutputCycle&) = delete;
    HostOutputCycle& operator=(const HostOutputCycle&) = delete;

private:
    HostOutput& output_;
};
