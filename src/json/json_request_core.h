// The state the JSON API keeps between requests: the handler registry, the
// batches waiting for command answers, the commands waiting to be answered
// and each target's last five JSON commands. The indication parses and
// dispatches a request text; the cycle answers finished commands and sends
// finished batches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "json/json_codecs.h"
#include "json/json_command.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrJsonBadObject = Hr(0x98118145u);
inline constexpr HRESULT kHrJsonNoInterface = Hr(0x9811071Au);
inline constexpr HRESULT kHrJsonNoObject = Hr(0x9811071Du);
inline constexpr HRESULT kHrJsonTooManyPending = Hr(0x98118144u);
inline constexpr uint32_t kJsonMaxPending = 4096;
inline constexpr uint32_t kJsonHandlerCount = 7;
inline constexpr uint32_t kJsonFirstObjectId = 0x100000;
inline constexpr char kJsonVersionMismatch[] = "App/Driver version mismatch detected. Please check package versions.";

// Invoked once with the answer text, or dropped unanswered.
struct JsonAnswerCallback {
    IPexAnswerTarget* sink = nullptr;  // counted
    PexRequestHeader header{};

    void Invoke(HRESULT result, const char* text, uint32_t length);
    void Drop();
};

// What a handler builds and the core submits.
struct JsonCommandRequest {
    bool valid = false;
    McCommandHeader* payload = nullptr;  // module memory, owned
    HRESULT result = 0;
    uint32_t objectId = 0;
    uint32_t feedbackKind = 0, feedbackSize = 0;
    uint32_t channelKind = 0, channelSize = 0;
};

// The generic request of the handlers' own request names.
struct JsonRequest {
    const char* name = nullptr;
    uint32_t objectId = 0;
    IServedObject* object = nullptr;  // counted
    const JsonValue* data = nullptr;
    HRESULT result = 0;
    ~JsonRequest();
};

// Reads "requestType", "objectId" (looked up through the server) and "data".
void ReadJsonRequest(const JsonValue& request, IObjectServer* server, JsonRequest* out);

class IJsonRequestHandler {
public:
    virtual bool MatchRequestName(const char* name, size_t length) = 0;
    virtual bool IsKnownCommandType(const McCommandHeader* data) = 0;
    virtual bool MatchCommandName(const char* name, size_t length) = 0;
    virtual HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) = 0;
    virtual JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                            uint32_t objectId) = 0;
    // Reads only inside the command's size word.
    virtual void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) = 0;
    virtual ~IJsonRequestHandler() = default;
};

// Matches nothing; the registry's fifth place.
class CDefaultJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char*, size_t) override { return false; }
    bool IsKnownCommandType(const McCommandHeader*) override { return false; }
    bool MatchCommandName(const char*, size_t) override { return false; }
    HRESULT HandleRequest(JsonWriter&, const JsonRequest&, IObjectServer*) override { return S_OK_; }
    JsonCommandRequest BuildCommand(const char*, size_t, const JsonValue&, uint32_t) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader*) override;
};

// The registry's handler for a place (module memory), null for a place
// without one.
IJsonRequestHandler* MakeJsonHandler(uint32_t place);

struct JsonBatch;

struct JsonRequestEntry {
    JsonBatch* batch = nullptr;
    uint32_t objectId = 0;
    int32_t result = 0;
};

class JsonRequestCore {
public:
    explicit JsonRequestCore(IObjectServer* const* server);
    ~JsonRequestCore();
    JsonRequestCore(const JsonRequestCore&) = delete;
    JsonRequestCore& operator=(const JsonRequestCore&) = delete;

    // 0: taken, the callback is or will be invoked once; 0x98110706: not
    // JSON (or beyond a bound), the callback was dropped.
    HRESULT HandleJsonRequestText(const char* text, size_t length, JsonAnswerCallback callback);
    void ProcessJsonCycle();

    // Places 0..6; the registry owns what it is given. Null leaves the place
    // with no handler.
    void SetHandler(uint32_t place, IJsonRequestHandler* handler);
    IJsonRequestHandler* Handler(uint32_t place) const { return place < kJsonHandlerCount ? handlers_[place] : nullptr; }

    void SubmitJsonCommand(JsonCommandRequest& request, JsonRequestEntry* entry);
    // A new reference to the command, or null.
    CJsonCommand* FindJsonCommand(uint32_t objectId, uint32_t invokeId);
    HRESULT WriteJsonCommandChannel(uint32_t objectId, uint32_t invokeId, const void* value, uint32_t size);

    uint32_t PendingCount() const { return pendingCount_.load(std::memory_order_acquire); }
    size_t DeferredCount();
    // Only for tests: the next invoke id follows this one.
    void SetSequence(uint32_t last) { sequence_ = last; }

private:
    struct Pending {
        Pending* next;
        JsonRequestEntry* entry;
        uint32_t invokeId;
        CJsonCommand* command;  // counted
    };
    struct Ring {
        struct Slot {
            uint32_t invokeId = 0;
            CJsonCommand* command = nullptr;  // counted
        };
        Slot slots[5];
        uint32_t head = 0, count = 0;
        Ring() = default;
        Ring(Ring&& other) noexcept;
        Ring& operator=(Ring&&) = delete;
        ~Ring();
    };

    IObjectServer* Server() const { return server_ ? *server_ : nullptr; }
    void TakeRequest(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request);
    int32_t Dispatch(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request);
    bool AnswerCommandRequest(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request);
    HRESULT AnswerFeedback(JsonWriter& w, uint32_t objectId, const JsonValue& request, bool channel, uint32_t* invokeId);
    HRESULT AnswerHistory(JsonWriter& w, uint32_t objectId);
    void AnswerHandlerRequest(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request,
                              IJsonRequestHandler* handler);
    uint32_t RecordSubmittedCommand(uint32_t objectId, CJsonCommand* command);
    void Defer(JsonBatch* batch);

    IObjectServer* const* server_;
    IJsonRequestHandler* handlers_[kJsonHandlerCount] = {};
    RtSpinLock deferredLock_{};
    JsonBatch* deferredHead_ = nullptr;
    JsonBatch* deferredTail_ = nullptr;
    RtSpinLock pendingLock_{};
    Pending* pendingHead_ = nullptr;
    Pending* pendingTail_ = nullptr;
    std::atomic<uint32_t> pendingCount_{0};
    RtHashMap<uint32_t, Ring> histories_;
    uint32_t sequence_ = 0;
};

void WriteAnswerHeader(JsonWriter& w, uint32_t objectId, int32_t result, uint32_t invokeId);
// Writes the state and the feedback members of a command into the open
// object.
void WriteCommandFeedback(JsonWriter& w, IMcCommand* command);
