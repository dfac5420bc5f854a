// A track as its object serves it (closed flag, start offset, parts with the
// size-0 probe, direction), a reference parameter source, and a position
// transform with settable answers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "axis/commands/companions/position_spaces.h"
#include "runtime/platform_fakes.h"

class TestTrackObject final : public FakeObject<IServedObject> {
public:
    TestTrackObject(uint32_t oid, std::vector<double> lengths, double startOffset, int32_t direction, bool closed)
        : oid(oid), startOffset(startOffset), direction(direction), closed(closed) {
        for (size_t i = 0; i < lengths.size(); ++i) parts.push_back({uint32_t(i + 1), 0, 0.0, lengths[i]});
    }

    uint32_t oid;
    double startOffset;
    int32_t direction;
    bool closed;
    std::vector<TrackPart> parts;
    HRESULT failPid = 0;  // a parameter that answers E_FAIL_
    uint32_t claimedPartBytes = 0;  // when set, the probe's answer
    int partReads = 0;

    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t* out) override {
        *out = oid;
        return S_OK_;
    }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (failPid != 0 && pid == static_cast<uint32_t>(failPid)) return E_FAIL_;
        switch (pid) {
            case kPidTrackClosed: {
                const uint8_t c = closed ? 1 : 0;
                return Answer(length, data, &c, 1);
            }
            case kPidTrackStartOffset:
                return Answer(length, data, &startOffset, 8);
            case kPidTrackDirection:
                return Answer(length, data, &direction, 4);
            case kPidTrackParts: {
                ++partReads;
                const uint32_t bytes =
                    claimedPartBytes ? claimedPartBytes : uint32_t(parts.size() * sizeof(TrackPart));
                if (*length < bytes) {
                    *length = bytes;
                    return kHrWrongSize;
                }
                return Answer(length, data, parts.data(), bytes);
            }
            default:
                return kHrUnknownParameter;
        }
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }

private:
    static HRESULT Answer(uint32_t* length, void* data, const void* value, uint32_t size) {
        if (*length < size) {
            *length = size;
            return kHrWrongSize;
        }
        *length = size;
        std::memcpy(data, value, size);
        return S_OK_;
    }
};

class TestSpaceParameterSource final : public SpaceParameterSource {
public:
    SpaceReferenceRecord record{};
    HRESULT result = S_OK_;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        if (pid != kPidSpaceReference) return kHrUnknownParameter;
        if (result != S_OK_) return result;
        if (*length < sizeof record) return kHrWrongSize;
        std::memcpy(data, &record, sizeof record);
        *length = sizeof record;
        return S_OK_;
    }
};

// own = 2 * axis + 1 (velocity and acceleration scaled by 2), unless an answer is set.
class TestPositionTransform final : public PositionTransform {
public:
    int32_t forwardAnswer = 0;
    int32_t inverseAnswer = 0;
    int calls = 0;
    int32_t Forward(TransformRecord& r) override {
        ++calls;
        if (forwardAnswer >= 2) return forwardAnswer;
        r = {2.0 * r.position + 1.0, 2.0 * r.velocity, 2.0 * r.acceleration};
        return forwardAnswer;
    }
    int32_t Inverse(TransformRecord& r) override {
        ++calls;
        if (inverseAnswer >= 2) return inverseAnswer;
        r = {(r.position - 1.0) / 2.0, r.velocity / 2.0, r.acceleration / 2.0};
        return inverseAnswer;
    }
    int32_t ForwardValue(double value, double, double& out) override {
        out = 2.0 * value;
        return forwardAnswer;
    }
    int32_t InverseValue(double value, double, double& out) override {
        out = value / 2.0;
        return inverseAnswer;
    }
};
