#include "planar/host_neighbor_peer.h"

#include <algorithm>
#include <cstring>

#include "runtime/component/init_parameter_list.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {
namespace host_peer_detail {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr uint32_t kStateSafeop = 4;
constexpr HRESULT kHrOutOfRange = Hr(0x9811070Bu);
constexpr uint32_t kRecord = kTransitionRecordSize;
// Offsets in a hand-over record.
constexpr uint32_t kAtPartner = 8;
constexpr uint32_t kAtIndex = 12;
constexpr uint32_t kAtSetState = 16;
constexpr uint32_t kAtPartId = 16 + 152;
constexpr uint32_t kAtState = 176;

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace host_peer_detail
}  // namespace

using namespace host_peer_detail;

uint16_t DefaultPeerAnswer(uint16_t state) {
    switch (state) {
        case 2: case 5: case 6: return 4;
        case 4: return 6;
        case 7: return 7;
        case 9: return 9;
        default: return 0;
    }
}

HostNeighborPeer::~HostNeighborPeer() {
    if (connection_) {
        connection_->SetMessageListener(nullptr);
        connection_->Release();
    }
}

HRESULT HostNeighborPeer::QueryInterface(const Guid& iid, void** out) {
    void* face = nullptr;
    if (iid == kIidNeighborPeer)
        face = static_cast<INeighborPeer*>(this);
    else if (iid == kIidIdEnumeration)
        face = static_cast<IIdEnumeration*>(this);
    return HandFace(iid, out, face);
}

HRESULT HostNeighborPeer::NextId(uint32_t* index, uint32_t* id) {
    if (!index || !id) return E_POINTER_;
    if (*index != 0) return S_NOTHING_DONE;
    *id = kNeighborPeerCategory;
    ++*index;
    return S_OK_;
}

HRESULT HostNeighborPeer::Refuse(HRESULT code, const std::string& why) {
    configError_ = "HostNeighborPeer " + Hex(oid_) + ": " + why;
    if (server_) server_->ServerLog(20, "%s", configError_.c_str());
    return code;
}

HRESULT HostNeighborPeer::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    if (state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        server_ = server;
        const HRESULT hr = Configure(list);
        if (Failed(hr)) {
            server_ = nullptr;
            return hr;
        }
        if (const HRESULT added = server->AddObject(oid_, static_cast<IServedObject*>(this)); Failed(added)) {
            server_ = nullptr;
            return added;
        }
    } else if (state_ == kStatePreop && target == kStateSafeop) {
        if (connectionId_ != 0) {
            void* p = nullptr;
            if (Failed(server_->GetObjectByOid(connectionId_, kIidHostTrackConnection, &p)) || !p)
                return Refuse(kHrNullObject, "its connection " + Hex(connectionId_) +
                                                 " (0x05FF00B1) is no HostTrackConnection listed before it");
            connection_ = static_cast<HostTrackConnection*>(p);
            connection_->SetMessageListener([this](const HostSavedMessage& m) { OnMessage(m); });
        }
    } else if (state_ == kStateSafeop && target == kStatePreop) {
        if (connection_) {
            connection_->SetMessageListener(nullptr);
            connection_->Release();
            connection_ = nullptr;
        }
    } else if (state_ == kStatePreop && target == kStateInit) {
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
    } else if (target < 1 || target > 8) {
        return kHrInvalidState;
    }
    state_ = target;
    return S_OK_;
}

HRESULT HostNeighborPeer::Configure(const InitParameterList* list) {
    configError_.clear();
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    while ((hr = reader.Next(&r)) == S_OK_) {
        const HRESULT w = Write(r.pid, r.length, r.data);
        if (Failed(w)) return MarkInitParameterFailure(w, r.index);
    }
    if (Failed(hr)) return hr;
    if (!hasAddress_) return Refuse(kHrUnknownParameter, "its Nux address (0x05FF00B0) is not given");
    return S_OK_;
}

