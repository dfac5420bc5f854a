// Nux packets from outside into a Pex device on the host's packet router:
// any command, flags, error code and payload, delivered through the router
// or through the receive interface with any size, with the owner's drain in
// between. Every request the device must answer is answered exactly once,
// anything else at most once; a read's answer never carries more than its
// read length; once the port is closed nothing is left allocated.
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_support.h"
#include "host/packet_router.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_device.h"

namespace {
namespace pex_packets_fuzz {

constexpr uint16_t kDevicePort = 851;

struct Sent {
    bool mustAnswer;
    uint32_t readLimit;  // the largest answer data a read may carry
};

void Run(FuzzInput& in) {
    TraceService trace;
    trace.SetEcho(false);
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        ObjectServer server{trace};
        HostPacketRouter& router = server.Runtime().Packets();
        struct Seen {
            uint32_t count = 0;
            uint32_t error = 0;
            uint32_t dataLength = 0;
            uint32_t lengthField = 0;
        };
        std::map<uint32_t, Seen> answers;
        router.SetExternalSink([&](void* p) {
            const NuxHeader* h = static_cast<const NuxHeader*>(p);
            Seen& seen = answers[h->invokeId];
            ++seen.count;
            seen.error = h->errorCode;
            seen.dataLength = h->dataLength;
            if (h->dataLength >= 8) seen.lengthField = LoadU32(static_cast<const uint8_t*>(p) + 36);
            HostFreePacket(p);
        });
        CPexDevice device;
        FUZZ_CHECK(device.Port().Open(&server, kDevicePort, kNuxKeepType, false) == S_OK_, "open");
        FUZZ_CHECK(device.InitWatchClientLists(1000, 1) == 0, "lists");
        std::map<uint32_t, Sent> sent;
        uint32_t invokeId = 1;
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            if ((op & 7) == 7) {
                device.Drain();
                continue;
            }
            const uint16_t command = in.Byte() % 12;
            const uint8_t flagBits = in.Byte();
            const uint32_t error = (op & 8) ? in.Byte() : 0;
            std::vector<uint8_t> payload = in.Bytes(in.Byte());
            // Fields that name lengths are taken from the input as they are.
            const uint32_t size = 32 + static_cast<uint32_t>(payload.size());
            auto* p = static_cast<uint8_t*>(HostAllocPacket(size));
            NuxHeader h{};
            h.target = HostPacketRouter::LocalAddress(kDevicePort);
            h.source = MakeNuxAddress(0x1401A8C0u, 0x0101, static_cast<uint16_t>(40000 + (op >> 4)));
            if (flagBits & 0x80) std::memcpy(h.source.netId, kLoopbackNetId, 6);
            h.command = command;
            h.stateFlags = static_cast<uint16_t>(((flagBits & 1) ? kNuxFlagResponse : 0) |
                                                 ((flagBits & 2) ? 0 : kNuxFlagPexCommand));
            h.dataLength = static_cast<uint32_t>(payload.size());
            h.errorCode = error;
            h.invokeId = invokeId;
            std::memcpy(p, &h, 32);
            if (!payload.empty()) std::memcpy(p + 32, payload.data(), payload.size());

            const bool isPex = h.stateFlags & kNuxFlagPexCommand;
            const bool request = !(h.stateFlags & kNuxFlagResponse);
            const bool loopback = flagBits & 0x80;
            const bool answeredCommand = command >= 1 && command <= 9 && command != kPexCmdNotification;
            Sent s{!loopback && error == 0 && request && ((isPex && answeredCommand) || !isPex), UINT32_MAX};
            if (!isPex && error == kNuxErrorNotPex) s.mustAnswer = false;
            if (isPex && request && (command == kPexCmdRead || command == kPexCmdReadWrite) && payload.size() >= 12)
                s.readLimit = LoadU32(payload.data() + 8);
            sent[invokeId] = s;

            if (flagBits & 4) {
                uint32_t claimed = (flagBits & 8) ? size : in.U16();
                if (device.Port().Receive().Deliver(nullptr, p, claimed) < 0) {
                    HostFreePacket(p);
                    sent[invokeId].mustAnswer = false;
                }
            } else {
                router.Send(p);
            }
            ++invokeId;
        }
        device.Drain();
        for (const auto& [id, s] : sent) {
            const Seen seen = answers.count(id) ? answers[id] : Seen{};
            FUZZ_CHECK(seen.count <= 1, "answered twice: invoke id " + std::to_string(id));
            FUZZ_CHECK(!s.mustAnswer || seen.count == 1, "never answered: invoke id " + std::to_string(id));
            // A read the device answered itself (not the full ring's echo).
            if (seen.count == 1 && seen.error == 0 && s.readLimit != UINT32_MAX) {
                FUZZ_CHECK(seen.dataLength >= 8 && seen.dataLength - 8 == seen.lengthField,
                           "read answer length field: invoke id " + std::to_string(id));
                FUZZ_CHECK(seen.lengthField <= s.readLimit, "read answer past its length");
            }
        }
        device.DeleteWatchClientLists();
        device.Port().Close();
        FUZZ_CHECK(router.Ports() == 0, "port left registered");
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "packets left allocated");
}

}  // namespace pex_packets_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    pex_packets_fuzz::Run(in);
    return 0;
}
