// The index-group switch of the read, write and read-write indications.
// Every request is answered once; an error answer carries no data; every
// length and offset is checked before it is used, in 64 bits where it is a
// sum.
#include <cstring>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"

namespace {

constexpr uint32_t kGroupHandleByName = 0xF003;
constexpr uint32_t kGroupJsonRequest = 0xF070;
constexpr uint32_t kGroupValueByName = 0xF004;
constexpr uint32_t kGroupReleaseHandle = 0xF006;
constexpr uint32_t kGroupSymbolInfoByName = 0xF007;
constexpr uint32_t kGroupSymbolEntryByName = 0xF009;
constexpr uint32_t kGroupUploadSymbols = 0xF00B;
constexpr uint32_t kGroupUploadSizes = 0xF00C;
constexpr uint32_t kGroupLegacyDownload = 0xF00D;
constexpr uint32_t kGroupUploadTypes = 0xF00E;
constexpr uint32_t kGroupUploadInfo = 0xF00F;
constexpr uint32_t kGroupDataTypeByName = 0xF011;
constexpr uint32_t kGroupValueAddress = 0xF012;
constexpr uint32_t kGroupDownload = 0xF01C;
constexpr uint32_t kGroupLink = 0xF01E;
constexpr uint32_t kGroupSymbolEntry = 0xF024;
constexpr uint32_t kGroupClock = 0xF088;
constexpr uint32_t kGroupClientPresent = 0xF090;
constexpr uint32_t kGroupWatchSummary = 0xF091;
constexpr uint32_t kGroupOptions = 0xF098;
constexpr uint32_t kGroupAddressQuery = 0xF0A0;
constexpr uint32_t kMaxName = 499;

bool Refused(uint32_t group) { return group == 0xF014 || group == 0xF016 || group == 0xF01A || group == 0xF01B; }

}  // namespace

