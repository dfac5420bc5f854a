// Log messages of the symbol server: a record of 304 bytes (of which the
// used part is sent) with the format text and its arguments packed behind
// it, handed to a log target. The device's target sends it as a Pex device
// notification to port 100 of its own net id.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPexLogRecordSize = 304;
inline constexpr uint32_t kPexLogDataOffset = 48;
inline constexpr uint32_t kPexLogDataSize = 256;
inline constexpr uint32_t kPexLogSenderNameSize = 16;
inline constexpr uint32_t kPexLogMaxArguments = 15;
// 64-bit and pointer arguments only among the first 14.
inline constexpr uint32_t kPexLogMaxWideArguments = 14;
inline constexpr uint16_t kPexLogPort = 100;

inline constexpr uint32_t kPexLogNote = 17;
inline constexpr uint32_t kPexLogWarning = 18;
inline constexpr uint32_t kPexLogError = 20;

// Offsets inside the record.
inline constexpr uint32_t kPexLogTimeOffset = 4;
inline constexpr uint32_t kPexLogUsedOffset = 20;
inline constexpr uint32_t kPexLogKindOffset = 24;
inline constexpr uint32_t kPexLogSenderOffset = 28;

struct PexLogMessage {
    uint8_t bytes[kPexLogRecordSize];
    // Outside the sent bytes: the building state.
    uint32_t writePos;  // into bytes
    uint32_t arguments;

    uint32_t Used() const;
    uint32_t Kind() const;
    // 48 + bytes used + 1: what is sent of the record.
    uint32_t SentLength() const { return kPexLogDataOffset + Used() + 1; }
    const char* Format() const { return reinterpret_cast<const char*>(bytes + kPexLogDataOffset); }
    void SetTime(uint64_t time);
    // Taken only when it has at most 16 characters.
    void SetSenderName(const char* name);
};

// The default log target: sends nothing.
class CLogTarget {
public:
    CLogTarget() = default;
    CLogTarget(const CLogTarget&) = delete;
    CLogTarget& operator=(const CLogTarget&) = delete;
    virtual ~CLogTarget() = default;                            // 0
    virtual uint32_t SendLogMessage(PexLogMessage* message);   // 1: 0x701
    virtual const char* GetLogTargetName();                    // 2: "Unknown Device"
};

// Builds the record from the format and its arguments and hands it to the
// target. 0x70B for a missing, overlong or malformed format; 0x70A when the
// format or the arguments do not fit; else the target's result.
uint32_t SendLogMessage(CLogTarget* target, uint32_t kind, const char* format, ...);

// Builds a record without sending it (the first steps of SendLogMessage).
uint32_t BuildLogMessage(PexLogMessage& message, uint32_t kind, const char* format, ...);
