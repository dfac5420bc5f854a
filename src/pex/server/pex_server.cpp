#include "pex/server/pex_server.h"

#include <cstring>

#include "runtime/services/memory.h"

namespace {

struct Fixed12 {
    uint8_t bytes[12];
};

void Put3(uint8_t* p, uint32_t a, uint32_t b, uint32_t c) {
    StoreU32(p, a);
    StoreU32(p + 4, b);
    StoreU32(p + 8, c);
}

}  // namespace

uint32_t CPexServer::SendWithData(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                  uint16_t command, const uint8_t* fixed, uint32_t fixedSize, uint32_t length,
                                  const void* data) {
    if (length != 0 && !data) return kPexErrLengthWithoutData;
    if (length > UINT32_MAX - fixedSize) return kPexErrBadSize;
    uint32_t size = fixedSize + length;
    auto* buffer = static_cast<uint8_t*>(PexAllocBuffer(size));
    if (!buffer) return kPexErrNoMemory;
    std::memcpy(buffer, fixed, fixedSize);
    if (length) std::memcpy(buffer + fixedSize, data, length);
    uint32_t r = source ? PexSendRequestFrom(source, target, invokeId, command, size, buffer)
                        : PexSendRequest(target, invokeId, command, size, buffer);
    PexFreeBuffer(buffer);
    return r;
}

uint32_t CPexServer::SendFixed(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                               uint16_t command, const void* payload, uint32_t size) {
    return source ? PexSendRequestFrom(source, target, invokeId, command, size, payload)
                  : PexSendRequest(target, invokeId, command, size, payload);
}

uint32_t CPexServer::PexDeviceInfoRequest(const NuxAddress* target, uint32_t invokeId) {
    return SendFixed(nullptr, target, invokeId, kPexCmdDeviceInfo, nullptr, 0);
}

uint32_t CPexServer::PexWriteControlRequest(const NuxAddress* target, uint32_t invokeId, uint16_t pexState,
                                            uint16_t deviceState, uint32_t length, const void* data) {
    return PexWriteControlRequestFrom(nullptr, target, invokeId, pexState, deviceState, length, data);
}

uint32_t CPexServer::PexReadStateRequest(const NuxAddress* target, uint32_t invokeId) {
    return SendFixed(nullptr, target, invokeId, kPexCmdReadState, nullptr, 0);
}

uint32_t CPexServer::PexWriteRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group, uint32_t offset,
                                     uint32_t length, const void* data) {
    return PexWriteRequestFrom(nullptr, target, invokeId, group, offset, length, data);
}

uint32_t CPexServer::PexReadRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group, uint32_t offset,
                                    uint32_t length) {
    return PexReadRequestFrom(nullptr, target, invokeId, group, offset, length);
}

uint32_t CPexServer::PexReadWriteRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group,
                                         uint32_t offset, uint32_t readLength, uint32_t writeLength,
                                         const void* data) {
    return PexReadWriteRequestFrom(nullptr, target, invokeId, group, offset, readLength, writeLength, data);
}

uint32_t CPexServer::PexAddNotificationRequest(const NuxAddress* target, uint32_t invokeId, uint32_t group,
                                               uint32_t offset, const void* attributes) {
    return PexAddNotificationRequestFrom(nullptr, target, invokeId, group, offset, attributes);
}

uint32_t CPexServer::PexDeleteNotificationRequest(const NuxAddress* target, uint32_t invokeId, uint32_t handle) {
    return PexDeleteNotificationRequestFrom(nullptr, target, invokeId, handle);
}

uint32_t CPexServer::PexNotificationRequest(const NuxAddress* target, uint32_t invokeId, uint32_t length,
                                            const void* data) {
    return PexNotificationRequestFrom(nullptr, target, invokeId, length, data);
}

uint32_t CPexServer::PexDeviceInfoRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                              uint32_t invokeId) {
    return SendFixed(source, target, invokeId, kPexCmdDeviceInfo, nullptr, 0);
}

uint32_t CPexServer::PexWriteControlRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                uint32_t invokeId, uint16_t pexState, uint16_t deviceState,
                                                uint32_t length, const void* data) {
    uint8_t fixed[kPexWriteControlFixedSize];
    StoreU16(fixed, pexState);
    StoreU16(fixed + 2, deviceState);
    StoreU32(fixed + 4, length);
    return SendWithData(source, target, invokeId, kPexCmdWriteControl, fixed, sizeof fixed, length, data);
}

uint32_t CPexServer::PexReadStateRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                             uint32_t invokeId) {
    return SendFixed(source, target, invokeId, kPexCmdReadState, nullptr, 0);
}

