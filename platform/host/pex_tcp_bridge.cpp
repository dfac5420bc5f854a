#include "host/pex_tcp_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/trace_service.h"
#include "pex/server/pex_records.h"

namespace {

constexpr uint32_t kDevicePortType = 4;
constexpr uint8_t kConnectionNet[3] = {192, 168, 254};
// What an answer without a read length takes at most (device info, state,
// a notification's handle, a result).
constexpr uint32_t kSmallAnswer = kNuxHeaderSize + 64;

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// The most the answer to a request can take: a read's is its read length.
uint32_t AnswerBound(const NuxHeader& h, const uint8_t* payload) {
    if ((h.command != kPexCmdRead && h.command != kPexCmdReadWrite) || h.dataLength < 12) return kSmallAnswer;
    return kNuxHeaderSize + 8 + std::min(LoadU32(payload + 8), kPexBridgeMaxData);
}

}  // namespace

NuxAddress HostPexBridge::ConnectionAddress(uint32_t slot, uint32_t serial) {
    NuxAddress a{};
    std::memcpy(a.netId, kConnectionNet, 3);
    a.netId[3] = static_cast<uint8_t>(slot + 1);
    a.netId[4] = static_cast<uint8_t>(serial >> 24);
    a.netId[5] = static_cast<uint8_t>(serial >> 16);
    a.port = static_cast<uint16_t>(serial);
    return a;
}

NuxAddress HostPexBridge::Address(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot < kPexBridgeMaxConnections && connections_[slot].fd >= 0 ? connections_[slot].address : NuxAddress{};
}

bool HostPexBridge::Start(uint16_t port) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ < 0) return false;
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never beyond this machine
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 256) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe(wake_) != 0) {
        close(listen_);
        listen_ = -1;
        return false;
    }
    NonBlocking(listen_);
    // Queue writes it under no lock and must never wait on it.
    NonBlocking(wake_[0]);
    NonBlocking(wake_[1]);
    port_ = ntohs(addr.sin_port);
    stop_ = false;
    refusedUnnoted_ = 0;
    notedOnce_ = false;
    serial_ = 0;
    router_.SetExternalSink([this](void* packet) { Outbound(packet); });
    thread_ = std::thread([this] { Run(); });
    return true;
}

void HostPexBridge::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    char c = 1;
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
    router_.SetExternalSink(nullptr);
    if (refusedUnnoted_)
        trace_.Note("Pex connection refused %u more times since, %u already open", refusedUnnoted_,
                    kPexBridgeMaxConnections);
    for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) Close(i);
    close(listen_);
    close(wake_[0]);
    close(wake_[1]);
    listen_ = wake_[0] = wake_[1] = -1;
}

void HostPexBridge::Wake() {
    if (woken_.exchange(true)) return;
    char c = 1;
    // Full means a wake is pending anyway.
    if (write(wake_[1], &c, 1) < 0) {
    }
}