void CPexWatchServerR0::PexReadInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                                   uint32_t length) {
    auto answer = [&](uint32_t result, uint32_t n = 0, const void* data = nullptr) {
        PexReadAnswer(source, invokeId, result, result ? 0 : n, result ? nullptr : data);
    };
    const bool loaded = IsSymbolTableLoaded();
    switch (group) {
        case kPexGroupHandleValue:
            PexReadByHandle(source, invokeId, offset, length, false);
            return;
        case kPexGroupSymbolVersion:
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if (length < 1) return answer(kPexErrBadSize);
            return answer(0, 1, &m_nSymbolVersion);
        case kGroupUploadSymbols:
        case kGroupUploadTypes:
            if (!loaded) return answer(kPexErrSymbolNotFound);
            UploadEntries(source, invokeId, offset, length, group == kGroupUploadTypes);
            return;
        case kGroupUploadSizes: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if (length < 8) return answer(kPexErrBadSize);
            uint8_t out[8];
            const PexTableSizes z = TableSizes(*pSymData);
            StoreU32(out, z.symbols);
            StoreU32(out + 4, z.symbolBytes);
            return answer(0, 8, out);
        }
        case kGroupUploadInfo: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if (length < 24) return answer(kPexErrBadSize);
            uint8_t out[64] = {};
            const PexTableSizes z = TableSizes(*pSymData);
            StoreU32(out, z.symbols);
            StoreU32(out + 4, z.symbolBytes);
            StoreU32(out + 8, z.types);
            StoreU32(out + 12, z.typeBytes);
            StoreU32(out + 16, pSymData->nDynSymbolPools);
            StoreU32(out + 20, static_cast<uint32_t>(pSymData->nUsedDynSymbol));
            StoreU32(out + 24, m_nUnboundDynSymbols);
            StoreU32(out + 28, pSymData->reportedWord);
            const uint32_t f = pSymData->tableFlags;
            StoreU32(out + 32, (f & 0x3) | ((f >> 3) & 0xC));
            return answer(0, length < 64 ? 24 : 64, out);
        }
        case kGroupValueAddress:
            // No address of this process leaves it.
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if ((offset >> 24) != m_nSymbolVersion) return answer(kPexErrWrongVersion);
            return answer(kPexErrBadData);
        case 0xF013:
        case 0xF015:
            return answer(0);
        case kPexGroupInvalid:
            return answer(kPexErrNoHandleInfo);
        case kGroupSymbolEntry: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if (offset & kPexDynamicHandleBit) {
                if ((offset >> 24) != m_nSymbolVersion) return answer(kPexErrWrongVersion);
                if (const uint32_t r = DynSymbolEntryAnswer(source, invokeId, false, length, offset, nullptr, 0))
                    answer(r);
                return;
            }
            const uint8_t* s = GetSymbolByHandle(offset, nullptr);
            if (!s) return answer(kPexErrSymbolNotFound);
            const uint32_t n = sym::Length(s) < length ? sym::Length(s) : length;
            return answer(0, n, s);
        }
        case kGroupClock: {
            uint8_t out[8] = {};
            switch (offset & 0xFF00) {
                case 0x0000:
                    if (length < 4) return answer(kPexErrBadSize);
                    {
                        uint32_t id = 0;
                        m_mapClientClock.Get(*source, &id);
                        StoreU32(out, id);
                    }
                    return answer(0, 4, out);
                case 0x0200:
                    if (length < 8) return answer(kPexErrBadSize);
                    if ((offset & 0xFF) > 3) return answer(kPexErrBadOffset);
                    {
                        const uint64_t now = PexCurrentTime();
                        std::memcpy(out, &now, 8);
                    }
                    return answer(0, 8, out);
                case 0x0400:
                    if (length < 4) return answer(kPexErrBadSize);
                    StoreU32(out, m_nDefaultClockId);
                    return answer(0, 4, out);
                default:
                    return answer(kPexErrBadOffset);
            }
        }
        case kGroupWatchSummary: {
            if (!m_pparrWatchClients) return answer(kPexErrNoClientLists);
            uint32_t watches = 0, clients = 0;
            for (uint32_t l = 0; l < m_nWatchClientLists; ++l) {
                CPexWatchClientList* list = m_pparrWatchClients[l];
                for (int32_t i = 0; list && i < list->pClients.Count(); ++i)
                    if (auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i))) {
                        ++clients;
                        for (int32_t w = 0; w < c->m_pWatches.Count(); ++w) {
                            auto* watch = static_cast<PexWatch*>(c->m_pWatches.Get(w));
                            if (watch && !watch->IsFree()) ++watches;
                        }
                    }
            }
            uint8_t head[8];
            StoreU32(head, watches);
            StoreU32(head + 4, clients);
            if (length == 4 || length == 8) return answer(length < 4 ? kPexErrBadSize : 0, length, head);
            const uint64_t need = 8 + 12ull * clients;
            if (length < need) return answer(kPexErrBadSize);
            auto* packet = static_cast<uint8_t*>(AllocAnswerPacket(static_cast<uint32_t>(need), 0));
            if (!packet) return answer(kPexErrNoMemory);
            uint8_t* at = packet + 40;
            std::memcpy(at, head, 8);
            at += 8;
            for (uint32_t l = 0; l < m_nWatchClientLists; ++l) {
                CPexWatchClientList* list = m_pparrWatchClients[l];
                for (int32_t i = 0; list && i < list->pClients.Count(); ++i)
                    if (auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i))) {
                        uint32_t n = 0;
                        for (int32_t w = 0; w < c->m_pWatches.Count(); ++w) {
                            auto* watch = static_cast<PexWatch*>(c->m_pWatches.Get(w));
                            if (watch && !watch->IsFree()) ++n;
                        }
                        std::memcpy(at, &c->m_nuxClientAddr, 8);
                        StoreU32(at + 8, n << 8 | l);
                        at += 12;
                    }
            }
            SendAnswerPacket(false, source, invokeId, packet);
            return;
        }
        case kGroupOptions: {
            uint8_t out[4];
            if (offset == 1) {
                if (length == 0) return answer(kPexErrBadSize);
                StoreU32(out, m_nOptions & 1);
                return answer(0, length < 4 ? 1 : 4, out);
            }
            if (offset != 0) return answer(kPexErrBadOffset);
            if (length < 4) return answer(kPexErrBadSize);
            StoreU32(out, m_nOptions);
            return answer(0, 4, out);
        }
        case kGroupAddressQuery: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if ((offset >> 24) != m_nSymbolVersion) return answer(kPexErrWrongVersion);
            const bool present = (offset & kPexDynamicHandleBit)
                                     ? [&] {
                                           PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(offset, nullptr);
                                           return e && e->refCnt;
                                       }()
                                     : GetSymbolByHandle(offset, nullptr) != nullptr;
            return answer(present ? kPexErrNotBound : kPexErrSymbolNotFound);
        }
        default:
            return answer(Refused(group) ? kPexErrAccessRefused : kPexErrNotSupported);
    }
}