HRESULT HostNeighborPeer::Write(uint32_t pid, uint32_t length, const void* data) {
    if (length > 0 && !data) return E_POINTER_;
    const bool init = state_ == kStateInit;
    auto exact = [&](uint32_t size) { return length == size; };
    switch (pid) {
        case kPidHostPeerAddress: {
            if (!init) break;
            if (!exact(8)) return Refuse(kHrWrongSize, "its Nux address (0x05FF00B0) takes 8 bytes");
            NuxAddress a;
            std::memcpy(&a, data, 8);
            bool zero = true;
            for (uint8_t b : a.netId) zero = zero && b == 0;
            if (zero) return Refuse(kHrOutOfRange, "its Nux address (0x05FF00B0) has a zero net id");
            address_ = a;
            hasAddress_ = true;
            return S_OK_;
        }
        case kPidHostPeerConnection:
            if (!init) break;
            if (!exact(4)) return Refuse(kHrWrongSize, "its connection (0x05FF00B1) is a u32 object id");
            std::memcpy(&connectionId_, data, 4);
            return S_OK_;
        case kPidHostPeerLinkState: {
            if (!exact(2)) return Refuse(kHrWrongSize, "its link state (0x05FF00B2) is a u16");
            uint16_t s;
            std::memcpy(&s, data, 2);
            linkState_.store(s);
            return S_OK_;
        }
        case kPidHostPeerFreeMovers:
            if (!init) break;
            if (!exact(4)) return Refuse(kHrWrongSize, "its free movers (0x05FF00B3) are a u32");
            std::memcpy(&freeMovers_, data, 4);
            return S_OK_;
        case kPidHostPeerConfirmCycles:
            if (!init) break;
            if (!exact(4)) return Refuse(kHrWrongSize, "its confirmation cycles (0x05FF00B4) are a u32");
            std::memcpy(&confirmCycles_, data, 4);
            return S_OK_;
        case kPidHostPeerHaltLeave:
            if (!init) break;
            if (!exact(1)) return Refuse(kHrWrongSize, "its halt switch (0x05FF00B5) is a u8");
            haltLeave_ = static_cast<const uint8_t*>(data)[0] != 0 ? 1 : 0;
            return S_OK_;
        case kPidHostPeerLinkCode:
            if (!init) break;
            if (!exact(4)) return Refuse(kHrWrongSize, "its link code (0x05FF00B7) is an i32");
            std::memcpy(&linkCode_, data, 4);
            return S_OK_;
        case kPidHostPeerScript: {
            if (!init) break;
            if (length == 0 || length % 8 != 0 || length / 8 > kHostPeerMaxScript)
                return Refuse(kHrWrongSize, "its script (0x05FF00B6) takes 1 to 64 answers of 8 bytes");
            std::vector<HostPeerAnswer> script(length / 8);
            std::memcpy(script.data(), data, length);
            for (size_t i = 0; i < script.size(); ++i)
                if (script[i].state > 9 || script[i].state == 3)
                    return Refuse(kHrOutOfRange, "its script (0x05FF00B6) answer " + std::to_string(i) + " has state " +
                                                     std::to_string(script[i].state) +
                                                     ", not a transition state (0 to 9 but 3)");
            script_ = std::move(script);
            return S_OK_;
        }
        case kPidHostPeerMessages: break;
        default: return Refuse(kHrUnknownParameter, "parameter " + Hex(pid) + " is not one of its own");
    }
    return kHrUnknownParameter;
}

HRESULT HostNeighborPeer::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    switch (pid) {
        case kPidHostPeerAddress: return HostPutBytes(length, data, &address_, 8);
        case kPidHostPeerConnection: return HostPutBytes(length, data, &connectionId_, 4);
        case kPidHostPeerLinkState: {
            const uint16_t s = linkState_.load();
            return HostPutBytes(length, data, &s, 2);
        }
        case kPidHostPeerMessages: {
            std::vector<uint8_t> bytes;
            for (const HostSavedMessage& m : SavedMessages()) {
                uint8_t r[20] = {};
                std::memcpy(r, &m.value, 8);
                std::memcpy(r + 8, &m.type, 2);
                std::memcpy(r + 12, &m.sendingMover, 4);
                std::memcpy(r + 16, &m.sequence, 4);
                bytes.insert(bytes.end(), r, r + 20);
            }
            return HostPutBytes(length, data, bytes.data(), uint32_t(bytes.size()));
        }
        default: return kHrUnknownParameter;
    }
}

HRESULT HostNeighborPeer::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    // Only the link state changes at run time.
    if (pid != kPidHostPeerLinkState) return kHrUnknownParameter;
    return Write(pid, length, data);
}

HRESULT HostNeighborPeer::GetPeerAddress(NuxAddress* address) {
    if (!address) return E_POINTER_;
    *address = address_;
    return S_OK_;
}

