// Device notifications: the watch's initialisation and its sampling rules
// (cyclic, cyclic by group and offset, on change), the client's update pass
// and notification stream, and the server's add, delete and delivery-error
// handling. Lengths from a client are bounded before anything is allocated.
#include <cstring>
#include <new>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_parser.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"
#include "runtime/pexclient/nux_address.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint32_t kPacketHeader = 32;
constexpr uint32_t kStampsAt = 36;    // the number of stamps; "used" counts from here
constexpr uint32_t kFirstStamp = 40;
constexpr uint32_t kStampHeader = 12;
constexpr uint32_t kSampleHeader = 8;
constexpr uint64_t kNoteBufferExtra = 25;
constexpr uint32_t kDelayErrorLimit = 1001;
constexpr uint32_t kPacketBusy = 0x502;

constexpr uint32_t kSampled = 1, kSendNow = 2;

bool IsCyclicMode(uint32_t m) { return m == 3 || (m >= 16 && m <= 31); }

int64_t Since(uint64_t now, uint64_t then) { return static_cast<int64_t>(now - then); }

// The delay window: expired restarts it.
bool WindowExpired(PexWatch& w, uint64_t now) {
    const uint32_t window = w.m_nDelayFactor * w.m_nMaxDelay;
    if (Since(now, w.m_nStartTime) >= static_cast<int64_t>(window)) {
        w.m_nStartTime = now;
        return true;
    }
    return false;
}

uint32_t ReadInto(PexWatch& w, uint32_t* length, uint8_t* buffer) {
    return w.server->PexReadValue(w.m_nIndexGroup, w.m_nIndexOffset, length, buffer);
}

// The entry of a watch on a notification-method pair with its argument
// block; null for every other watch.
PexDynSymbolArrayEntry* NotifyEntry(PexWatch& w, PexNotifyArgs& a) {
    if (!w.m_hDynEntry) return nullptr;
    PexDynSymbolArrayEntry* e = w.server->PexGetDynSymbolArrayEntry(w.m_hDynEntry, nullptr);
    if (!e || !e->refCnt || !(e->flags & kDynNotificationMethod) || !ReadNotifyArgs(e, a)) return nullptr;
    return e;
}

// The change method's result into `out` (R bytes).
uint32_t CallChange(PexWatch& w, PexDynSymbolArrayEntry* e, const PexNotifyArgs& a, uint8_t* out) {
    uint32_t length = a.changeResult;
    return w.server->CallNotifyMethod(e, a, true, &length, out);
}

uint32_t SampleCyclicPlain(PexWatch& w, uint64_t now, uint32_t* length, uint8_t* buffer) {
    if (now < w.m_nLastTime) return 0;
    if (!buffer) {
        *length = 0;
        return 3;
    }
    uint32_t flags = WindowExpired(w, now) || w.m_bDirty ? kSendNow : 0;
    w.m_bDirty = 0;
    w.m_nLastTime = now;
    if (ReadInto(w, length, buffer)) {
        *length = 0;
        return 3;
    }
    return flags | (*length ? kSampled : 0);
}

uint32_t SampleCyclic(PexWatch& w, uint64_t now, uint32_t* length, uint8_t* buffer) {
    const int64_t d = Since(now, w.m_nLastTime);
    if (d < 0) return 0;
    if (!buffer) {
        *length = 0;
        return 3;
    }
    uint32_t flags = WindowExpired(w, now) || w.m_bDirty ? kSendNow : 0;
    if (static_cast<uint64_t>(d) < w.m_nCycleTime && !w.m_bDirty) return flags;
    if (!w.m_bDirty) w.m_nLastTime = now;  // a dirty watch keeps its last time
    w.m_bDirty = 0;
    PexNotifyArgs a;
    if (PexDynSymbolArrayEntry* e = NotifyEntry(w, a)) {
        if (e->flags & kDynMethodNotification) {
            w.server->SendMethodNotification(&w.client->m_nuxClientAddr, w.m_hNotification, *length, now,
                                             w.m_hDynEntry);
            return flags;
        }
        // The sample method's result is the sample.
        if (w.server->CallNotifyMethod(e, a, false, length, buffer) != 0) return flags;
        return flags | (*length ? kSampled : 0);
    }
    if (ReadInto(w, length, buffer)) {
        *length = 0;
        return 3;
    }
    return flags | (*length ? kSampled : 0);
}