uint32_t CPexServer::PexWriteRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                         uint32_t group, uint32_t offset, uint32_t length, const void* data) {
    Fixed12 fixed;
    Put3(fixed.bytes, group, offset, length);
    return SendWithData(source, target, invokeId, kPexCmdWrite, fixed.bytes, sizeof fixed, length, data);
}

uint32_t CPexServer::PexReadRequestFrom(const NuxAddress* source, const NuxAddress* target, uint32_t invokeId,
                                        uint32_t group, uint32_t offset, uint32_t length) {
    Fixed12 fixed;
    Put3(fixed.bytes, group, offset, length);
    return SendFixed(source, target, invokeId, kPexCmdRead, fixed.bytes, sizeof fixed);
}

uint32_t CPexServer::PexReadWriteRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                             uint32_t invokeId, uint32_t group, uint32_t offset,
                                             uint32_t readLength, uint32_t writeLength, const void* data) {
    uint8_t fixed[kPexReadWriteFixedSize];
    Put3(fixed, group, offset, readLength);
    StoreU32(fixed + 12, writeLength);
    return SendWithData(source, target, invokeId, kPexCmdReadWrite, fixed, sizeof fixed, writeLength, data);
}

uint32_t CPexServer::PexAddNotificationRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                   uint32_t invokeId, uint32_t group, uint32_t offset,
                                                   const void* attributes) {
    uint8_t record[kPexAddNotificationRequestSize] = {};
    StoreU32(record, group);
    StoreU32(record + 4, offset);
    if (attributes) std::memcpy(record + 8, attributes, kPexNotificationAttributesSize);
    return SendFixed(source, target, invokeId, kPexCmdAddNotification, record, sizeof record);
}

uint32_t CPexServer::PexDeleteNotificationRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                      uint32_t invokeId, uint32_t handle) {
    uint8_t record[4];
    StoreU32(record, handle);
    return SendFixed(source, target, invokeId, kPexCmdDeleteNotification, record, sizeof record);
}

uint32_t CPexServer::PexNotificationRequestFrom(const NuxAddress* source, const NuxAddress* target,
                                                uint32_t invokeId, uint32_t length, const void* data) {
    uint8_t fixed[kPexNotificationFixedSize];
    StoreU32(fixed, length);
    return SendWithData(source, target, invokeId, kPexCmdNotification, fixed, sizeof fixed, length, data);
}

void CPexServer::PexDeviceInfoInd(const NuxAddress* source, uint32_t invokeId) {
    PexDeviceInfoAnswer(source, invokeId, kPexErrNotSupported, kPexNoNameDevice, 0);
}

void CPexServer::PexWriteControlInd(const NuxAddress* source, uint32_t invokeId, uint16_t pexState, uint16_t,
                                    uint32_t, const void*) {
    uint32_t result = kPexErrNotSupported;
    if (pexState <= 15 && (kPexAcceptedStates >> pexState) & 1u) {
        pexState_ = pexState;
        result = 0;
    }
    PexWriteControlAnswer(source, invokeId, result);
}

void CPexServer::PexReadStateInd(const NuxAddress* source, uint32_t invokeId) {
    PexReadStateAnswer(source, invokeId, 0, static_cast<uint16_t>(pexState_), 0);
}

void CPexServer::PexWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t, uint32_t, uint32_t,
                             const void*) {
    PexWriteAnswer(source, invokeId, kPexErrNotSupported);
}

void CPexServer::PexReadInd(const NuxAddress* source, uint32_t invokeId, uint32_t, uint32_t, uint32_t) {
    PexReadAnswer(source, invokeId, kPexErrNotSupported, 0, nullptr);
}

void CPexServer::PexReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t, uint32_t, uint32_t,
                                 uint32_t, const void*) {
    PexReadWriteAnswer(source, invokeId, kPexErrNotSupported, 0, nullptr);
}

void CPexServer::PexAddNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t, uint32_t,
                                       const void*) {
    PexAddNotificationAnswer(source, invokeId, kPexErrNotSupported, 0);
}

void CPexServer::PexDeleteNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t) {
    PexDeleteNotificationAnswer(source, invokeId, kPexErrNotSupported);
}

void CPexServer::PexNotificationInd(const NuxAddress*, uint32_t, uint32_t, const void*) {}

uint32_t CPexServer::PexDeviceInfoAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                         const char* name, uint32_t version) {
    uint8_t record[kPexDeviceInfoAnswerSize] = {};
    StoreU32(record, result);
    StoreU32(record + 4, version);
    if (name) std::memcpy(record + 8, name, strnlen(name, kPexDeviceNameSize - 1));
    return PexSendAnswer(target, invokeId, kPexCmdDeviceInfo, sizeof record, record);
}

