// The records of Pex over Nux: the 32-byte packet header, the nine commands
// and their payloads, the Pex error numbers and their conversion to and from
// the system's result codes. Everything on the wire is little-endian; fields
// are read and written through memcpy, never through a cast into a buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/interfaces/interfaces.h"
#include "runtime/pexclient/nux_address.h"

// The Nux packet header; the payload follows at byte 32.
struct NuxHeader {
    NuxAddress target;
    NuxAddress source;
    uint16_t command;
    uint16_t stateFlags;
    uint32_t dataLength;
    uint32_t errorCode;
    uint32_t invokeId;
};
static_assert(sizeof(NuxHeader) == 32);

inline constexpr uint32_t kNuxHeaderSize = 32;
inline constexpr uint16_t kNuxFlagResponse = 0x0001;
inline constexpr uint16_t kNuxFlagPexCommand = 0x0004;
inline constexpr uint16_t kNuxFlagSystemRoute = 0x0400;
inline constexpr uint16_t kNuxFlagsRequest = kNuxFlagPexCommand;
inline constexpr uint16_t kNuxFlagsAnswer = kNuxFlagPexCommand | kNuxFlagResponse;

// Packet error codes of the port (not Pex error numbers).
inline constexpr uint32_t kNuxErrorRingFull = 4;
inline constexpr uint32_t kNuxErrorNotPex = 11;

inline NuxHeader* HeaderOf(void* packet) { return static_cast<NuxHeader*>(packet); }
inline uint8_t* PayloadOf(void* packet) { return static_cast<uint8_t*>(packet) + kNuxHeaderSize; }

enum PexCommand : uint16_t {
    kPexCmdDeviceInfo = 1,
    kPexCmdRead = 2,
    kPexCmdWrite = 3,
    kPexCmdReadState = 4,
    kPexCmdWriteControl = 5,
    kPexCmdAddNotification = 6,
    kPexCmdDeleteNotification = 7,
    kPexCmdNotification = 8,
    kPexCmdReadWrite = 9,
};

// Fixed request parts and fixed answers, in bytes.
inline constexpr uint32_t kPexReadRequestSize = 12;
inline constexpr uint32_t kPexWriteFixedSize = 12;
inline constexpr uint32_t kPexWriteControlFixedSize = 8;
inline constexpr uint32_t kPexAddNotificationRequestSize = 40;
inline constexpr uint32_t kPexNotificationAttributesSize = 32;
inline constexpr uint32_t kPexDeleteNotificationRequestSize = 4;
inline constexpr uint32_t kPexNotificationFixedSize = 4;
inline constexpr uint32_t kPexReadWriteFixedSize = 16;
inline constexpr uint32_t kPexDeviceInfoAnswerSize = 24;
inline constexpr uint32_t kPexDeviceNameSize = 16;
inline constexpr uint32_t kPexResultAnswerSize = 4;
inline constexpr uint32_t kPexStateAnswerSize = 8;
inline constexpr uint32_t kPexHandleAnswerSize = 8;
inline constexpr uint32_t kPexDataAnswerFixedSize = 8;

// Pex error numbers.
inline constexpr uint32_t kPexOk = 0;
inline constexpr uint32_t kPexErrGeneral = 0x700;
inline constexpr uint32_t kPexErrNotSupported = 0x701;
inline constexpr uint32_t kPexErrBadGroup = 0x702;
inline constexpr uint32_t kPexErrBadOffset = 0x703;
inline constexpr uint32_t kPexErrAccessRefused = 0x704;
inline constexpr uint32_t kPexErrBadSize = 0x705;
inline constexpr uint32_t kPexErrBadData = 0x706;
inline constexpr uint32_t kPexErrNoFreeEntry = 0x708;
inline constexpr uint32_t kPexErrNotPending = 0x709;
inline constexpr uint32_t kPexErrNoMemory = 0x70A;
inline constexpr uint32_t kPexErrOutOfRange = 0x70B;
inline constexpr uint32_t kPexErrNotInTable = 0x70C;
inline constexpr uint32_t kPexErrSymbolNotFound = 0x710;
inline constexpr uint32_t kPexErrWrongVersion = 0x711;
inline constexpr uint32_t kPexErrTargetMissing = 0x712;
inline constexpr uint32_t kPexErrNoHandleLeft = 0x716;
inline constexpr uint32_t kPexErrBadLength = 0x717;
inline constexpr uint32_t kPexErrNoClientLists = 0x718;
inline constexpr uint32_t kPexErrLengthWithoutData = 0x741;

// The facility bits 16..30 of the system's result codes.
inline constexpr uint32_t kPexResultFacility = 0x1811;
inline constexpr uint32_t kPexResultBase = 0x98110000u;

// A Pex error number as a result code (0 stays 0).
constexpr HRESULT ResultFromPexError(uint32_t error) {
    return error == 0 ? S_OK_ : Hr(kPexResultBase | error);
}

// The Pex answer of a result code: 0 for success, the low word of the
// system's own codes, 0x700 for any other failure.
constexpr uint32_t PexErrorFromResult(HRESULT result) {
    if (result >= 0) return 0;
    uint32_t r = static_cast<uint32_t>(result);
    if (((r >> 16) & 0x7FFF) == kPexResultFacility) return r & 0xFFFF;
    return kPexErrGeneral;
}

// Device states.
enum PexDeviceState : uint16_t {
    kPexStateInvalid = 0,
    kPexStateIdle = 1,
    kPexStateReset = 2,
    kPexStateInit = 3,
    kPexStateStart = 4,
    kPexStateRun = 5,
    kPexStateStop = 6,
    kPexStateSaveCfg = 7,
    kPexStateLoadCfg = 8,
    kPexStatePowerFailure = 9,
    kPexStatePowerGood = 10,
    kPexStateError = 11,
    kPexStateShutdown = 12,
    kPexStateSuspend = 13,
    kPexStateResume = 14,
    kPexStateConfig = 15,
    kPexStateReconfig = 16,
};

// Transmission modes of device notifications.
enum PexTransMode : uint32_t {
    kPexTransNone = 0,
    kPexTransClientCycle = 1,
    kPexTransClientOnChange = 2,
    kPexTransServerCycle = 3,
    kPexTransServerOnChange = 4,
    kPexTransClient1Req = 10,
};

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
