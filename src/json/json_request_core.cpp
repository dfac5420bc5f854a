#include "json/json_request_core.h"

#include <cstring>

#include "runtime/services/memory.h"
#include "runtime/util/no_value.h"

struct JsonBatch {
    JsonBuffer text;
    JsonWriter writer{text};
    JsonAnswerCallback callback;
    bool isArray = false;
    // Set under the deferred-list lock: from then on the cycle alone writes
    // the answers.
    std::atomic<bool> deferred{false};
    std::atomic<int32_t> outstanding{0};
    JsonRequestEntry* entries = nullptr;  // module memory
    JsonBatch* next = nullptr;

    ~JsonBatch() { MemFree(entries); }
};

namespace {

void Key(JsonWriter& w, const char* name) { w.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name))); }

bool NameIs(const JsonValue& v, const char* name) {
    return JsonNameEquals(v.GetString(), v.GetStringLength(), name);
}

void HeaderOnly(JsonBatch& b, uint32_t objectId, int32_t result) {
    b.writer.StartObject();
    WriteAnswerHeader(b.writer, objectId, result, 0);
    b.writer.EndObject();
}

void Send(JsonBatch* b) {
    if (b->isArray) b->writer.EndArray();
    b->callback.Invoke(S_OK_, b->text.GetString(), static_cast<uint32_t>(b->text.GetSize()));
    MemDelete(b);
}

void AnswerRequest(JsonRequestEntry& entry, int32_t result, uint32_t invokeId) {
    JsonBatch& b = *entry.batch;
    entry.result = result;
    b.writer.StartObject();
    WriteAnswerHeader(b.writer, entry.objectId, result, invokeId);
    Key(b.writer, "body");
    b.writer.StartObject();
    b.writer.EndObject();
    b.writer.EndObject();
    b.outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

struct FeedbackKind {
    uint32_t kind;
    uint32_t size;
};
constexpr FeedbackKind kFeedbackKinds[] = {{1, 8},      {0x102, 12}, {0x103, 12}, {0x104, 12}, {0x105, 12},
                                           {0x106, 12}, {0x107, 48}, {0x108, 12}, {0x109, 16}, {0x201, 12},
                                           {0x301, 20}, {0x302, 24}};

void Bool(JsonWriter& w, const char* key, const unsigned char* r, size_t at) {
    Key(w, key);
    w.Bool(r[at] != 0);
}

template <class T>
T At(const unsigned char* r, size_t at) {
    T v;
    std::memcpy(&v, r + at, sizeof v);
    return v;
}

}  // namespace

void JsonAnswerCallback::Invoke(HRESULT result, const char* text, uint32_t length) {
    if (!sink) return;
    sink->PexReadWriteRes(&header, result, length, text);
    Drop();
}

void JsonAnswerCallback::Drop() {
    if (sink) sink->Release();
    sink = nullptr;
}

JsonRequest::~JsonRequest() {
    if (object) object->Release();
}

void ReadJsonRequest(const JsonValue& request, IObjectServer* server, JsonRequest* out) {
    const JsonValue* type = FindMember(request, "requestType");
    if (!type || !type->IsString()) {
        out->result = kHrJsonBadField;
        return;
    }
    out->name = type->GetString();
    if (!JsonU32(FindMember(request, "objectId"), &out->objectId)) {
        out->result = kHrJsonBadField;
        return;
    }
    void* p = nullptr;
    if (server) server->GetObjectByOid(out->objectId, kIidServedObject, &p);
    if (!p) {
        out->result = kHrJsonNoObject;
        return;
    }
    out->object = static_cast<IServedObject*>(p);
    out->data = FindMember(request, "data");
    out->result = out->data ? S_OK_ : kHrJsonBadField;
}

JsonCommandRequest CDefaultJsonHandler::BuildCommand(const char*, size_t, const JsonValue&, uint32_t objectId) {
    JsonCommandRequest r;
    r.result = kHrJsonBadField;
    r.objectId = objectId;
    return r;
}

void CDefaultJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader*) {
    Key(w, "commandType");
    w.String("Unknown");
}

void WriteAnswerHeader(JsonWriter& w, uint32_t objectId, int32_t result, uint32_t invokeId) {
    Key(w, "header");
    w.StartObject();
    Key(w, "success");
    w.Bool(result >= 0);
    Key(w, "error");
    w.Int(result);
    if (objectId) {
        Key(w, "objectId");
        w.Uint(objectId);
    }
    if (invokeId) {
        Key(w, "invokeId");
        w.Uint(invokeId);
    }
    w.EndObject();
}

void WriteCommandFeedback(JsonWriter& w, IMcCommand* command) {
    const uint32_t kind = command->GetFeedbackKind();
    if (kind == 0) return;
    uint32_t size = 0;
    for (const FeedbackKind& k : kFeedbackKinds)
        if (k.kind == kind) size = k.size;
    if (size == 0) {
        WriteCommandState(w, kHrCommandNotSupported, -1);
        return;
    }
    alignas(8) unsigned char r[48] = {};
    if (kind == 0x107) std::memcpy(r + 16, &kNoValueMarker, 8);
    HRESULT hr = S_OK_;
    command->CommandPeekFeedback(&hr, r, size);
    if (hr == kHrCommandStillPending) {
        WriteCommandState(w, 0, 0);
        return;
    }
    if (Failed(hr)) {
        WriteCommandState(w, hr, -1);
        return;
    }
    WriteCommandState(w, At<int32_t>(r, 4), At<int32_t>(r, 0));
    switch (kind) {
        case 0x102:
            Bool(w, "inSync", r, 8);
            Bool(w, "startSync", r, 9);
            Bool(w, "masterHasError", r, 10);
            break;
        case 0x103: Bool(w, "inVelocity", r, 8); break;
        case 0x104: Bool(w, "inLoad", r, 8); break;
        case 0x105: Bool(w, "limitingMotion", r, 8); break;
        case 0x106: Bool(w, "inPosition", r, 8); break;
        case 0x107:
            Key(w, "recordedPosition");
            WriteSpecialDouble(w, At<double>(r, 16));
            Key(w, "recordedDcTime");
            w.Int64(At<int64_t>(r, 24));
            Key(w, "counter");
            w.Uint(At<uint32_t>(r, 40));
            break;
        case 0x109:
            Key(w, "phasing");
            WriteSpecialDouble(w, At<double>(r, 8));
            break;
        case 0x201: Bool(w, "inSync", r, 8); break;
        case 0x302: Bool(w, "inSync", r, 20); break;
        default: break;
    }
}

JsonRequestCore::Ring::Ring(Ring&& other) noexcept : head(other.head), count(other.count) {
    for (int i = 0; i < 5; ++i) {
        slots[i] = other.slots[i];
        other.slots[i] = {};
    }
    other.count = 0;
}

JsonRequestCore::Ring::~Ring() {
    for (Slot& s : slots)
        if (s.command) s.command->Release();
}

JsonRequestCore::JsonRequestCore(IObjectServer* const* server) : server_(server) {
    InitializeSpinLock(deferredLock_);
    InitializeSpinLock(pendingLock_);
    for (uint32_t place = 0; place < kJsonHandlerCount; ++place) handlers_[place] = MakeJsonHandler(place);
}

JsonRequestCore::~JsonRequestCore() {
    for (JsonBatch* b = deferredHead_; b;) {
        JsonBatch* next = b->next;
        b->callback.Drop();
        MemDelete(b);
        b = next;
    }
    for (Pending* p = pendingHead_; p;) {
        Pending* next = p->next;
        p->command->Release();
        MemDelete(p);
        p = next;
    }
    for (IJsonRequestHandler*& h : handlers_) {
        MemDelete(h);
        h = nullptr;
    }
    DeleteSpinLock(deferredLock_);
    DeleteSpinLock(pendingLock_);
}

