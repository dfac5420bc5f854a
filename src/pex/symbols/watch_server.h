// The symbol and watch server: a Pex server that publishes a program's
// variables as named symbols, hands out handles and samples watches for its
// clients. This part holds the server's members, its construction and its
// one configuration value, and the watch-client lists with their update
// pass. The transport (sending, time, the own address, the log target) is
// the device's (CPexDevice).
#pragma once

#include <cstdint>

#include "pex/server/pending_requests.h"
#include "pex/json/json_value_handler.h"
#include "pex/server/pex_server.h"
#include "pex/support/log_message.h"
#include "pex/symbols/symbol_data.h"
#include "pex/symbols/symbol_parser.h"
#include "pex/symbols/values/method_call.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/watch_records.h"

class IPexInputStream;
class IPexOutputStream;
class PexJsonWriter;
struct PexRestoreContext;

bool IsSumUpGroup(uint32_t group);

// The notification buffer of a client never holds less than this.
inline constexpr uint32_t kPexMinWatchSize = 4096;
// Room for a name rebuilt from the table (the size of the block's name buffer).
inline constexpr uint32_t kPexDynNameRoom = 512;
inline constexpr char kPexMinWatchSizeValue[] = "MinPexWatchSize";

// NuxAddress to clock id, filled by the write indication (0xF088). Get, set
// and remove under the map's spin lock; growth allocates outside it.
class PexClientClockMap {
public:
    static constexpr uint32_t kBuckets = 97;
    static constexpr uint32_t kNodesPerBlock = 4;

    PexClientClockMap();
    ~PexClientClockMap();
    PexClientClockMap(const PexClientClockMap&) = delete;
    PexClientClockMap& operator=(const PexClientClockMap&) = delete;

    bool HasBlock() const { return blocks_ != nullptr; }
    uint32_t Count() const { return count_; }
    bool Get(const NuxAddress& key, uint32_t* value);
    // A block of `blockSize` nodes when none is free (0: five times the
    // nodes there are); false without a block or when growth fails.
    bool Set(const NuxAddress& key, uint32_t value, uint32_t blockSize = 0);
    bool Remove(const NuxAddress& key);

private:
    struct Node {
        Node* next;
        NuxAddress key;
        uint32_t value;
    };
    // A chain word, the number of nodes, the nodes.
    struct Block {
        Block* next;
        uint32_t nodes;
        Node node[1];
    };
    static uint32_t Bucket(const NuxAddress& key);
    Node** Find(const NuxAddress& key);
    bool Grow(uint32_t nodes);

    Block* blocks_ = nullptr;
    Node* buckets_[kBuckets] = {};
    Node* free_ = nullptr;
    uint32_t count_ = 0;
    uint32_t allNodes_ = 0;
    RtSpinLock lock_;
};

class CPexWatchServerR0 : public CPexServer {
    friend class PexParser;
    friend class CSymbolJsonHandler;
    friend class PexStateImage;

public:
    CPexWatchServerR0();
    // Frees neither the client lists nor the symbol data: the owner calls
    // DeleteWatchClientLists first.
    ~CPexWatchServerR0() override;

    // 56: the time of the time stamps.
    virtual uint64_t PexCurrentTime() { return 0; }
    virtual uint32_t GetServerCycleTime() { return m_nServerCycleTime; }  // 57
    virtual void SetServerCycleTime(uint32_t cycle) { m_nServerCycleTime = cycle; }  // 58
    // 60: lists for tasks 0 .. n - 1 (elements 1 .. n) and element 0.
    virtual uint32_t InitWatchClientLists(uint32_t cycle, uint32_t n);
    virtual uint32_t GrowWatchClientLists(uint32_t n);  // 61
    // 62: every list, client and watch, then the symbol table.
    virtual uint32_t DeleteWatchClientLists();
    // The symbol data block goes with its pools.
    virtual void ReleaseSymbolData() { FreeSymbolData(&pSymData); }
    // 116: where log messages go.
    virtual CLogTarget* LogTarget() { return &defaultLogTarget_; }
    // 134: the server's own address.
    virtual void OwnAddress(NuxAddress* address) { ClearNuxAddress(*address); }
    // 207
    virtual const char* DeviceName() { return ""; }
    // 208: the answer of a pending sub-request; 0x709 when not pending.
    virtual uint32_t CompletePendingSubRequest(uint32_t key, uint32_t result, uint32_t value) {
        return pending_.Complete(key, result, value);
    }

