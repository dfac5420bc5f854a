#include "pex/server/pex_device.h"

#include <cstring>
#include <new>

#include "runtime/services/memory.h"
#include "runtime/services/runtime_services.h"

namespace {

constexpr uint32_t kAnswerPacketFixed = kNuxHeaderSize + kPexDataAnswerFixedSize;
constexpr uint32_t kRingFullAnswerData = 4;
constexpr uint32_t kRingFullSmallRequest = 3;

}  // namespace

PexDevicePort::PexDevicePort(CPexDevice& device) : CNuxPort(0, "", kNuxPortTypeDevice, 1), device_(device) {}

void PexDevicePort::ReceivePacket(void* packet) { device_.Receive(packet); }

void PexDevicePort::ProcessPacket(void* packet) { device_.Process(packet); }

HRESULT PexDevicePort::Open(IObjectServer* server, uint16_t port, uint32_t type, bool defer) {
    HRESULT hr = CNuxPort::Open(server, port, type, defer);
    if (hr < 0) return hr;
    if (device_.rtContext_) device_.rtContext_->Release();
    device_.rtContext_ = nullptr;
    hr = server->GetObjectByOid(device_.rtContextOid_, kIidRtContext, reinterpret_cast<void**>(&device_.rtContext_));
    if (hr < 0 || !device_.rtContext_) {
        if (device_.rtContext_) device_.rtContext_->Release();
        device_.rtContext_ = nullptr;
        CNuxPort::Close();
        return hr < 0 ? hr : kHrNuxNotAvailable;
    }
    return S_OK_;
}

HRESULT PexDevicePort::Close() {
    // Queued packets go back while the runtime that gave them is held.
    device_.FreeQueued();
    if (device_.rtContext_) device_.rtContext_->Release();
    device_.rtContext_ = nullptr;
    return CNuxPort::Close();
}

uint32_t PexDeviceLogTarget::SendLogMessage(PexLogMessage* message) { return device_.SendLog(message); }

CPexDevice::CPexDevice() : port_(*this), logTarget_(*this) {
    void* p = MemAlloc(sizeof(PexRequestRing));
    if (!p) return;
    ring_ = static_cast<PexRequestRing*>(p);
    std::memset(static_cast<void*>(ring_), 0, sizeof *ring_);
    InitializeSpinLock(ring_->lock);
    ring_->capacity = PexRequestRing::kCapacity;
}

CPexDevice::~CPexDevice() {
    if (ring_) {
        FreeQueued();
        DeleteSpinLock(ring_->lock);
        MemFree(ring_);
        ring_ = nullptr;
    }
    if (rtContext_) rtContext_->Release();
    rtContext_ = nullptr;
}

void CPexDevice::FreeQueued() {
    if (!ring_) return;
    for (;;) {
        void* packet = nullptr;
        {
            RtSpinLockGuard guard(ring_->lock);
            if (ring_->count == 0) return;
            packet = ring_->slots[ring_->readIndex];
            ring_->slots[ring_->readIndex] = nullptr;
            ring_->readIndex = (ring_->readIndex + 1) % ring_->capacity;
            --ring_->count;
        }
        port_.FreePacket(packet);
    }
}

void CPexDevice::Receive(void* packet) {
    if (!packet) return;
    // Sub-requests never travel as packets: one that claims to is dropped.
    if (IsLoopbackNetId(HeaderOf(packet)->source)) {
        port_.FreePacket(packet);
        return;
    }
    uint32_t deferred = 0;
    if (!ring_ || !rtContext_ || rtContext_->QueryPacketDeferral(&deferred) < 0 || deferred == 0) {
        port_.ProcessPacket(packet);
        return;
    }
    {
        RtSpinLockGuard guard(ring_->lock);
        if (ring_->count < ring_->capacity) {
            ring_->slots[ring_->writeIndex] = packet;
            ring_->writeIndex = (ring_->writeIndex + 1) % ring_->capacity;
            ++ring_->count;
            return;
        }
    }
    AnswerRingFull(packet);
}

void CPexDevice::AnswerRingFull(void* packet) {
    NuxHeader* h = HeaderOf(packet);
    if (h->errorCode != 0) {
        port_.FreePacket(packet);
        return;
    }
    if ((h->stateFlags & kNuxFlagPexCommand) && h->dataLength <= kRingFullSmallRequest) {
        void* answer = port_.AllocPacket(kNuxHeaderSize + kRingFullAnswerData);
        if (answer) {
            NuxHeader* a = HeaderOf(answer);
            *a = NuxHeader{h->source, h->target, h->command, static_cast<uint16_t>(h->stateFlags | kNuxFlagResponse),
                           kRingFullAnswerData, kNuxErrorRingFull, h->invokeId};
            StoreU32(PayloadOf(answer), 0);
        }
        port_.FreePacket(packet);
        if (answer) port_.SendPacket(answer);
        return;
    }
    port_.SwapAddresses(packet);
    port_.SetError(packet, kNuxErrorRingFull);
    port_.SendPacket(packet);
}

uint32_t CPexDevice::Drain() {
    if (ring_) {
        AcquireSpinLock(ring_->lock);
        while (ring_->count > 0) {
            void* packet = ring_->slots[ring_->readIndex];
            ring_->slots[ring_->readIndex] = nullptr;
            ring_->readIndex = (ring_->readIndex + 1) % ring_->capacity;
            --ring_->count;
            ReleaseSpinLock(ring_->lock);
            port_.ProcessPacket(packet);
            AcquireSpinLock(ring_->lock);
        }
        ReleaseSpinLock(ring_->lock);
    }
    return UpdateWatchClients(0, 0);
}

