// A task's Pex port for the client tests: a pool of handles, refusals with
// given codes, and per handle an answer after k polls with a given word, no
// answer at all, or a failing poll. It records the invoke ids and frees the
// handle of a refused send itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "runtime/interfaces/interfaces.h"

class FakePexPort final : public ITaskPexPort {
public:
    explicit FakePexPort(uint16_t handles = 16) {
        for (uint16_t h = 0; h < handles; ++h) free_.push_back(uint16_t(100 + h));
    }

    // How the next sent request is answered.
    struct Script {
        int polls = 1;              // answered in this poll (1: the first); < 0 never
        uint32_t word = 0;          // the answer's Pex result
        HRESULT pollFailure = 0;    // a poll that fails with this code instead
        std::vector<uint8_t> data;  // written into the read buffer when answered
    };
    Script next;
    HRESULT reserveFailure = 0;
    HRESULT sendFailure = 0;

    std::vector<uint32_t> invokeIds;
    std::vector<uint16_t> released;
    int pollCalls = 0;

    size_t FreeHandles() const { return free_.size(); }

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT ReserveHandle(uint16_t* handle, uint32_t, uint32_t) override {
        if (Failed(reserveFailure) || free_.empty()) return Failed(reserveFailure) ? reserveFailure : E_FAIL_;
        *handle = free_.back();
        free_.pop_back();
        return S_OK_;
    }
    // The read and write sends record their first and second index as
    // group and offset, in the order given.
    HRESULT SendReadRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                            uint32_t second, uint32_t length, void* buffer) override {
        lastCommand = 2;
        return Take(handle, invokeId, target, first, second, length, buffer, 0);
    }
    HRESULT SendWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                             uint32_t second, uint32_t length, const void* data) override {
        lastCommand = 3;
        if (data && length > 0) lastWriteData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return Take(handle, invokeId, target, first, second, 0, nullptr, length);
    }
    HRESULT SendReadWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t indexGroup,
                                 uint32_t indexOffset, uint32_t readLength, void* readBuffer, uint32_t writeLength,
                                 const void*) override {
        lastCommand = 9;
        return Take(handle, invokeId, target, indexGroup, indexOffset, readLength, readBuffer, writeLength);
    }
    HRESULT Take(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t indexGroup,
                 uint32_t indexOffset, uint32_t readLength, void* readBuffer, uint32_t writeLength) {
        invokeIds.push_back(invokeId);
        lastTarget = *target;
        lastGroup = indexGroup;
        lastOffset = indexOffset;
        lastWriteLength = writeLength;
        if (Failed(sendFailure)) {
            free_.push_back(handle);
            return sendFailure;
        }
        if (readBuffer) {
            auto* b = static_cast<const uint8_t*>(readBuffer);
            lastReadBufferAtSend.assign(b, b + readLength);
        }
        live_[handle] = Live{next, 0, readBuffer, readLength};
        return S_OK_;
    }
    HRESULT PollResponse(uint16_t handle, uint32_t* result, uint32_t* word, void*) override {
        ++pollCalls;
        auto it = live_.find(handle);
        if (it == live_.end()) return E_FAIL_;
        Live& l = it->second;
        ++l.polled;
        if (Failed(l.script.pollFailure)) return l.script.pollFailure;
        if (l.script.polls < 0 || l.polled < l.script.polls) return Hr(0x9811071Eu);
        const size_t n = l.script.data.size() < l.length ? l.script.data.size() : l.length;
        if (n > 0) std::memcpy(l.buffer, l.script.data.data(), n);
        *result = l.script.word;
        *word = uint32_t(n);
        return S_OK_;
    }
    HRESULT ReleaseHandle(uint16_t handle) override {
        released.push_back(handle);
        live_.erase(handle);
        free_.push_back(handle);
        return S_OK_;
    }

    // Answers a live request in its next poll.
    void AnswerNow(uint16_t handle, uint32_t word) {
        live_[handle].script.polls = live_[handle].polled + 1;
        live_[handle].script.word = word;
    }

    NuxAddress lastTarget{};
    uint32_t lastGroup = 0;
    uint32_t lastOffset = 0;
    uint32_t lastWriteLength = 0;
    uint32_t lastCommand = 0;  // 2 read, 3 write, 9 read-write
    std::vector<uint8_t> lastWriteData;
    // The read buffer of the last request as sent, before any answer.
    std::vector<uint8_t> lastReadBufferAtSend;

private:
    struct Live {
        Script script;
        int polled;
        void* buffer;
        uint32_t length;
    };
    std::vector<uint16_t> free_;
    std::map<uint16_t, Live> live_;
};
