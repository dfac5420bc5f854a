#include "host/message_service.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/host_codes.h"
#include "host/host_output.h"

namespace {

// Messages and argument lists are only reached through the service; these
// ids are the host's own.
constexpr Guid kIidServiceMessage = GuidFrom("01000071-0000-0000-E000-000000000064");
constexpr Guid kIidMessageArguments = GuidFrom("01000072-0000-0000-E000-000000000064");

template <class T>
T Read(const std::vector<uint8_t>& bytes) {
    T v{};
    if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

// The size an argument of `type` must have; 0 for a variable one, and
// false for an unknown type.
bool FixedSize(uint32_t type, uint32_t* size) {
    switch (type) {
        case kArgU32:
        case kArgI32:
        case kArgFloat: *size = 4; return true;
        case kArgDouble: *size = 8; return true;
        case kArgString:
        case kArgBlob: *size = 0; return true;
        default: return false;
    }
}

bool ValidArgument(uint32_t type, const uint8_t* data, uint32_t size) {
    uint32_t fixed = 0;
    if (!FixedSize(type, &fixed)) return false;
    if (fixed) return size == fixed;
    if (type == kArgString) return size >= 1 && data[size - 1] == 0 && std::memchr(data, 0, size) == data + size - 1;
    uint32_t length = 0;  // blob
    if (size < sizeof length) return false;
    std::memcpy(&length, data, sizeof length);
    return length == size - sizeof length;
}

}  // namespace

uint32_t HostMessageArgument::U32() const { return Read<uint32_t>(bytes); }
int32_t HostMessageArgument::I32() const { return Read<int32_t>(bytes); }
float HostMessageArgument::Float() const { return Read<float>(bytes); }
double HostMessageArgument::Double() const { return Read<double>(bytes); }
std::string HostMessageArgument::Text() const {
    return bytes.empty() ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
}
std::vector<uint8_t> HostMessageArgument::Blob() const {
    return bytes.size() < 4 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

std::string HostMessageText(const HostMessage& m) {
    char head[160];
    std::snprintf(head, sizeof head, "message (severity %" PRIu32 ") 0x%016" PRIX64 "/0x%08" PRIX32, m.severity, m.value,
                  m.value32);
    std::string text = head;
    if (m.hasOid || !m.sourceName.empty()) {
        char oid[32];
        std::snprintf(oid, sizeof oid, "0x%08" PRIX32, m.sourceOid);
        text += " from \"" + m.sourceName + "\" (OID " + (m.hasOid ? std::string(oid) : std::string("none")) + ")";
    }
    for (const auto& a : m.arguments) {
        char v[64];
        switch (a.type) {
            case kArgU32: std::snprintf(v, sizeof v, "%" PRIu32, a.U32()); break;
            case kArgI32: std::snprintf(v, sizeof v, "%" PRId32, a.I32()); break;
            case kArgFloat: std::snprintf(v, sizeof v, "%.9g", static_cast<double>(a.Float())); break;
            case kArgDouble: std::snprintf(v, sizeof v, "%.17g", a.Double()); break;
            case kArgString: text += " \"" + a.Text() + "\""; continue;
            default: std::snprintf(v, sizeof v, "<%zu bytes>", a.Blob().size()); break;
        }
        text += ' ';
        text += v;
    }
    return text;
}

// A message with its argument list (one object answering both).
class HostMessageObject final : public IServiceMessage, public IMessageArguments {
public:
    HostMessageObject(HostMessageService& service, HostMessage message)
        : service_(service), message_(std::move(message)) {
        service_.live_.fetch_add(1, std::memory_order_relaxed);
    }

    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            service_.live_.fetch_sub(1, std::memory_order_relaxed);
            delete this;
        }
        return left;
    }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER_;
        *out = nullptr;
        if (iid == kIidComponentBase || iid == kIidServiceMessage)
            *out = static_cast<IServiceMessage*>(this);
        else if (iid == kIidMessageArguments)
            *out = static_cast<IMessageArguments*>(this);
        else
            return E_NOINTERFACE_;
        AddRef();
        return S_OK_;
    }

    HRESULT GetArguments(IMessageArguments** out) override {
        if (!out) return E_POINTER_;
        AddRef();
        *out = this;
        return S_OK_;
    }

    // Once only: a message is not sent twice.
    HRESULT Send(uint32_t flags) override {
        if (flags != 0) return kHrFlagsNotZero;
        std::lock_guard<std::mutex> lock(mutex_);
        if (sent_) return kHrInvalidState;
        sent_ = true;
        service_.Deliver(message_);
        return S_OK_;
    }

    HRESULT AddArgument(uint32_t typeCode, const void* data, uint32_t size) override {
        if (!data) return E_POINTER_;
        auto* bytes = static_cast<const uint8_t*>(data);
        if (!ValidArgument(typeCode, bytes, size)) return kHostHrBadArgument;
        std::lock_guard<std::mutex> lock(mutex_);
        if (sent_) return kHrInvalidState;
        message_.arguments.push_back({typeCode, std::vector<uint8_t>(bytes, bytes + size)});
        return S_OK_;
    }