void CPexDevice::Process(void* packet) {
    NuxHeader* h = HeaderOf(packet);
    if (!(h->stateFlags & kNuxFlagPexCommand)) {
        port_.RejectPacket(packet);
        port_.FreePacket(packet);
        return;
    }
    // The indication may answer after the packet's header is gone.
    NuxAddress source = h->source;
    if (!(h->stateFlags & kNuxFlagResponse))
        PexDispatchRequest(&source, h->invokeId, h->command, PayloadOf(packet), h->dataLength);
    else
        PexDispatchResponse(&source, h->invokeId, h->command, h->errorCode, PayloadOf(packet), h->dataLength);
    port_.FreePacket(packet);
}

void* CPexDevice::PexAllocBuffer(uint32_t size) { return port_.AllocPacket(size); }

void CPexDevice::PexFreeBuffer(void* block) { port_.FreePacket(block); }

uint32_t CPexDevice::SendBuilt(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                               uint16_t command, uint16_t flags, uint32_t length, const void* payload) {
    if (length != 0 && !payload) return kPexErrLengthWithoutData;
    if (length > UINT32_MAX - kNuxHeaderSize) return kPexErrBadSize;
    void* packet = port_.AllocPacket(kNuxHeaderSize + length);
    if (!packet) return kPexErrNoMemory;
    port_.FillHeader(packet, command, length, target, invokeId, 0, flags);
    if (source) HeaderOf(packet)->source = *source;
    if (length) std::memcpy(PayloadOf(packet), payload, length);
    return SendNuxPacket(packet);
}

uint32_t CPexDevice::PexSendRequest(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t length,
                                    const void* payload) {
    return SendBuilt(nullptr, target, invokeId, command, kNuxFlagsRequest, length, payload);
}

uint32_t CPexDevice::PexSendRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                        uint16_t command, uint32_t length, const void* payload) {
    return SendBuilt(source, target, invokeId, command, kNuxFlagsRequest, length, payload);
}

uint32_t CPexDevice::PexSendAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t length,
                                   const void* payload) {
    return SendBuilt(nullptr, target, invokeId, command, kNuxFlagsAnswer, length, payload);
}

uint32_t CPexDevice::SendNuxPacket(void* packet) { return port_.SendPacket(packet) == 1 ? 0 : port_.GetStatus(); }

uint32_t CPexDevice::DataAnswer(uint16_t command, const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                uint32_t length, const void* data) {
    if (IsLoopbackNetId(*target)) return DeliverLocalAnswer(invokeId, result, length, data);
    if (length != 0 && !data) return kPexErrLengthWithoutData;
    void* packet = length <= UINT32_MAX - kAnswerPacketFixed ? port_.AllocPacket(kAnswerPacketFixed + length)
                                                             : nullptr;
    if (!packet) return PexNoMemoryAnswer(target, invokeId, command);
    port_.FillHeader(packet, command, kPexDataAnswerFixedSize + length, target, invokeId, 0, kNuxFlagsAnswer);
    StoreU32(PayloadOf(packet), result);
    StoreU32(PayloadOf(packet) + 4, length);
    if (length) std::memcpy(PayloadOf(packet) + kPexDataAnswerFixedSize, data, length);
    return SendNuxPacket(packet);
}

uint32_t CPexDevice::PexReadAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                                   const void* data) {
    return DataAnswer(kPexCmdRead, target, invokeId, result, length, data);
}

uint32_t CPexDevice::PexReadWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                        uint32_t length, const void* data) {
    return DataAnswer(kPexCmdReadWrite, target, invokeId, result, length, data);
}

void CPexDevice::PexReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                                 uint32_t readLength, uint32_t writeLength, const void* data) {
    if (group == 0xF081 || group == 0xF082 || group == 0xF085 || group == 0xF086) {
        SumUp(source, invokeId, group, offset, readLength, writeLength, static_cast<const uint8_t*>(data));
        return;
    }
    CPexWatchServerR0::PexReadWriteInd(source, invokeId, group, offset, readLength, writeLength, data);
}

uint64_t CPexDevice::PexCurrentTime() { return ModuleQueryTime(); }

void* CPexDevice::AllocAnswerPacket(uint32_t length, uint32_t result) {
    if (length > UINT32_MAX - kAnswerPacketFixed) return nullptr;
    void* packet = port_.AllocPacket(kAnswerPacketFixed + length);
    if (!packet) return nullptr;
    std::memset(packet, 0, kNuxHeaderSize);
    StoreU32(PayloadOf(packet), result);
    StoreU32(PayloadOf(packet) + 4, length);
    return packet;
}

uint32_t CPexDevice::SendAnswerPacket(bool readWrite, const NuxAddress* target, uint32_t invokeId, void* packet) {
    uint16_t command = readWrite ? kPexCmdReadWrite : kPexCmdRead;
    uint32_t result = LoadU32(PayloadOf(packet));
    uint32_t length = result != 0 ? 0 : LoadU32(PayloadOf(packet) + 4);
    if (IsLoopbackNetId(*target)) {
        uint32_t r = DeliverLocalAnswer(invokeId, result, length, PayloadOf(packet) + kPexDataAnswerFixedSize);
        PexFreeBuffer(packet);
        return r;
    }
    StoreU32(PayloadOf(packet) + 4, length);
    port_.FillHeader(packet, command, length + kPexDataAnswerFixedSize, target, invokeId, 0, kNuxFlagsAnswer);
    return SendNuxPacket(packet);
}

uint32_t CPexDevice::SendLog(PexLogMessage* message) {
    if (!port_.GetRegistration()) return kPexErrTargetMissing;
    NuxAddress target;
    port_.GetOwnAddress(&target);
    target.port = kPexLogPort;
    message->SetSenderName(DeviceName());
    message->SetTime(PexCurrentTime());
    return PexNotificationRequest(&target, 0, message->SentLength(), message->bytes);
}
