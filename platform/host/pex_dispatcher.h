// The host's Pex requester: one Read, Write or ReadWrite request on an index
// group of an object found by its object id. The command goes at byte 12 of
// the request header; the handler answers success through the answer target
// and returns failures unanswered, which the dispatcher then answers itself.
// The requester gets at most its read length, with the full length reported.
// An object without IPexReadWrite takes a Read or Write as a parameter
// access (GetObjPara / SetObjPara of the index group), as the runtime's
// object server offers every component object, answered at once (success
// and failure alike); a ReadWrite stays refused.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/object_server.h"
#include "runtime/component/component_interfaces.h"

struct PexReply {
    HRESULT result = S_OK_;
    bool answeredByHandler = false;
    uint32_t fullLength = 0;    // what the handler answered
    std::vector<uint8_t> data;  // the first min(fullLength, read length) bytes
};

// A raise out of the handler comes back as its code, answered by the host.
// The answer target is counted and outlives the call while the handler
// holds it: a handler that took the request and answers later (from a task's
// cycle) reaches `late`, once, on the thread it answers from; without
// `late` such an answer is dropped. The reply of a late-answered request
// has answeredByHandler false and the indication's result.
PexReply SendPexRequest(ObjectServer& server, uint32_t oid, uint32_t command, uint32_t group, uint32_t readLength,
                        const std::vector<uint8_t>& writeData,
                        std::function<void(const PexReply&)> late = {});