    // Device notifications: add (the handle written as 0 first) and delete;
    // a delivery error raises a watch's delay factor or drops its client.
    virtual uint32_t AddDeviceNotification(const NuxAddress* requester, uint32_t invokeId, uint32_t group,
                                           uint32_t offset, const uint8_t* attributes, uint32_t* handle,
                                           uint32_t dynHandle);
    virtual uint32_t DeleteDeviceNotification(const NuxAddress* requester, uint32_t invokeId, uint32_t handle);
    void PexAddNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                               const void* attributes) override;
    void PexDeleteNotificationInd(const NuxAddress* source, uint32_t invokeId, uint32_t handle) override;
    void PexNotificationConfirm(const NuxAddress* source, uint32_t invokeId, uint32_t result) override;

    // 36-44: the pool confirmation; writes confirm nothing.
    void PexReadConfirm(const NuxAddress* source, uint32_t invokeId, uint32_t result, uint32_t length,
                        const void* data) override;
    void PexWriteConfirm(const NuxAddress*, uint32_t, uint32_t) override {}

    // 64: the address of a value; by default GetValueMemory (65), which has
    // none in this class. Bit 0x2 of the flags on return: do not cache.
    virtual void* DirectAddress(uint32_t group, uint32_t offset, uint32_t* size, uint8_t* flags) {
        return GetValueMemory(group, offset, size, flags);
    }
    virtual void* GetValueMemory(uint32_t, uint32_t, uint32_t*, uint8_t*) { return nullptr; }

    // Symbol tables. A new block from a download header and its two entry
    // areas, which the caller guarantees to hold the sizes the header
    // declares; every entry is checked inside them before anything is built.
    // Null when the table is refused (nothing stays allocated).
    virtual PexSymbolData* AllocSymbolData(const uint8_t* header, const uint8_t* symbols, const uint8_t* dataTypes);
    // The 24-byte information record and its optional 64-byte extension.
    virtual PexSymbolData* AllocSymbolDataFromInfo(const uint8_t* info, const uint8_t* symbols,
                                                   const uint8_t* dataTypes, uint32_t extensionLength,
                                                   const uint8_t* extension);
    // A download as written: the header, then the entries, all within length.
    PexSymbolData* AllocSymbolDataFromDownload(const uint8_t* download, uint32_t length);
    // Returns pools 1 to 7 to the memory service; the block pointer becomes null.
    virtual void FreeSymbolData(PexSymbolData** block);
    virtual void ReleaseInterfacePointers(bool clear);
    virtual void ClearVariantValues();
    virtual bool DecompressSymbolData(const uint8_t*, uint32_t, uint8_t*, uint32_t) { return false; }
    virtual uint32_t GetSymbolExtFlags(const uint8_t* symbol) { return sym::ExtFlags(symbol); }

    // Dynamic symbol pools (114, 105, 112).
    virtual void PexIncreaseDynSymPool();
    virtual PexDynSymbolArrayEntry* PexGetDynSymbolArrayEntry(uint32_t handle, PexSymbolData* block);
    virtual uint32_t ReleaseDynSymbolHandle(uint32_t handle, PexSymbolData* block);

    // Lookups on the current block (or the one given).
    virtual bool IsSymbolTableLoaded() { return pSymData && pSymData->bTableInstalled; }  // 126
    virtual bool IsStaticHandleInRange(uint32_t handle) {                                 // 139
        return (handle & kPexHandleIndexMask) < m_nStaticHandles;
    }
    virtual const uint8_t* GetSymbolByHandle(uint32_t handle, PexSymbolData* block);  // 140
    virtual PexSymbolIndexEntry* GetSymbolIndexByHandle(uint32_t handle);              // 141
    virtual const uint8_t* FindSymbolByName(const char* name, uint32_t length, PexSymbolData* block,
                                            bool prefix);  // 115
    virtual const uint8_t* FindDataType(const char* name, uint32_t length, PexSymbolData* block);  // 103
    virtual const uint8_t* FindDataTypeByGuid(const uint8_t* guid, PexSymbolData* block);          // 104
    // 205: group, offset and size of a handle's value.
    virtual uint32_t GetHandleAddress(uint32_t handle, uint32_t out[3]);
    // 97: the name of the value at an address.
    virtual uint32_t NameAtAddress(uint32_t offset, uint32_t size, char* buffer, uint32_t capacity,
                                   PexSymbolData* block);

    // Symbol names. A name from a client, of `length` characters (not
    // necessarily terminated, never read past its length), into a static
    // handle or the handle of a shared dynamic entry; 0 when not found.
    virtual uint32_t PexSearchSymbol(const char* name, uint32_t length, uint32_t* error, PexSymbolData* block,
                                     PexDynSymbolArrayEntry* old, uint32_t alwaysNew, int64_t version);
    // The rest of a name behind a symbol into an entry chain; null on failure
    // (every entry taken is given back).
    virtual PexDynSymbolArrayEntry* PexParseSymbol(const PexParseCall& call);
    // The data type that covers an address.
    virtual const uint8_t* FindDataTypeByAddress(uint32_t group, uint32_t offset, uint32_t size, bool exact,
                                                 PexSymbolData* block);
    // Takes an entry (the old entry's own when given), cleared behind its
    // handle and counted; null when none is free.
    virtual PexDynSymbolArrayEntry* TakeDynSymbolEntry(PexSymbolData* block, PexDynSymbolArrayEntry* old);
    virtual void NoteDynSymbolUsed(PexSymbolData* block);
    // The address of a value for the parser's variant records; none here.
    virtual void* GetSymbolValueAddress(uint32_t, uint32_t, uint32_t*) { return nullptr; }
    // Whether a pointer read from symbol memory may be followed over
    // [address, address + size): a peer can write any pointer value.
    virtual bool IsValueRangeValid(const void*, uint32_t) { return false; }
    void SetOptions(uint32_t options) { m_nOptions = options; }

    // Values. The brackets around every access to symbol memory that is not
    // a single 1-, 2- or 4-byte one; empty here.
    virtual void BeginValueAccess() {}
    virtual void EndValueAccess() {}
    virtual uint64_t GetCallContext() { return 0; }
    // Called on every value built for a method call or a setter.
    virtual uint32_t PrepareValue(const uint8_t*, void*, uint32_t) { return 0; }
    // 0 lets the parser mark a notification pair whose getter is called
    // outside the value access as sent by the server (flag 0x1000).
    virtual uint32_t NotificationMethodOption() { return 1; }
    // 156: a watch's notification of such a pair; sent as the getter's
    // result by SendNotificationMethodResult.
    virtual uint32_t SendMethodNotification(const NuxAddress* client, uint32_t notification, uint32_t length,
                                            uint64_t time, uint32_t dynHandle) {
        return SendNotificationMethodResult(client, notification, length, time, dynHandle);
    }
    // A notification-method pair's sample (or change) method on the entry's
    // object, the stored parameters copied to the working copy first; the
    // result into `output` (*length in/out).
    uint32_t CallNotifyMethod(PexDynSymbolArrayEntry* e, const PexNotifyArgs& args, bool change, uint32_t* length,
                              uint8_t* output);
    // One device notification (command 8) holding the getter's result as
    // the sample of `notification`: 0 sent, 1 not.
    uint32_t SendNotificationMethodResult(const NuxAddress* target, uint32_t notification, uint32_t sampleSize,
                                          uint64_t time, uint32_t dynHandle);
    // The owner's method invoker; none: every call answers 0x712.
    void SetMethodInvoker(MethodInvoker* invoker) { invoker_ = invoker; }
    MethodInvoker* Invoker() const { return invoker_; }

    // 99: the address of a dynamic entry's value through its chain.
    virtual uint32_t ResolveDynValueAddress(PexDynSymbolArrayEntry** entry, void** address, uint32_t* length,
                                            uint32_t* size, uint8_t flags);
    // The instance a method of `entry` is called on; `reference` takes an
    // interface reference the caller releases (ReleaseInterfaceReference).
    void* GetInterfaceReference(const PexDynSymbolArrayEntry* entry, void* instance, void** reference);
    void ReleaseInterfaceReference(void** reference);
    uint32_t CallMethodByEntry(const uint8_t* method, void* instance, uint32_t inputLength, const uint8_t* input,
                               uint32_t* outputLength, uint8_t* output, uint64_t context, bool adjust,
                               bool outputSizeMode);

    // Value access by handle: the answering forms and the synchronous ones.
    virtual void PexReadByHandle(const NuxAddress* client, uint32_t invokeId, uint32_t handle, uint32_t length,
                                 bool readWrite);
    virtual void PexWriteByHandle(const NuxAddress* client, uint32_t invokeId, uint32_t handle, uint32_t length,
                                  const void* data, bool readWrite, bool convert);
    virtual uint32_t PexReadValue(uint32_t group, uint32_t offset, uint32_t* length, void* buffer);
    virtual uint32_t PexWriteValue(uint32_t group, uint32_t offset, uint32_t length, const void* data);
    // Type GUID, size, offset and group of a handle's value.
    virtual uint32_t GetHandleInfo(uint32_t handle, uint8_t* guid, uint32_t* size, uint32_t* offset,
                                   uint32_t* group, PexSymbolData* block, bool followChain);

    // Answers: the local delivery of answers to the server's own
    // sub-requests, and the answer packet of a read or read-write.
    uint32_t PexWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) override;
    uint32_t PexReadAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                           const void* data) override;
    uint32_t PexReadWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result, uint32_t length,
                                const void* data) override;
    uint32_t PexAddNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                      uint32_t handle) override;
    uint32_t PexDeleteNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) override;
    uint32_t DeliverLocalAnswer(uint32_t invokeId, uint32_t result, uint32_t length, const void* data);
    // A sum-up request (0xF080 to 0xF086) of `offset` items; answers.
    void SumUp(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset, uint32_t readLength,
               uint32_t writeLength, const uint8_t* data);
    // 71: 40 + length bytes, result at byte 32 and length at 36.
    virtual void* AllocAnswerPacket(uint32_t length, uint32_t result);
    // 72: the answer of command 9 (read-write) or 2; releases the packet.
    virtual uint32_t SendAnswerPacket(bool readWrite, const NuxAddress* target, uint32_t invokeId, void* packet);

    // The table exchange: the new block becomes current; on return the
    // pointer holds the block that was (the caller releases it).
    virtual uint32_t PexSymbolDownload2(PexSymbolData** block);
    // An online change run while the old block is still current: numbers the
    // new block, carries the dynamic entries whose names resolve again and
    // notes what each tracked pointer holds and will hold. 0.
    virtual uint32_t PrepareSymbolDownload(PexSymbolData* block);
    // Where (offset, size) of `from` lies in the memory of `to`: null when
    // the symbol or element is gone, kPexNoSymbolAddress when no symbol of
    // `from` holds it. `symbol` given: offset counts from its start.
    virtual uint64_t TranslateValueAddress(PexSymbolData* from, PexSymbolData* to, const uint8_t* symbol,
                                           uint32_t offset, uint32_t size);
    // Direction 1: a memory address into an index offset; none here.
    virtual uint32_t ConvertValueAddress(uint32_t, uint64_t*) { return kPexErrNotSupported; }
    uint32_t AddressToOffset(uint64_t address);
    // Whether a pointer read from program memory is a live component the
    // owner vouches for; none here, so no reference is counted through one.
    virtual bool IsComponentPointer(const void*) { return false; }
    virtual void RemoveSymbolTable();
    // Symbol sets of other components (the set stays alive and unchanged
    // while listed; its type entries get their sub-item ordinals written).
    // Add creates an empty table first when there is none.
    virtual uint32_t AddSymbolSet(void* set);
    virtual uint32_t RemoveSymbolSet(void* set);
    virtual uint32_t ReplaceSymbolSet(void* remove, void* add);
    // A merged block of the downloaded table and the sets, `remove` left out
    // and `add` appended, installed as an online change. 0x98110718 without
    // a table, 0x9811070C for a set not listed, 0x80004005 when the merge
    // fails (nothing changed).
    virtual uint32_t PerformSymbolOnlineChange(void* add, void* remove);
    virtual void OnSymbolVersionChanged() {}
    virtual void OnSymbolTableChanged(bool) {}
    // The symbol (or data-type) upload from an index offset on; answers.
    void UploadEntries(const NuxAddress* source, uint32_t invokeId, uint32_t offset, uint32_t length, bool types);
    // The name of a dynamic entry rebuilt from the table: the symbol, the
    // member path, each element of its chain, a method or notification
    // pair at its end; cut to the entry's `symNameLength`. 0 when it cannot
    // be rebuilt or does not fit (capacity includes the NUL; no buffer:
    // the length alone).
    uint32_t GetDynSymbolName(const PexDynSymbolArrayEntry* e, char* buffer, uint32_t capacity,
                              PexSymbolData* block);
    uint32_t BitMemberName(const PexDynSymbolArrayEntry* e, char* buffer, uint32_t capacity);
    // Parts of an online change (requests/online_change.cpp).
    void NumberHandlesByName(PexSymbolData* o, PexSymbolData* n);
    void CountInterfaceReferences(PexSymbolData* block, bool add);
    void NotePointerRecords(PexSymbolData* o, PexSymbolData* n);
    void StorePointerRecords(PexSymbolData* o, PexSymbolData* n);
    void CarryCompanionHandles(PexSymbolData* o, PexSymbolData* n);
    bool OffsetOfAddress(uint64_t address, uint32_t* offset);
    bool LocatePointer(PexSymbolData* o, PexSymbolData* n, PexPointerRecord& r);
    void FreeAllPool0(PexSymbolData* n);

    // The read, write and read-write indications: the index-group switch.
    void PexReadInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                    uint32_t length) override;
    void PexWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset, uint32_t length,
                     const void* data) override;
    void PexReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                         uint32_t readLength, uint32_t writeLength, const void* data) override;

    // Copy lists and typed copies.
    bool CopyTransferImage(const uint8_t* type, uint8_t* image, uint8_t* memory, bool read, bool convert);

    // Variant data and flat images (on the current block).
    virtual uint32_t CopyVariantData(const uint8_t* guid, void* target, const void* source, uint32_t count);
    virtual uint32_t ReleaseVariant(PexVariantRecord* variant);
    virtual uint32_t ReadFlatValue(const uint8_t* image, uint32_t imageLength, const uint8_t* type, void* target);
    virtual uint32_t ReadFlatVariant(const uint8_t* image, uint32_t imageLength, PexVariantRecord* target);
    virtual uint32_t ReadFlatValueByTypeName(const uint8_t* image, uint32_t imageLength, const char* typeName,
                                             uint32_t size, void* target);
    // Without a buffer the flat size is added to `length`; with one, the
    // length is the capacity and becomes what is left (values) or the bytes
    // written (variants).
    virtual uint32_t WriteFlatValue(const uint8_t* type, uint32_t size, const void* value, uint32_t* length,
                                    uint8_t* buffer);
    virtual uint32_t WriteFlatVariant(const PexVariantRecord* variant, uint32_t* length, uint8_t* buffer);
    virtual uint32_t WriteFlatValueByTypeName(const char* typeName, uint32_t size, const void* value,
                                              uint32_t* length, uint8_t* buffer);

    // Information queries for other modules (answers under the length
    // protocol: capacity in, bytes used out; no buffer: the length needed).
    const uint8_t* ResolveTypeAlias(const char* name, uint32_t length, PexSymbolData* block);
    virtual uint32_t GetDataTypeGuidAt(uint32_t group, uint32_t offset, uint32_t size, uint8_t* guid);
    virtual uint32_t GetDataTypeNameAt(uint32_t group, uint32_t offset, uint32_t size, uint32_t* length,
                                       char* buffer, PexSymbolData* block);
    virtual uint32_t GetSymbolEntry(const char* name, uint32_t* length, uint8_t* buffer);
    // 123: the symbol entry of a dynamic handle, answered (as a read-write
    // or a read) with at most the read length; else the Pex error to answer.
    // `name` is the one the client gave, taken where the table cannot
    // rebuild the entry's own.
    virtual uint32_t DynSymbolEntryAnswer(const NuxAddress* source, uint32_t invokeId, bool readWrite,
                                          uint32_t readLength, uint32_t handle, const char* name,
                                          uint32_t nameLength);
    virtual uint32_t GetDataTypeEntry(const char* name, uint32_t* length, uint8_t* buffer);
    virtual uint32_t GetDataTypeGuid(const char* name, uint8_t* guid);
    virtual uint32_t GetDataTypeGuidAndSize(const char* name, uint8_t* guid, uint32_t* size);
    virtual uint32_t GetDependentDataTypeNames(const char* name, bool all, uint32_t* count, uint32_t* length,
                                               char* buffer);
    virtual uint32_t GetSymbolTypeName(const char* name, uint32_t* length, char* buffer);

    // Persistent data: the restore of one record (a context per pass), the
    // snapshot, the stream writers and readers, and the summary messages.
    virtual int32_t RestorePersistentRecord(const uint8_t* record, uint32_t length,
                                            PexRestoreContext& context, PexSymbolData* savedTypes);
    virtual int32_t RestoreDynamicRecord(const uint8_t* record, uint32_t length, PexRestoreContext& context,
                                         PexSymbolData* savedTypes);
    virtual uint32_t SnapshotPersistentData(uint32_t mode, void* context, void (*lock)(void*),
                                            void (*unlock)(void*));
    virtual uint32_t ApplyPersistentRecords();
    virtual void WritePersistentRecords(IPexOutputStream* out, PexSymbolData* block);
    virtual void WritePersistentTypes(IPexOutputStream* out, PexSymbolData* block);
    virtual bool HasDynamicRecords(PexSymbolData* block);
    virtual void WriteDynamicRecords(IPexOutputStream* out, PexSymbolData* block);
    virtual uint32_t ReadPersistentTypes(IPexInputStream* in, PexSymbolData** block);
    virtual uint32_t RestorePersistentData(IPexInputStream* in, uint8_t* result, bool withDynamic,
                                           PexSymbolData* savedTypes);
    // Where the restore's summary messages go (level 18); none here.
    virtual void TraceText(uint32_t, const char*) {}

    // The symbol value image (version byte, then every stored symbol's
    // value) and the digest of the table it belongs to. Cursor operations
    // advance the cursor and lower the remaining length on success only.
    virtual uint32_t ConvertStructArray(uint32_t direction, const uint8_t* type, const uint8_t* dims, uint32_t dim,
                                        PexSymbolData* block, uint8_t* value);
    virtual uint32_t ConvertValueArray(uint32_t direction, const uint8_t* type, const uint8_t* dims, uint32_t dim,
                                       uint8_t* value);
    virtual uint32_t ConvertTypedValue(uint32_t direction, const uint8_t* type, PexSymbolData* block,
                                       uint8_t* value);
    virtual uint32_t GetSymbolValuesSize(uint32_t* size, PexSymbolData* block);
    virtual uint32_t GetSymbolImageSize(uint32_t* size, PexSymbolData* block, bool withEntries);
    virtual uint32_t DescribeSymbolValues(uint32_t* remaining, uint8_t** cursor, PexJsonWriter* writer,
                                          PexSymbolData* block);
    virtual uint32_t SaveSymbolValues(uint32_t* remaining, uint8_t** cursor, bool convert, PexSymbolData* block);
    virtual uint32_t PexCompareSymbolsData(uint32_t* remaining, const uint8_t** cursor, uint32_t unused,
                                           PexSymbolData* block);
    virtual uint32_t RestoreSymbolValues(uint32_t* remaining, const uint8_t** cursor, void* argument,
                                         PexSymbolData* block);
    virtual void BeforeRestoreSymbolValues(uint32_t*, const uint8_t**, void*) {}
    // The stored form of a reference (8 bytes, in place); none here.
    virtual uint32_t ConvertReference(uint32_t, uint8_t*) { return kPexErrNotSupported; }
    uint32_t PersistReference(uint64_t reference);
    uint64_t ResolveReference(uint32_t stored);
    virtual uint32_t GetSymbolDataDigest(uint8_t* digest);

    // The server state image: pool counters, the dynamic handles bound to
    // symbols and the free ones, every watch client with its watches.
    // Selector 0 all, 2, 3, 4 one section, others nothing. A restore reads
    // the whole image once before it changes anything.
    virtual uint32_t GetServerStateSize(uint32_t* size, uint32_t selector);
    virtual uint32_t SaveServerState(uint32_t* remaining, uint8_t** cursor, uint32_t selector);
    virtual uint32_t DescribeServerState(uint32_t* remaining, int32_t base, uint8_t** cursor, PexJsonWriter* writer);
    virtual uint32_t VerifyServerState(uint32_t* remaining, const uint8_t** cursor);
    virtual uint32_t RestoreServerState(uint32_t* remaining, const uint8_t** cursor);

    // JSON of values and attributes for other modules. A value of the named
    // type (its size must be the type's) into a handler: 0x70B without one,
    // 0x70C for an unknown type, 0x717 for another size, 0x706 when the walk
    // fails (the handler's Null once more). The text forms follow the length
    // protocol (text + NUL; 0x705 when it does not fit).
    virtual uint32_t WriteValueJson(IJsonValueHandler* handler, const char* typeName, uint32_t size,
                                    const void* value);
    virtual uint32_t GetValueJsonText(const char* typeName, uint32_t size, const void* value, uint32_t* length,
                                      char* buffer);
    // The attributes named by `filter` ("a|b", exact case) of a type and of
    // every member below it, keyed by member path; null when none matched.
    virtual uint32_t WriteAttributesJson(IJsonValueHandler* handler, const char* typeName, const char* filter);
    virtual uint32_t GetAttributesJsonText(const char* typeName, const char* filter, uint32_t* length,
                                           char* buffer);
    // JSON requests: over 0xF070 (answers the client itself and returns 0,
    // else the error the dispatch answers), from inside the system (the
    // answer without its NUL when the capacity leaves no room), and one
    // value of a named type written from JSON text (all or nothing).
    virtual uint32_t JsonReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t readLength,
                                      uint32_t writeLength, const void* data);
    virtual uint32_t ProcessJsonRequest(const char* request, uint32_t* length, char* buffer);
    virtual uint32_t WriteValueFromJson(const char* json, const char* typeName, uint32_t size, void* target);

    // The server's block and the bookkeeping the symbol parts share.
    PexSymbolData* SymbolData() const { return pSymData; }
    uint8_t SymbolVersion() const { return m_nSymbolVersion; }
    uint32_t StaticHandles() const { return m_nStaticHandles; }
    uint32_t UnboundDynSymbols() const { return m_nUnboundDynSymbols; }
    bool DynPoolRequested() const { return m_bDynPoolRequested != 0; }

    // 117: the object the clock interface (IPexWatchAux) is queried on;
    // none in this program, so the clock stays null.
    virtual IComponentBase* ClockSource() { return nullptr; }
    // 0xF088 writes: the requester's clock id and the default one.
    uint32_t WriteClock(const NuxAddress* requester, uint32_t offset, uint32_t length);
    uint32_t DefaultClockId() const { return m_nDefaultClockId; }
    bool ClientClock(const NuxAddress& who, uint32_t* id) { return m_mapClientClock.Get(who, id); }

    // One pass over the clients of task t; time 0 takes the current time.
    uint32_t UpdateWatchClients(uint64_t time, uint32_t task);

    uint32_t MinWatchSize() const { return m_cbMinWatchSize; }
    uint32_t WatchClientLists() const { return m_nWatchClientLists; }
    CPexWatchClientList* WatchClientList(uint32_t element) const {
        return m_pparrWatchClients && element < m_nWatchClientLists ? m_pparrWatchClients[element] : nullptr;
    }
    uint32_t NextNotificationHandle() const { return m_nNextNotificationHandle; }
    PexPendingRequests& PendingSubRequests() { return pending_; }
    void SetSymbolDownload(bool active) { m_bSymbolDownload = active ? 1 : 0; }