void JsonRequestCore::SetHandler(uint32_t place, IJsonRequestHandler* handler) {
    if (place >= kJsonHandlerCount) {
        MemDelete(handler);
        return;
    }
    MemDelete(handlers_[place]);
    handlers_[place] = handler;
}

size_t JsonRequestCore::DeferredCount() {
    RtSpinLockGuard g(deferredLock_);
    size_t n = 0;
    for (JsonBatch* b = deferredHead_; b; b = b->next) ++n;
    return n;
}

HRESULT JsonRequestCore::HandleJsonRequestText(const char* text, size_t length, JsonAnswerCallback callback) {
    JsonDocumentPtr doc = ParseJson(text, length);
    if (!doc) {
        callback.Drop();
        return kHrJsonNotJson;
    }
    JsonBatch* batch = MemNew<JsonBatch>();
    batch->callback = callback;
    const size_t count = doc->IsArray() ? doc->Size() : 1;
    batch->entries = static_cast<JsonRequestEntry*>(MemAllocOrRaise(sizeof(JsonRequestEntry) * (count ? count : 1)));
    for (size_t i = 0; i < count; ++i) ::new (&batch->entries[i]) JsonRequestEntry{batch, 0, 0};
    if (doc->IsArray()) {
        batch->isArray = true;
        batch->writer.StartArray();
        size_t i = 0;
        for (const JsonValue& request : doc->GetArray()) TakeRequest(*batch, batch->entries[i++], request);
    } else {
        TakeRequest(*batch, batch->entries[0], *doc);
    }
    if (batch->outstanding.load(std::memory_order_acquire) != 0) Defer(batch);
    else Send(batch);
    return S_OK_;
}

void JsonRequestCore::Defer(JsonBatch* batch) {
    RtSpinLockGuard g(deferredLock_);
    batch->deferred.store(true, std::memory_order_release);
    if (deferredTail_) deferredTail_->next = batch;
    else deferredHead_ = batch;
    deferredTail_ = batch;
}

void JsonRequestCore::TakeRequest(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request) {
    uint32_t oid = 0;
    entry.objectId = JsonU32(FindMember(request, "objectId"), &oid) ? oid : 0;
    batch.outstanding.fetch_add(1, std::memory_order_acq_rel);
    entry.result = Dispatch(batch, entry, request);
}

int32_t JsonRequestCore::Dispatch(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request) {
    JsonWriter& w = batch.writer;
    const JsonValue* type = request.IsObject() ? FindMember(request, "requestType") : nullptr;
    int32_t result = S_OK_;
    if (!request.IsObject() || !type || !type->IsString()) {
        // An element that is no request still gets its place in the answer.
        result = request.IsObject() ? kHrJsonBadField : kHrJsonNotJson;
        HeaderOnly(batch, entry.objectId, result);
    } else if (NameIs(*type, "mcFeedback") || NameIs(*type, "mcContinuousUpdate")) {
        const bool channel = NameIs(*type, "mcContinuousUpdate");
        uint32_t invokeId = 0;
        JsonBuffer body;
        JsonWriter bw(body);
        bw.StartObject();
        result = AnswerFeedback(bw, entry.objectId, request, channel, &invokeId);
        bw.EndObject();
        w.StartObject();
        if (channel || result >= 0) {
            Key(w, "body");
            w.RawValue(body.GetString(), body.GetSize(), rapidjson::kObjectType);
        }
        WriteAnswerHeader(w, entry.objectId, result, invokeId);
        w.EndObject();
    } else if (NameIs(*type, "mcCommandHistory")) {
        JsonBuffer body;
        JsonWriter bw(body);
        bw.StartObject();
        result = AnswerHistory(bw, entry.objectId);
        bw.EndObject();
        w.StartObject();
        if (result >= 0) {
            Key(w, "body");
            w.RawValue(body.GetString(), body.GetSize(), rapidjson::kObjectType);
        }
        WriteAnswerHeader(w, entry.objectId, result, 0);
        w.EndObject();
    } else if (NameIs(*type, "mcCommand")) {
        // A submitted command is answered from the cycle: the count stays
        // raised until then.
        AnswerCommandRequest(batch, entry, request);
        return entry.result;
    } else {
        IJsonRequestHandler* handler = nullptr;
        for (IJsonRequestHandler* h : handlers_)
            if (!handler && h && h->MatchRequestName(type->GetString(), type->GetStringLength())) handler = h;
        if (handler) {
            AnswerHandlerRequest(batch, entry, request, handler);
            return entry.result;
        }
        if (NameIs(*type, "ping")) {
            w.StartObject();
            Key(w, "body");
            w.StartObject();
            Key(w, "ping");
            w.Bool(true);
            w.EndObject();
            WriteAnswerHeader(w, entry.objectId, 0, 0);
            w.EndObject();
        } else {
            result = kHrJsonBadField;
            HeaderOnly(batch, entry.objectId, result);
        }
    }
    batch.outstanding.fetch_sub(1, std::memory_order_acq_rel);
    return result;
}

