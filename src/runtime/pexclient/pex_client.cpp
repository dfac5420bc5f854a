#include "runtime/pexclient/pex_client.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

PexPendingRequest::PexPendingRequest(uint16_t handle, uint64_t readLength, PexCompletion completion,
                                     PexRequestKind kind)
    : handle_(handle), completion_(std::move(completion)), readLength_(readLength), kind_(kind) {
    if (readLength_ > 0) {
        readBuffer_ = static_cast<uint8_t*>(MemAllocOrRaise(readLength_));
        std::memset(readBuffer_, 0, readLength_);
    }
}

PexPendingRequest::~PexPendingRequest() { MemFree(readBuffer_); }

bool PexPendingRequest::Done() const {
    return std::atomic_ref<const uint8_t>(done_).load(std::memory_order_acquire) != 0;
}

void PexPendingRequest::Complete() {
    if (!completion_) return;
    if (status_ != 0 || kind_ == PexRequestKind::Write) {
        completion_(status_, nullptr, 0);
    } else if (readLength_ == 0) {
        completion_(0, nullptr, 0);
    } else {
        completion_(0, readBuffer_, readLength_);
    }
}

uint32_t PexSendErrorCode(HRESULT code) {
    const uint32_t c = static_cast<uint32_t>(code);
    return ((c >> 16) & 0x7FFF) == 0x1811 ? (c & 0xFFFF) : kPexErrorGeneral;
}

uint32_t PexAnswerErrorCode(uint32_t r) {
    if (r == 0) return 0;
    const uint32_t h = (~r & 0x98110000u) | (r & 0x67EEFFFFu) | 0x18110000u;
    // A word the mapping would read as success (bit 31 set, 0x10000, ...)
    // still reports a failure.
    const uint32_t error = static_cast<int32_t>(h) < 0 ? PexSendErrorCode(static_cast<HRESULT>(h)) : 0;
    return error != 0 ? error : kPexErrorGeneral;
}

void PexClient::ReserveRings(uint64_t n) {
    // Both rings hold every request at most, so a poll moves without growing.
    pending_.Reserve(n);
    keep_.Reserve(n);
}

PexSubmitResult PexClient::SubmitPexReadWrite(uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                                              uint32_t writeLength, const void* writeData, PexCompletion completion) {
    return Send({PexRequestKind::ReadWrite, indexGroup, indexOffset, readLength, writeLength, writeData},
                std::move(completion));
}

PexSubmitResult PexClient::SendRead(uint32_t first, uint32_t second, uint32_t length, PexCompletion completion) {
    return Send({PexRequestKind::Read, first, second, length, 0, nullptr}, std::move(completion));
}

PexSubmitResult PexClient::SendWrite(uint32_t first, uint32_t second, uint32_t length, const void* data,
                                     PexCompletion completion) {
    return Send({PexRequestKind::Write, first, second, 0, length, data}, std::move(completion));
}

PexSubmitResult PexClient::Send(const Outgoing& out, PexCompletion completion) {
    uint16_t handle = 0xFFFF;
    if (!port_ || Failed(port_->ReserveHandle(&handle, out.first, out.second))) {
        completion.Destroy();
        return {kPexErrorNoHandle, {}};
    }
    RtSharedPtr<PexPendingRequest> request =
        MakeSharedInPlace<PexPendingRequest>(handle, uint64_t(out.readLength), std::move(completion), out.kind);
    NuxAddress target{};
    if (addressSource_) addressSource_->GetTargetAddress(&target);
    ++invokeCounter_;
    HRESULT sent;
    switch (out.kind) {
    case PexRequestKind::Read:
        sent = port_->SendReadRequest(handle, invokeCounter_, &target, out.first, out.second, out.readLength,
                                      request->ReadBuffer());
        break;
    case PexRequestKind::Write:
        sent = port_->SendWriteRequest(handle, invokeCounter_, &target, out.first, out.second, out.writeLength,
                                       out.writeData);
        break;
    default:
        sent = port_->SendReadWriteRequest(handle, invokeCounter_, &target, out.first, out.second, out.readLength,
                                           request->ReadBuffer(), out.writeLength, out.writeData);
        break;
    }
    if (Failed(sent)) {
        // Freeing the refused send's handle is the port's business.
        return {PexSendErrorCode(sent), {}};
    }
    ReserveRings(pending_.Count() + keep_.Count() + 1);
    pending_.PushBack(request);
    return {0, std::move(request)};
}

void PexClient::Finish(PexPendingRequest& request, uint32_t error) {
    request.status_ = static_cast<int32_t>(error);
    std::atomic_ref<uint8_t>(request.done_).store(1, std::memory_order_release);
    request.Complete();
}

void PexClient::Poll() {
    if (pending_.Empty() || !port_) return;
    // Only what was pending when the poll began: a completion that sends
    // again would otherwise keep one poll going for good.
    for (uint64_t n = pending_.Count(); n > 0; --n) {
        RtSharedPtr<PexPendingRequest> request = pending_.PopFront();
        PexPendingRequest& r = *request;
        if (r.pollCount_ >= pollLimit_) {
            // The handle goes back, or every timeout would cost the port one.
            port_->ReleaseHandle(r.handle_);
            Finish(r, kPexErrorTimedOut);
            continue;
        }
        ++r.pollCount_;
        uint32_t result = 4;
        uint32_t word = 0;
        const HRESULT hr = port_->PollResponse(r.handle_, &result, &word, nullptr);
        if (hr == kHrPexNotYetAnswered) {
            keep_.PushBack(std::move(request));
            continue;
        }
        port_->ReleaseHandle(r.handle_);
        if (Succeeded(hr) && result == 0) r.answerLength_ = word < r.readLength_ ? word : r.readLength_;
        // A failed poll still completes the request, so every sent request
        // completes exactly once.
        Finish(r, Succeeded(hr) ? PexAnswerErrorCode(result) : kPexErrorGeneral);
    }
    // Requests sent by completions follow the ones still waiting.
    while (!pending_.Empty()) keep_.PushBack(pending_.PopFront());
    pending_.Swap(keep_);
}

void PexClient::DropPending() {
    while (!pending_.Empty()) {
        RtSharedPtr<PexPendingRequest> request = pending_.PopFront();
        if (port_) port_->ReleaseHandle(request->handle_);
    }
}