void CPexWatchServerR0::PexWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                                    uint32_t length, const void* data) {
    const auto* d = static_cast<const uint8_t*>(data);
    auto answer = [&](uint32_t result) { PexWriteAnswer(source, invokeId, result); };
    auto exchange = [&](PexSymbolData* block) {
        if (!block) return answer(kPexErrNoMemory);
        uint32_t r = PexSymbolDownload2(&block);
        if (block) FreeSymbolData(&block);
        answer(r);
    };
    switch (group) {
        case kPexGroupHandleValue:
        case kPexGroupConvertValue:
            PexWriteByHandle(source, invokeId, offset, length, data, false, group == kPexGroupConvertValue);
            return;
        case kGroupClock:
            return answer(WriteClock(source, offset, length));
        case kGroupReleaseHandle: {
            uint32_t h;
            if (length == 4) h = LoadU32(d);
            else if (length == 0) h = offset;
            else return answer(kPexErrBadSize);
            if ((h >> 24) != m_nSymbolVersion) return answer(kPexErrWrongVersion);
            return answer(ReleaseDynSymbolHandle(h, nullptr));
        }
        case kGroupLegacyDownload: {
            if (length < kPexInfoRecordSize) return answer(kPexErrBadData);
            const uint64_t a = LoadU32(d + 4), b = LoadU32(d + 12);
            const uint64_t rest = length - kPexInfoRecordSize;
            if (rest < a + b) return answer(kPexErrNoMemory);
            const uint8_t* symbols = d + kPexInfoRecordSize;
            const uint32_t extension = static_cast<uint32_t>(rest - a - b);
            return exchange(AllocSymbolDataFromInfo(d, symbols, symbols + a, extension,
                                                    extension ? symbols + a + b : nullptr));
        }
        case kGroupDownload: {
            if (length < kPexDownloadHeaderSize) return answer(kPexErrBadSize);
            if (d[0] != 3 && d[0] != 4) return answer(kPexErrBadData);
            const uint64_t h = LoadU16(d + 2), a = LoadU32(d + 8), b = LoadU32(d + 16);
            if (h < kPexDownloadHeaderSize || h + a + b != length) return answer(kPexErrBadSize);
            return exchange(AllocSymbolData(d, d + h, d + h + a));
        }
        case kGroupLink: {
            if (!IsSymbolTableLoaded()) return answer(kPexErrSymbolNotFound);
            if ((offset >> 24) != m_nSymbolVersion) return answer(kPexErrWrongVersion);
            if (offset & kPexDynamicHandleBit) return answer(kPexErrBadOffset);
            PexSymbolIndexEntry* index = GetSymbolIndexByHandle(offset);
            if (!index) return answer(kPexErrBadOffset);
            if (!index->symbol) return answer(kPexErrSymbolNotFound);
            if (sym::Group(index->symbol) != kPexGroupRedirect) return answer(kPexErrBadGroup);
            if (length != 4) return answer(kPexErrBadSize);
            const uint32_t h = LoadU32(d);
            if (h == 0) {
                if (index->redirectHandle) ReleaseDynSymbolHandle(index->redirectHandle, nullptr);
                index->redirectHandle = 0;
                return answer(0);
            }
            if ((h >> 24) != (offset >> 24)) return answer(kPexErrWrongVersion);
            if (h & kPexDynamicHandleBit) {
                PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
                if (!e || !e->refCnt) return answer(kPexErrNotBound);
                ++e->refCnt;
            } else if (!GetSymbolByHandle(h, nullptr)) {
                return answer(kPexErrSymbolNotFound);
            }
            index->redirectHandle = h;
            return answer(0);
        }
        case kGroupOptions:
            if (offset == 1) {
                if (length != 1 && length != 4) return answer(kPexErrBadSize);
                m_nOptions = (m_nOptions & ~1u) | d[0];
                return answer(0);
            }
            if (offset != 0) return answer(kPexErrBadOffset);
            if (length != 4) return answer(kPexErrBadSize);
            m_nOptions = LoadU32(d);
            return answer(0);
        case kPexGroupInvalid:
            return answer(kPexErrNoHandleInfo);
        default:
            return answer(Refused(group) ? kPexErrAccessRefused : kPexErrNotSupported);
    }
}

