#include "host/pex_router.h"

#include <cstring>

uint64_t HostPexRouter::Key(const NuxAddress& a) {
    uint64_t k = 0;
    std::memcpy(&k, &a, sizeof a);
    return k;
}

void HostPexRouter::Route(const NuxAddress& address, HostPexService* service) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[Key(address)] = service;
}

void HostPexRouter::Unroute(const NuxAddress& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.erase(Key(address));
}

HostPexAnswer HostPexRouter::Dispatch(const NuxAddress& address, uint32_t group, uint32_t offset,
                                      uint32_t readLength, const uint8_t* data, uint32_t length) {
    HostPexService* service = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = routes_.find(Key(address));
        if (it != routes_.end()) service = it->second;
    }
    if (!service) return {kHostPexNoService, {}};
    HostPexAnswer answer = service->ReadWrite(group, offset, readLength, data, length);
    if (answer.result != 0) answer.data.clear();
    if (answer.data.size() > readLength) answer.data.resize(readLength);
    return answer;
}

bool HostPexRouter::Routed(const NuxAddress& address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return routes_.count(Key(address)) != 0;
}

HostPexFaults HostPexRouter::Faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void HostPexRouter::SetFaults(const HostPexFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}
