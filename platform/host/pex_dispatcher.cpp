#include "host/pex_dispatcher.h"

#include <atomic>
#include <mutex>

#include "ortelia/ortelia.h"

namespace {

// Counted: the handler may keep it and answer after the indication returned.
class AnswerTarget final : public IPexAnswerTarget {
public:
    AnswerTarget(uint32_t readLength, std::function<void(const PexReply&)> late)
        : readLength_(readLength), late_(std::move(late)) {}

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT QueryInterface(const Guid&, void** out) override {
        if (out) *out = nullptr;
        return kHrInterfaceMissing;
    }
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        std::function<void(const PexReply&)> late;
        PexReply copy;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // One answer per request: a second one is refused.
            if (reply_.answeredByHandler) return kHrBusy;
            reply_.answeredByHandler = true;
            reply_.result = result;
            reply_.fullLength = length;
            const uint32_t kept = length < readLength_ ? length : readLength_;
            const auto* bytes = static_cast<const uint8_t*>(data);
            if (bytes && kept) reply_.data.assign(bytes, bytes + kept);
            if (!returned_) return S_OK_;
            late = std::move(late_);
            copy = reply_;
        }
        if (late) late(copy);
        return S_OK_;
    }
    // The reply as the indication left it, with its result `hr`. An answer
    // is still to come only when the handler succeeded and holds the target;
    // otherwise this reply is the answer and a later one is refused.
    PexReply Returned(HRESULT hr) {
        std::lock_guard<std::mutex> hold(lock_);
        returned_ = true;
        PexReply reply = reply_;
        if (!reply.answeredByHandler) {
            reply.result = hr;
            reply.pending = Succeeded(hr) && refs_ > 1;
            if (!reply.pending) reply_.answeredByHandler = true;
        }
        return reply;
    }

private:
    ~AnswerTarget() = default;

    std::mutex lock_;
    PexReply reply_;
    bool returned_ = false;
    uint32_t readLength_;
    std::function<void(const PexReply&)> late_;
    std::atomic<uint32_t> refs_{1};
};


// An object without a Pex handler of its own: a read or write names one of
// its parameters by the index group, as the runtime's object server hands it.
PexReply ParameterRequest(ObjectServer& server, uint32_t oid, uint32_t command, uint32_t pid, uint32_t readLength,
                          const std::vector<uint8_t>& writeData) {
    PexReply reply;
    void* p = nullptr;
    HRESULT hr = server.GetObjectByOid(oid, kIidServedObject, &p);
    if (Succeeded(hr) && !p) hr = kHrInterfaceMissing;
    if (Failed(hr)) {
        reply.result = hr;
        return reply;
    }
    auto* object = static_cast<IServedObject*>(p);
    try {
        if (command == kPexCommandRead) {
            std::vector<uint8_t> buffer(readLength);
            uint32_t length = readLength;
            hr = object->GetObjPara(pid, &length, buffer.empty() ? nullptr : buffer.data(), 0);
            if (Succeeded(hr)) {
                reply.fullLength = length;
                buffer.resize(length < readLength ? length : readLength);
                reply.data = std::move(buffer);
            }
        } else {
            hr = object->SetObjPara(pid, static_cast<uint32_t>(writeData.size()),
                                    writeData.empty() ? nullptr : writeData.data(), 0);
        }
    } catch (const KyRaised& raised) {
        hr = static_cast<HRESULT>(raised.code);
    }
    object->Release();
    reply.result = hr;
    return reply;
}

}  // namespace

PexReply SendPexRequest(ObjectServer& server, uint32_t oid, uint32_t command, uint32_t group, uint32_t readLength,
                        const std::vector<uint8_t>& writeData, std::function<void(const PexReply&)> late) {
    PexReply reply;
    void* p = nullptr;
    HRESULT hr = server.GetObjectByOid(oid, kIidPexReadWrite, &p);
    if (Succeeded(hr) && !p) hr = kHrInterfaceMissing;
    // The runtime's objects refuse a face they lack with their own code, the
    // host's (a Pex device, a host axis) with the plain one: either way the
    // object has no Pex handler, and a Read or Write is a parameter access.
    const bool noHandler = hr == kHrInterfaceMissing || hr == E_NOINTERFACE_;
    if (noHandler && (command == kPexCommandRead || command == kPexCommandWrite))
        return ParameterRequest(server, oid, command, group, readLength, writeData);
    if (Failed(hr)) {
        reply.result = hr;
        return reply;
    }
    auto* target = static_cast<IPexReadWrite*>(p);
    PexRequestHeader header{oid, 1, 0, command};
    auto* answer = new AnswerTarget(readLength, std::move(late));
    try {
        hr = target->PexReadWriteInd(answer, &header, group, readLength, static_cast<uint32_t>(writeData.size()),
                                     writeData.empty() ? nullptr : writeData.data(), 0);
    } catch (const KyRaised& raised) {
        hr = static_cast<HRESULT>(raised.code);
    }
    target->Release();
    reply = answer->Returned(hr);
    answer->Release();
    return reply;
}