uint32_t SampleOnChange(PexWatch& w, uint64_t now, uint32_t* length, uint8_t* buffer) {
    const int64_t d = Since(now, w.m_nLastTime);
    if (d < 0) return 0;
    if (!buffer || !w.m_pCmpData) {
        *length = 0;
        return 3;
    }
    uint32_t flags = 0;
    if (WindowExpired(w, now) && w.m_bDirty) {
        w.m_bDirty = 0;
        flags = kSendNow;
    }
    if (static_cast<uint64_t>(d) < w.m_nCycleTime) return flags;
    w.m_nLastTime = now;
    PexNotifyArgs a;
    if (PexDynSymbolArrayEntry* e = NotifyEntry(w, a)) {
        // The change method decides; its last result is the first half.
        uint8_t* last = w.m_pCmpData;
        uint8_t* fresh = w.m_pCmpData + a.changeResult;
        if (CallChange(w, e, a, fresh) != 0) return flags;
        if (std::memcmp(last, fresh, a.changeResult) == 0) return flags;
        std::memcpy(last, fresh, a.changeResult);
        if (e->flags & kDynMethodNotification) {
            w.server->SendMethodNotification(&w.client->m_nuxClientAddr, w.m_hNotification, *length, now,
                                             w.m_hDynEntry);
            return flags;
        }
        if (w.server->CallNotifyMethod(e, a, false, length, buffer) != 0) return flags;
        w.m_bDirty = 1;
        return flags | kSampled;
    }
    if (ReadInto(w, length, buffer)) {
        *length = 0;
        return 3;
    }
    const uint32_t n = *length < w.m_cbLength ? *length : w.m_cbLength;
    if (std::memcmp(buffer, w.m_pCmpData, n) == 0) return flags;
    std::memcpy(w.m_pCmpData, buffer, n);
    w.m_bDirty = 1;
    return flags | kSampled;
}

uint32_t Check(PexWatch& w, uint64_t now, uint32_t* length, uint8_t* buffer) {
    if (w.IsFree()) return 0;
    const uint32_t m = w.m_pexTransMode;
    if (IsCyclicMode(m)) return SampleCyclic(w, now, length, buffer);
    if (m == 4 || m == 6) return SampleOnChange(w, now, length, buffer);
    if (m == 5) return SampleCyclicPlain(w, now, length, buffer);
    return 0;
}

// An oversampled watch: the elements of a "[t]" selection, sample `index`
// of `divisor` per cycle. Index 0 looks its source up again; the server
// offers no oversampling period, so the further indices never come.
uint32_t SampleOversampled(PexWatch& w, uint64_t now, uint32_t* length, uint8_t* buffer, uint32_t index,
                           uint32_t divisor) {
    const uint32_t m = w.m_pexTransMode;
    if (!(IsCyclicMode(m) || m == 5) || w.m_nIndexGroup != kPexGroupHandleValue || divisor == 0) return 0;
    const int64_t d = Since(now, w.m_nLastTime);
    if (d < 0) return 0;
    if (!buffer) {
        *length = 0;
        return 3;
    }
    const uint32_t flags = WindowExpired(w, now) ? kSendNow : 0;
    if (static_cast<uint64_t>(d) < w.m_nCycleTime / w.m_ovFactor) return flags;
    w.m_nLastTime = now;
    CPexWatchServerR0& s = *w.server;
    const uint64_t whole = uint64_t(*length) * w.m_ovFactor;
    if (index == 0) {
        w.ovBuffer = nullptr;
        const uint32_t h = w.m_nIndexOffset;
        PexDynSymbolArrayEntry* e = s.IsSymbolTableLoaded() && (h & kPexDynamicHandleBit) &&
                                            (h >> 24) == s.SymbolVersion()
                                        ? s.PexGetDynSymbolArrayEntry(h, nullptr)
                                        : nullptr;
        if (e && e->refCnt && e->pSym && whole <= UINT32_MAX) {
            if (e->valueAddress) {
                w.ovBuffer = static_cast<uint8_t*>(e->valueAddress);
            } else {
                const auto* t = static_cast<const uint8_t*>(e->pDType);
                const bool bits = t && (dt::Flags(t) & kDtBitSized);
                const uint32_t asked = static_cast<uint32_t>(bits ? (whole + 7) / 8 : whole);
                uint32_t size = asked;
                uint8_t f = 0;
                void* a = s.DirectAddress(e->iGroup, e->iOffs, &size, &f);
                if (a && size == asked) {
                    w.ovBuffer = static_cast<uint8_t*>(a);
                    if (!(f & 0x2)) e->valueAddress = a;
                    if (bits) w.m_ovStartBit = static_cast<int32_t>(e->iOffs % 8);
                }
            }
        }
    }
    const uint64_t step = uint64_t(index) * w.m_ovFactor;
    if (step % divisor || !w.ovBuffer) return flags;
    const uint64_t position = step * w.m_ovOffset / divisor;
    if (w.m_ovStartBit >= 0) {
        const uint64_t bit = uint64_t(w.m_ovStartBit) + position;
        buffer[0] = static_cast<uint8_t>((w.ovBuffer[bit / 8] >> (bit % 8)) & 1);
        *length = 1;
        return flags | kSampled;
    }
    if (position + *length > whole) return flags;  // the selection ends before it
    s.BeginValueAccess();
    std::memcpy(buffer, w.ovBuffer + position, *length);
    s.EndValueAccess();
    return flags | kSampled;
}

