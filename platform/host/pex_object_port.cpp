#include "host/pex_object_port.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "host/pex_dispatcher.h"
#include "pex/server/pex_records.h"

namespace {

constexpr uint32_t kDevicePortType = 4;
// The JSON application, whose indication reaches other objects only
// through the object server.
constexpr uint32_t kJsonApplicationOid = 0x05030000;
constexpr HRESULT kHrShortRequest = ResultFromPexError(kPexErrBadSize);
constexpr HRESULT kHrUnknownCommand = ResultFromPexError(kPexErrNotSupported);

// The answer packet to `request`: the result, and for reads the full length
// and the data kept. Sent while the outbox is open.
void SendAnswer(HostPacketRouter* router, const NuxHeader& request, HRESULT result, uint32_t fullLength,
                const std::vector<uint8_t>& data) {
    const bool reads = request.command != kPexCmdWrite;
    const uint32_t length = reads ? 8u + static_cast<uint32_t>(data.size()) : 4u;
    void* packet = HostAllocPacket(kNuxHeaderSize + length);
    if (!packet) return;
    NuxHeader* h = HeaderOf(packet);
    *h = request;
    std::swap(h->target, h->source);
    h->stateFlags = static_cast<uint16_t>(request.stateFlags | kNuxFlagResponse);
    h->dataLength = length;
    h->errorCode = 0;
    uint8_t* p = PayloadOf(packet);
    StoreU32(p, static_cast<uint32_t>(result));
    if (reads) {
        StoreU32(p + 4, fullLength);
        if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
    }
    router->Send(packet);
}

}  // namespace

bool HostObjectPort::Start(uint16_t port, std::function<void()> wake) {
    if (started_ || port == 0) return false;
    NuxPortRegistration record{};
    record.one = 1;
    record.port = port;
    record.kind = 80;
    record.portType = kDevicePortType;
    std::strncpy(record.name, "object port", sizeof record.name - 1);
    record.delivery = &delivery_;
    if (router_.Register(&record) == 0) return false;
    port_ = port;
    outbox_ = std::make_shared<Outbox>();
    outbox_->router = &router_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        wakeRunner_ = std::move(wake);
    }
    started_ = true;
    gate_ = wakeRunner_ ? std::make_unique<HostCycleGate>() : nullptr;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void HostObjectPort::Stop() {
    if (!started_) return;
    router_.Unregister(port_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // No cycle runs any more: the request running finishes.
    if (gate_) gate_->Open();
    if (thread_.joinable()) thread_.join();
    gate_.reset();
    started_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    wakeRunner_ = nullptr;
    for (void* packet : queue_) HostFreePacket(packet);
    queue_.clear();
    {
        std::lock_guard<std::mutex> hold(outbox_->mutex);
        outbox_->router = nullptr;
    }
    outbox_.reset();
    port_ = 0;
}

size_t HostObjectPort::DropFrom(const NuxAddress& source) {
    std::vector<void*> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken and waiting for the gate: it goes too.
        if (busy_ && NuxAddressEquals(current_, source)) currentDropped_ = true;
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (NuxAddressEquals(HeaderOf(*it)->source, source)) {
                gone.push_back(*it);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (void* packet : gone) HostFreePacket(packet);
    return gone.size();
}

uint64_t HostObjectPort::Handled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handled_;
}

void HostObjectPort::Deliver(void* self, void* packet) { static_cast<HostObjectPort*>(self)->Take(packet); }

void HostObjectPort::Take(void* packet) {
    NuxHeader* h = HeaderOf(packet);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stop_ && !(h->stateFlags & kNuxFlagResponse) && queue_.size() + (waiting_ ? 1 : 0) < kHostObjectPortQueue) {
            queue_.push_back(packet);
            wake_.notify_one();
            if (!wakeRunner_) return;
            // The runner's wake takes a lock of its own: called outside ours.
            const std::function<void()> wake = wakeRunner_;
            lock.unlock();
            wake();
            return;
        }
    }
    // Answers are never expected here; a full queue refuses as a full ring does.
    if (h->stateFlags & kNuxFlagResponse || h->errorCode != 0) {
        HostFreePacket(packet);
        return;
    }
    std::swap(h->target, h->source);
    h->stateFlags |= kNuxFlagResponse;
    h->errorCode = kNuxErrorRingFull;
    h->dataLength = 0;
    router_.Send(packet);
}

void HostObjectPort::Run() {
    for (;;) {
        void* packet = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            packet = TakeNext();
            busy_ = true;
            current_ = HeaderOf(packet)->source;
            currentDropped_ = false;
        }
        HostGateUser user;
        user.gate = gate_.get();
        CurrentGateUser() = &user;
        Handle(packet, user);
        if (user.held) gate_->Leave();
        CurrentGateUser() = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
            ++handled_;
        }
        answered_.notify_all();
    }
}

