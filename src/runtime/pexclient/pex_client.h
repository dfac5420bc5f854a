// The asynchronous Pex client: requests go out through the Pex port of the
// owner's task without waiting, wait in a ring of pending requests and are
// polled once per cycle of that task until their answer arrives or their
// time runs out; then their completion runs, inside Poll. Sends and Poll of
// one client run in the owner's task; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_pointer_ring.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/interfaces.h"

// The completion codes (16-bit Pex codes).
inline constexpr uint32_t kPexErrorGeneral = 0x700;     // 1792
inline constexpr uint32_t kPexErrorNoHandle = 0x716;    // 1814
inline constexpr uint32_t kPexErrorTimedOut = 0x719;    // 1817
inline constexpr HRESULT kHrPexNotYetAnswered = Hr(0x9811071Eu);
inline constexpr uint32_t kPexPollLimit = 500;

// Where a client reads its target's address at every send.
class PexAddressSource {
public:
    virtual ~PexAddressSource() = default;                  // 0
    virtual void GetTargetAddress(NuxAddress* address) = 0;  // 1
};

// (status, answer data or null, length).
using PexCompletion = RtCallable<void(int32_t, const void*, uint64_t)>;

// What a request asks of its target. A write's completion gets (status,
// none, 0) whatever the status.
enum class PexRequestKind : uint8_t { Read, Write, ReadWrite };

// A sent request: shared by the client's ring and whoever keeps the
// reference the send returned.
class PexPendingRequest {
public:
    PexPendingRequest(uint16_t handle, uint64_t readLength, PexCompletion completion,
                      PexRequestKind kind = PexRequestKind::ReadWrite);
    // Frees the buffer; the completion goes uncalled.
    virtual ~PexPendingRequest();  // 0
    // Status 0 hands the buffer (none for length 0, never for a write), any
    // other status none.
    virtual void Complete();  // 1

    PexPendingRequest(const PexPendingRequest&) = delete;
    PexPendingRequest& operator=(const PexPendingRequest&) = delete;

    uint32_t PollCount() const { return pollCount_; }
    bool Done() const;
    int32_t Status() const { return status_; }
    uint16_t Handle() const { return handle_; }
    uint64_t ReadLength() const { return readLength_; }
    uint8_t* ReadBuffer() const { return readBuffer_; }
    // The bytes the answer filled, as the port reported them (never more
    // than the read length); the completion still hands the read length.
    uint64_t AnswerLength() const { return answerLength_; }
    PexRequestKind Kind() const { return kind_; }

private:
    friend class PexClient;

    uint32_t pollCount_ = 0;
    uint8_t done_ = 0;
    int32_t status_ = -1;
    uint16_t handle_;
    PexCompletion completion_;
    uint64_t readLength_;
    uint8_t* readBuffer_ = nullptr;
    uint64_t answerLength_ = 0;
    PexRequestKind kind_;
};

struct PexSubmitResult {
    uint32_t status;  // 0: sent, completes through its callable
    RtSharedPtr<PexPendingRequest> request;
};

// The Pex code of a refused send: the low word of a runtime code, else 0x700.
uint32_t PexSendErrorCode(HRESULT code);
// The completion code of an answer's Pex result word; a non-zero word never
// maps to 0.
uint32_t PexAnswerErrorCode(uint32_t result);

class PexClient {
public:
    explicit PexClient(PexAddressSource* addressSource) : addressSource_(addressSource) {}
    PexClient(const PexClient&) = delete;
    PexClient& operator=(const PexClient&) = delete;
    // Pending requests are released without their completions.
    ~PexClient() = default;

    // The owner's task port (not counted here; the owner keeps it alive).
    void SetPort(ITaskPexPort* port) { port_ = port; }
    ITaskPexPort* Port() const { return port_; }

    // Sends a read-write request. A refusal comes back as its status with no
    // reference, and the completion is destroyed uncalled.
    PexSubmitResult SubmitPexReadWrite(uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                                       uint32_t writeLength, const void* writeData, PexCompletion completion);

    // A read or a write: the two indices go to the port in the order given
    // (the Pex client test object gives the offset first). A read's buffer
    // is zeroed before it is sent.
    PexSubmitResult SendRead(uint32_t first, uint32_t second, uint32_t length, PexCompletion completion);
    PexSubmitResult SendWrite(uint32_t first, uint32_t second, uint32_t length, const void* data,
                              PexCompletion completion);

    // Once per cycle of the owner's task: every pending request is polled
    // once; answered, failed and timed-out ones complete, the rest keep
    // their order.
    void Poll();

    // Gives every pending request's handle back to the port and releases the
    // requests without their completions (an owner whose callers' buffers
    // are about to go).
    void DropPending();

    uint8_t InvokeCounter() const { return invokeCounter_; }
    uint64_t PendingCount() const { return pending_.Count(); }
    uint32_t PollLimit() const { return pollLimit_; }
    uint32_t& Word() { return word_; }

private:
    struct Outgoing {
        PexRequestKind kind;
        uint32_t first, second, readLength, writeLength;
        const void* writeData;
    };
    PexSubmitResult Send(const Outgoing& out, PexCompletion completion);
    void Finish(PexPendingRequest& request, uint32_t error);
    void ReserveRings(uint64_t n);

    ITaskPexPort* port_ = nullptr;
    uint32_t word_ = 0;
    PointerRing<RtSharedPtr<PexPendingRequest>> pending_;
    // The requests that stay pending during a poll; kept with its storage
    // so that a poll allocates nothing.
    PointerRing<RtSharedPtr<PexPendingRequest>> keep_;
    PexAddressSource* addressSource_;
    uint8_t invokeCounter_ = 0;
    uint32_t pollLimit_ = kPexPollLimit;
};