uint32_t Sample(PexWatch& w, uint64_t now, uint32_t* length, uint8_t* buffer, uint32_t index, uint32_t divisor) {
    if (w.m_ovFactor) return SampleOversampled(w, now, length, buffer, index, divisor);
    return index == 0 ? Check(w, now, length, buffer) : 0;
}

}  // namespace

bool ReadNotifyArgs(const PexDynSymbolArrayEntry* e, PexNotifyArgs& a) {
    std::memcpy(&a.block, e->selection, sizeof a.block);
    if (!a.block) return false;
    std::memcpy(&a.sample, a.block, sizeof a.sample);
    std::memcpy(&a.change, a.block + 8, sizeof a.change);
    a.sampleParams = LoadU32(a.block + 16);
    a.changeParams = LoadU32(a.block + 20);
    a.changeResult = LoadU32(a.block + 24);
    return true;
}

uint32_t CPexWatchServerR0::CallNotifyMethod(PexDynSymbolArrayEntry* e, const PexNotifyArgs& a, bool change,
                                             uint32_t* length, uint8_t* output) {
    const uint8_t* m = change ? a.change : a.sample;
    if (!m) return kPexErrNotSupported;
    const uint32_t n = change ? a.changeParams : a.sampleParams;
    const uint8_t* stored = a.block + kPexNotifyArgsHeader + (change ? a.sampleParams : 0);
    uint8_t* working =
        a.block + kPexNotifyArgsHeader + a.sampleParams + a.changeParams + (change ? a.sampleParams : 0);
    std::memcpy(working, stored, n);
    PexDynSymbolArrayEntry* x = e;
    void* address = e->pDeRef ? nullptr : e->valueAddress;
    uint32_t want = e->size, size = e->size;
    if (const uint32_t r = ResolveDynValueAddress(&x, &address, &want, &size, 0)) return r;
    if (!address) return kPexErrAccessRefused;
    return CallValueMethod(x, address, m, n, n ? working : nullptr, length, output, true);
}

uint32_t CPexWatchServerR0::SendNotificationMethodResult(const NuxAddress* target, uint32_t notification,
                                                         uint32_t sampleSize, uint64_t time, uint32_t dynHandle) {
    constexpr uint32_t kHeader = 32, kStream = 28;
    PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(dynHandle, nullptr);
    PexNotifyArgs a;
    if (!target || !e || !e->refCnt || (e->flags & (kDynNotificationMethod | kDynMethodNotification)) !=
                                             (kDynNotificationMethod | kDynMethodNotification) ||
        !ReadNotifyArgs(e, a) || sampleSize > UINT32_MAX - kHeader - kStream)
        return 1;
    auto* packet = static_cast<uint8_t*>(PexAllocBuffer(sampleSize + kHeader + kStream));
    if (!packet) return 1;
    std::memset(packet, 0, kHeader + kStream);
    NuxAddress own;
    OwnAddress(&own);
    std::memcpy(packet, target, 8);
    std::memcpy(packet + 8, &own, 8);
    StoreU16(packet + 16, kPexCmdNotification);
    StoreU16(packet + 18, 4);
    StoreU32(packet + 28, 1);
    uint8_t* stream = packet + kHeader;
    StoreU32(stream + 4, 1);
    std::memcpy(stream + 8, &time, 8);
    StoreU32(stream + 16, 1);
    StoreU32(stream + 20, notification);
    uint32_t got = sampleSize;
    uint32_t result = 1;
    if (CallNotifyMethod(e, a, false, &got, stream + kStream) == 0 && got <= sampleSize) {
        StoreU32(packet + 20, got + kStream);
        StoreU32(stream, got + kStream - 4);
        StoreU32(stream + 24, got);
        // The stream behind its length, as a watch client sends its buffer.
        result = PexNotificationRequest(target, 1, got + kStream - 4, stream + 4) == 0 ? 0 : 1;
    }
    PexFreeBuffer(packet);
    return result;
}

