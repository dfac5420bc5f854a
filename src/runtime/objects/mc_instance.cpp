/*
 * Ties a motion control instance to its execution and preparation tasks and passes their callbacks
 * on to lists_. Parameters store the task ids and the sequence mode. SetObjStatePS applies the
 * init list and takes the JSON application; SetObjStateSO enables the lists, raises the default
 * objects where this instance is the default one, looks up the tasks and registers with them.
 * Callbacks then reach DispatchCycle, which lets the lists work in SAFEOP and OP. When
 * SetObjStatePS or SetObjStateSO fails it calls its downward counterpart, so those must cope with
 * half-finished work.
 */
#include "runtime/objects/mc_instance.h"

#include <cstring>

namespace {

constexpr uint32_t kLogError = 3;

// "" "name" (OID: 0x...): in front of every message.
#define MC_PREFIX "%s\"%s\" (OID: 0x%08x): "

// The prefix consumes three arguments, so a Log call with one of these formats passes a string,
// Name() and ObjectId() before the message's own values.
constexpr char kPreparationNotSet[] = MC_PREFIX "Parameter \"Preparation-Task OID\" is not set!";
constexpr char kPreparationInvalid[] =
    MC_PREFIX "Parameter \"Preparation-Task OID\" 0x%08x does not refer to valid task (error ID: 0x%08x)!";
constexpr char kExecutionNotSet[] = MC_PREFIX "Parameter \"Execution-Task OID\" is not set!";
constexpr char kExecutionInvalid[] =
    MC_PREFIX "Parameter \"Execution-Task OID\" (0x%08x) does not refer to valid task (error ID: 0x%08x)!";
constexpr char kExecutionMissingB[] = MC_PREFIX "Execution task missing interface (error ID: 0x%08x)";
constexpr char kInvalidSequence[] = MC_PREFIX "Invalid task internal sequence (error ID: 0x%08x)!";
constexpr char kServerTooOld[] =
    MC_PREFIX "Korvant version is too old for Motion Control configuration, use at least 3.1.";
constexpr char kSetStateFailed[] = MC_PREFIX "Failed to set \"%s\" (OID: 0x%08x) to %s (error ID: 0x%08x).";

}  // namespace

// The logger is bound to the place where the server is kept, not to a server, because none is set
// at construction.
McInstance::McInstance() : KDataAreaObject(kClassIdMcInstance), logger_(ServerRef(), "") {}

McInstance::~McInstance() {
    // Drop gives back references only; taking the instance off its tasks is the job of
    // UnregisterFromTasks.
    Drop(preparation_);
    Drop(execution_);
    Drop(execution2_);
    Drop(executionB_);
    Drop(executionB2_);
    clients_.Clear();
    ReleaseInterfaceRef(&jsonApp_);
}

// The class reaches IComponentBase through several interfaces, so a direct conversion would be
// ambiguous; IServedObject picks the one to hand out.
IComponentBase* CreateMcInstance() { return static_cast<IServedObject*>(NewComObject<McInstance>()); }

// Only the reference and the plain mark are reset. The oid and the record stay, so
// RegisterWithTasks can drop a binding and look it up again from the configured id.
template <class I>
void McInstance::Drop(Binding<I>& binding) {
    // The plain tasks are dropped without a release.
    if (binding.ref && !binding.plain) binding.ref->Release();
    binding.ref = nullptr;
    binding.plain = false;
}

HRESULT McInstance::QueryClassInterface(const Guid& iid, void** out) {
    void* answer = nullptr;
    if (iid == kIidIdEnumeration)
        answer = static_cast<IIdEnumeration*>(this);
    else if (iid == kIidDataArea || iid == kIidObjectParameters)
        return KDataAreaObject::QueryClassInterface(iid, out);
    else if (iid == kIidMcInstance)
        answer = static_cast<IMcInstance*>(this);
    else if (iid == kIidCyclicCallback)
        answer = static_cast<ICyclicCallback*>(this);
    else if (iid == kIidCyclicCallbackB)
        answer = static_cast<ICyclicCallbackB*>(&callbackB_);
    else if (iid == kIidClientRegistration)
        answer = static_cast<IClientRegistration*>(this);
    if (!answer) {
        *out = nullptr;
        return kHrInterfaceMissing;
    }
    // The reference is counted on the instance for callbackB_ too, as that is a member and lives
    // no longer than the instance. The data area branch has already returned and does not get
    // here.
    AddRef();
    *out = answer;
    return S_OK_;
}

