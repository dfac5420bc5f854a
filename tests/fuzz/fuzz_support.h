// What the fuzz targets share: checks that end the run with a message
// (under libFuzzer a finding, in the replay a failed test), a reader over
// the input bytes, and the host of the targets that drive loaded modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/mc_logger.h"

[[noreturn]] void FuzzFail(const char* file, int line, const char* condition, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                      \
    do {                                                                   \
        if (!(condition)) FuzzFail(__FILE__, __LINE__, #condition, detail); \
    } while (0)

// A refusal as the system must give it: one line of printable characters.
bool IsOnePrintableLine(std::string_view text);

// A logger that keeps every line, formatted, for the checks.
class FuzzLogger final : public McLogger {
public:
    FuzzLogger() : McLogger(nullptr, nullptr) {}
    std::vector<std::string> lines;
    void Log(uint32_t type, const char* format, ...) override;
};

// Reads the input front to back; past its end every read gives zeros.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Little-endian, low part first: sequenced, so that an input means the
    // same under every compiler.
    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | static_cast<uint32_t>(U16()) << 16;
    }
    // Up to `count` bytes, fewer at the end of the input.
    std::vector<uint8_t> Bytes(size_t count) {
        const size_t n = count < Left() ? count : Left();
        if (n == 0) return {};
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Mostly numbers a transform can take, sometimes any bit pattern (NaN,
// infinities, denormals).
inline double FuzzPickValue(FuzzInput& in) {
    const uint8_t kind = in.Byte();
    if (kind < 200) return (static_cast<int>(in.U16()) - 32768) / 64.0;
    const uint64_t bits = static_cast<uint64_t>(in.U32()) | static_cast<uint64_t>(in.U32()) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The requester's side of Pex requests: every answer as it would see it.
class FuzzPexAnswers final : public IPexAnswerTarget {
public:
    struct Reply {
        HRESULT result;
        uint32_t length;
        std::vector<uint8_t> data;
    };
    std::vector<Reply> replies;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Every byte handed over is read (the sanitizer sees a short buffer).
        replies.push_back({result, length, bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>()});
        return S_OK_;
    }
    // The answer rules for a request's result: a failure never answered, a
    // success answered once, with success, never past the read length.
    void CheckRules(HRESULT hr, uint32_t readLength, const std::string& what) const;
};

// Tasks of the fuzz host: an execution and a preparation task with both
// caller interfaces, the JSON application's task and the two plain tasks.
inline constexpr uint32_t kFuzzMetTask = 0x03010010;
inline constexpr uint32_t kFuzzMptTask = 0x03010020;
inline constexpr uint32_t kFuzzJsonTask = 0x03000011;
inline constexpr uint32_t kFuzzPlainTaskA = 0x05000010;
inline constexpr uint32_t kFuzzPlainTaskB = 0x05000020;
inline constexpr uint32_t kFuzzTasks[] = {kFuzzMetTask, kFuzzMptTask, kFuzzJsonTask, kFuzzPlainTaskA,
                                          kFuzzPlainTaskB};

// One host for the whole run: Movarin loaded and attached, the tasks made,
// the trace captured (never echoed).
class FuzzHost {
public:
    static FuzzHost& Get();

    Host host;
    // Classes of the loaded modules that can be created as component objects.
    std::vector<Guid> classes;
    // Objects a target serves through the host (taken off before the unload).
    std::vector<uint32_t> hostObjects;

    // What an input must leave as it found it.
    struct Baseline {
        int64_t liveBlocks;
        int64_t liveBytes;
        int64_t references;
        size_t objects;
        size_t registrations;
    };
    Baseline Snapshot() const;
    // Everything back as at `before`, and every trace line one printable
    // line; clears the captured trace.
    void CheckBack(const Baseline& before, const char* what);
    // A component object of a loaded class, created through the server
    // (a failure ends the run).
    IComponentObject* Create(uint32_t classId, uint32_t oid, uint32_t parentId = 0);
    // Walks to INIT (giving held OPs cycles to let go), sweeps the plain
    // tasks, releases.
    void Retire(IComponentObject* object);

private:
    FuzzHost();
    void WarmUp();
};

// The replay calls it at the end: unloads the fuzz host (when one was made)
// and checks that nothing is left.
void FuzzShutdown();

// A value area between guard bytes for the symbol servers of the Pex
// targets: index group 0x4020 by byte offset, 0x4021 by bit offset.
template <size_t kArea, size_t kGuard = 64>
struct GuardedValueArea {
    std::vector<uint8_t> block = std::vector<uint8_t>(kArea + 2 * kGuard, 0xA5);
    GuardedValueArea() { std::memset(block.data() + kGuard, 0, kArea); }
    uint8_t* Data() { return block.data() + kGuard; }
    void* Memory(uint32_t group, uint32_t offset, uint32_t size) {
        uint64_t at = offset;
        if (group == 0x4021) at /= 8;
        else if (group != 0x4020) return nullptr;
        if (at + size > kArea) return nullptr;
        return Data() + at;
    }
    bool Holds(const void* p, uint32_t size) const {
        const auto* q = static_cast<const uint8_t*>(p);
        const uint8_t* d = block.data() + kGuard;
        return q >= d && q <= d + kArea && size <= size_t(d + kArea - q);
    }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (block[i] != 0xA5 || block[kGuard + kArea + i] != 0xA5) return false;
        return true;
    }
};