void PexDestroyWatch(PexWatch* w) {
    if (w->m_pCmpData) MemFreeRaw(w->m_pCmpData);
    if (w->m_hDynEntry && w->server) w->server->ReleaseDynSymbolHandle(w->m_hDynEntry, nullptr);
    MemFree(w);
}

uint32_t PexWatchInit(PexWatch& w, uint32_t handle, uint32_t invokeId, uint32_t group, uint32_t offset,
                      const uint8_t* attributes, CPexWatchServerR0* server, CPexWatchClient* client,
                      uint32_t dynHandle) {
    w.server = server;
    w.client = client;
    w.m_hNotification = handle;
    w.m_nInvokeId = invokeId;
    w.m_nIndexGroup = group;
    w.m_nIndexOffset = offset;
    w.m_pexTransMode = LoadU32(attributes + 4);
    w.m_cbLength = 0;
    // An entry of an oversampling selection carries its factor and element step.
    if (dynHandle & kPexDynamicHandleBit) {
        const PexDynSymbolArrayEntry* e = server->PexGetDynSymbolArrayEntry(dynHandle, nullptr);
        if (e && !(e->flags & (kDynNotificationMethod | kDynViaMethod | kDynAnySizeCount))) {
            w.m_ovFactor = LoadU32(e->selection);
            w.m_ovOffset = LoadU32(e->selection + 4) & 0x3FFFFFFFu;
        }
    }
    w.ovBuffer = nullptr;
    w.m_ovStartBit = -1;
    const uint32_t mode = w.m_pexTransMode;
    const uint32_t requested = LoadU32(attributes + 12), base = server->GetServerCycleTime();
    w.m_nCycleTime = mode == 5 || mode == 6 ? 0 : requested > base ? requested - base / 2 : 0;
    w.m_nMaxDelay = LoadU32(attributes + 8);
    w.m_nDelayFactor = 1;
    std::memcpy(w.m_nCmpMax, attributes + 16, 8);
    std::memcpy(w.m_nCmpMin, attributes + 24, 8);
    w.m_bDirty = 0;
    w.m_nStartTime = w.m_nLastTime = server->PexCurrentTime();
    uint32_t length = LoadU32(attributes);
    uint32_t result = 0;
    PexDynSymbolArrayEntry* method =
        dynHandle & kPexDynamicHandleBit ? server->PexGetDynSymbolArrayEntry(dynHandle, nullptr) : nullptr;
    PexNotifyArgs args;
    if (!method || !(method->flags & kDynNotificationMethod) || !ReadNotifyArgs(method, args)) method = nullptr;
    if ((mode == 4 || mode == 6) && method) {
        // On change through the change method: the first half holds its
        // last result, inverted so that the first sample differs.
        const uint32_t r = args.changeResult;
        if (!args.change || r == 0) return kPexErrOutOfRange;
        w.m_pCmpData = static_cast<uint8_t*>(MemAllocRaw(2 * uint64_t(r)));
        if (!w.m_pCmpData) return kPexErrNoMemory;
        std::memset(w.m_pCmpData, 0xFF, r);
        std::memset(w.m_pCmpData + r, 0, r);
        uint32_t got = r;
        result = server->CallNotifyMethod(method, args, true, &got, w.m_pCmpData);
        if (result == 0) {
            for (uint32_t i = 0; i < r; ++i) w.m_pCmpData[i] = static_cast<uint8_t>(~w.m_pCmpData[i]);
            w.m_nStartTime -= w.m_nMaxDelay;
            w.m_bDirty = 1;
        }
    } else if (mode == 4 || mode == 6) {
        w.m_pCmpData = static_cast<uint8_t*>(MemAllocRaw(length ? length : 1));
        if (!w.m_pCmpData) return kPexErrNoMemory;
        result = ReadInto(w, &length, w.m_pCmpData);
        if (result == 0) {
            for (uint32_t i = 0; i < length; ++i) w.m_pCmpData[i] = static_cast<uint8_t>(~w.m_pCmpData[i]);
            w.m_nStartTime -= w.m_nMaxDelay;
            w.m_bDirty = 1;
        }
    } else {
        if (w.m_nMaxDelay == 0 && w.m_ovFactor == 0) w.m_bDirty = 1;
        w.m_pCmpData = nullptr;
        if (length == 0) {
            uint8_t scratch[1];
            result = ReadInto(w, &length, scratch);
        }
    }
    if (result == 0 && (dynHandle & kPexDynamicHandleBit)) {
        PexDynSymbolArrayEntry* e = server->PexGetDynSymbolArrayEntry(dynHandle, nullptr);
        if (e && (e->flags & (kDynViaMethod | kDynNotificationMethod))) {
            w.m_hDynEntry = dynHandle;
            ++e->refCnt;
        }
    }
    w.m_cbLength = length;
    return result;
}