void HostPexBridge::Run() {
    while (!stop_) {
        pollfd fds[kPexBridgeMaxConnections + 2];
        uint32_t slots[kPexBridgeMaxConnections];
        nfds_t n = 0;
        fds[n++] = {listen_, POLLIN, 0};
        fds[n++] = {wake_[0], POLLIN, 0};
        uint32_t open = 0;
        bool parse[kPexBridgeMaxConnections] = {};  // packets read wait for room there is now
        bool parseAny = false;
        Clock::time_point owedDue = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) {
                Connection& c = connections_[i];
                if (c.fd < 0) continue;
                Forget(c, now);
                short events = 0;
                // A full queue: read nothing more until the client takes its
                // answers or what it is owed goes unanswered too long. A
                // packet left unread meanwhile is not late: its time starts
                // again once reading does.
                if (c.readEnded) {
                    // Nothing more to read; woken for what it is still owed.
                    if (!c.owed.empty()) owedDue = std::min(owedDue, c.owed.front().since + owedTime_);
                    parse[open] = !c.in.empty() && !Blocked(c);
                    parseAny = parseAny || parse[open];
                } else if (!Blocked(c)) {
                    events |= POLLIN;
                    if (c.held) c.packetFrom = now;
                    c.held = false;
                    // The room may come with nothing to send: poll would not
                    // wake for packets already read.
                    parse[open] = !c.in.empty() && !c.incomplete;
                    parseAny = parseAny || parse[open];
                } else {
                    c.held = true;
                    if (!c.owed.empty()) owedDue = std::min(owedDue, c.owed.front().since + owedTime_);
                }
                if (!c.out.empty()) events |= POLLOUT;
                slots[open++] = i;
                fds[n++] = {c.fd, events, 0};
            }
        }
        if (poll(fds, n, parseAny ? 0 : Timeout(owedDue)) < 0 && errno != EINTR) continue;
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            while (read(wake_[0], buffer, sizeof buffer) > 0) {
            }
            // Cleared after the drain: a wake from now on leaves its byte.
            woken_ = false;
        }
        // The hang-ups first: a peer that closed gives its slot to the next.
        for (uint32_t k = 0; k < open; ++k) {
            const uint32_t slot = slots[k];
            const short r = fds[k + 2].revents;
            if (r & POLLERR) {
                Close(slot);
                continue;
            }
            if (r & POLLOUT) WriteTo(slot);
            // Below the bound again: what came meanwhile is parsed now.
            if (((r & POLLOUT) || parse[k]) && connections_[slot].fd >= 0 && !connections_[slot].in.empty() &&
                !Blocked(slot))
                Parse(slot);
            if (connections_[slot].fd < 0) continue;
            if (connections_[slot].readEnded) {
                // Gone altogether: nobody takes its answers.
                if (r & POLLHUP) Close(slot);
                continue;
            }
            if ((r & (POLLIN | POLLHUP)) && !Blocked(slot)) ReadFrom(slot);
        }
        if (fds[0].revents & POLLIN) Accept();
        Expire();
        CloseAnswered();
    }
}

int HostPexBridge::Timeout(Clock::time_point due) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = due;
    for (const Connection& c : connections_)
        if (c.fd >= 0 && c.incomplete && !c.held) next = std::min(next, c.packetFrom + idle_);
    if (refusedUnnoted_) next = std::min(next, noted_ + std::chrono::seconds(1));
    if (next == Clock::time_point::max()) return -1;
    if (next <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

void HostPexBridge::Expire() {
    const Clock::time_point now = Clock::now();
    for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) {
        Connection& c = connections_[i];
        if (c.fd < 0 || !c.incomplete || c.held || now - c.packetFrom < idle_) continue;
        trace_.Note("Pex connection %u closed: a packet still incomplete %.1f s after its first byte", i,
                    std::chrono::duration<double>(idle_).count());
        Close(i);
    }
    if (refusedUnnoted_ && now - noted_ >= std::chrono::seconds(1)) {
        trace_.Note("Pex connection refused %u more times since, %u already open", refusedUnnoted_,
                    kPexBridgeMaxConnections);
        refusedUnnoted_ = 0;
        noted_ = now;
    }
}

// A hang-up not read yet (behind a request, or come since the poll) would
// refuse a newcomer while its peer is gone.
void HostPexBridge::Reap() {
    for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) {
        if (connections_[i].fd < 0) continue;
        pollfd p{connections_[i].fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) Close(i);
    }
}

void HostPexBridge::Accept() {
    for (;;) {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        NonBlocking(fd);
        bool full = true;
        for (const Connection& c : connections_) full = full && c.fd >= 0;
        // A peer that closed holds no slot, read to its end or not.
        if (full) Reap();
        const Clock::time_point now = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        uint32_t slot = kPexBridgeMaxConnections, idlest = kPexBridgeMaxConnections;
        for (uint32_t i = 0; i < kPexBridgeMaxConnections && slot == kPexBridgeMaxConnections; ++i) {
            if (connections_[i].fd < 0) slot = i;
            else if (idlest == kPexBridgeMaxConnections || connections_[i].active < connections_[idlest].active)
                idlest = i;
        }
        if (slot == kPexBridgeMaxConnections && idlest < kPexBridgeMaxConnections &&
            now - connections_[idlest].active >= idle_) {
            trace_.Note("Pex connection %u closed: idle for %.1f s, its slot taken by a new connection", idlest,
                        std::chrono::duration<double>(now - connections_[idlest].active).count());
            slot = idlest;
            const NuxAddress gone = connections_[slot].address;
            lock.unlock();
            if (onClosed_) onClosed_(gone);
            lock.lock();
            close(connections_[slot].fd);
            connections_[slot] = Connection{};
        }
        if (slot == kPexBridgeMaxConnections) {
            lock.unlock();
            close(fd);
            Refused();
            continue;
        }
        connections_[slot] = Connection{};
        connections_[slot].fd = fd;
        connections_[slot].address = ConnectionAddress(slot, ++serial_);
        connections_[slot].active = now;
    }
}

