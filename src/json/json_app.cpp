#include "json/json_app.h"

#include "runtime/module/module_references.h"

namespace {

// The application is made by its accessor, not by a class factory.
constexpr Guid kClassIdJsonApp = GuidFrom("6504728C-0096-4F7E-B419-9CD04860EA45");
constexpr uint32_t kJsonIndexGroup = 0xF070;
constexpr HRESULT kHrJsonAppNotReady = Hr(0x98110712u);
constexpr HRESULT kHrJsonWrongGroup = Hr(0x98110703u);
constexpr HRESULT kHrJsonWrongCommand = Hr(0x98110704u);

}  // namespace

JsonApp::JsonApp() : KComObject(kClassIdJsonApp) {}

JsonApp::~JsonApp() {
    if (initialised_) Shutdown();
    DropTask();
}

HRESULT JsonApp::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidCyclicCallback) {
        AddRef();
        *out = static_cast<ICyclicCallback*>(this);
        return S_OK_;
    }
    if (iid == kIidPexReadWrite) {
        AddRef();
        *out = static_cast<IPexReadWrite*>(this);
        return S_OK_;
    }
    return KComObject::QueryClassInterface(iid, out);
}

void JsonApp::DropTask() {
    if (task_) task_->Release();
    task_ = nullptr;
}

HRESULT JsonApp::Initialise(IObjectServer* server) {
    KeepServer(server);
    server_ = server;
    HRESULT hr = server ? S_OK_ : E_POINTER_;
    if (Succeeded(hr)) {
        DropTask();
        void* task = nullptr;
        hr = server->GetObjectByOid(kOidJsonAppTask, kIidCyclicCaller, &task);
        if (Succeeded(hr) && !task) hr = kHrNullObject;
        if (Succeeded(hr)) task_ = static_cast<ICyclicCaller*>(task);
    }
    if (Succeeded(hr)) {
        SetObjectId(kOidJsonApp);
        hr = server->AddObject(kOidJsonApp, static_cast<IServedObject*>(this));
    }
    if (Failed(hr)) {
        DropTask();
        initialised_ = false;
        SetStateField(kObjStateInit);
        return hr;
    }
    initialised_ = true;
    SetStateField(kObjStatePreop);
    return S_OK_;
}

void JsonApp::Shutdown() {
    if (initialised_) {
        // Taken off its task first: the task must not call an application
        // that has let go of it.
        if (task_ && record_.Registered()) task_->RemoveModule(&record_);
        if (Server()) Server()->RemoveObject(ObjectId());
        DropTask();
    }
    initialised_ = false;
    SetStateField(kObjStateInit);
}

HRESULT JsonApp::CycleUpdate(ITaskContext*, uintptr_t, uint32_t) {
    ++cycles_;
    core_.ProcessJsonCycle();
    return S_OK_;
}

HRESULT JsonApp::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                 uint32_t, uint32_t writeLength, const void* writeData, uint32_t) {
    if (!initialised_) return kHrJsonAppNotReady;
    if (group != kJsonIndexGroup) return kHrJsonWrongGroup;
    if (!header || header->command != kPexCommandReadWrite) return kHrJsonWrongCommand;
    if (!answer || (writeLength && !writeData)) return kHrJsonNotJson;
    JsonAnswerCallback callback;
    callback.sink = answer;
    callback.header = *header;
    answer->AddRef();
    // The text is parsed with its length: no copy, no terminator needed.
    return core_.HandleJsonRequestText(static_cast<const char*>(writeData), writeLength, callback);
}

IMcJsonApp* GetJsonAppInstance() {
    IComponentBase*& ref = JsonAppRef();
    if (!ref) {
        JsonApp* app = NewComObject<JsonApp>();
        if (!app) return nullptr;
        app->AddRef();
        ref = static_cast<IServedObject*>(app);
    }
    auto* app = static_cast<JsonApp*>(static_cast<IServedObject*>(ref));
    app->AddRef();
    return app;
}