bool CPexWatchClient::NewBuffer() {
    notificationBuffer = static_cast<uint8_t*>(MemAllocRaw(m_cbNoteBufSize + kStampsAt));
    writePosition = notificationBuffer ? notificationBuffer + kFirstStamp : nullptr;
    if (!notificationBuffer) return false;
    std::memset(notificationBuffer, 0, m_cbNoteBufSize + kStampsAt);
    std::memcpy(notificationBuffer, &m_nuxClientAddr, 8);
    NuxAddress own;
    server->OwnAddress(&own);
    std::memcpy(notificationBuffer + 8, &own, 8);
    StoreU16(notificationBuffer + 16, kPexCmdNotification);
    StoreU16(notificationBuffer + 18, 4);
    StoreU32(notificationBuffer + 20, static_cast<uint32_t>(m_cbNoteBufSize + 4));
    StoreU32(notificationBuffer + kPacketHeader, static_cast<uint32_t>(m_cbNoteBufSize));
    return true;
}

uint32_t CPexWatchClient::AddWatch(uint32_t handle, uint32_t invokeId, uint32_t group, uint32_t offset,
                                   const uint8_t* attributes, uint32_t dynHandle) {
    auto* w = static_cast<PexWatch*>(MemAlloc(sizeof(PexWatch)));
    if (!w) return kPexErrNoMemory;
    ::new (w) PexWatch();
    if (!m_pWatches.SetGrow(m_pWatches.Count(), w)) {
        MemFree(w);
        return kPexErrNoMemory;
    }
    const uint32_t r = PexWatchInit(*w, handle, invokeId, group, offset, attributes, server, this, dynHandle);
    if (r) {
        // A failed add takes its watch out again.
        m_pWatches.Remove(m_pWatches.Count() - 1, 1);
        PexDestroyWatch(w);
        return r;
    }
    const uint32_t mode = w->m_pexTransMode;
    if (mode == 3 || mode == 5 || (mode >= 16 && mode <= 31)) {
        const uint32_t delay = w->m_nMaxDelay;
        PexWatch* partner = nullptr;
        for (int32_t i = 0; i + 1 < m_pWatches.Count() && !partner; ++i) {
            auto* o = static_cast<PexWatch*>(m_pWatches.Get(i));
            if (o && o->m_nMaxDelay == delay) partner = o;
        }
        if (partner) {
            w->m_nStartTime = partner->m_nStartTime;
            w->m_nLastTime = partner->m_nLastTime;
        } else if (delay >= 1 && delay <= 5000000) {
            w->m_nStartTime = (w->m_nStartTime + delay - 1) / delay * delay;
            w->m_nLastTime = (w->m_nLastTime + delay - 1) / delay * delay;
        }
    }
    return 0;
}

uint32_t CPexWatchClient::AddWatch(const PexWatch& watch) {
    auto* copy = static_cast<PexWatch*>(MemAlloc(sizeof(PexWatch)));
    if (!copy) return kPexErrNoMemory;
    ::new (copy) PexWatch(watch);
    copy->client = this;
    if (!m_pWatches.SetGrow(m_pWatches.Count(), copy)) {
        MemFree(copy);
        return kPexErrNoMemory;
    }
    return 0;
}

void CPexWatchClient::RemoveWatchAt(int32_t i) {
    auto* w = static_cast<PexWatch*>(m_pWatches.Get(i));
    m_pWatches.Remove(i, 1);
    if (w) PexDestroyWatch(w);
}