// The first refusal is noted at once; later ones at most once a second.
void HostPexBridge::Refused() {
    const Clock::time_point now = Clock::now();
    if (notedOnce_ && now - noted_ < std::chrono::seconds(1)) {
        ++refusedUnnoted_;
        return;
    }
    if (refusedUnnoted_)
        trace_.Note("Pex connection refused %u more times since, %u already open", refusedUnnoted_ + 1,
                    kPexBridgeMaxConnections);
    else
        trace_.Note("Pex connection refused, %u already open", kPexBridgeMaxConnections);
    refusedUnnoted_ = 0;
    noted_ = now;
    notedOnce_ = true;
}

void HostPexBridge::Close(uint32_t slot) {
    NuxAddress gone{};
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open = connections_[slot].fd >= 0;
        gone = connections_[slot].address;
    }
    // Its requests still waiting elsewhere would run for nobody; gone
    // before the slot is free (this thread alone passes requests on).
    if (open && onClosed_) onClosed_(gone);
    std::lock_guard<std::mutex> lock(mutex_);
    Connection& c = connections_[slot];
    if (c.fd >= 0) close(c.fd);
    c = Connection{};
}

void HostPexBridge::CloseAnswered() {
    for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const Connection& c = connections_[i];
            done = c.fd >= 0 && c.readEnded && c.in.empty() && c.out.empty() && c.owed.empty();
        }
        if (done) Close(i);
    }
}

bool HostPexBridge::Blocked(const Connection& c) {
    return c.out.size() + c.owed.size() >= kPexBridgeMaxQueued ||
           c.outBytes + c.owedBytes >= kPexBridgeMaxQueuedBytes;
}

// Its answer may still come, and is queued then as any other.
void HostPexBridge::Forget(Connection& c, Clock::time_point now) const {
    size_t n = 0;
    while (n < c.owed.size() && now - c.owed[n].since >= owedTime_) c.owedBytes -= c.owed[n++].bytes;
    c.owed.erase(c.owed.begin(), c.owed.begin() + static_cast<std::ptrdiff_t>(n));
}

bool HostPexBridge::Blocked(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Blocked(connections_[slot]);
}

void HostPexBridge::ReadFrom(uint32_t slot) {
    Connection& c = connections_[slot];
    uint8_t buffer[65536];
    const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    if (got == 0) {
        // Half-closed: its requests are still answered, a packet it left
        // incomplete never will be.
        c.readEnded = true;
        Parse(slot);
        return;
    }
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Close(slot);
        return;
    }
    // `active` is shared with Queue on other threads: this thread reads its own copy.
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        c.active = now;
    }
    if (c.in.empty()) c.packetFrom = now;
    c.in.insert(c.in.end(), buffer, buffer + got);
    Parse(slot);
}

