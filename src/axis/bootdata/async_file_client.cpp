#include "axis/bootdata/async_file_client.h"

#include <cstring>
#include <utility>

#include "runtime/pexclient/nux_address.h"

namespace {
namespace async_file_client_detail {

uint32_t LeadingWord(const uint8_t* data, uint64_t length) {
    uint32_t v = 0;
    if (data && length >= sizeof v) std::memcpy(&v, data, sizeof v);
    return v;
}

}  // namespace async_file_client_detail
}  // namespace

AsyncFileClient::AddressAccessor::AddressAccessor() { InitializeSpinLock(lock_); }

AsyncFileClient::AddressAccessor::~AddressAccessor() { DeleteSpinLock(lock_); }

void AsyncFileClient::AddressAccessor::GetTargetAddress(NuxAddress* address) {
    RtSpinLockGuard guard(lock_);
    *address = address_;
}

void AsyncFileClient::AddressAccessor::SetTargetAddress(const NuxAddress& address) {
    RtSpinLockGuard guard(lock_);
    address_ = address;
}

AsyncFileClient::AsyncFileClient(ITaskPexPort* port) : pex_(&address_), port_(port) {
    address_.SetTargetAddress(MakeNuxAddress(kFileServiceNetIdLow, kFileServiceNetIdHigh, kFileServicePort));
    if (port_) port_->AddRef();
    pex_.SetPort(port_);
}

AsyncFileClient::~AsyncFileClient() {
    // The Pex client drops its pending requests without a word to the port,
    // which would keep the handle for good.
    if (inFlight_ && inFlight_->pex && !inFlight_->pex->Done() && port_) port_->ReleaseHandle(inFlight_->pex->Handle());
    inFlight_.Reset();
    pex_.SetPort(nullptr);
    if (port_) port_->Release();
}

bool AsyncFileClient::IsBusy() const { return static_cast<bool>(inFlight_); }

bool AsyncFileClient::Send(Kind kind, uint32_t group, uint32_t offset, uint32_t readLength, uint32_t writeLength,
                           const void* writeData, AsyncFileCompletion completion) {
    if (inFlight_) return false;
    RtSharedPtr<FileRequest> request = MakeSharedInPlace<FileRequest>(kind, std::move(completion));
    FileRequest* r = request.Get();
    PexSubmitResult sent = pex_.SubmitPexReadWrite(
        group, offset, readLength, writeLength, writeData,
        [this, r](int32_t status, const void* data, uint64_t) { OnAnswer(*r, status, static_cast<const uint8_t*>(data)); });
    if (sent.status != 0) return false;  // dropped with its completion uncalled
    r->pex = std::move(sent.request);
    inFlight_ = std::move(request);
    return true;
}

void AsyncFileClient::OnAnswer(FileRequest& r, int32_t status, const uint8_t* data) {
    using namespace async_file_client_detail;
    // The answer's own length: the buffer behind `data` is the whole read
    // length, zero-filled past what the service sent.
    const uint64_t length = r.pex ? r.pex->AnswerLength() : 0;
    r.finished = 1;
    if (status != 0) {
        r.result = {0, static_cast<uint32_t>(status), nullptr, 0};
        return;
    }
    switch (r.kind) {
        case Kind::kOpen:
            if (length < sizeof(uint32_t) || LeadingWord(data, length) == 0) {
                // No handle in the answer: nothing was opened that we could close.
                r.result = {0, kPexErrorGeneral, nullptr, 0};
                return;
            }
            handle_ = LeadingWord(data, length);
            r.result = {1, 0, nullptr, 0};
            return;
        case Kind::kClose:
            handle_ = 0;
            r.result = {1, 0, nullptr, 0};
            return;
        case Kind::kWrite:
            r.result = {1, LeadingWord(data, length), nullptr, 0};
            return;
        case Kind::kRead:
            r.result = {1, 0, data, length};
            return;
    }
}

bool AsyncFileClient::Open(const char* path, uint32_t modeWord, uint16_t openMode, AsyncFileCompletion completion) {
    const uint32_t offset = (modeWord & 0xFFFF0000u) | openMode;
    const uint64_t bytes = path ? std::strlen(path) + 1 : 0;
    if (bytes == 0 || bytes > UINT32_MAX) return false;
    return Send(Kind::kOpen, kFileGroupOpen, offset, sizeof(uint32_t), static_cast<uint32_t>(bytes), path,
                std::move(completion));
}

bool AsyncFileClient::Write(const uint8_t* data, uint32_t length, AsyncFileCompletion completion) {
    return Send(Kind::kWrite, kFileGroupWrite, handle_, sizeof(uint32_t), length, data, std::move(completion));
}

bool AsyncFileClient::Read(uint32_t maxLength, AsyncFileCompletion completion) {
    return Send(Kind::kRead, kFileGroupRead, handle_, maxLength, 0, nullptr, std::move(completion));
}

bool AsyncFileClient::Close(AsyncFileCompletion completion) {
    return Send(Kind::kClose, kFileGroupClose, handle_, 0, 0, nullptr, std::move(completion));
}

void AsyncFileClient::Poll() {
    pex_.Poll();
    if (!inFlight_ || !inFlight_->pex || !inFlight_->pex->Done()) return;
    // Dropped only after its completion ran: a read's data lives in the
    // request's buffer.
    RtSharedPtr<FileRequest> request = std::move(inFlight_);
    FileRequest& r = *request;
    const AsyncFileResult result = r.finished ? r.result : AsyncFileResult{0, 0, nullptr, 0};
    if (r.completion) r.completion(result);
}