protected:
    uint32_t m_nStaticHandles = 0;
    uint8_t m_nSymbolVersion = 0;
    uint32_t m_nUnboundDynSymbols = 0;
    uint32_t m_bDynPoolRequested = 0;
    uint32_t m_bSymbolDownload = 0;
    PexSymbolData* pSymData = nullptr;
    PexListHead m_listUnboundDynSymbols;
    PexPendingRequests pending_;
    uint32_t activeRequests_ = 0;
    PexClientClockMap m_mapClientClock;
    IComponentBase* m_pClock = nullptr;
    uint32_t m_nDefaultClockId = 0;
    uint32_t m_nNextNotificationHandle = 1;
    CPexWatchClientList** m_pparrWatchClients = nullptr;
    uint32_t m_nWatchClientLists = 0;
    uint32_t m_nServerCycleTime = 0;
    uint32_t m_cbMinWatchSize = kPexMinWatchSize;
    uint32_t m_nPersistentRestore = 0;
    uint32_t m_nOptions = 0;
    int32_t m_nSourceSelector = -1;

    // Log messages of the symbol tables (always) and of the search.
    // The search's and the parser's messages: only with bit 0 of the
    // options and outside a persistent restore.
    void ParseLog(const char* format, const char* a, const char* b);
    uint32_t SearchSymbol(const char* name, uint32_t length, uint32_t* error, PexSymbolData* block,
                          PexDynSymbolArrayEntry* old, uint32_t alwaysNew, int64_t version, uint32_t depth);
    uint32_t ReferencePair(PexSymbolData* block, PexSymbolIndexEntry* symbol, PexText target, uint32_t trimmed,
                           PexDynSymbolArrayEntry* old);

    template <class... Args>
    void Log(uint32_t kind, const char* format, Args... args) {
        if (CLogTarget* target = LogTarget()) SendLogMessage(target, kind, format, args...);
    }

    // The requester of a sub-request is the client of its sum-up.
    bool ResolveRequester(const NuxAddress* requester, uint32_t invokeId, NuxAddress& out);
    // The reply of a write by handle (read-write answer or write answer).
    void ReplyWriteResult(bool readWrite, const NuxAddress* client, uint32_t invokeId, uint32_t result);
    void AnswerRead(bool readWrite, const NuxAddress* client, uint32_t invokeId, uint32_t result, uint32_t length,
                    const void* data);
    // The value address of a static symbol (cached unless told not to).
    void* StaticValueAddress(PexSymbolIndexEntry* index, uint32_t* length);
    // A handle's value into a buffer of *length bytes (*length becomes the
    // bytes delivered), and from data; `answering`: the answering form's rules.
    uint32_t ReadHandle(uint32_t handle, uint32_t* length, uint8_t* buffer, bool answering);
    uint32_t WriteHandle(uint32_t handle, uint32_t length, const uint8_t* data, bool convert, bool answering);
    uint32_t ReadRedirect(PexDynSymbolArrayEntry* e, uint32_t* length, uint8_t* buffer);
    uint32_t CallValueMethod(PexDynSymbolArrayEntry* e, void* address, const uint8_t* method, uint32_t inputLength,
                             const uint8_t* input, uint32_t* outputLength, uint8_t* output, bool withOwner);

private:
    CLogTarget defaultLogTarget_;
    MethodInvoker* invoker_ = nullptr;
};