void CPexWatchClient::SendBuffer(uint32_t invokeId, uint32_t used) {
    StoreU32(notificationBuffer + 28, invokeId);
    StoreU32(notificationBuffer + kPacketHeader, used);
    StoreU32(notificationBuffer + 20, used + 4);
    // The server copies the stream into its packet: the buffer is reused.
    server->PexNotificationRequest(&m_nuxClientAddr, invokeId, used, notificationBuffer + kStampsAt);
    std::memset(notificationBuffer + kStampsAt, 0, m_cbNoteBufSize);
    writePosition = notificationBuffer + kFirstStamp;
}

uint32_t CPexWatchClient::Update(uint64_t t) {
    ++updates;
    m_nIndexToSend = -1;
    // A client whose buffer could not be had samples nothing until one is.
    if (!notificationBuffer && !NewBuffer()) return 0;
    auto used = [&](const uint8_t* at) { return static_cast<uint64_t>(at - notificationBuffer) - kStampsAt; };
    uint8_t* stamp = writePosition;
    auto startStamp = [&](uint8_t* at) {
        std::memcpy(at, &t, 8);
        StoreU32(at + 8, 0);
        stamp = at;
    };
    startStamp(writePosition);
    uint8_t* sample = stamp + kStampHeader;
    if (m_pWatches.Count() == 0) return 0;
    uint32_t packets = 0, flags = 0, result = 0;
    auto stamps = [&]() { return LoadU32(notificationBuffer + kStampsAt); };
    for (int32_t i = 0; i < m_pWatches.Count();) {
        auto* w = static_cast<PexWatch*>(m_pWatches.Get(i));
        uint32_t len = w ? w->m_cbLength : 0;
        if (len == 0) {
            ++i;
            continue;
        }
        if (used(sample) + len + kSampleHeader > m_cbNoteBufSize) {
            uint32_t bytes;
            if (LoadU32(stamp + 8)) {
                StoreU32(notificationBuffer + kStampsAt, stamps() + 1);
                bytes = static_cast<uint32_t>(used(sample));
            } else {
                bytes = static_cast<uint32_t>(used(stamp));
            }
            if (stamps()) SendBuffer(packets++, bytes);
            startStamp(notificationBuffer + kFirstStamp);
            StoreU32(notificationBuffer + kStampsAt, 0);
            sample = stamp + kStampHeader;
            if (used(sample) + len + kSampleHeader > m_cbNoteBufSize) {
                ++i;  // larger than an empty packet: never sent
                continue;
            }
            continue;
        }
        uint32_t r = 0;
        try {
            r = Sample(*w, t, &len, sample + kSampleHeader, 0, 1);
        } catch (...) {
            // One watch that throws keeps neither this client's other watches
            // nor the other clients from their samples; told once per client.
            if (!m_bExceptionLogged) {
                m_bExceptionLogged = true;
                if (CLogTarget* target = server->LogTarget())
                    SendLogMessage(target, kPexLogError,
                                   "CPexWatchClient::Update Exception while updating watch with notification handle "
                                   "0x%X",
                                   w->m_hNotification);
            }
            ++i;
            continue;
        }
        if (r == 0) {
            ++i;
            continue;
        }
        flags |= r;
        if ((flags & kSendNow) && m_nIndexToSend < 0) m_nIndexToSend = i;
        // A failed read (3 with no length) records nothing.
        if ((flags & kSampled) && len) {
            StoreU32(stamp + 8, LoadU32(stamp + 8) + 1);
            StoreU32(sample, w->m_hNotification);
            StoreU32(sample + 4, len);
            sample += kSampleHeader + len;
        }
        flags &= ~kSampled;
        if (len == 0) {
            RemoveWatchAt(i);  // its read failed
            result |= 0x10;
            continue;
        }
        ++i;
    }
    if (LoadU32(stamp + 8)) {
        StoreU32(notificationBuffer + kStampsAt, stamps() + 1);
        writePosition = sample;
        result |= 1;
        if (used(writePosition) + kStampHeader >= m_cbNoteBufSize) flags |= kSendNow;
    } else {
        writePosition = stamp;
    }
    if ((flags & kSendNow) && stamps()) {
        SendBuffer(packets, static_cast<uint32_t>(used(writePosition)));
        flags &= ~kSendNow;
    }
    return result | flags;
}

// ---- the server's side -----------------------------------------------------

namespace {

constexpr uint32_t kMaxWatchLength = 1u << 20;
constexpr uint32_t kMaxWatches = 10000;

}  // namespace

bool CPexWatchServerR0::ResolveRequester(const NuxAddress* requester, uint32_t invokeId, NuxAddress& out) {
    if (!IsLoopbackNetId(*requester)) {
        out = *requester;
        return true;
    }
    const NuxAddress* original = nullptr;
    if (!pending_.Find(invokeId, nullptr, &original) || !original) return false;
    out = *original;
    return true;
}