HRESULT JsonRequestCore::AnswerFeedback(JsonWriter& w, uint32_t objectId, const JsonValue& request, bool channel,
                                        uint32_t* invokeId) {
    if (objectId < kJsonFirstObjectId) return kHrJsonBadObject;
    if (!JsonU32(FindMember(request, "invokeId"), invokeId)) return kHrJsonBadField;
    if (channel) {
        const uint8_t one = 1;
        return WriteJsonCommandChannel(objectId, *invokeId, &one, 1);
    }
    CJsonCommand* command = FindJsonCommand(objectId, *invokeId);
    if (!command) return kHrJsonBadField;
    WriteCommandFeedback(w, command);
    command->Release();
    return S_OK_;
}

HRESULT JsonRequestCore::AnswerHistory(JsonWriter& w, uint32_t objectId) {
    IObjectServer* server = Server();
    if (!server) return kHrJsonNoInterface;
    void* p = nullptr;
    const HRESULT hr = server->GetObjectByOid(objectId, kIidMcCommandHistory, &p);
    if (Failed(hr)) return hr;
    if (!p) return kHrJsonBadObject;
    auto* history = static_cast<IMcCommandHistory*>(p);
    McCommandHistoryItem items[5];
    for (McCommandHistoryItem& i : items) i = {nullptr, 0, -1234567890};
    uint32_t count = 5;
    HRESULT code = S_OK_;
    history->GetCommandHistory(&code, items, &count);
    history->Release();
    if (count > 5) count = 5;
    if (Failed(code)) {
        for (uint32_t i = 0; i < count; ++i)
            if (items[i].command) items[i].command->Release();
        return code;
    }
    Key(w, "commandCount");
    w.Uint(count);
    if (count) {
        Key(w, "commands");
        w.StartArray();
        for (uint32_t i = 0; i < count; ++i) {
            IMcCommand* c = items[i].command;
            if (!c) continue;
            w.StartObject();
            Key(w, "initialProcessingTime");
            w.Int64(items[i].time);
            Key(w, "parameters");
            w.StartObject();
            const McCommandHeader* data = c->GetCommandData();
            IJsonRequestHandler* describer = handlers_[4];
            for (IJsonRequestHandler* h : handlers_)
                if (h && data && h->IsKnownCommandType(data)) {
                    describer = h;
                    break;
                }
            describer->WriteCommandDescription(w, data);
            w.EndObject();
            Key(w, "feedback");
            w.StartObject();
            WriteCommandFeedback(w, c);
            w.EndObject();
            w.EndObject();
            c->Release();
        }
        w.EndArray();
    }
    return S_OK_;
}