// Whole packets, one at a time, while the out queue has room.
void HostPexBridge::Parse(uint32_t slot) {
    Connection& c = connections_[slot];
    size_t at = 0;
    bool whole = false;  // the packet at `at` is complete
    while (c.in.size() - at >= kNuxHeaderSize) {
        const uint32_t dataLength = LoadU32(c.in.data() + at + 20);
        if (dataLength > kPexBridgeMaxData) {
            trace_.Note("Pex connection %u closed: data length %u above %u", slot, dataLength, kPexBridgeMaxData);
            Close(slot);
            return;
        }
        whole = c.in.size() - at >= kNuxHeaderSize + size_t{dataLength};
        if (!whole || Blocked(slot)) break;
        Inbound(slot, c.in.data() + at, kNuxHeaderSize + dataLength);
        at += kNuxHeaderSize + dataLength;
        whole = false;
        if (c.fd < 0) return;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
    // A packet that waits only for room is not late; a new one starts its clock.
    if (at > 0) c.packetFrom = Clock::now();
    c.incomplete = !c.in.empty() && !whole;
    if (c.readEnded && c.incomplete) {
        c.in.clear();
        c.incomplete = false;
    }
}

void HostPexBridge::Inbound(uint32_t slot, const uint8_t* bytes, uint32_t size) {
    NuxHeader h;
    std::memcpy(&h, bytes, sizeof h);
    h.source = connections_[slot].address;
    std::memcpy(h.target.netId, HostPacketRouter::LocalAddress(0).netId, 6);
    if (router_.PortType(h.target.port) != kDevicePortType) {
        if (h.stateFlags & kNuxFlagResponse) return;
        NuxHeader answer = h;
        std::swap(answer.target, answer.source);
        answer.stateFlags |= kNuxFlagResponse;
        answer.errorCode = kHostPacketNoPort;
        answer.dataLength = 0;
        Queue(h.source, reinterpret_cast<const uint8_t*>(&answer), sizeof answer);
        return;
    }
    void* packet = HostAllocPacket(size);
    if (!packet) return;
    std::memcpy(packet, &h, sizeof h);
    std::memcpy(static_cast<uint8_t*>(packet) + kNuxHeaderSize, bytes + kNuxHeaderSize, size - kNuxHeaderSize);
    // Owed before it goes: the answer may come back before Send returns.
    if (!(h.stateFlags & kNuxFlagResponse)) {
        std::lock_guard<std::mutex> lock(mutex_);
        Connection& c = connections_[slot];
        c.owed.push_back({h.invokeId, h.command, h.target.port, AnswerBound(h, bytes + kNuxHeaderSize), Clock::now()});
        c.owedBytes += c.owed.back().bytes;
    }
    router_.Send(packet);
}

void HostPexBridge::Outbound(void* packet) {
    const NuxHeader* h = static_cast<const NuxHeader*>(packet);
    const bool notification = h->command == kPexCmdNotification && !(h->stateFlags & kNuxFlagResponse);
    const uint32_t failed = Queue(h->target, static_cast<const uint8_t*>(packet), kNuxHeaderSize + h->dataLength);
    // A notification that could not be delivered is confirmed with why: a
    // full queue slows its sender down, a closed connection drops its client.
    if (failed && notification) {
        if (void* answer = HostAllocPacket(kNuxHeaderSize)) {
            NuxHeader a = *h;
            std::swap(a.target, a.source);
            a.stateFlags = static_cast<uint16_t>(h->stateFlags | kNuxFlagResponse);
            a.errorCode = failed;
            a.dataLength = 0;
            std::memcpy(answer, &a, sizeof a);
            router_.Send(answer);
        }
    }
    HostFreePacket(packet);
}

uint32_t HostPexBridge::Queue(const NuxAddress& to, const uint8_t* bytes, size_t size) {
    const uint32_t slot = to.netId[3] - 1u;
    if (std::memcmp(to.netId, kConnectionNet, sizeof kConnectionNet) != 0 || slot >= kPexBridgeMaxConnections)
        return kHostPacketNoPort;
    NuxHeader h;
    std::memcpy(&h, bytes, sizeof h);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Connection& c = connections_[slot];
        // A closed connection's answers die with it, never reach the next.
        if (c.fd < 0 || !NuxAddressEquals(c.address, to)) return kHostPacketNoPort;
        if (h.stateFlags & kNuxFlagResponse) {
            // Answers always go: their requests were taken when there was
            // room. One that matches nothing owed (forgotten, or never
            // asked) settles nothing.
            for (size_t i = 0; i < c.owed.size(); ++i) {
                const Owed& o = c.owed[i];
                if (o.invokeId != h.invokeId || o.command != h.command || o.port != h.source.port) continue;
                c.owedBytes -= o.bytes;
                c.owed.erase(c.owed.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        } else if (c.out.size() >= kPexBridgeMaxQueued || c.outBytes + size > kPexBridgeMaxQueuedBytes) {
            return kPexBridgeQueueFull;
        }
        c.out.emplace_back(bytes, bytes + size);
        c.outBytes += size;
        c.active = Clock::now();
    }
    Wake();
    return 0;
}

void HostPexBridge::WriteTo(uint32_t slot) {
    bool broken = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Connection& c = connections_[slot];
        while (c.fd >= 0 && !c.out.empty()) {
            const std::vector<uint8_t>& front = c.out.front();
            const ssize_t sent = send(c.fd, front.data() + c.outOffset, front.size() - c.outOffset, MSG_NOSIGNAL);
            if (sent < 0) {
                broken = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                break;
            }
            if (sent == 0) break;
            c.active = Clock::now();
            c.outOffset += static_cast<size_t>(sent);
            if (c.outOffset < front.size()) break;
            c.outBytes -= front.size();
            c.out.pop_front();
            c.outOffset = 0;
        }
    }
    // The client is gone: what waits for it goes too.
    if (broken) Close(slot);
}