uint32_t CPexWatchServerR0::AddDeviceNotification(const NuxAddress* requester, uint32_t invokeId, uint32_t group,
                                                  uint32_t offset, const uint8_t* attributes, uint32_t* handle,
                                                  uint32_t dynHandle) {
    NuxAddress who;
    if (handle) *handle = 0;
    if (!ResolveRequester(requester, invokeId, who)) return 0x715;
    if (!m_pparrWatchClients) return kPexErrNoClientLists;
    const uint32_t cbLength = LoadU32(attributes);
    const uint32_t mode = LoadU32(attributes + 4);
    // Bounded before anything is allocated.
    if (cbLength > kMaxWatchLength) return 0x717;
    uint32_t watches = 0;
    for (uint32_t l = 0; l < m_nWatchClientLists; ++l)
        for (int32_t i = 0; m_pparrWatchClients[l] && i < m_pparrWatchClients[l]->pClients.Count(); ++i)
            if (auto* c = static_cast<CPexWatchClient*>(m_pparrWatchClients[l]->pClients.Get(i)))
                watches += static_cast<uint32_t>(c->m_pWatches.Count());
    if (watches >= kMaxWatches) return kPexErrNoHandleLeft;
    uint64_t element = 1;
    if (mode == 5 || mode == 6) element = uint64_t(LoadU32(attributes + 12)) + 1;
    else if (mode >= 16 && mode <= 31) element = mode - 15;
    if (element >= m_nWatchClientLists) return kPexErrOutOfRange;
    CPexWatchClientList* list = m_pparrWatchClients[element];
    if (!list) return kPexErrNoClientLists;
    CPexWatchClient* client = nullptr;
    for (int32_t i = 0; i < list->pClients.Count() && !client; ++i) {
        auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i));
        if (c && std::memcmp(&c->m_nuxClientAddr, &who, 8) == 0 && c->sourceSelector == m_nSourceSelector) client = c;
    }
    bool created = false;
    if (client) {
        if (cbLength == 0) return 0x717;
        if (cbLength > client->m_cbWatchSize && client->notificationBuffer) {
            const uint64_t usedBytes = static_cast<uint64_t>(client->writePosition - client->notificationBuffer) - 40;
            if (usedBytes > cbLength) return 0x717;
            auto* grown = static_cast<uint8_t*>(MemAllocRaw(uint64_t(cbLength) + 61));
            if (!grown) return 0x717;
            std::memset(grown, 0, uint64_t(cbLength) + 61);
            std::memcpy(grown, client->notificationBuffer, usedBytes + 61 < client->m_cbNoteBufSize + 36
                                                               ? usedBytes + 61
                                                               : client->m_cbNoteBufSize + 36);
            client->writePosition = grown + (client->writePosition - client->notificationBuffer);
            MemFreeRaw(client->notificationBuffer);
            client->notificationBuffer = grown;
            client->m_cbWatchSize = cbLength;
            client->m_cbNoteBufSize = cbLength + kNoteBufferExtra;
            StoreU32(grown + 20, static_cast<uint32_t>(client->m_cbNoteBufSize + 4));
            StoreU32(grown + kPacketHeader, static_cast<uint32_t>(client->m_cbNoteBufSize));
        } else if (cbLength > client->m_cbWatchSize) {
            client->m_cbWatchSize = cbLength;
            client->m_cbNoteBufSize = cbLength + kNoteBufferExtra;
        }
    } else {
        const uint64_t size = cbLength > m_cbMinWatchSize ? cbLength : m_cbMinWatchSize;
        void* memory = MemAlloc(sizeof(CPexWatchClient));
        if (!memory) return kPexErrNoMemory;
        client = ::new (memory) CPexWatchClient(this, who, size, m_nSourceSelector);
        if (!list->pClients.SetGrow(list->pClients.Count(), client)) {
            MemDelete(client);
            return kPexErrNoMemory;
        }
        created = true;
    }
    const uint32_t h = m_nNextNotificationHandle++;
    if (handle) *handle = h;
    // The client's clock: the requester's, else the default when set.
    uint32_t clockId = 0;
    if (m_mapClientClock.Get(who, &clockId) || (clockId = m_nDefaultClockId) != 0) {
        IComponentBase* clock = clockId ? m_pClock : nullptr;
        client->clockId = clockId;
        if (clock != client->clock) {
            if (clock) clock->AddRef();
            if (client->clock) client->clock->Release();
            client->clock = clock;
        }
    }
    uint32_t r = h == 0 ? kPexErrNoHandleLeft : client->AddWatch(h, invokeId, group, offset, attributes, dynHandle);
    if (r) {
        if (handle) *handle = 0;
        if (created) {
            // A failed add takes the client it created out again.
            for (int32_t i = list->pClients.Count(); i-- > 0;)
                if (list->pClients.Get(i) == client) {
                    list->pClients.Remove(i, 1);
                    break;
                }
            MemDelete(client);
        }
    }
    return r;
}