void HostNeighborPeer::WriteInData(uint16_t state, uint32_t mover) {
    if (!connection_) return;
    uint8_t in[16] = {};
    std::memcpy(in, &state, 2);
    std::memcpy(in + 4, &mover, 4);
    std::memcpy(in + 12, &freeMovers_, 4);
    connection_->WriteInData(in);
}

int32_t HostNeighborPeer::EstablishLink() {
    if (linkCode_ != 0) return linkCode_;
    std::lock_guard<std::mutex> hold(lock_);
    if (!linked_) WriteInData(3, 0);
    linked_ = true;
    return 0;
}

uint8_t HostNeighborPeer::RequestLinkState(uint16_t state) {
    std::lock_guard<std::mutex> hold(lock_);
    requested_.push_back(state);
    return 1;
}

void HostNeighborPeer::OnMessage(const HostSavedMessage& message) {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(message);
    // A leave request, and only once the link stands.
    if (message.type != 1 || !linked_) return;
    leaving_.push_back(message.sendingMover);
    if (haltLeave_)
        WriteInData(3, message.sendingMover);
    else if (confirmCycles_ == 0)
        WriteInData(4, message.sendingMover);
    else
        pending_.push_back({message.sendingMover, confirmCycles_});
}

bool HostNeighborPeer::Answer(const uint8_t* record, uint8_t* answer) {
    uint16_t theirs, state;
    std::memcpy(&theirs, record + kAtState, 2);
    uint16_t flags = 0;
    if (!script_.empty()) {
        const HostPeerAnswer& a = script_[scriptAt_];
        state = a.state;
        flags = a.flags;
        if (a.cycles != 0 && ++scriptUsed_ >= a.cycles && scriptAt_ + 1 < script_.size()) {
            ++scriptAt_;
            scriptUsed_ = 0;
        }
    } else {
        state = DefaultPeerAnswer(theirs);
    }
    if (state == 0) return false;
    // The same physical mover under the same id on the other side, at this
    // side's set state.
    std::memset(answer, 0, kRecord);
    std::memcpy(answer, record, 8);
    std::memcpy(answer + kAtPartner, record, 4);
    const uint16_t none = 0xFFFF;
    std::memcpy(answer + kAtIndex, &none, 2);
    std::memcpy(answer + kAtSetState, record + kAtSetState, 160);
    if (flags & 1) std::memset(answer + kAtPartId, 0, 4);
    std::memcpy(answer + kAtState, &state, 2);
    return true;
}

HRESULT HostNeighborPeer::ExchangeRecords(const uint8_t* outgoing, uint32_t count, uint8_t* incoming,
                                          uint32_t capacity, uint32_t* received) {
    if (!received || (count > 0 && !outgoing) || (capacity > 0 && !incoming)) return E_POINTER_;
    *received = 0;
    std::lock_guard<std::mutex> hold(lock_);
    ++cycles_;
    for (size_t i = 0; i < pending_.size();) {
        if (--pending_[i].cycles == 0) {
            WriteInData(4, pending_[i].mover);
            pending_.erase(pending_.begin() + long(i));
        } else {
            ++i;
        }
    }
    published_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t mover;
        uint16_t state;
        std::memcpy(&mover, outgoing + i * kRecord, 4);
        std::memcpy(&state, outgoing + i * kRecord + 176, 2);
        published_.emplace_back(mover, state);
    }
    for (uint32_t i = 0; i < count && *received < capacity; ++i) {
        // A mover that leaves by a connection is handed over there.
        uint32_t mover;
        std::memcpy(&mover, outgoing + i * kRecord, 4);
        if (std::find(leaving_.begin(), leaving_.end(), mover) != leaving_.end()) continue;
        if (Answer(outgoing + i * kRecord, incoming + *received * kRecord)) ++*received;
    }
    return S_OK_;
}

std::vector<HostSavedMessage> HostNeighborPeer::SavedMessages() {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

std::vector<uint16_t> HostNeighborPeer::RequestedLinkStates() {
    std::lock_guard<std::mutex> hold(lock_);
    return requested_;
}

int32_t HostNeighborPeer::PublishedTransition(uint32_t mover) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [id, state] : published_)
        if (id == mover) return state;
    return -1;
}

uint64_t HostNeighborPeer::Cycles() {
    std::lock_guard<std::mutex> hold(lock_);
    return cycles_;
}
