#include "host/pex_dispatcher.h"

#include "ortelia/ortelia.h"

namespace {

// Lives for one request on the dispatcher's stack; the count only counts.
class AnswerTarget final : public IPexAnswerTarget {
public:
    AnswerTarget(PexReply& reply, uint32_t readLength) : reply_(reply), readLength_(readLength) {}

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        if (out) *out = nullptr;
        return kHrInterfaceMissing;
    }
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        // One answer per request: a second one is refused.
        if (reply_.answeredByHandler) return kHrBusy;
        reply_.answeredByHandler = true;
        reply_.result = result;
        reply_.fullLength = length;
        const uint32_t kept = length < readLength_ ? length : readLength_;
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (bytes && kept) reply_.data.assign(bytes, bytes + kept);
        return S_OK_;
    }

private:
    PexReply& reply_;
    uint32_t readLength_;
    uint32_t refs_ = 1;
};

}  // namespace

PexReply SendPexRequest(ObjectServer& server, uint32_t oid, uint32_t command, uint32_t group, uint32_t readLength,
                        const std::vector<uint8_t>& writeData) {
    PexReply reply;
    void* p = nullptr;
    HRESULT hr = server.GetObjectByOid(oid, kIidPexReadWrite, &p);
    if (Succeeded(hr) && !p) hr = kHrInterfaceMissing;
    if (Failed(hr)) {
        reply.result = hr;
        return reply;
    }
    auto* target = static_cast<IPexReadWrite*>(p);
    PexRequestHeader header{oid, 1, 0, command};
    AnswerTarget answer(reply, readLength);
    try {
        hr = target->PexReadWriteInd(&answer, &header, group, readLength, static_cast<uint32_t>(writeData.size()),
                                     writeData.empty() ? nullptr : writeData.data(), 0);
    } catch (const KyRaised& raised) {
        hr = static_cast<HRESULT>(raised.code);
    }
    target->Release();
    if (!reply.answeredByHandler) reply.result = hr;
    return reply;
}
