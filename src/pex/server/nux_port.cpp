#include "pex/server/nux_port.h"

#include <algorithm>
#include <cstring>

#include "runtime/services/runtime_services.h"

void NuxRouterCallback::StoreCookie(uint32_t cookie) { port_.cookie_ = cookie; }
void NuxRouterCallback::ClearCookie() { port_.cookie_ = 0; }
uint32_t NuxRouterCallback::Send(void* packet) { return port_.SendPacket(packet); }
void NuxRouterCallback::OwnAddress(NuxAddress* address) { port_.GetOwnAddress(address); }

HRESULT NuxRouterReceive::Deliver(void*, void* packet, uint32_t size) {
    if (!packet || size < kNuxHeaderSize) return kHrNuxShortPacket;
    if (HeaderOf(packet)->dataLength != size - kNuxHeaderSize) return kHrNuxShortPacket;
    port_.ReceivePacket(packet);
    return S_OK_;
}

CNuxPort::CNuxPort(uint16_t port, const char* name, uint32_t type, uint32_t flags)
    : portType_(type), portFlags_(flags) {
    own_.port = port;
    SetName(name);
    delivery_ = NuxDelivery{this, &CNuxPort::Deliver};
}

CNuxPort::~CNuxPort() { ReleaseRuntime(); }

void CNuxPort::Deliver(void* port, void* packet) {
    if (port) static_cast<CNuxPort*>(port)->ReceivePacket(packet);
}

uint32_t CNuxPort::SendPacket(void* packet) {
    auto* h = HeaderOf(packet);
    uint16_t route = 0;
    if (routerPort_ && !(h->stateFlags & kNuxFlagSystemRoute) &&
        routerPort_->RouteOf(&h->target, kNuxRouteKind, &route) >= 0) {
        routerPort_->SendRouted(route, packet, kNuxHeaderSize + h->dataLength);
        return 1;
    }
    if (runtime_)
        runtime_->SendPacket(packet);
    else
        FreePacket(packet);  // nobody to take it: it must not leak
    return 1;
}

void CNuxPort::RejectPacket(void* packet) {
    if (HeaderOf(packet)->errorCode == kNuxErrorNotPex) return;
    void* answer = AllocPacket(kNuxHeaderSize);
    if (!answer) return;
    ResponseHeaderFromRequest(answer, packet);
    SetError(answer, kNuxErrorNotPex);
    HeaderOf(answer)->dataLength = 0;
    SendPacket(answer);
}

void* CNuxPort::AllocPacket(uint32_t size) {
    if (IMemoryServices* memory = GetRuntimeMemoryServices()) return memory->Allocate(size);
    return runtime_ ? runtime_->Allocate(size) : nullptr;
}

void CNuxPort::FreePacket(void* packet) {
    if (!packet) return;
    if (IMemoryServices* memory = GetRuntimeMemoryServices())
        memory->Free(packet);
    else if (runtime_)
        runtime_->Free(packet);
}

void* CNuxPort::DuplicatePacket(const void* packet) {
    return CopyPacketResized(packet, kNuxHeaderSize + static_cast<const NuxHeader*>(packet)->dataLength);
}

void* CNuxPort::CopyPacketResized(const void* packet, uint32_t size) {
    if (size < kNuxHeaderSize) return nullptr;
    void* copy = AllocPacket(size);
    if (!copy) return nullptr;
    uint32_t total = kNuxHeaderSize + static_cast<const NuxHeader*>(packet)->dataLength;
    std::memcpy(copy, packet, std::min(total, size));
    HeaderOf(copy)->dataLength = size - kNuxHeaderSize;
    return copy;
}

void* CNuxPort::AllocWithHeader(const void* header, uint32_t size) {
    if (size < kNuxHeaderSize) return nullptr;
    void* packet = AllocPacket(size);
    if (!packet) return nullptr;
    std::memcpy(packet, header, kNuxHeaderSize);
    HeaderOf(packet)->dataLength = size - kNuxHeaderSize;
    return packet;
}

void CNuxPort::CopyBytes(void* destination, const void* source, uint32_t n) { std::memcpy(destination, source, n); }

void CNuxPort::CopyPacket(void* destination, const void* packet) {
    std::memcpy(destination, packet, kNuxHeaderSize + static_cast<const NuxHeader*>(packet)->dataLength);
}

void CNuxPort::CopyHeader(void* destination, const void* source) { std::memcpy(destination, source, kNuxHeaderSize); }

void CNuxPort::SetOwnAddress(const NuxAddress* address) { own_ = *address; }

void CNuxPort::AnswerInPlace(void* packet, uint32_t error) {
    MakeResponse(packet);
    SetError(packet, error);
    SendPacket(packet);
}

bool CNuxPort::IsResponse(const void* packet) {
    return (static_cast<const NuxHeader*>(packet)->stateFlags & kNuxFlagResponse) != 0;
}

