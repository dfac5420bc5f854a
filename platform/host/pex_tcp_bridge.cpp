#include "host/pex_tcp_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/trace_service.h"
#include "pex/server/pex_records.h"

namespace {

constexpr uint32_t kDevicePortType = 4;
constexpr uint8_t kConnectionNet[4] = {192, 168, 254, 0};
constexpr uint16_t kConnectionPortBase = 32905;

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

}  // namespace

NuxAddress HostPexBridge::ConnectionAddress(uint32_t slot) {
    NuxAddress a{};
    std::memcpy(a.netId, kConnectionNet, 4);
    a.netId[3] = static_cast<uint8_t>(slot + 1);
    a.netId[4] = 1;
    a.netId[5] = 1;
    a.port = static_cast<uint16_t>(kConnectionPortBase + slot);
    return a;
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
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 8) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe(wake_) != 0) {
        close(listen_);
        listen_ = -1;
        return false;
    }
    NonBlocking(listen_);
    port_ = ntohs(addr.sin_port);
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
    for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) Close(i);
    close(listen_);
    close(wake_[0]);
    close(wake_[1]);
    listen_ = wake_[0] = wake_[1] = -1;
}

void HostPexBridge::Run() {
    while (!stop_) {
        pollfd fds[kPexBridgeMaxConnections + 2];
        uint32_t slots[kPexBridgeMaxConnections];
        nfds_t n = 0;
        fds[n++] = {listen_, POLLIN, 0};
        fds[n++] = {wake_[0], POLLIN, 0};
        uint32_t open = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) {
                if (connections_[i].fd < 0) continue;
                short events = POLLIN;
                if (!connections_[i].out.empty()) events |= POLLOUT;
                slots[open++] = i;
                fds[n++] = {connections_[i].fd, events, 0};
            }
        }
        // Answers queued from other threads are picked up within the timeout.
        if (poll(fds, n, 20) < 0) continue;
        if (fds[1].revents & POLLIN) {
            char buffer[16];
            if (read(wake_[0], buffer, sizeof buffer) < 0) {
            }
        }
        if (fds[0].revents & POLLIN) Accept();
        for (uint32_t k = 0; k < open; ++k) {
            short r = fds[k + 2].revents;
            if (r & (POLLIN | POLLHUP | POLLERR)) ReadFrom(slots[k]);
            if (r & POLLOUT) WriteTo(slots[k]);
        }
    }
}

void HostPexBridge::Accept() {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
        if (c.fd < 0) {
            NonBlocking(fd);
            c = Connection{};
            c.fd = fd;
            return;
        }
    }
    trace_.Note("kvhost: Pex connection refused, %u already open", kPexBridgeMaxConnections);
    close(fd);
}

void HostPexBridge::Close(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    Connection& c = connections_[slot];
    if (c.fd >= 0) close(c.fd);
    c = Connection{};
}

void HostPexBridge::ReadFrom(uint32_t slot) {
    Connection& c = connections_[slot];
    uint8_t buffer[65536];
    ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Close(slot);
        return;
    }
    c.in.insert(c.in.end(), buffer, buffer + got);
    size_t at = 0;
    while (c.in.size() - at >= kNuxHeaderSize) {
        uint32_t dataLength = LoadU32(c.in.data() + at + 20);
        if (dataLength > kPexBridgeMaxData) {
            trace_.Note("kvhost: Pex connection closed: data length %u above %u", dataLength, kPexBridgeMaxData);
            Close(slot);
            return;
        }
        if (c.in.size() - at < kNuxHeaderSize + size_t{dataLength}) break;
        Inbound(slot, c.in.data() + at, kNuxHeaderSize + dataLength);
        at += kNuxHeaderSize + dataLength;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
}

void HostPexBridge::Inbound(uint32_t slot, const uint8_t* bytes, uint32_t size) {
    NuxHeader h;
    std::memcpy(&h, bytes, sizeof h);
    h.source = ConnectionAddress(slot);
    std::memcpy(h.target.netId, HostPacketRouter::LocalAddress(0).netId, 6);
    if (router_.PortType(h.target.port) != kDevicePortType) {
        if (h.stateFlags & kNuxFlagResponse) return;
        NuxHeader answer = h;
        std::swap(answer.target, answer.source);
        answer.stateFlags |= kNuxFlagResponse;
        answer.errorCode = kHostPacketNoPort;
        answer.dataLength = 0;
        Queue(slot, reinterpret_cast<const uint8_t*>(&answer), sizeof answer);
        return;
    }
    void* packet = HostAllocPacket(size);
    if (!packet) return;
    std::memcpy(packet, &h, sizeof h);
    std::memcpy(static_cast<uint8_t*>(packet) + kNuxHeaderSize, bytes + kNuxHeaderSize, size - kNuxHeaderSize);
    router_.Send(packet);
}

void HostPexBridge::Outbound(void* packet) {
    const NuxHeader* h = static_cast<const NuxHeader*>(packet);
    uint32_t failed = kHostPacketNoPort;
    for (uint32_t slot = 0; slot < kPexBridgeMaxConnections; ++slot) {
        if (NuxAddressEquals(h->target, ConnectionAddress(slot))) {
            failed = Queue(slot, static_cast<const uint8_t*>(packet), kNuxHeaderSize + h->dataLength);
            break;
        }
    }
    // A notification that could not be delivered is confirmed with why: a
    // full queue slows its sender down, a closed connection drops its client.
    if (failed && h->command == kPexCmdNotification && !(h->stateFlags & kNuxFlagResponse)) {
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

uint32_t HostPexBridge::Queue(uint32_t slot, const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    Connection& c = connections_[slot];
    if (c.fd < 0) return kHostPacketNoPort;
    if (c.out.size() >= kPexBridgeMaxQueued) return kPexBridgeQueueFull;
    c.out.emplace_back(bytes, bytes + size);
    return 0;
}

void HostPexBridge::WriteTo(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    Connection& c = connections_[slot];
    while (c.fd >= 0 && !c.out.empty()) {
        const std::vector<uint8_t>& front = c.out.front();
        ssize_t sent = send(c.fd, front.data() + c.outOffset, front.size() - c.outOffset, MSG_NOSIGNAL);
        if (sent <= 0) return;
        c.outOffset += static_cast<size_t>(sent);
        if (c.outOffset < front.size()) return;
        c.out.pop_front();
        c.outOffset = 0;
    }
}
