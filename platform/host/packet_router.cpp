#include "host/packet_router.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/trace_service.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_records.h"

namespace {

constexpr uint8_t kLocalNetId[6] = {127, 0, 0, 1, 1, 1};
constexpr uint32_t kLogDataOffset = 48;
constexpr uint32_t kLogDataSize = 256;
constexpr uint32_t kLogUsedOffset = 20;
constexpr uint32_t kLogKindOffset = 24;
constexpr uint32_t kMaxConversions = 16;

NuxHeader* H(void* packet) { return static_cast<NuxHeader*>(packet); }

HRESULT WriteTrace(TraceService& trace, uint32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = trace.Write(code, format, args);
    va_end(args);
    return hr;
}

// Appends one conversion's argument from [p, end); false when it would read
// past the record.
bool AppendArgument(char code, bool longLong, const uint8_t*& p, const uint8_t* end, std::string& out) {
    auto take = [&](void* v, size_t n) {
        if (static_cast<size_t>(end - p) < n) return false;
        std::memcpy(v, p, n);
        p += n;
        return true;
    };
    char buffer[64];
    switch (code) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': {
        if (longLong) {
            uint64_t v;
            if (!take(&v, 8)) return false;
            std::snprintf(buffer, sizeof buffer, code == 'x' || code == 'X' ? "%" PRIx64 : "%" PRIu64, v);
        } else {
            int32_t v;
            if (!take(&v, 4)) return false;
            if (code == 'c')
                std::snprintf(buffer, sizeof buffer, "%c", static_cast<char>(v));
            else if (code == 'x' || code == 'X')
                std::snprintf(buffer, sizeof buffer, "%x", static_cast<uint32_t>(v));
            else if (code == 'u')
                std::snprintf(buffer, sizeof buffer, "%u", static_cast<uint32_t>(v));
            else if (code == 'o')
                std::snprintf(buffer, sizeof buffer, "%o", static_cast<uint32_t>(v));
            else
                std::snprintf(buffer, sizeof buffer, "%d", v);
        }
        out += buffer;
        return true;
    }
    case 'e': case 'E': case 'f': case 'g': case 'G': {
        double v;
        if (!take(&v, 8)) return false;
        std::snprintf(buffer, sizeof buffer, "%g", v);
        out += buffer;
        return true;
    }
    case 'p': case 'P': {
        uint64_t v;
        if (!take(&v, 8)) return false;
        std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, v);
        out += buffer;
        return true;
    }
    case 'q': case 'Q': {
        uint8_t marker;
        uint64_t v;
        if (!take(&marker, 1) || !take(&v, 8)) return false;
        std::snprintf(buffer, sizeof buffer, "%" PRIu64, v);
        out += buffer;
        return true;
    }
    case 's': case 'a': {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!nul) return false;
        out.append(reinterpret_cast<const char*>(p));
        p = static_cast<const uint8_t*>(nul) + 1;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

bool FormatPexLogRecord(const uint8_t* record, uint32_t length, std::string& text, uint32_t& kind) {
    if (length < kLogDataOffset + 1) return false;
    uint32_t used = LoadU32(record + kLogUsedOffset);
    kind = LoadU32(record + kLogKindOffset);
    if (used == 0 || used > kLogDataSize || used > length - kLogDataOffset) return false;
    const uint8_t* data = record + kLogDataOffset;
    const uint8_t* end = data + used;
    const void* nul = std::memchr(data, 0, used);
    if (!nul) return false;
    const char* format = reinterpret_cast<const char*>(data);
    const uint8_t* args = static_cast<const uint8_t*>(nul) + 1;
    text.clear();
    uint32_t conversions = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            text += *f;
            continue;
        }
        ++f;
        while (*f && (std::strchr("-+ #0123456789.", *f) || *f == '*')) {
            if (*f == '*') {
                int32_t ignored;
                if (end - args < 4) return false;
                std::memcpy(&ignored, args, 4);
                args += 4;
            }
            ++f;
        }
        bool longLong = false;
        if (*f == 'l') {
            ++f;
            if (*f == 'l') {
                longLong = true;
                ++f;
            }
        }
        if (!*f) return false;
        if (*f == '%') {
            text += '%';
            continue;
        }
        if (++conversions > kMaxConversions || !AppendArgument(*f, longLong, args, end, text)) return false;
    }
    return true;
}