void CNuxPort::GetOwnNetId(uint8_t* netId) { std::memcpy(netId, own_.netId, sizeof own_.netId); }
uint16_t CNuxPort::GetPortNumber() { return own_.port; }
void CNuxPort::GetOwnAddress(NuxAddress* address) { *address = own_; }
uint32_t CNuxPort::GetRegistration() { return registration_; }
uint32_t CNuxPort::GetStatus() { return status_; }

void CNuxPort::FillHeader(void* packet, uint16_t command, uint32_t length, const NuxAddress* target,
                          uint32_t invokeId, uint32_t error, uint16_t flags) {
    *HeaderOf(packet) = NuxHeader{*target, own_, command, flags, length, error, invokeId};
}

void CNuxPort::FillHeaderNetId(void* packet, uint16_t command, uint32_t length, const uint8_t* netId,
                               uint16_t port, uint32_t invokeId, uint32_t error, uint16_t flags) {
    NuxAddress target{};
    std::memcpy(target.netId, netId, sizeof target.netId);
    target.port = port;
    FillHeader(packet, command, length, &target, invokeId, error, flags);
}

void CNuxPort::MakeResponse(void* packet) { SwapAddresses(packet); }

void CNuxPort::SwapAddresses(void* packet) {
    NuxHeader* h = HeaderOf(packet);
    std::swap(h->target, h->source);
    h->stateFlags |= kNuxFlagResponse;
}

void CNuxPort::ResponseHeaderFromRequest(void* destination, const void* request) {
    CopyHeader(destination, request);
    MakeResponse(destination);
}

void* CNuxPort::NewResponse(const void* request) {
    void* packet = AllocPacket(kNuxHeaderSize);
    if (!packet) return nullptr;
    CopyHeader(packet, request);
    HeaderOf(packet)->dataLength = 0;
    MakeResponse(packet);
    return packet;
}

void CNuxPort::SetError(void* packet, uint32_t error) { HeaderOf(packet)->errorCode = error; }

const char* CNuxPort::SetName(const char* name) {
    if (!name) return nullptr;
    size_t n = strnlen(name, kNuxNameLength);
    std::memcpy(name_, name, n);
    name_[n] = 0;
    return name_;
}

const char* CNuxPort::AppendName(const char* suffix) {
    if (!suffix) return nullptr;
    size_t length = std::strlen(name_);
    if (length != 0) {
        if (length + 1 > kNuxNameLength - 1) return name_;
        name_[length++] = '.';
    }
    size_t n = std::min(strnlen(suffix, kNuxNameLength), kNuxNameLength - length);
    std::memcpy(name_ + length, suffix, n);
    name_[length + n] = 0;
    return name_;
}

HRESULT CNuxPort::OpenNamed(IObjectServer* server, const char* name, uint16_t port, uint32_t type, bool defer) {
    if (name) {
        name_[0] = 0;
        SetName(name);
    }
    return Open(server, port, type, defer);
}

HRESULT CNuxPort::Open(IObjectServer* server, uint16_t port, uint32_t type, bool defer) {
    // Opened again: the old registration must not stay behind.
    UnregisterAndDetach();
    if (port != kNuxKeepPort) own_.port = port;
    if (type != kNuxKeepType) portType_ = type;
    if (!server) return E_POINTER_;
    IRuntimeSystem* runtime = nullptr;
    HRESULT hr = server->GetObjectByOid(runtimeOid_, kIidRuntimeSystem, reinterpret_cast<void**>(&runtime));
    if (hr < 0 || !runtime) return hr < 0 ? hr : kHrNuxNotAvailable;
    if (defer) {
        runtime_ = runtime;
        return hr;
    }
    hr = AttachAndRegister(runtime);
    runtime->Release();  // the port holds its own reference now
    if (hr >= 0 && registration_ == 0) hr = kHrNuxNotAvailable;
    if (hr < 0) {
        UnregisterAndDetach();
        return hr;
    }
    return S_OK_;
}

HRESULT CNuxPort::OpenAtRouter() {
    if (!runtime_) return kHrNuxNotAvailable;
    IPexRouterPorts* ports = nullptr;
    HRESULT hr = runtime_->QueryInterface(kIidPexRouterPorts, reinterpret_cast<void**>(&ports));
    if (hr < 0 || !ports) return kHrNuxNotAvailable;
    hr = ports->OpenPort(&callback_, &receive_, &routerPort_);
    ports->Release();
    return hr;
}

HRESULT CNuxPort::OpenRouterPortNamed(IObjectServer* server, const char* name, uint16_t port, bool defer) {
    portFlags_ |= kNuxPortFlagRouter;
    HRESULT hr = OpenNamed(server, name, port, kNuxPortTypeRouter, defer);
    return hr < 0 ? hr : OpenAtRouter();
}

HRESULT CNuxPort::OpenRouterPort(IObjectServer* server, uint16_t port, bool defer) {
    portFlags_ |= kNuxPortFlagRouter;
    HRESULT hr = Open(server, port, kNuxPortTypeRouter, defer);
    return hr < 0 ? hr : OpenAtRouter();
}

