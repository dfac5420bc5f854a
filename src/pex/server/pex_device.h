// The Pex device: a symbol and watch server that owns a Nux port and so
// receives, queues, dispatches and answers Pex packets itself. While the
// real-time context asks for it, packets delivered by the runtime wait in a
// ring of 100 until the owner's drain, once per cycle, which also runs the
// update pass of task 0. Each request is answered exactly once; a packet is
// freed after its indication returns.
//
// Two contexts meet here: the runtime's delivery (receive) and the owner's
// cycle (drain and all processing). The ring's lock is never held while a
// packet is processed.
#pragma once

#include <cstdint>

#include "pex/server/nux_port.h"
#include "pex/symbols/watch_server.h"

class CPexDevice;

// The request ring: one allocation.
struct PexRequestRing {
    static constexpr int32_t kCapacity = 100;
    RtSpinLock lock;
    void* slots[kCapacity];
    int32_t capacity;
    int32_t readIndex;
    int32_t writeIndex;
    int32_t count;
};

class PexDevicePort final : public CNuxPort {
public:
    explicit PexDevicePort(CPexDevice& device);
    void ReceivePacket(void* packet) override;
    HRESULT Open(IObjectServer* server, uint16_t port, uint32_t type, bool defer) override;
    HRESULT Close() override;
    void ProcessPacket(void* packet) override;

private:
    CPexDevice& device_;
};

class PexDeviceLogTarget final : public CLogTarget {
public:
    explicit PexDeviceLogTarget(CPexDevice& device) : device_(device) {}
    uint32_t SendLogMessage(PexLogMessage* message) override;
    const char* GetLogTargetName() override { return "Unknown Device"; }

private:
    CPexDevice& device_;
};

class CPexDevice : public CPexWatchServerR0 {
public:
    CPexDevice();
    // Packets still queued are freed unanswered (closing the port frees
    // them too, while the runtime that gave them is still held).
    ~CPexDevice() override;

    uint32_t PexReadAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                           const void* data) override;
    uint32_t PexReadWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                                const void* data) override;
    // The sum-ups of writes, read-writes and notifications come first.
    void PexReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                         uint32_t readLength, uint32_t writeLength, const void* data) override;
    void* PexAllocBuffer(uint32_t size) override;
    void PexFreeBuffer(void* block) override;
    uint32_t PexSendRequest(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t length,
                            const void* payload) override;
    uint32_t PexSendRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                uint16_t command, uint32_t length, const void* payload) override;
    uint32_t PexSendAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t length,
                           const void* payload) override;
    uint64_t PexCurrentTime() override;
    CLogTarget* LogTarget() override { return &logTarget_; }
    void OwnAddress(NuxAddress* address) override { port_.GetOwnAddress(address); }
    const char* DeviceName() override { return ""; }

    // 71: an answer packet of 40 + length bytes, result at byte 32 and
    // length at 36; null when none could be allocated.
    void* AllocAnswerPacket(uint32_t length, uint32_t result) override;
    // 72: sends a packet of AllocAnswerPacket as the answer of command 9
    // (read-write flag) or 2.
    uint32_t SendAnswerPacket(bool readWrite, const NuxAddress* target, uint32_t invokeId, void* packet) override;
    // 133: 0 when the port took the packet, else its status word.
    virtual uint32_t SendNuxPacket(void* packet);
    // 209: processes the queued packets, then the update pass of task 0.
    virtual uint32_t Drain();


    PexDevicePort& Port() { return port_; }
    int32_t Queued() const { return ring_ ? ring_->count : 0; }

private:
    friend class PexDevicePort;
    friend class PexDeviceLogTarget;

    void Receive(void* packet);
    void FreeQueued();
    void Process(void* packet);
    void AnswerRingFull(void* packet);
    uint32_t SendLog(PexLogMessage* message);
    uint32_t DataAnswer(uint16_t command, const NuxAddress* target, uint32_t invokeId, uint32_t result,
                        uint32_t length, const void* data);
    uint32_t SendBuilt(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId, uint16_t command,
                       uint16_t flags, uint32_t length, const void* payload);

    PexDevicePort port_;
    PexDeviceLogTarget logTarget_;
    IRtContext* rtContext_ = nullptr;
    uint32_t rtContextOid_ = 0x02000000u;
    PexRequestRing* ring_ = nullptr;
};