void* HostAllocPacket(size_t size) { return KyMemAllocate(size, nullptr, 0); }

void HostFreePacket(void* packet) {
    if (packet) KyMemFree(packet);
}

NuxAddress HostPacketRouter::LocalAddress(uint16_t port) {
    NuxAddress a{};
    std::memcpy(a.netId, kLocalNetId, 6);
    a.port = port;
    return a;
}

void HostPacketRouter::SetExternalSink(std::function<void(void*)> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

uint32_t HostPacketRouter::Register(const NuxPortRegistration* record) {
    if (!record || !record->delivery || !record->delivery->deliver || record->port == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (ports_.count(record->port) || record->port == kHostLogPort) return 0;
    ports_[record->port] = Port{*record->delivery, record->portType};
    return 0x10000u | record->port;
}

HRESULT HostPacketRouter::Unregister(uint16_t port) {
    std::function<void(uint16_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ports_.erase(port)) return E_FAIL_;
        hook = unregisterHook_;
    }
    if (hook) hook(port);
    return S_OK_;
}

void HostPacketRouter::SetUnregisterHook(std::function<void(uint16_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    unregisterHook_ = std::move(hook);
}

uint16_t HostPacketRouter::FreePort() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (ports_.count(nextFree_) || nextFree_ < 0x8000) nextFree_ = nextFree_ < 0x8000 ? 0x8000 : nextFree_ + 1;
    return nextFree_++;
}

HRESULT HostPacketRouter::AddRoute(const NuxRouteRecord* record) {
    if (!record) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.push_back(*record);
    return S_OK_;
}

HRESULT HostPacketRouter::RemoveRoute(const uint8_t* netId) {
    if (!netId) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = routes_.begin(); it != routes_.end(); ++it) {
        if (std::memcmp(it->netId, netId, 6) == 0) {
            routes_.erase(it);
            return S_OK_;
        }
    }
    return E_FAIL_;
}

uint32_t HostPacketRouter::PortType(uint16_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? 0 : it->second.type;
}

size_t HostPacketRouter::Ports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_.size();
}

size_t HostPacketRouter::Routes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return routes_.size();
}

uint64_t HostPacketRouter::Delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

void HostPacketRouter::ToNoOne(void* packet) {
    NuxHeader* h = H(packet);
    if (h->stateFlags & kNuxFlagResponse) {
        HostFreePacket(packet);
        return;
    }
    std::swap(h->target, h->source);
    h->stateFlags |= kNuxFlagResponse;
    h->errorCode = kHostPacketNoPort;
    h->dataLength = 0;
    Send(packet);
}

void HostPacketRouter::LogRecord(void* packet) {
    NuxHeader* h = H(packet);
    const uint8_t* payload = static_cast<const uint8_t*>(packet) + kNuxHeaderSize;
    if (trace_ && h->command == kPexCmdNotification && !(h->stateFlags & kNuxFlagResponse) && h->dataLength >= 4) {
        uint32_t length = LoadU32(payload);
        std::string text;
        uint32_t kind = 0;
        if (length <= h->dataLength - 4 && FormatPexLogRecord(payload + 4, length, text, kind))
            WriteTrace(*trace_, kind, "%s", text.c_str());
    }
    HostFreePacket(packet);
}

HRESULT HostPacketRouter::Send(void* packet) {
    if (!packet) return E_POINTER_;
    NuxHeader* h = H(packet);
    if (std::memcmp(h->target.netId, kLocalNetId, 6) != 0) {
        std::function<void(void*)> sink;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sink = sink_;
        }
        if (sink)
            sink(packet);
        else
            ToNoOne(packet);
        return S_OK_;
    }
    if (h->target.port == kHostLogPort) {
        LogRecord(packet);
        return S_OK_;
    }
    NuxDelivery delivery{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = ports_.find(h->target.port);
        if (it != ports_.end()) {
            delivery = it->second.delivery;
            ++delivered_;
        }
    }
    if (delivery.deliver)
        delivery.deliver(delivery.port, packet);
    else
        ToNoOne(packet);
    return S_OK_;
}