HRESULT CNuxPort::Close() {
    if (routerPort_) {
        IPexRouterPorts* ports = nullptr;
        if (runtime_ && runtime_->QueryInterface(kIidPexRouterPorts, reinterpret_cast<void**>(&ports)) >= 0 &&
            ports) {
            ports->ClosePort(routerPort_);
            ports->Release();
        }
        routerPort_->Release();
        routerPort_ = nullptr;
    }
    UnregisterAndDetach();
    return S_OK_;
}

void CNuxPort::ProcessPacket(void* packet) {
    RejectPacket(packet);
    FreePacket(packet);
}

HRESULT CNuxPort::AttachAndRegister(IRuntimeSystem* runtime) {
    if (runtime) runtime->AddRef();
    if (runtime_) runtime_->Release();
    runtime_ = runtime;
    if (!runtime_) return kHrNuxNotAvailable;
    if (own_.port == 0) {
        uint16_t port = 0;
        if (runtime_->GetFreePort(&port) >= 0) own_.port = port;
    }
    runtime_->GetLocalAddress(own_.port, &own_);
    NuxPortRegistration record{};
    record.one = 1;
    record.port = own_.port;
    record.kind = kNuxPortKind;
    record.portType = portType_;
    record.portFlags = portFlags_ | kNuxPortFlagRegistered;
    std::memcpy(record.name, name_, std::strlen(name_));
    record.delivery = &delivery_;
    registration_ = runtime_->RegisterPort(&record);
    if (registration_) {
        if (const NuxAddress* target = RouteTarget()) {
            NuxAddress copy = *target;
            AddRoute(&copy, nullptr);
        }
        AfterRegistration();
    }
    return S_OK_;
}

void CNuxPort::UnregisterAndDetach() {
    if (registration_ && runtime_) {
        BeforeUnregistration();
        if (const NuxAddress* target = RouteTarget()) RemoveRoute(target->netId);
        runtime_->UnregisterPort(own_.port);
    }
    registration_ = 0;
    ReleaseRuntime();
}

void CNuxPort::ReleaseRuntime() {
    if (runtime_) runtime_->Release();
    runtime_ = nullptr;
}

HRESULT CNuxPort::AddRoute(NuxAddress* address, const char* name) {
    CompleteNetId(*address, own_.netId);
    if (!registration_ || !runtime_) return S_OK_;
    NuxRouteRecord record{};
    record.port = own_.port;
    record.kind = kNuxPortKind;
    record.five = 5;
    record.two = 2;
    if (name) {
        std::memcpy(record.name, name, strnlen(name, kNuxNameLength));
    } else {
        size_t n = strnlen(name_, kNuxRouteNameCut);
        std::memcpy(record.name, name_, n);
        std::memcpy(record.name + n, "_TP", 3);
    }
    std::memcpy(record.netId, address->netId, sizeof record.netId);
    return runtime_->AddRoute(&record);
}

HRESULT CNuxPort::RemoveRoute(const uint8_t* netId) {
    if (!registration_ || !runtime_) return S_OK_;
    return runtime_->RemoveRoute(netId);
}

// The router port's operations, in its own numbering; 8016 goes along to 1
// and 5 as the router expects it.
HRESULT CNuxPort::RouterOperation1(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation1(a, kNuxRouteKind, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation2(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation2(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation4(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation4(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation5(uintptr_t a, uintptr_t b, uintptr_t c) {
    if (!routerPort_) return kHrNuxNotAvailable;
    const HRESULT hr = routerPort_->Operation5(a, b, kNuxRouteKind, c);
    if (hr < 0) routerPort_->Operation4(a, 0, 0);  // what 5 began is undone
    return hr;
}
HRESULT CNuxPort::RouterOperation6(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation6(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation8(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation8(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation9(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation9(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation10(uintptr_t a, uintptr_t b) {
    uint16_t scratch = 0;  // the router fills it; nobody reads it
    return routerPort_ ? routerPort_->Operation10(a, b, &scratch) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation3(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation3(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation12(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation12(a, b, c) : kHrNuxNotAvailable;
}
HRESULT CNuxPort::RouterOperation13(uintptr_t a, uintptr_t b, uintptr_t c) {
    return routerPort_ ? routerPort_->Operation13(a, b, c) : kHrNuxNotAvailable;
}

void* CNuxPort::RuntimeAllocate(size_t size) { return runtime_ ? runtime_->Allocate(size) : nullptr; }
HRESULT CNuxPort::RuntimeOperation15() { return runtime_ ? runtime_->Reserved15() : 0; }
void CNuxPort::RuntimeFree(void* block) {
    if (runtime_) runtime_->Free(block);
}
HRESULT CNuxPort::RuntimeOperation10() { return runtime_ ? runtime_->Reserved10() : 0; }
