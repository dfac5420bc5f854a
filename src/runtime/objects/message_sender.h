// Structured messages of a motion object through the runtime's message
// service (object 0x01000070): two slots that two threads can fill at the
// same time, and the descriptor that names the sender to the service.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr uint32_t kOidMessageService = 0x01000070;
inline constexpr Guid kIidRuntimeObject70 = GuidFrom("B2D5D4E2-07F6-44F4-A292-92CA8035AA86");
inline constexpr Guid kIidMotionBaseAux = GuidFrom("F7BF6767-548B-493C-899B-06A477976F11");

// Keys of the descriptor's entries.
inline constexpr uint32_t kSourceKeyOid = 1;
inline constexpr uint32_t kSourceKeyClassId = 2;
inline constexpr uint32_t kSourceKeyName = 4;

// Argument type codes of the service.
enum MessageArgumentType : uint32_t {
    kArgU32 = 4,
    kArgI32 = 8,
    kArgFloat = 10,
    kArgDouble = 11,
    kArgString = 14,
    kArgBlob = 19,
};

inline constexpr uint32_t kMessageSeverityMax = 4;
inline constexpr HRESULT kHrInvalidArgument = Hr(0x80070057u);

struct SourceEntry {
    uint32_t key;
    uint32_t offset;
    uint32_t size;
};

// The descriptor as the service reads it.
class IMotionBaseAux : public IComponentBase {
public:
    virtual uint32_t EntryCount() = 0;               // 3
    virtual const SourceEntry* EntryTable() = 0;     // 4
    virtual uint32_t TotalSize() = 0;                // 5
    virtual const uint8_t* DataBuffer() = 0;         // 6

protected:
    ~IMotionBaseAux() = default;
};

class IMessageArguments : public IComponentBase {
public:
    virtual HRESULT AddArgument(uint32_t type, const void* data, uint32_t size) = 0;  // 3

protected:
    ~IMessageArguments() = default;
};

class IServiceMessage : public IComponentBase {
public:
    virtual HRESULT GetArguments(IMessageArguments** out) = 0;  // 3
    virtual HRESULT Send(uint32_t flags) = 0;                   // 4

protected:
    ~IServiceMessage() = default;
};

class IRuntimeObject70 : public IComponentBase {
public:
    virtual HRESULT CreateMessage(uint64_t value, uint32_t value2, uint32_t severity, IMotionBaseAux* source,
                                  IServiceMessage** out) = 0;  // 3

protected:
    ~IRuntimeObject70() = default;
};

class MessageSourceDescriptor final : public IMotionBaseAux {
public:
    // Null when memory is short; the caller holds the one reference.
    static MessageSourceDescriptor* Create();

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

    uint32_t EntryCount() override { return count_; }
    const SourceEntry* EntryTable() override { return entries_; }
    uint32_t TotalSize() override;
    const uint8_t* DataBuffer() override { return data_; }

    // Sets or replaces the value of a key. 0x8007000E when memory is short,
    // with the descriptor unchanged.
    HRESULT SetSourceEntry(uint32_t key, const void* bytes, uint32_t size);

private:
    MessageSourceDescriptor() = default;
    ~MessageSourceDescriptor();

    std::atomic<uint32_t> refs_{1};
    uint32_t count_ = 0;
    uint32_t total_ = 0;
    uint32_t capacity_ = 0;      // entries the table holds
    uint32_t dataCapacity_ = 0;  // bytes the buffer holds
    SourceEntry* entries_ = nullptr;
    uint8_t* data_ = nullptr;
};

// A sub-object of every motion object; the service, descriptor and trace
// index belong to the owner.
class McMessageSender {
public:
    // Tries at taking a slot before BeginMessage gives up with 0x98110704.
    static constexpr uint32_t kSlotTries = 100000;
    static constexpr uint32_t kSlotCount = 2;

    McMessageSender(IRuntimeObject70* const* service, MessageSourceDescriptor* const* source,
                    const uint32_t* traceIndex)
        : service_(service), source_(source), traceIndex_(traceIndex) {}
    virtual ~McMessageSender();
    McMessageSender(const McMessageSender&) = delete;
    McMessageSender& operator=(const McMessageSender&) = delete;

    virtual uint32_t TraceIndex() { return *traceIndex_; }
    virtual HRESULT BeginMessage(uint32_t* slot, uint64_t value, uint32_t value2, uint32_t severity);
    virtual HRESULT SendMessage(uint32_t slot);
    virtual void ReleaseMessage(uint32_t slot);
    virtual HRESULT AddBlob(uint32_t slot, const void* bytes, uint32_t length);
    virtual HRESULT AddU32(uint32_t slot, uint32_t value);
    virtual HRESULT AddI32(uint32_t slot, int32_t value);
    virtual HRESULT AddI32b(uint32_t slot, int32_t value) { return AddI32(slot, value); }
    virtual HRESULT AddU32b(uint32_t slot, uint32_t value) { return AddU32(slot, value); }
    virtual HRESULT AddU32c(uint32_t slot, uint32_t value) { return AddU32(slot, value); }
    virtual HRESULT AddFloat(uint32_t slot, float value);
    virtual HRESULT AddDouble(uint32_t slot, double value);
    virtual HRESULT AddString(uint32_t slot, const char* text);

    bool SlotBusy(uint32_t slot) const { return slot < kSlotCount && slots_[slot].busy.load() != 0; }

private:
    struct Slot {
        IServiceMessage* message = nullptr;
        std::atomic<uint32_t> busy{0};
    };
    void Add(uint32_t slot, uint32_t type, const void* data, uint32_t size);

    IRuntimeObject70* const* service_;
    MessageSourceDescriptor* const* source_;
    const uint32_t* traceIndex_;
    Slot slots_[kSlotCount];
};