// Of the requests waiting, the oldest of the client served longest ago:
// one client's long requests delay another's by one request, not by all
// of them; each client's own stay in order. A client not served yet ranks
// just before the one served last, so clients that keep connecting anew
// do not go ahead of the others (in half turns).
void* HostObjectPort::TakeNext() {
    auto best = queue_.begin();
    uint64_t bestServed = UINT64_MAX;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        const NuxAddress& from = HeaderOf(*it)->source;
        uint64_t served = turn_ ? 2 * turn_ - 1 : 0;
        for (const Served& s : served_)
            if (NuxAddressEquals(s.client, from)) served = 2 * s.turn;
        if (served < bestServed) {
            best = it;
            bestServed = served;
        }
    }
    void* packet = *best;
    queue_.erase(best);
    const NuxAddress& from = HeaderOf(packet)->source;
    auto s = std::find_if(served_.begin(), served_.end(),
                          [&](const Served& e) { return NuxAddressEquals(e.client, from); });
    if (s == served_.end()) {
        // Clients come and go: the one served longest ago makes room.
        if (served_.size() >= kServedClients)
            s = std::min_element(served_.begin(), served_.end(),
                                 [](const Served& x, const Served& y) { return x.turn < y.turn; });
        else
            s = served_.insert(served_.end(), Served{});
        s->client = from;
    }
    s->turn = ++turn_;
    return packet;
}

void HostObjectPort::RunQueued(const std::function<bool()>& due) {
    if (!gate_) return;
    // Only what waits now and only until the next cycle: a client that
    // keeps sending cannot hold the cycles off.
    uint64_t until = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty() && !busy_) return;
        until = handled_ + queue_.size() + (busy_ ? 1 : 0);
    }
    gate_->Open(due);
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_ || handled_ >= until || (queue_.empty() && !busy_)) break;
        if (due && due()) break;
        answered_.wait_for(lock, std::chrono::microseconds(50));
    }
    gate_->Close();
}

void HostObjectPort::Handle(void* packet, HostGateUser& user) {
    const NuxHeader request = *HeaderOf(packet);
    const uint8_t* p = PayloadOf(packet);
    const uint32_t n = request.dataLength;
    uint32_t group = 0, oid = 0, readLength = 0;
    std::vector<uint8_t> data;
    HRESULT refused = S_OK_;
    // Every field and declared length inside the packet's data.
    switch (request.command) {
    case kPexCmdRead:
        if (n < kPexReadRequestSize) {
            refused = kHrShortRequest;
            break;
        }
        group = LoadU32(p);
        oid = LoadU32(p + 4);
        readLength = LoadU32(p + 8);
        break;
    case kPexCmdWrite:
        if (n < kPexWriteFixedSize || LoadU32(p + 8) > n - kPexWriteFixedSize) {
            refused = kHrShortRequest;
            break;
        }
        group = LoadU32(p);
        oid = LoadU32(p + 4);
        data.assign(p + kPexWriteFixedSize, p + kPexWriteFixedSize + LoadU32(p + 8));
        break;
    case kPexCmdReadWrite:
        if (n < kPexReadWriteFixedSize || LoadU32(p + 12) > n - kPexReadWriteFixedSize) {
            refused = kHrShortRequest;
            break;
        }
        group = LoadU32(p);
        oid = LoadU32(p + 4);
        readLength = LoadU32(p + 8);
        data.assign(p + kPexReadWriteFixedSize, p + kPexReadWriteFixedSize + LoadU32(p + 12));
        break;
    default:
        refused = kHrUnknownCommand;
        break;
    }
    if (Succeeded(refused) && readLength > kHostObjectPortMaxRead) refused = kHrShortRequest;
    HostFreePacket(packet);
    std::shared_ptr<Outbox> outbox = outbox_;
    auto answer = [outbox, request](const PexReply& reply) {
        std::lock_guard<std::mutex> lock(outbox->mutex);
        if (outbox->router) SendAnswer(outbox->router, request, reply.result, reply.fullLength, reply.data);
    };
    if (Failed(refused)) {
        PexReply reply;
        reply.result = refused;
        answer(reply);
        return;
    }
    if (user.gate) {
        if (oid == kJsonApplicationOid) {
            user.ungatedOid = oid;
            user.mayGiveWay = true;
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                waiting_ = true;
            }
            user.gate->Enter();
            user.held = true;
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_ = false;
            // Its connection closed while it waited for the gap.
            if (currentDropped_) return;
        }
    }
    const PexReply reply = SendPexRequest(server_, oid, request.command, group, readLength, data, answer);
    // The answer touches no object's data.
    if (user.held) {
        user.gate->Leave();
        user.held = false;
    }
    // Taken and not answered yet: the object answers later, through `answer`;
    // every other reply is the answer.
    if (!reply.pending) answer(reply);
}
