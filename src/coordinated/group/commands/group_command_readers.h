// The typed readers of the group's preparation-task commands: each checks a
// command's type, record size and channel kinds before its payload is used,
// and yields the payload with a reference to the command and the writer of
// its progress record.
#pragma once

#include <cstdint>

#include "axis/requests/request_unpacking.h"

inline constexpr uint32_t kGroupCommandMovePath = 45;
inline constexpr uint32_t kGroupCommandSetCoordinateTransform = 58;
inline constexpr uint32_t kGroupCommandTrackConveyorBelt = 100;
inline constexpr uint32_t kGroupCommandReleaseBlocker = 107;
inline constexpr uint32_t kGroupCommandTrackGroup3D = 115;

// The tracking commands' feedback kind and its 12-byte record {state,
// result, in-sync, 3 reserved}.
inline constexpr uint32_t kFeedbackTracking = 0x201;
inline constexpr uint32_t kTrackingProgressBytes = 12;

// One reader's rule.
struct GroupReaderRule {
    uint32_t type;
    uint32_t size;
    bool exact;  // false: at least `size`
    uint32_t feedbackKind;
    uint32_t progressBytes;
};

inline constexpr GroupReaderRule kReadMovePath{kGroupCommandMovePath, 16, false, kFeedbackStatus, 8};
inline constexpr GroupReaderRule kReadTrackConveyorBelt{kGroupCommandTrackConveyorBelt, 96, false, kFeedbackTracking,
                                                        kTrackingProgressBytes};
inline constexpr GroupReaderRule kReadTrackGroup3D{kGroupCommandTrackGroup3D, 96, false, kFeedbackTracking,
                                                   kTrackingProgressBytes};
inline constexpr GroupReaderRule kReadSetCoordinateTransform{kGroupCommandSetCoordinateTransform, 16, true,
                                                             kFeedbackStatus, 8};
inline constexpr GroupReaderRule kReadBlocker{kGroupCommandReleaseBlocker, 24, true, kFeedbackStatus, 8};

// What a reader yields: the error alone, or the payload, a reference to the
// command, the tag and the progress writer.
class GroupCommandRead {
public:
    explicit GroupCommandRead(HRESULT error) : error_(error) {}
    GroupCommandRead(IMcCommand* command, uint32_t tag, uint32_t progressBytes);

    bool Engaged() const { return bool(command_); }
    HRESULT Error() const { return error_; }
    const uint8_t* Payload() const { return payload_; }
    uint32_t PayloadSize() const { return payloadSize_; }
    IMcCommand* Command() const { return command_.Get(); }
    uint32_t Tag() const { return tag_; }

    FeedbackWriter progress;

private:
    HRESULT error_ = S_OK_;
    McCommandRef command_;
    uint32_t tag_ = 0;
    const uint8_t* payload_ = nullptr;
    uint32_t payloadSize_ = 0;
};

// Type (0x98118F34), size (0x98118FE3), channel 1 kind and channel 2 kind 0
// (0x98110705).
GroupCommandRead ReadGroupCommand(const McCommandRequest& request, const GroupReaderRule& rule);

inline GroupCommandRead ReadMovePathRequest(const McCommandRequest& r) { return ReadGroupCommand(r, kReadMovePath); }
inline GroupCommandRead ReadTrackConveyorBeltRequest(const McCommandRequest& r) {
    return ReadGroupCommand(r, kReadTrackConveyorBelt);
}
inline GroupCommandRead ReadTrackGroup3DRequest(const McCommandRequest& r) {
    return ReadGroupCommand(r, kReadTrackGroup3D);
}
inline GroupCommandRead ReadSetCoordinateTransformRequest(const McCommandRequest& r) {
    return ReadGroupCommand(r, kReadSetCoordinateTransform);
}
inline GroupCommandRead ReadBlockerRequest(const McCommandRequest& r) { return ReadGroupCommand(r, kReadBlocker); }