private:
    ~HostMessageObject() = default;

    HostMessageService& service_;
    std::atomic<uint32_t> refs_{1};
    std::mutex mutex_;
    bool sent_ = false;
    HostMessage message_;
};

HRESULT HostMessageService::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidRuntimeObject70) {
        AddRef();
        *out = static_cast<IRuntimeObject70*>(this);
        return S_OK_;
    }
    return E_NOINTERFACE_;
}

HRESULT HostMessageService::CreateMessage(uint64_t value, uint32_t value32, uint32_t severity, IMotionBaseAux* source,
                                          IServiceMessage** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    HostMessage m;
    m.value = value;
    m.value32 = value32;
    m.severity = severity > kMessageSeverityMax ? kMessageSeverityMax : severity;
    if (source) {
        uint32_t count = source->EntryCount();
        const SourceEntry* table = source->EntryTable();
        uint32_t total = source->TotalSize();
        const uint8_t* data = source->DataBuffer();
        if (count && !table) return kHostHrBadArgument;
        for (uint32_t i = 0; i < count; ++i) {
            const SourceEntry& e = table[i];
            if (e.key == 0) continue;
            if (!data || e.offset > total || e.size > total - e.offset) return kHostHrBadArgument;
            const uint8_t* bytes = data + e.offset;
            if (e.key == kSourceKeyOid && e.size == sizeof m.sourceOid) {
                std::memcpy(&m.sourceOid, bytes, sizeof m.sourceOid);
                m.hasOid = true;
            } else if (e.key == kSourceKeyClassId && e.size == sizeof m.sourceClassId) {
                std::memcpy(&m.sourceClassId, bytes, sizeof m.sourceClassId);
                m.hasClassId = true;
            } else if (e.key == kSourceKeyName) {
                const void* end = std::memchr(bytes, 0, e.size);
                m.sourceName.assign(reinterpret_cast<const char*>(bytes),
                                    end ? static_cast<const uint8_t*>(end) - bytes : e.size);
            }
        }
    }
    *out = static_cast<IServiceMessage*>(new HostMessageObject(*this, std::move(m)));
    return S_OK_;
}

void HostMessageService::Deliver(const HostMessage& message) {
    if (echo_) {
        const std::string text = HostMessageText(message);
        HostOutput::Shared().Put(
            [](void*, const char* t, size_t size, const void*) { std::printf("%.*s\n", static_cast<int>(size), t); },
            nullptr, text.data(), text.size());
    }
    if (capture_) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(message);
    }
}

std::vector<HostMessage> HostMessageService::Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

void HostMessageService::ClearSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
}

int64_t HostMessageService::LiveMessages() const { return live_.load(std::memory_order_relaxed); }
