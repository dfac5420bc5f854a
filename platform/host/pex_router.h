// The host's Pex router: the services the tasks' Pex ports reach, by Nux
// address. A port hands each read-write request to the router when it is
// sent and gives the answer back a set number of polls later; the fault
// table refuses handles or sends, or keeps every answer back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/interfaces/interfaces.h"

// The router's own answer for an address no service stands at.
inline constexpr uint32_t kHostPexNoService = 0x0006;

struct HostPexAnswer {
    uint32_t result = 0;  // the Pex result; 0 success
    std::vector<uint8_t> data;
};

class HostPexService {
public:
    virtual ~HostPexService() = default;
    virtual HostPexAnswer ReadWrite(uint32_t group, uint32_t offset, uint32_t readLength, const uint8_t* data,
                                    uint32_t length) = 0;
};

struct HostPexFaults {
    bool refuseHandle = false;
    bool refuseSend = false;
    bool neverAnswer = false;
    uint32_t answerPolls = 1;  // the poll that sees the answer (1: the first)
};

class HostPexRouter {
public:
    // The service stays the caller's; one per address, the last one wins.
    void Route(const NuxAddress& address, HostPexService* service);
    void Unroute(const NuxAddress& address);
    bool Routed(const NuxAddress& address) const;
    HostPexAnswer Dispatch(const NuxAddress& address, uint32_t group, uint32_t offset, uint32_t readLength,
                           const uint8_t* data, uint32_t length);

    HostPexFaults Faults() const;
    void SetFaults(const HostPexFaults& faults);

private:
    static uint64_t Key(const NuxAddress& a);

    mutable std::mutex mutex_;
    std::map<uint64_t, HostPexService*> routes_;
    HostPexFaults faults_;
};