uint32_t CPexWatchServerR0::DeleteDeviceNotification(const NuxAddress* requester, uint32_t invokeId,
                                                     uint32_t handle) {
    NuxAddress who;
    if (!ResolveRequester(requester, invokeId, who)) return 0x715;
    if (!m_pparrWatchClients) return kPexErrNoClientLists;
    for (uint32_t l = 0; l < m_nWatchClientLists; ++l) {
        CPexWatchClientList* list = m_pparrWatchClients[l];
        for (int32_t i = 0; list && i < list->pClients.Count(); ++i) {
            auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i));
            if (!c || std::memcmp(&c->m_nuxClientAddr, &who, 8) != 0 || c->sourceSelector != m_nSourceSelector) continue;
            for (int32_t k = 0; k < c->m_pWatches.Count(); ++k) {
                auto* w = static_cast<PexWatch*>(c->m_pWatches.Get(k));
                if (!w || w->m_hNotification != handle) continue;
                c->RemoveWatchAt(k);
                if (c->m_pWatches.Count() == 0) {
                    list->pClients.Remove(i, 1);
                    MemDelete(c);
                }
                return 0;
            }
            break;  // the first client of the address on this list
        }
    }
    return 0x714;
}

void CPexWatchServerR0::PexNotificationConfirm(const NuxAddress* source, uint32_t, uint32_t result) {
    if (!m_pparrWatchClients) return;
    for (uint32_t l = 0; l < m_nWatchClientLists; ++l) {
        CPexWatchClientList* list = m_pparrWatchClients[l];
        for (int32_t i = 0; list && i < list->pClients.Count(); ++i) {
            auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i));
            if (!c || std::memcmp(&c->m_nuxClientAddr, source, 8) != 0 || c->sourceSelector != m_nSourceSelector)
                continue;
            if (result == kPacketBusy) {
                if (c->m_nIndexToSend < 0) return;
                auto* w = static_cast<PexWatch*>(c->m_pWatches.Get(c->m_nIndexToSend));
                if (!w || ++w->m_nDelayFactor < kDelayErrorLimit) return;
            }
            list->pClients.Remove(i, 1);
            MemDelete(c);
            return;
        }
    }
}

void CPexWatchServerR0::PexAddNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t group,
                                              uint32_t offset, const void* attributes) {
    uint8_t copy[32];
    std::memcpy(copy, attributes, sizeof copy);
    uint32_t handle = 0, r;
    if (group == kPexGroupHandleValue) {
        if (!IsSymbolTableLoaded()) {
            r = kPexErrSymbolNotFound;
        } else if ((offset >> 24) != m_nSymbolVersion) {
            r = kPexErrWrongVersion;
        } else if (offset & kPexDynamicHandleBit) {
            PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(offset, nullptr);
            if (!e || !e->refCnt) r = kPexErrBadOffset;
            else if (!e->pSym) r = kPexErrNotBound;
            else if ((e->flags & kDynProperty) && !e->method) r = kPexErrAccessRefused;
            else r = AddDeviceNotification(source, invokeId, group, offset, copy, &handle, e->handle);
        } else if (!IsStaticHandleInRange(offset)) {
            r = kPexErrBadOffset;
        } else {
            r = AddDeviceNotification(source, invokeId, group, offset, copy, &handle, 0);
        }
    } else if (group == kPexGroupSymbolVersion) {
        r = AddDeviceNotification(source, invokeId, group, offset, copy, &handle, 0);
    } else {
        r = kPexErrNotSupported;
    }
    PexAddNotificationAnswer(source, invokeId, r, r ? 0 : handle);
}

void CPexWatchServerR0::PexDeleteNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t handle) {
    PexDeleteNotificationAnswer(source, invokeId, DeleteDeviceNotification(source, invokeId, handle));
}