HRESULT McInstance::NextId(uint32_t* index, uint32_t* id) {
    if (!index || !id) return E_POINTER_;
    // The caller starts with *index at 0 and passes it back unchanged: calls with 0 and 1 give the
    // two ids and leave 1 and 2; the call with 2 answers S_NOTHING_DONE and writes nothing.
    if (*index == 0)
        *id = kIdEnumerationFirst;
    else if (*index == 1)
        *id = kIdEnumerationSecond;
    else
        return S_NOTHING_DONE;
    ++*index;
    return S_OK_;
}

// ---- clients ----------------------------------------------------------------

HRESULT McInstance::AddClient(IComponentBase* object) { return clients_.Add(object); }

HRESULT McInstance::RemoveClient(IComponentBase* object) { return clients_.Remove(object); }

uint32_t McInstance::ClientCount() { return clients_.Count(); }

// ---- parameters -------------------------------------------------------------

HRESULT McInstance::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
        case kPidExecutionTask:
            return ReadParamValue(execution_.oid, length, data);
        case kPidPreparationTask:
            return ReadParamValue(preparation_.oid, length, data);
        case kPidLoggerLevel:
            return ReadParamValue(logger_.Level(), length, data);
        case kPidMjtContext:
            return ReadParamValue(mjtContext_, length, data);
        case kPidTaskSequence:
            return ReadParamValue(sequence_, length, data);
        case kPidStoredValue:
            return ReadParamValue(storedValue_, length, data);
        case kPidStatisticsOn:
            return ReadParamValue(statisticsOn_, length, data);
        case kPidMetStatistics:
            return ReadParamValue(lists_.MetLoad().Read(), length, data);
        case kPidMptStatistics:
            return ReadParamValue(lists_.MptLoad().Read(), length, data);
        default:
            return kHrUnknownParameter;
    }
}

HRESULT McInstance::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    switch (pid) {
        case kPidDataAreaDefinitions:
            return areas_.Define(data, length);
        case kPidExecutionTask:
        // The second id of each task is an alias for writing; ReadParameter does not know it. The
        // oid is merely stored: a binding in use keeps its task, and the new id counts from the
        // next RegisterWithTasks.
        case kPidExecutionTask2:
            return WriteParamValue(execution_.oid, length, data);
        case kPidPreparationTask:
        case kPidPreparationTask2:
            return WriteParamValue(preparation_.oid, length, data);
        case kPidLoggerLevel:
            return WriteParamValue(logger_.Level(), length, data);
        case kPidMjtContext:
            return WriteParamValue(mjtContext_, length, data);
        // Stores nothing; the answer tells whether the instance is in INIT.
        case kPidInitProbe:
            return State() == kObjStateInit ? S_NOTHING_DONE : kHrInvalidState;
        case kPidTaskSequence: {
            if (State() != kObjStateInit) return kHrInvalidState;
            // Read into a local first, so that a refused value leaves both sequence_ and the mode
            // of lists_ as they were. Modes 0 to 2 pass, 3 is refused.
            uint32_t mode = 0;
            const HRESULT hr = WriteParamValue(mode, length, data);
            if (Failed(hr)) return hr;
            if (mode >= kSequenceModeCount) {
                logger_.Log(kLogError, kInvalidSequence, "", Name(), ObjectId(), uint32_t(kHrNullObject));
                return kHrNullObject;
            }
            sequence_ = mode;
            lists_.SetMode(mode);
            return S_OK_;
        }
        case kPidStoredValue:
            return WriteParamValue(storedValue_, length, data);
        case kPidStatisticsOn: {
            const HRESULT hr = WriteParamValue(statisticsOn_, length, data);
            // Any value but 0 switches on, and writing one again while already on restarts both
            // load records.
            if (Succeeded(hr)) lists_.SetStatistics(statisticsOn_ != 0);
            return hr;
        }
        // These can be read but not written, hence a different answer from that for an unknown
        // parameter.
        case kPidMetStatistics:
        case kPidMptStatistics:
            return kHrBusy;
        default:
            return kHrUnknownParameter;
    }
}

HRESULT McInstance::DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    return areas_.Access(area, offset, length, pointer);
}

// ---- other objects ----------------------------------------------------------

IServedObject* FindDefaultMcObject(uint32_t n, IObjectServer* server) {
    // The object found is returned with a reference that the caller must release; null stands for
    // a number out of range, a missing object or one of another kind.
    if (!server || n > kDefaultMcObjectLast) return nullptr;
    void* p = nullptr;
    if (Failed(server->GetObjectByOid(kOidDefaultMcObjectBase + kDefaultMcObjectStride * n, kIidServedObject, &p)) ||
        !p)
        return nullptr;
    auto* served = static_cast<IServedObject*>(p);
    void* cyclic = nullptr;
    // The query serves as a test of the object's kind. Its extra reference goes back at once,
    // since the one in served keeps the object alive.
    if (Failed(served->QueryInterface(kIidMcCyclicObject, &cyclic)) || !cyclic) {
        served->Release();
        return nullptr;
    }
    static_cast<IComponentBase*>(cyclic)->Release();
    return served;
}