void CPexWatchServerR0::PexReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group,
                                        uint32_t offset, uint32_t readLength, uint32_t writeLength,
                                        const void* data) {
    const auto* d = static_cast<const uint8_t*>(data);
    auto answer = [&](uint32_t result, uint32_t n = 0, const void* bytes = nullptr) {
        PexReadWriteAnswer(source, invokeId, result, result ? 0 : n, result ? nullptr : bytes);
    };
    const bool loaded = IsSymbolTableLoaded();
    // A name from the data: searched, the handle or the search's error.
    auto search = [&](uint32_t n, uint32_t* error) {
        *error = kPexErrSymbolNotFound;
        return PexSearchSymbol(reinterpret_cast<const char*>(d), n, error, nullptr, nullptr, 0, -1);
    };
    switch (group) {
        case kGroupJsonRequest:
            if (const uint32_t r = JsonReadWriteInd(source, invokeId, readLength, writeLength, data)) answer(r);
            return;
        case kGroupHandleByName: {
            if (readLength < 4) return answer(kPexErrBadSize);
            if (!loaded) return answer(kPexErrSymbolNotFound);
            uint32_t error;
            const uint32_t h = search(writeLength, &error);
            if (!h) return answer(error);
            uint8_t out[4];
            StoreU32(out, h);
            if (readLength == 4) return answer(0, 4, out);
            // The extended record: handle, size, 0, the type name.
            const char* typeName = nullptr;
            uint32_t typeLength = 0, size = 0;
            if (h & kPexDynamicHandleBit) {
                const PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
                if (e && e->pDType) {
                    // A member's item names its type: the record describes
                    // that data type, as a static symbol's does.
                    const auto* t = static_cast<const uint8_t*>(e->pDType);
                    const uint8_t* named = ::FindDataType(pSymData, dt::Name(t), dt::NameLength(t)) == t ? t
                                           : dt::TypeLength(t) ? ::FindDataType(pSymData, dt::TypeName(t),
                                                                                dt::TypeLength(t))
                                                               : nullptr;
                    if (named) {
                        typeName = dt::Name(named);
                        typeLength = dt::NameLength(named);
                    } else {
                        typeName = dt::TypeLength(t) ? dt::TypeName(t) : dt::Name(t);
                        typeLength = dt::TypeLength(t) ? dt::TypeLength(t) : dt::NameLength(t);
                    }
                    size = e->size;
                }
            } else if (const uint8_t* s = GetSymbolByHandle(h, nullptr)) {
                const uint8_t* t = ::FindDataType(pSymData, sym::TypeName(s), sym::TypeLength(s));
                typeName = t ? dt::Name(t) : sym::TypeName(s);
                typeLength = t ? dt::NameLength(t) : sym::TypeLength(s);
                size = t ? dt::Size(t) : sym::Size(s);
            }
            if (!typeName) return answer(0, 4, out);
            const uint32_t n = typeLength + 15;
            if (readLength < n || n > sizeof pSymData->nameScratch) {
                ReleaseDynSymbolHandle(h, nullptr);
                return answer(kPexErrBadSize);
            }
            uint8_t* r = reinterpret_cast<uint8_t*>(pSymData->nameScratch);
            StoreU32(r, h);
            StoreU32(r + 4, size);
            StoreU32(r + 8, 0);
            StoreU16(r + 12, static_cast<uint16_t>(typeLength));
            std::memcpy(r + 14, typeName, typeLength);
            r[14 + typeLength] = 0;
            return answer(0, n, r);
        }
        case kGroupValueByName: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            uint32_t nameLength = 0;
            while (nameLength < writeLength && d[nameLength]) ++nameLength;
            const uint32_t valueAt = nameLength < writeLength ? nameLength + 1 : writeLength;
            uint32_t error;
            const uint32_t h = search(nameLength, &error);
            if (!h) return answer(error);
            PexReadWriteInd(source, invokeId, kPexGroupHandleValue, h, readLength, writeLength - valueAt,
                            d + valueAt);
            ReleaseDynSymbolHandle(h, nullptr);
            return;
        }
        case kPexGroupHandleValue: {
            if (writeLength == 0) return PexReadByHandle(source, invokeId, offset, readLength, true);
            if (readLength == 0) return PexWriteByHandle(source, invokeId, offset, writeLength, data, true, false);
            if (!loaded) return answer(kPexErrSymbolNotFound);
            if ((offset >> 24) != m_nSymbolVersion) return answer(kPexErrWrongVersion);
            if (!(offset & kPexDynamicHandleBit)) return answer(kPexErrSymbolNotFound);
            PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(offset, nullptr);
            if (!e || !e->refCnt) return answer(kPexErrSymbolNotFound);
            if (!e->pSym) return answer(kPexErrNotBound);
            void* address = e->pDeRef ? nullptr : e->valueAddress;
            uint32_t l = e->size, size = e->size;
            if (const uint32_t r = ResolveDynValueAddress(&e, &address, &l, &size, 0)) return answer(r);
            if (readLength > kPexMaxReadLength) return answer(kPexErrBadSize);
            auto* packet = static_cast<uint8_t*>(AllocAnswerPacket(readLength, 0));
            if (!packet) return answer(kPexErrNoMemory);
            uint32_t out = readLength, r = 0;
            if (!address && !(e->flags & kDynViaMethod)) {
                r = PexReadValue(e->iGroup, e->iOffs + e->pidOffs, &out, packet + 40);
            } else if (!(e->flags & kDynViaMethod)) {
                r = 0x70D;
            } else if (e->flags & kDynProperty) {
                r = kPexErrBadSize;
            } else {
                const auto* m = static_cast<const uint8_t*>(e->method);
                r = m ? CallValueMethod(e, static_cast<uint8_t*>(address), m, writeLength, d, &out, packet + 40, true)
                      : kPexErrNotSupported;
            }
            StoreU32(packet + 32, r);
            StoreU32(packet + 36, r ? 0 : out);
            SendAnswerPacket(true, source, invokeId, packet);
            return;
        }
        case kGroupSymbolInfoByName: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            uint32_t error;
            const uint32_t h = search(writeLength, &error);
            if (!h) return answer(error);
            uint8_t out[12];
            uint32_t r = 0;
            if (h & kPexDynamicHandleBit) {
                const PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
                if (!e || !e->refCnt) {
                    r = kPexErrSymbolNotFound;
                } else if (e->pidOffs || (e->flags & kDynViaMethod && !(e->flags & kDynProperty))) {
                    r = kPexErrNoHandleInfo;
                } else {
                    const PexDynSymbolArrayEntry* last = e;
                    while (last->pDeRef) last = last->pDeRef;
                    const bool property = !e->pDeRef && (e->flags & kDynProperty);
                    StoreU32(out, property ? kPexGroupInvalid : last->iGroup);
                    StoreU32(out + 4, property ? 0 : last->iOffs);
                    StoreU32(out + 8, last->size);
                }
            } else if (const uint8_t* s = GetSymbolByHandle(h, nullptr)) {
                StoreU32(out, sym::Group(s));
                StoreU32(out + 4, sym::Offset(s));
                StoreU32(out + 8, sym::Size(s));
            } else {
                r = kPexErrSymbolNotFound;
            }
            if (!r && readLength < 12) r = kPexErrBadSize;
            answer(r, 12, out);
            ReleaseDynSymbolHandle(h, nullptr);
            return;
        }
        case kGroupSymbolEntryByName: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            uint32_t error;
            const uint32_t h = search(writeLength, &error);
            if (!h) return answer(error);
            if (h & kPexDynamicHandleBit) {
                const uint32_t n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(d), writeLength));
                if (const uint32_t r = DynSymbolEntryAnswer(source, invokeId, true, readLength, h,
                                                            reinterpret_cast<const char*>(d), n))
                    answer(r);
                ReleaseDynSymbolHandle(h, nullptr);
                return;
            }
            const uint8_t* s = GetSymbolByHandle(h, nullptr);
            if (!s) return answer(kPexErrSymbolNotFound);
            return answer(0, sym::Length(s) < readLength ? sym::Length(s) : readLength, s);
        }
        case kGroupDataTypeByName: {
            if (!pSymData) return answer(kPexErrSymbolNotFound);
            if (writeLength > kMaxName) return answer(kPexErrBadData);
            std::memcpy(pSymData->nameScratch, d, writeLength);
            pSymData->nameScratch[writeLength] = 0;
            const uint32_t n = static_cast<uint32_t>(std::strlen(pSymData->nameScratch));
            const uint8_t* t = ::FindDataType(pSymData, pSymData->nameScratch, n);
            if (!t) return answer(kPexErrSymbolNotFound);
            uint8_t out[4];
            StoreU32(out, dt::Length(t));
            if (readLength == 4) return answer(0, 4, out);
            if (readLength < dt::Length(t)) return answer(kPexErrBadSize);
            return answer(0, dt::Length(t), t);
        }
        case 0xF080:
        case 0xF083:
        case 0xF084:
            SumUp(source, invokeId, group, offset, readLength, writeLength, d);
            return;
        case kGroupClientPresent: {
            if (writeLength != 8) return answer(kPexErrBadSize);
            if (readLength < 4) return answer(kPexErrBadSize);
            NuxAddress a;
            std::memcpy(&a, d, 8);
            uint8_t out[4] = {};
            for (uint32_t l = 0; m_pparrWatchClients && l < m_nWatchClientLists; ++l) {
                CPexWatchClientList* list = m_pparrWatchClients[l];
                for (int32_t i = 0; list && i < list->pClients.Count(); ++i)
                    if (auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i)))
                        if (std::memcmp(&c->m_nuxClientAddr, &a, 8) == 0 && c->sourceSelector == m_nSourceSelector)
                            out[0] = 1;
            }
            return answer(0, 4, out);
        }
        case kGroupAddressQuery: {
            if (!loaded) return answer(kPexErrSymbolNotFound);
            uint32_t error;
            const uint32_t h = search(writeLength, &error);
            if (!h) return answer(error);
            answer(kPexErrNotBound);
            ReleaseDynSymbolHandle(h, nullptr);
            return;
        }
        default:
            return answer(Refused(group) ? kPexErrAccessRefused : kPexErrNotSupported);
    }
}