uint32_t CPexServer::PexWriteControlAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) {
    uint8_t record[4];
    StoreU32(record, result);
    return PexSendAnswer(target, invokeId, kPexCmdWriteControl, sizeof record, record);
}

uint32_t CPexServer::PexReadStateAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                        uint16_t pexState, uint16_t deviceState) {
    uint8_t record[kPexStateAnswerSize];
    StoreU32(record, result);
    StoreU16(record + 4, pexState);
    StoreU16(record + 6, deviceState);
    return PexSendAnswer(target, invokeId, kPexCmdReadState, sizeof record, record);
}

uint32_t CPexServer::PexWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) {
    uint8_t record[4];
    StoreU32(record, result);
    return PexSendAnswer(target, invokeId, kPexCmdWrite, sizeof record, record);
}

uint32_t CPexServer::DataAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t result,
                                uint32_t length, const void* data) {
    if (length != 0 && !data) return kPexErrLengthWithoutData;
    if (length <= UINT32_MAX - kPexDataAnswerFixedSize) {
        if (auto* buffer = static_cast<uint8_t*>(PexAllocBuffer(kPexDataAnswerFixedSize + length))) {
            StoreU32(buffer, result);
            StoreU32(buffer + 4, length);
            if (length) std::memcpy(buffer + 8, data, length);
            uint32_t r = PexSendAnswer(target, invokeId, command, kPexDataAnswerFixedSize + length, buffer);
            PexFreeBuffer(buffer);
            if (r != kPexErrNoMemory) return r;
        }
    }
    return PexNoMemoryAnswer(target, invokeId, command);
}

uint32_t CPexServer::PexNoMemoryAnswer(const NuxAddress* target, uint32_t invokeId, uint16_t command) {
    uint8_t fallback[kPexDataAnswerFixedSize] = {};
    StoreU32(fallback, kPexErrNoMemory);
    PexSendAnswer(target, invokeId, command, sizeof fallback, fallback);
    return kPexErrNoMemory;
}

uint32_t CPexServer::PexReadAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                                   const void* data) {
    return DataAnswer(target, invokeId, kPexCmdRead, result, length, data);
}

uint32_t CPexServer::PexReadWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                        uint32_t length, const void* data) {
    return DataAnswer(target, invokeId, kPexCmdReadWrite, result, length, data);
}

uint32_t CPexServer::PexAddNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                              uint32_t handle) {
    uint8_t record[kPexHandleAnswerSize];
    StoreU32(record, result);
    StoreU32(record + 4, handle);
    return PexSendAnswer(target, invokeId, kPexCmdAddNotification, sizeof record, record);
}

uint32_t CPexServer::PexDeleteNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) {
    uint8_t record[4];
    StoreU32(record, result);
    return PexSendAnswer(target, invokeId, kPexCmdDeleteNotification, sizeof record, record);
}

void* CPexServer::PexAllocBuffer(uint32_t size) { return MemAlloc(size); }

void CPexServer::PexFreeBuffer(void* block) { MemFree(block); }