HRESULT McInstance::SetObjectStateLogged(IServedObject* object, uint32_t target) {
    if (!object) return E_POINTER_;
    const HRESULT hr = object->SetObjState(target, Server(), nullptr);
    if (Failed(hr)) {
        // Preset to 0, and the name buffer to zeros, so the message has printable values even if
        // the object does not answer.
        uint32_t oid = 0;
        object->GetObjectId(&oid);
        char name[kForeignNameChars + 1] = {};
        object->GetObjectName(name, sizeof name);
        logger_.Log(kLogError, kSetStateFailed, "", Name(), ObjectId(), name, oid, ObjStateName(target),
                    uint32_t(hr));
    }
    return hr;
}

HRESULT McInstance::DefaultObjectsToOp() {
    // Numbers without an object are skipped, so gaps are no error. The first failure ends the
    // climb, and its code is returned whatever the roll-back achieves.
    for (uint32_t n = 1; n <= kDefaultMcObjectLast; ++n) {
        IServedObject* object = FindDefaultMcObject(n, Server());
        if (!object) continue;
        const HRESULT hr = SetObjectStateLogged(object, kObjStateOp);
        object->Release();
        if (Succeeded(hr)) continue;
        // Back down from n to 1; only objects in OP are asked, so that the
        // roll-back never walks one up to SAFEOP.
        for (uint32_t k = n; k >= 1; --k) {
            IServedObject* done = FindDefaultMcObject(k, Server());
            if (!done) continue;
            uint32_t state = 0;
            if (Succeeded(done->GetObjState(&state)) && state == kObjStateOp)
                SetObjectStateLogged(done, kObjStateSafeop);
            done->Release();
        }
        return hr;
    }
    return S_OK_;
}

// ---- life cycle -------------------------------------------------------------

HRESULT McInstance::SetObjStateIP(IObjectServer* server, const InitParameterList* list) {
    void* ex = nullptr;
    // Asking for the extended interface is the version test; the pointer is not used further and
    // is released after the base class has made the transition.
    if (!server || Failed(server->QueryInterface(kIidObjectServerEx, &ex)) || !ex) {
        // The instance has no server yet, so its own logger is silent: the
        // refused server carries the reason, under the instance's level.
        IObjectServer* const refused = server;
        McLogger through(&refused, kMotionLogPrefix);
        through.Level() = logger_.Level();
        through.Enabled() = logger_.Enabled();
        through.Log(kLogError, kServerTooOld, "", Name(), ObjectId());
        return kHrServerTooOld;
    }
    const HRESULT hr = KComObject::SetObjStateIP(server, list);
    static_cast<IComponentBase*>(ex)->Release();
    return hr;
}

HRESULT McInstance::SetObjStatePS(const InitParameterList* list) {
    HRESULT hr = ApplyInitParameters(list);
    if (Failed(hr)) {
        // Undoes what was begun. This also works when the parameters failed and no application has
        // been taken yet.
        SetObjStateSP();
        return hr;
    }
    hr = BringUpJsonApp();
    if (Failed(hr)) {
        SetObjStateSP();
        return hr;
    }
    return S_OK_;
}

HRESULT McInstance::BringUpJsonApp() {
    // A reference from an earlier attempt is given back before the member is overwritten.
    ReleaseInterfaceRef(&jsonApp_);
    jsonApp_ = TakeJsonApp();
    // Having no application counts as success. One that is already initialised was set up through
    // another holder, so its parent and name are left alone and only the reference is kept.
    if (!jsonApp_ || jsonApp_->Initialised()) return S_OK_;
    IServedObject* app = jsonApp_->Served();
    // Parent and name come before Initialise, because that call registers the application with the
    // server.
    HRESULT hr = app->SetParentId(ObjectId());
    if (Succeeded(hr)) hr = app->SetObjectName(kJsonAppName);
    if (Succeeded(hr)) hr = jsonApp_->Initialise(Server());
    return hr;
}

