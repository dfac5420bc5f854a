// The base of every Pex server: one virtual operation per command and
// direction. Requests (sent), Ind (a request arrived), Answer (the response
// sent), Confirm (a response arrived). The base owns no transport: its
// builders hand payloads to the three abstract send operations, and its
// dispatch splits an arrived payload into the arguments of the matching
// indication or confirmation. Every indication answers exactly once and
// never reports a failure to its caller. Results are Pex error numbers.
//
// Operations stand in their slot order; the number is noted at each.
#pragma once

#include <cstdint>

#include "pex/server/pex_records.h"

// The largest read length a request may ask for: longer reads are answered
// 0x705 before anything is allocated.
inline constexpr uint32_t kPexMaxReadLength = 16u << 20;

// The device-info answer of a server that does not serve it.
inline constexpr char kPexNoNameDevice[] = "NO_NAME_DEVICE";

// Write control accepts these states: RUN, STOP and CONFIG.
inline constexpr uint32_t kPexAcceptedStates = 0x8060;

class CPexServer {
public:
    CPexServer() = default;
    CPexServer(const CPexServer&) = delete;
    CPexServer& operator=(const CPexServer&) = delete;
    virtual ~CPexServer() = default;  // 0

    // 1-9: requests.
    virtual uint32_t PexDeviceInfoRequest(const NuxAddress* target, uint32_t invokeId);
    virtual uint32_t PexWriteControlRequest(const NuxAddress* target, uint32_t invokeId, uint16_t pexState,
                                            uint16_t deviceState, uint32_t length, const void* data);
    virtual uint32_t PexReadStateRequest(const NuxAddress* target, uint32_t invokeId);
    virtual uint32_t PexWriteRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group, uint32_t offset,
                                     uint32_t length, const void* data);
    virtual uint32_t PexReadRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group, uint32_t offset,
                                    uint32_t length);
    virtual uint32_t PexReadWriteRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group,
                                         uint32_t offset, uint32_t readLength, uint32_t writeLength,
                                         const void* data);
    virtual uint32_t PexAddNotificationRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group,
                                               uint32_t offset, const void* attributes);
    virtual uint32_t PexDeleteNotificationRequest(const NuxAddress* target, uint32_t invokeId, uint32_t handle);
    virtual uint32_t PexNotificationRequest(const NuxAddress* target, uint32_t invokeId, uint32_t length,
                                            const void* data);

    // 10-18: indications.
    virtual void PexDeviceInfoInd(const NuxAddress* source, uint32_t invokeId);
    virtual void PexWriteControlInd(const NuxAddress* source, uint32_t invokeId, uint16_t pexState,
                                    uint16_t deviceState, uint32_t length, const void* data);
    virtual void PexReadStateInd(const NuxAddress* source, uint32_t invokeId);
    virtual void PexWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                             uint32_t length, const void* data);
    virtual void PexReadInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                            uint32_t length);
    virtual void PexReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                                 uint32_t readLength, uint32_t writeLength, const void* data);
    virtual void PexAddNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t group,
                                       uint32_t offset, const void* attributes);
    virtual void PexDeleteNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t handle);
    virtual void PexNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t length,
                                    const void* data);

    // 19-27: requests that carry the given source address.
    virtual uint32_t PexDeviceInfoRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                              uint32_t invokeId);
    virtual uint32_t PexWriteControlRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                uint32_t invokeId, uint16_t pexState, uint16_t deviceState,
                                                uint32_t length, const void* data);
    virtual uint32_t PexReadStateRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                             uint32_t invokeId);
    virtual uint32_t PexWriteRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                         uint32_t group, uint32_t offset, uint32_t length, const void* data);
    virtual uint32_t PexReadRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                        uint32_t group, uint32_t offset, uint32_t length);
    virtual uint32_t PexReadWriteRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                             uint32_t invokeId, uint32_t group, uint32_t offset,
                                             uint32_t readLength, uint32_t writeLength, const void* data);
    virtual uint32_t PexAddNotificationRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                   uint32_t invokeId, uint32_t group, uint32_t offset,
                                                   const void* attributes);
    virtual uint32_t PexDeleteNotificationRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                      uint32_t invokeId, uint32_t handle);
    virtual uint32_t PexNotificationRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                uint32_t invokeId, uint32_t length, const void* data);

    // 28-35: answers.
    virtual uint32_t PexDeviceInfoAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                         const char* name, uint32_t version);
    virtual uint32_t PexWriteControlAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result);
    virtual uint32_t PexReadStateAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                        uint16_t pexState, uint16_t deviceState);
    virtual uint32_t PexWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result);
    virtual uint32_t PexReadAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                                   const void* data);
    virtual uint32_t PexReadWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                        uint32_t length, const void* data);
    virtual uint32_t PexAddNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                              uint32_t handle);
    virtual uint32_t PexDeleteNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result);

    // 36-44: confirmations; the base ignores them.
    virtual void PexDeviceInfoConfirm(const NuxAddress*, uint32_t, uint32_t, const char*, uint32_t) {}
    virtual void PexWriteControlConfirm(const NuxAddress*, uint32_t, uint32_t) {}
    virtual void PexReadStateConfirm(const NuxAddress*, uint32_t, uint32_t, uint16_t, uint16_t) {}
    virtual void PexWriteConfirm(const NuxAddress*, uint32_t, uint32_t) {}
    virtual void PexReadConfirm(const NuxAddress*, uint32_t, uint32_t, uint32_t, const void*) {}
    virtual void PexReadWriteConfirm(const NuxAddress*, uint32_t, uint32_t, uint32_t, const void*) {}
    virtual void PexAddNotificationConfirm(const NuxAddress*, uint32_t, uint32_t, uint32_t) {}
    virtual void PexDeleteNotificationConfirm(const NuxAddress*, uint32_t, uint32_t) {}
    virtual void PexNotificationConfirm(const NuxAddress*, uint32_t, uint32_t) {}

    // 45-46: payload memory.
    virtual void* PexAllocBuffer(uint32_t size);
    virtual void PexFreeBuffer(void* block);

    // 47-49: transport, supplied by a derived class. The payload is the
    // caller's and stays valid for the call only.
    virtual uint32_t PexSendRequest(const NuxAddress* target, uint32_t invokeId, uint16_t command,
                                    uint32_t length, const void* payload) = 0;
    virtual uint32_t PexSendRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                        uint16_t command, uint32_t length, const void* payload) = 0;
    virtual uint32_t PexSendAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command,
                                   uint32_t length, const void* payload) = 0;

    // 50-51: an arrived payload of `length` bytes into its indication or
    // confirmation. Fields and declared lengths are bounded by `length`: a
    // short request is answered 0x705 by its command's answer, a short
    // response confirmed as 0x705 without data.
    virtual void PexDispatchRequest(const NuxAddress* source, uint32_t invokeId, uint16_t command,
                                    const void* payload, uint32_t length);
    virtual void PexDispatchResponse(const NuxAddress* source, uint32_t invokeId, uint16_t command,
                                     uint32_t packetError, const void* payload, uint32_t length);

    uint16_t PexState() const { return static_cast<uint16_t>(pexState_); }

protected:
    // The 8-byte {0x70A, 0} answer of a read or read-write whose answer could
    // not be allocated; returns 0x70A.
    uint32_t PexNoMemoryAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command);

private:
    // A request with a fixed part of `fixed` bytes followed by `length` data
    // bytes, sent from `source` when given.
    uint32_t SendWithData(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                          uint16_t command, const uint8_t* fixed, uint32_t fixedSize, uint32_t length,
                          const void* data);
    uint32_t SendFixed(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId, uint16_t command,
                       const void* payload, uint32_t size);
    uint32_t DataAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t result,
                        uint32_t length, const void* data);

    uint32_t pexState_ = 0;
};