void CPexServer::PexDispatchRequest(const NuxAddress* source, uint32_t invokeId, uint16_t command,
                                    const void* payload, uint32_t length) {
    auto* p = static_cast<const uint8_t*>(payload);
    if (!p) length = 0;
    // The declared data must lie inside the payload behind its fixed part.
    auto fits = [length](uint32_t fixed, uint32_t declared) {
        return length >= fixed && declared <= length - fixed;
    };
    switch (command) {
    case kPexCmdDeviceInfo:
        PexDeviceInfoInd(source, invokeId);
        return;
    case kPexCmdRead:
        if (length < kPexReadRequestSize || LoadU32(p + 8) > kPexMaxReadLength)
            PexReadAnswer(source, invokeId, kPexErrBadSize, 0, nullptr);
        else
            PexReadInd(source, invokeId, LoadU32(p), LoadU32(p + 4), LoadU32(p + 8));
        return;
    case kPexCmdWrite:
        if (!fits(kPexWriteFixedSize, length >= kPexWriteFixedSize ? LoadU32(p + 8) : 0))
            PexWriteAnswer(source, invokeId, kPexErrBadSize);
        else
            PexWriteInd(source, invokeId, LoadU32(p), LoadU32(p + 4), LoadU32(p + 8), p + kPexWriteFixedSize);
        return;
    case kPexCmdReadState:
        PexReadStateInd(source, invokeId);
        return;
    case kPexCmdWriteControl:
        if (!fits(kPexWriteControlFixedSize, length >= kPexWriteControlFixedSize ? LoadU32(p + 4) : 0))
            PexWriteControlAnswer(source, invokeId, kPexErrBadSize);
        else
            PexWriteControlInd(source, invokeId, LoadU16(p), LoadU16(p + 2), LoadU32(p + 4),
                               p + kPexWriteControlFixedSize);
        return;
    case kPexCmdAddNotification:
        if (length < kPexAddNotificationRequestSize) {
            PexAddNotificationAnswer(source, invokeId, kPexErrBadSize, 0);
        } else {
            uint8_t attributes[kPexNotificationAttributesSize];
            std::memcpy(attributes, p + 8, sizeof attributes);
            PexAddNotificationInd(source, invokeId, LoadU32(p), LoadU32(p + 4), attributes);
        }
        return;
    case kPexCmdDeleteNotification:
        if (length < kPexDeleteNotificationRequestSize)
            PexDeleteNotificationAnswer(source, invokeId, kPexErrBadSize);
        else
            PexDeleteNotificationInd(source, invokeId, LoadU32(p));
        return;
    case kPexCmdNotification:
        // Notifications have no answer: a short one is dropped.
        if (fits(kPexNotificationFixedSize, length >= kPexNotificationFixedSize ? LoadU32(p) : 0))
            PexNotificationInd(source, invokeId, LoadU32(p), p + kPexNotificationFixedSize);
        return;
    case kPexCmdReadWrite:
        if (!fits(kPexReadWriteFixedSize, length >= kPexReadWriteFixedSize ? LoadU32(p + 12) : 0) ||
            LoadU32(p + 8) > kPexMaxReadLength)
            PexReadWriteAnswer(source, invokeId, kPexErrBadSize, 0, nullptr);
        else
            PexReadWriteInd(source, invokeId, LoadU32(p), LoadU32(p + 4), LoadU32(p + 8), LoadU32(p + 12),
                            p + kPexReadWriteFixedSize);
        return;
    default:
        return;
    }
}

void CPexServer::PexDispatchResponse(const NuxAddress* source, uint32_t invokeId, uint16_t command,
                                     uint32_t packetError, const void* payload, uint32_t length) {
    auto* p = static_cast<const uint8_t*>(payload);
    if (!p) length = 0;
    // The fixed size each command's answer needs before it is read.
    static constexpr uint32_t kFixed[10] = {0, kPexDeviceInfoAnswerSize, kPexDataAnswerFixedSize,
                                            kPexResultAnswerSize, kPexStateAnswerSize, kPexResultAnswerSize,
                                            kPexHandleAnswerSize, kPexResultAnswerSize, kPexResultAnswerSize,
                                            kPexDataAnswerFixedSize};
    if (command < 1 || command > 9) return;
    uint32_t result = packetError;
    bool read = packetError == 0;
    if (read && length < kFixed[command]) {
        result = kPexErrBadSize;
        read = false;
    }
    uint32_t dataLength = 0;
    const uint8_t* data = nullptr;
    if (read) {
        result = LoadU32(p);
        if (command == kPexCmdRead || command == kPexCmdReadWrite) {
            dataLength = LoadU32(p + 4);
            if (dataLength > length - kPexDataAnswerFixedSize) {
                result = kPexErrBadSize;
                dataLength = 0;
                read = false;
            } else if (dataLength) {
                data = p + kPexDataAnswerFixedSize;
            }
        }
    }
    switch (command) {
    case kPexCmdDeviceInfo: {
        char name[kPexDeviceNameSize] = {};
        if (read) std::memcpy(name, p + 8, kPexDeviceNameSize - 1);
        PexDeviceInfoConfirm(source, invokeId, result, read ? name : nullptr, read ? LoadU32(p + 4) : 0);
        return;
    }
    case kPexCmdRead:
        PexReadConfirm(source, invokeId, result, dataLength, data);
        return;
    case kPexCmdWrite:
        PexWriteConfirm(source, invokeId, result);
        return;
    case kPexCmdReadState:
        PexReadStateConfirm(source, invokeId, result, read ? LoadU16(p + 4) : 0, read ? LoadU16(p + 6) : 0);
        return;
    case kPexCmdWriteControl:
        PexWriteControlConfirm(source, invokeId, result);
        return;
    case kPexCmdAddNotification:
        PexAddNotificationConfirm(source, invokeId, result, read ? LoadU32(p + 4) : 0);
        return;
    case kPexCmdDeleteNotification:
        PexDeleteNotificationConfirm(source, invokeId, result);
        return;
    case kPexCmdNotification:
        PexNotificationConfirm(source, invokeId, result);
        return;
    case kPexCmdReadWrite:
        PexReadWriteConfirm(source, invokeId, result, dataLength, data);
        return;
    default:
        return;
    }
}