HRESULT McInstance::SetObjStateSO() {
    // Enabled before the registration, so that the first callback already finds the lists running;
    // OnLeaveOp or SetObjStateOS may have switched them off.
    lists_.SetEnabled(true);
    HRESULT hr = S_OK_;
    if (ObjectId() == kOidDefaultMcInstance) {
        // The default objects go to OP before any task is registered, so this instance drives no
        // cycle while they are still on their way up.
        hr = DefaultObjectsToOp();
        if (Failed(hr)) {
            SetObjStateOS();
            return hr;
        }
    }
    hr = RegisterWithTasks();
    if (Failed(hr)) {
        SetObjStateOS();
        return hr;
    }
    // One instance registers the application; it may still be without its
    // task when another instance shut it down meanwhile.
    if (!jsonApp_ || !jsonApp_->Task()) return S_OK_;
    // Another instance has already put the application on its task. The own task registrations
    // made above stay in force, so this is no failure.
    if (jsonApp_->TaskRecord()->Registered()) return S_NOTHING_DONE;
    hr = jsonApp_->Task()->AddModule(jsonApp_->TaskRecord(), jsonApp_->Callback(), kCookieJsonApp, kOrderJsonApp);
    if (Failed(hr)) {
        SetObjStateOS();
        return hr;
    }
    jsonApp_->SetAppState(kObjStateOp);
    return S_OK_;
}

HRESULT McInstance::SetObjStateOS() {
    // The application leaves its task before the instance does. The checks make this usable from a
    // SetObjStateSO that failed at any point, when there may be no application, task or
    // registration.
    if (jsonApp_ && jsonApp_->Task() && jsonApp_->TaskRecord()->Registered()) {
        jsonApp_->Task()->RemoveModule(jsonApp_->TaskRecord());
        jsonApp_->SetAppState(kObjStatePreop);
    }
    UnregisterFromTasks();
    lists_.SetEnabled(false);
    return S_OK_;
}

HRESULT McInstance::SetObjStateSP() {
    // Shutdown needs the pointer and so precedes the release. It acts on the one shared
    // application, which is why other instances test Task() again before using it.
    if (jsonApp_ && jsonApp_->Initialised()) jsonApp_->Shutdown();
    ReleaseInterfaceRef(&jsonApp_);
    return S_OK_;
}

HRESULT McInstance::SetObjStatePI() {
    // The areas set up through kPidDataAreaDefinitions end here and must be defined again on the
    // next way up.
    areas_.Clear();
    return KDataAreaObject::SetObjStatePI();
}

// DispatchCycle still lets callbacks through in SAFEOP, so the state change alone would not stop
// the phases; this flag does.
void McInstance::OnLeaveOp() { lists_.SetEnabled(false); }

// ---- task registration ------------------------------------------------------

template <class I>
HRESULT McInstance::GetTask(uint32_t oid, const Guid& iid, I** out) {
    *out = nullptr;
    IObjectServer* server = Server();
    if (!server) return kHrNullObject;
    void* p = nullptr;
    const HRESULT hr = server->GetObjectByOid(oid, iid, &p);
    if (Failed(hr)) return hr;
    // A success without a pointer is turned into an error, so callers may use *out whenever the
    // result is a success.
    if (!p) return kHrNullObject;
    *out = static_cast<I*>(p);
    return S_OK_;
}

