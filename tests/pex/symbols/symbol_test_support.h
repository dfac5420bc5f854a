// A symbol server for the tests: its sends and log messages are kept, and a
// test-only install makes a block current (handles numbered, pool 0 on the
// free list) as the symbol download will.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "pex/symbols/symbol_data.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

class CapturingLogTarget : public CLogTarget {
public:
    std::vector<std::string> formats;
    uint32_t SendLogMessage(PexLogMessage* message) override {
        formats.emplace_back(message->Format());
        return 0;
    }
};

struct SentRequest {
    NuxAddress target;
    uint32_t invokeId;
    uint16_t command;
    std::vector<uint8_t> payload;
    uint32_t U32(uint32_t at) const { return LoadU32(payload.data() + at); }
};

// Adds the test-only install to any server class.
template <class Base>
class InstallingServer : public Base {
public:
    void Install(PexSymbolData* b) {
        if (this->pSymData) this->FreeSymbolData(&this->pSymData);
        uint32_t version = this->m_nSymbolVersion + 1u;
        this->m_nSymbolVersion = static_cast<uint8_t>(version < 2 ? 1 : version);
        const uint32_t v = uint32_t(this->m_nSymbolVersion) << 24;
        for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
            b->pSymbolArray[j].handle = v | j;
            b->pHandleTable[j] = &b->pSymbolArray[j];
        }
        this->m_nStaticHandles = b->nSymbolArray;
        for (uint32_t i = 0; i < b->poolCount[0]; ++i) {
            PexDynSymbolArrayEntry* e = b->poolTable[0][i];
            e->handle = v | kPexDynamicHandleBit | i;
            ListAppend(b->listFreeDynSymbol, e);
        }
        b->bTableInstalled = 1;
        this->pSymData = b;
    }
    // Takes a free entry as the parser will: unbound, one reference.
    PexDynSymbolArrayEntry* TakeUnbound() {
        PexSymbolData* b = this->pSymData;
        if (b->listFreeDynSymbol.Empty()) return nullptr;
        PexDynSymbolArrayEntry* e = EntryOfNode(b->listFreeDynSymbol.next);
        ListUnlink(e);
        e->refCnt = 1;
        ++b->nUsedDynSymbol;
        ListAppend(this->m_listUnboundDynSymbols, e);
        ++this->m_nUnboundDynSymbols;
        return e;
    }
    // Takes a free entry as a chain element (in no list, no tree).
    PexDynSymbolArrayEntry* TakeElement() {
        PexSymbolData* b = this->pSymData;
        PexDynSymbolArrayEntry* e = EntryOfNode(b->listFreeDynSymbol.next);
        ListUnlink(e);
        e->refCnt = 1;
        ++b->nUsedDynSymbol;
        return e;
    }
    PexListHead& Unbound() { return this->m_listUnboundDynSymbols; }
    void SetPoolRequested(bool on) { this->m_bDynPoolRequested = on; }
};

class SymbolTestServer : public InstallingServer<CPexWatchServerR0> {
public:
    CapturingLogTarget log;
    std::vector<SentRequest> sent;
    ~SymbolTestServer() override {
        if (pSymData) FreeSymbolData(&pSymData);
    }
    CLogTarget* LogTarget() override { return &log; }
    uint32_t PexSendRequest(const NuxAddress* target, uint32_t invokeId, uint16_t command, uint32_t length,
                            const void* payload) override {
        const auto* p = static_cast<const uint8_t*>(payload);
        sent.push_back(SentRequest{*target, invokeId, command, std::vector<uint8_t>(p, p + length)});
        return 0;
    }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    bool Logged(const std::string& text) const {
        for (const std::string& f : log.formats)
            if (f == text) return true;
        return false;
    }
};

inline NuxAddress MemoryServiceAddress() {
    NuxAddress a{};
    const uint8_t net[6] = {127, 0, 0, 1, 1, 1};
    std::memcpy(a.netId, net, 6);
    a.port = 1;
    return a;
}
