// A task Pex port that answers like a small file service kept in memory:
// every request is recorded as sent; open hands out handles from 7 on,
// files live in a map by path. Answers come a set number of polls after
// the send; a per-group error or a handler of its own replaces the
// service's answer. And a curve object that keeps its points in a vector.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "axis/valve/valve_requests.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/pexclient/pex_client.h"

struct SentPexRequest {
    NuxAddress target;
    uint32_t group;
    uint32_t offset;
    uint32_t readLength;
    std::vector<uint8_t> data;
};

class MemoryFilePort final : public ITaskPexPort {
public:
    struct Answer {
        uint32_t result = 0;
        std::vector<uint8_t> data;
    };

    int refs = 1;
    int answerPolls = 1;       // < 0: never
    bool refuseHandle = false;
    std::map<uint32_t, uint32_t> groupError;  // group -> Pex result
    std::function<Answer(const SentPexRequest&)> handler;  // replaces the service
    std::vector<SentPexRequest> sent;
    std::map<std::string, std::vector<uint8_t>> files;
    int reserved = 0;
    int releasedHandles = 0;

    size_t Live() const { return live_.size(); }

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = nullptr;
        if (!(iid == kIidTaskPexPort || iid == kIidComponentBase)) return E_NOINTERFACE_;
        AddRef();
        *out = static_cast<ITaskPexPort*>(this);
        return S_OK_;
    }
    HRESULT ReserveHandle(uint16_t* handle, uint32_t, uint32_t) override {
        if (refuseHandle) return E_FAIL_;
        ++reserved;
        *handle = nextHandle_++;
        return S_OK_;
    }
    HRESULT SendReadRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t, void*) override {
        return E_NOTIMPL_;
    }
    HRESULT SendWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t,
                             const void*) override {
        return E_NOTIMPL_;
    }
    HRESULT SendReadWriteRequest(uint16_t handle, uint32_t, const NuxAddress* target, uint32_t group,
                                 uint32_t offset, uint32_t readLength, void* buffer, uint32_t writeLength,
                                 const void* data) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        sent.push_back({*target, group, offset, readLength,
                        bytes ? std::vector<uint8_t>(bytes, bytes + writeLength) : std::vector<uint8_t>()});
        Answer a;
        auto e = groupError.find(group);
        if (e != groupError.end()) {
            a.result = e->second;
        } else if (handler) {
            a = handler(sent.back());
        } else {
            a = Serve(sent.back());
        }
        live_[handle] = Live_{a, 0, buffer, readLength};
        return S_OK_;
    }
    HRESULT PollResponse(uint16_t handle, uint32_t* result, uint32_t* word, void*) override {
        auto it = live_.find(handle);
        if (it == live_.end()) return E_FAIL_;
        Live_& l = it->second;
        ++l.polled;
        if (answerPolls < 0 || l.polled < answerPolls) return kHrPexNotYetAnswered;
        const size_t n = l.answer.data.size() < l.length ? l.answer.data.size() : l.length;
        if (n > 0) std::memcpy(l.buffer, l.answer.data.data(), n);
        *result = l.answer.result;
        *word = uint32_t(n);
        return S_OK_;
    }
    HRESULT ReleaseHandle(uint16_t handle) override {
        ++releasedHandles;
        live_.erase(handle);
        return S_OK_;
    }

private:
    static Answer Word(uint32_t v) {
        Answer a;
        a.data.resize(4);
        std::memcpy(a.data.data(), &v, 4);
        return a;
    }
    Answer Serve(const SentPexRequest& r) {
        Answer a;
        switch (r.group) {
            case 120: {
                std::string path(r.data.begin(), r.data.end());
                path = path.c_str();
                if ((r.offset >> 16) == 3 && path.find(".bootdata") == std::string::npos) path += ".bootdata";
                const bool write = (r.offset & 0xFFFF) == 18;
                if (!write && !files.count(path)) {
                    a.result = 0x070C;
                    return a;
                }
                if (write) files[path].clear();
                open_[nextFile_] = {path, 0};
                return Word(nextFile_++);
            }
            case 121:
                if (!open_.erase(r.offset)) a.result = 0x0703;
                return a;
            case 122: {
                auto f = open_.find(r.offset);
                if (f == open_.end()) {
                    a.result = 0x0703;
                    return a;
                }
                const std::vector<uint8_t>& bytes = files[f->second.path];
                const size_t at = f->second.position < bytes.size() ? f->second.position : bytes.size();
                const size_t n = bytes.size() - at < r.readLength ? bytes.size() - at : r.readLength;
                a.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + n));
                f->second.position = at + n;
                return a;
            }
            case 123: {
                auto f = open_.find(r.offset);
                if (f == open_.end()) {
                    a.result = 0x0703;
                    return a;
                }
                std::vector<uint8_t>& bytes = files[f->second.path];
                bytes.insert(bytes.end(), r.data.begin(), r.data.end());
                return Word(uint32_t(r.data.size()));
            }
            default:
                a.result = 0x0702;
                return a;
        }
    }

    struct OpenFile {
        std::string path;
        size_t position;
    };
    struct Live_ {
        Answer answer;
        int polled;
        void* buffer;
        uint32_t length;
    };
    uint16_t nextHandle_ = 40;
    uint32_t nextFile_ = 7;
    std::map<uint32_t, OpenFile> open_;
    std::map<uint16_t, Live_> live_;
};

class VectorCurve final : public IValveCharacteristicCurve {
public:
    int refs = 1;
    std::vector<ValveCurvePair> points;
    HRESULT countFailure = 0;
    HRESULT pointsFailure = 0;
    HRESULT setFailure = 0;
    int sets = 0;

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT EnableValveLinearization() override { return S_OK_; }
    HRESULT DisableValveLinearization() override { return S_OK_; }
    HRESULT ReadValveLinearization(bool* enabled) override {
        *enabled = false;
        return S_OK_;
    }
    HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) override {
        ++sets;
        if (Failed(setFailure)) return setFailure;
        points.assign(pairs, pairs + count);
        return S_OK_;
    }
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override {
        if (Failed(pointsFailure)) return pointsFailure;
        for (uint32_t i = 0; i < count && i < points.size(); ++i) pairs[i] = points[i];
        return S_OK_;
    }
    HRESULT GetPointCount(uint32_t* count) override {
        if (Failed(countFailure)) return countFailure;
        *count = uint32_t(points.size());
        return S_OK_;
    }
};