HRESULT McInstance::RegisterWithTasks() {
    // Both tasks are looked up before the first AddModule, so a wrong id is refused before any
    // callback can arrive. A failure returns at once and leaves references and registrations in
    // place; SetObjStateSO then clears them through SetObjStateOS.
    if (preparation_.oid == 0) {
        logger_.Log(kLogError, kPreparationNotSet, "", Name(), ObjectId());
        return kHrNullObject;
    }
    Drop(preparation_);
    HRESULT hr = GetTask(preparation_.oid, kIidCyclicCaller, &preparation_.ref);
    preparation_.plain = IsPlainTask(preparation_.oid);
    if (Failed(hr)) {
        logger_.Log(kLogError, kPreparationInvalid, "", Name(), ObjectId(), preparation_.oid, uint32_t(hr));
        return hr;
    }
    if (execution_.oid == 0) {
        logger_.Log(kLogError, kExecutionNotSet, "", Name(), ObjectId());
        return kHrNullObject;
    }
    Drop(execution_);
    hr = GetTask(execution_.oid, kIidCyclicCaller, &execution_.ref);
    execution_.plain = IsPlainTask(execution_.oid);
    if (Failed(hr)) {
        logger_.Log(kLogError, kExecutionInvalid, "", Name(), ObjectId(), execution_.oid, uint32_t(hr));
        return hr;
    }
    // The second registration holds its own reference, except on the plain
    // tasks, which are never released.
    const bool plain = execution_.plain;
    Drop(execution2_);
    // The copy includes the record, so it must be made before execution_.record is handed to
    // AddModule.
    execution2_ = execution_;
    if (!plain) execution2_.ref->AddRef();

    if (!plain) {
        Drop(executionB_);
        Drop(executionB2_);
        void* b = nullptr;
        if (Failed(execution_.ref->QueryInterface(kIidCyclicCallerB, &b)) || !b) {
            logger_.Log(kLogError, kExecutionMissingB, "", Name(), ObjectId(), uint32_t(kHrInterfaceMissing));
            return kHrInterfaceMissing;
        }
        executionB_.ref = static_cast<ICyclicCallerB*>(b);
        executionB_.oid = execution_.oid;
        executionB2_ = executionB_;
        // The query counted one reference for executionB_; the copy needs its own because both
        // bindings are dropped separately.
        executionB2_.ref->AddRef();
    } else {
        // No callback B is registered on a plain task, so the phases assigned to it would not run:
        // in split mode only the input phase would be left. The configured mode is therefore
        // replaced, and reading the parameter shows the new value.
        sequence_ = kSequenceOneCallback;
        lists_.SetMode(kSequenceOneCallback);
    }

    // The plain tasks are not released by their registrants; each of their
    // registrations holds one reference on the instance instead.
    hr = execution_.ref->AddModule(&execution_.record, this, kCookieMetStart, kOrderMetStart);
    if (Failed(hr)) return hr;
    hr = execution2_.ref->AddModule(&execution2_.record, this, kCookieMetEnd, kOrderMetEnd);
    if (Failed(hr)) return hr;
    hr = preparation_.ref->AddModule(&preparation_.record, this, kCookieMpt, kOrderMpt);
    if (Failed(hr)) return hr;
    // Filled only in the branch for tasks that are not plain. Start and end use the same
    // callbackB_ and are told apart by the cookie.
    if (executionB_.ref) {
        hr = executionB_.ref->AddModule(&executionB_.record, &callbackB_, kCookieMetStart, kOrderMetStart);
        if (Failed(hr)) return hr;
        hr = executionB2_.ref->AddModule(&executionB2_.record, &callbackB_, kCookieMetEnd, kOrderMetEndB);
        if (Failed(hr)) return hr;
    }
    return S_OK_;
}

void McInstance::UnregisterFromTasks() {
    // Of the four execution bindings this one is set first, so if it is null the others have
    // nothing to undo.
    if (execution_.ref) {
        if (execution_.plain) {
            // One reference per registration made on such a task; the task
            // binding itself is dropped without a release.
            Binding<ICyclicCaller>* plain[] = {&execution_, &execution2_};
            for (auto* b : plain) {
                // Read before the record is cleared, since it decides whether this registration's
                // reference on the instance has to be given back.
                const bool registered = b->record.Registered();
                b->ref = nullptr;
                b->plain = false;
                b->record = {};
                if (registered) Release();
            }
        } else {
            Binding<ICyclicCaller>* plain[] = {&execution_, &execution2_};
            for (auto* b : plain) {
                if (!b->ref) continue;
                // The task must be alive to take the record off, so the removal comes before Drop.
                // A binding whose AddModule was never reached is only dropped.
                if (b->record.Registered()) b->ref->RemoveModule(&b->record);
                Drop(*b);
            }
            Binding<ICyclicCallerB>* second[] = {&executionB_, &executionB2_};
            for (auto* b : second) {
                if (!b->ref) continue;
                if (b->record.Registered()) b->ref->RemoveModule(&b->record);
                Drop(*b);
            }
        }
    }
    if (preparation_.ref) {
        // Decided apart from the execution task, as one of the two can be plain and the other not.
        if (preparation_.plain) {
            const bool registered = preparation_.record.Registered();
            preparation_.ref = nullptr;
            preparation_.plain = false;
            preparation_.record = {};
            if (registered) Release();
        } else {
            if (preparation_.record.Registered()) preparation_.ref->RemoveModule(&preparation_.record);
            Drop(preparation_);
        }
    }
}

// ---- cycle ------------------------------------------------------------------

HRESULT McInstance::CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t cookie) {
    // Called as callback A, hence false for second.
    return DispatchCycle(caller, cookie, false);
}

HRESULT McInstance::DispatchCycle(ITaskContext* caller, uint32_t cookie, bool second) {
    const uint32_t state = State();
    // The state is looked up for each callback, so a transition takes effect with the next one.
    // The task gets S_OK_ in any case, also when nothing was run.
    lists_.Dispatch(state == kObjStateSafeop || state == kObjStateOp, caller, cookie, second);
    return S_OK_;
}