bool JsonRequestCore::AnswerCommandRequest(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request) {
    JsonCommandRequest command;
    command.result = S_OK_;
    const JsonValue* cmd = FindMember(request, "cmd");
    uint32_t oid = 0;
    const JsonValue* data = nullptr;
    if (!cmd || !cmd->IsString()) command.result = kHrJsonBadField;
    else if (!JsonU32(FindMember(request, "objectId"), &oid)) command.result = kHrJsonBadObject;
    else if (oid < kJsonFirstObjectId) command.result = kHrJsonBadField;
    else if (!(data = FindMember(request, "data"))) command.result = kHrJsonBadField;
    else {
        IJsonRequestHandler* builder = nullptr;
        for (IJsonRequestHandler* h : handlers_)
            if (!builder && h && h->MatchCommandName(cmd->GetString(), cmd->GetStringLength())) builder = h;
        if (!builder) command.result = kHrJsonBadField;
        else {
            command = builder->BuildCommand(cmd->GetString(), cmd->GetStringLength(), *data, oid);
            if (command.valid && !command.payload) {
                command.valid = false;
                command.result = kHrJsonNoInterface;
            }
        }
    }
    if (!command.valid) {
        MemFree(command.payload);
        entry.result = Failed(command.result) ? command.result : kHrJsonBadField;
        JsonWriter& w = batch.writer;
        w.StartObject();
        WriteAnswerHeader(w, entry.objectId, entry.result, 0);
        Key(w, "body");
        w.StartObject();
        Key(w, "description");
        w.String(kJsonVersionMismatch);
        w.EndObject();
        w.EndObject();
        batch.outstanding.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    command.objectId = oid;
    if (PendingCount() >= kJsonMaxPending) {
        MemFree(command.payload);
        AnswerRequest(entry, kHrJsonTooManyPending, 0);
        return false;
    }
    SubmitJsonCommand(command, &entry);
    return true;
}

void JsonRequestCore::AnswerHandlerRequest(JsonBatch& batch, JsonRequestEntry& entry, const JsonValue& request,
                                           IJsonRequestHandler* handler) {
    JsonWriter& w = batch.writer;
    w.StartObject();
    Key(w, "body");
    w.StartObject();
    const JsonValue* id = FindMember(request, "id");
    int32_t result = S_OK_;
    if (!id || !id->IsString()) {
        Key(w, "description");
        w.String(kJsonVersionMismatch);
        result = kHrJsonBadField;
    } else {
        Key(w, "id");
        w.String(id->GetString(), id->GetStringLength());
        JsonRequest r;
        ReadJsonRequest(request, Server(), &r);
        result = Failed(r.result) ? r.result : handler->HandleRequest(w, r, Server());
    }
    w.EndObject();
    WriteAnswerHeader(w, entry.objectId, result, 0);
    w.EndObject();
    entry.result = result;
    batch.outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

void JsonRequestCore::SubmitJsonCommand(JsonCommandRequest& request, JsonRequestEntry* entry) {
    McCommandHeader* payload = request.payload;
    request.payload = nullptr;
    CJsonCommand* command = CJsonCommand::Create(payload, request.feedbackKind, request.feedbackSize,
                                                 request.channelKind, request.channelSize);
    IMcCommand* ref = nullptr;
    if (command) command->QueryInterface(kIidMcCommand, reinterpret_cast<void**>(&ref));
    HRESULT hr = S_OK_;
    IObjectServer* server = Server();
    if (!server || !command || request.objectId == 0) hr = kHrJsonNoInterface;
    else {
        void* p = nullptr;
        hr = server->GetObjectByOid(request.objectId, kIidMcCommandTarget, &p);
        if (Succeeded(hr) && !p) hr = kHrJsonNoInterface;
        if (Succeeded(hr)) {
            auto* target = static_cast<IMcCommandTarget*>(p);
            target->SubmitCommand(&hr, ref);
            target->Release();
        } else if (p) {
            static_cast<IComponentBase*>(p)->Release();
        }
    }
    if (Failed(hr)) {
        AnswerRequest(*entry, hr, 0);
        if (ref) ref->Release();
        return;
    }
    const uint32_t invokeId = RecordSubmittedCommand(request.objectId, command);
    Pending* p = MemNew<Pending>(Pending{nullptr, entry, invokeId, command});
    RtSpinLockGuard g(pendingLock_);
    if (pendingTail_) pendingTail_->next = p;
    else pendingHead_ = p;
    pendingTail_ = p;
    pendingCount_.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t JsonRequestCore::RecordSubmittedCommand(uint32_t objectId, CJsonCommand* command) {
    sequence_ = sequence_ == 0xFFFFFFFFu ? 1 : sequence_ + 1;
    Ring& ring = histories_.Emplace(objectId).position->Value();
    command->AddRef();
    Ring::Slot* slot;
    if (ring.count == 5) {
        slot = &ring.slots[ring.head];
        slot->command->Release();
        ring.head = (ring.head + 1) % 5;
    } else {
        slot = &ring.slots[(ring.head + ring.count) % 5];
        ++ring.count;
    }
    *slot = {sequence_, command};
    return sequence_;
}

CJsonCommand* JsonRequestCore::FindJsonCommand(uint32_t objectId, uint32_t invokeId) {
    auto pos = histories_.Find(objectId);
    if (!pos.node) return nullptr;
    Ring& ring = pos->Value();
    for (uint32_t i = 0; i < ring.count; ++i) {
        Ring::Slot& s = ring.slots[(ring.head + i) % 5];
        if (s.command && s.invokeId == invokeId) {
            s.command->AddRef();
            return s.command;
        }
    }
    return nullptr;
}

HRESULT JsonRequestCore::WriteJsonCommandChannel(uint32_t objectId, uint32_t invokeId, const void* value,
                                                 uint32_t size) {
    CJsonCommand* command = FindJsonCommand(objectId, invokeId);
    if (!command) return kHrJsonBadField;
    HRESULT hr = S_OK_;
    command->WriteChannel(&hr, value, size);
    command->Release();
    return hr;
}

void JsonRequestCore::ProcessJsonCycle() {
    {
        JsonBatch* done = nullptr;
        JsonBatch** doneTail = &done;
        {
            RtSpinLockGuard g(deferredLock_);
            JsonBatch* prev = nullptr;
            for (JsonBatch* b = deferredHead_; b;) {
                JsonBatch* next = b->next;
                if (b->outstanding.load(std::memory_order_acquire) == 0) {
                    (prev ? prev->next : deferredHead_) = next;
                    if (deferredTail_ == b) deferredTail_ = prev;
                    b->next = nullptr;
                    *doneTail = b;
                    doneTail = &b->next;
                } else {
                    prev = b;
                }
                b = next;
            }
        }
        while (done) {
            JsonBatch* next = done->next;
            Send(done);
            done = next;
        }
    }
    if (pendingCount_.load(std::memory_order_acquire) == 0) return;
    Pending* answered = nullptr;
    AcquireSpinLock(pendingLock_);
    Pending* prev = nullptr;
    for (Pending* p = pendingHead_; p;) {
        const int32_t state = p->command->State();
        if (state == kCommandPending || !p->entry->batch->deferred.load(std::memory_order_acquire)) {
            prev = p;
            p = p->next;
            continue;
        }
        Pending* next = p->next;
        (prev ? prev->next : pendingHead_) = next;
        if (pendingTail_ == p) pendingTail_ = prev;
        ReleaseSpinLock(pendingLock_);
        AnswerRequest(*p->entry, JsonCommandResult(state), p->invokeId);
        p->next = answered;
        answered = p;
        AcquireSpinLock(pendingLock_);
        p = prev ? prev->next : pendingHead_;
    }
    ReleaseSpinLock(pendingLock_);
    while (answered) {
        Pending* next = answered->next;
        answered->command->Release();
        MemDelete(answered);
        pendingCount_.fetch_sub(1, std::memory_order_acq_rel);
        answered = next;
    }
}
