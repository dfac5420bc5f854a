// Object 0x01000070: the message service. A message carries two values, a
// severity, its sender (copied from the source descriptor when it is
// created) and typed arguments; sent, it goes to the console and, when
// capture is on, to a list tests read.
#pragma once

#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "runtime/objects/message_sender.h"

struct HostMessageArgument {
    uint32_t type;
    std::vector<uint8_t> bytes;  // as given (a blob with its length word)

    uint32_t U32() const;
    int32_t I32() const;
    float Float() const;
    double Double() const;
    std::string Text() const;           // a string without its terminator
    std::vector<uint8_t> Blob() const;  // a blob's bytes without the length
};

struct HostMessage {
    uint64_t value = 0;
    uint32_t value32 = 0;
    uint32_t severity = 0;
    bool hasOid = false;
    uint32_t sourceOid = 0;
    std::string sourceName;
    bool hasClassId = false;
    Guid sourceClassId{};
    std::vector<HostMessageArgument> arguments;
};

// One line: severity, values, sender and arguments.
std::string HostMessageText(const HostMessage& message);

class HostMessageService final : public IRuntimeObject70 {
public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override { return refs_.Drop(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    // A severity above 4 is sent as 4. kHostHrBadArgument for a source
    // descriptor whose entries do not lie inside its data.
    HRESULT CreateMessage(uint64_t value, uint32_t value32, uint32_t severity, IMotionBaseAux* source,
                          IServiceMessage** out) override;

    // ---- host side ---------------------------------------------------------
    void SetEcho(bool on) { echo_ = on; }
    void SetCapture(bool on) { capture_ = on; }
    std::vector<HostMessage> Sent() const;
    void ClearSent();
    // Messages the service made and nobody has released yet.
    int64_t LiveMessages() const;
    void Deliver(const HostMessage& message);

    IComponentBase* AsComponent() { return static_cast<IRuntimeObject70*>(this); }
    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostRefCount refs_;
    bool echo_ = true;
    bool capture_ = false;  // a long run would keep every message
    mutable std::mutex mutex_;
    std::vector<HostMessage> sent_;
    std::atomic<int64_t> live_{0};
    friend class HostMessageObject;
};
