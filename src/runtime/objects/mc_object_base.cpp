/*
 * Takes a motion object from PREOP to SAFEOP and back, and forwards its commands to the rings. On
 * the way up it walks the parent chain to an McInstance, reads the task ids from that instance,
 * acquires the contexts, builds the display name and log prefix, and registers with the parent
 * last. The order matters because the context lookups need the instance and the prefix needs the
 * display name. The way down removes the registration and gives the references back. The stored
 * task ids belong to the context references, since they decide whether a reference is released or
 * just forgotten.
 */
#include "runtime/objects/mc_object_base.h"

#include <cstring>

#include "runtime/util/format.h"

namespace {

// "" "name" (OID: 0x...): in front of every message of the base.
#define MO_PREFIX "%s\"%s\" (OID: 0x%08x): "

// Every format built on MO_PREFIX takes an empty string, the name and the OID before its own
// arguments. The calls are variadic, so a new message must keep that order.
constexpr char kUsingMcInstance[] = MO_PREFIX "Using McInstance with OID=0x%08x.";
constexpr char kMcInstanceNotFound[] = MO_PREFIX "McInstance not found - check context settings (error ID: 0x%08x).";
constexpr char kContextNotMet[] =
    MO_PREFIX "Context configured in McInstance must be MET but is Task with OID 0x%08x (error ID: 0x%08x).";
constexpr char kContextMissing[] = MO_PREFIX "Failed to acquire mandatory %s Context (error ID: 0x%08x).";
constexpr char kCoresDiffer[] = MO_PREFIX
    "Configured MET and MPT must be assigned to same CPU core but are not (%u vs. %u) (error ID: 0x%08x).";
constexpr char kNameColons[] =
    MO_PREFIX "It is not allowed to have any ':' in the MC project name or in the context name";

// A task that does not tell its core never matches the other.
constexpr uint32_t kNoMetCore = 0xFFFFFFFFu;
constexpr uint32_t kNoMptCore = 0xFFFFFFFEu;

}  // namespace

// Levels 1 to 4 map in reverse to 3 to 0. Anything else, including 0 and negative levels, gives 4.
uint32_t TraceIndexOfLevel(int32_t level) {
    switch (level) {
        case 1: return 3;
        case 2: return 2;
        case 3: return 1;
        case 4: return 0;
        default: return 4;
    }
}

void LogPrefixAdapter::Log(uint32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(type, format, args);
    va_end(args);
}

void LogPrefixAdapter::LogV(uint32_t type, const char* format, va_list args) {
    char text[kLoggerPrefixSize];
    // With the prefix Axis this writes 8 characters, so the message text gets the remaining 248 of
    // the 256 bytes. A negative result counts as no prefix, and a prefix that fills the buffer
    // leaves the message out.
    int32_t n = FormatToBuffer(text, sizeof text, "\"%s\": ", prefix_ ? prefix_ : "");
    if (n < 0) n = 0;
    if (n < static_cast<int32_t>(sizeof text) - 1) FormatToBufferV(text + n, sizeof text - n, format ? format : "", args);
    text[sizeof text - 1] = '\0';
    // The finished text goes through "%s", so a percent sign in a name or an argument is not read
    // as a format again.
    logger_.Log(type, "%s", text);
}

// The prefix adapter keeps a pointer to loggerPrefix_, and the sender is given the addresses of
// the service, source and trace index. These members are therefore declared before their users,
// and the prefix can be formatted later, in SetObjStatePS.
McObjectBase::McObjectBase(const Guid& classId, uint32_t metRingCapacity, uint32_t mptRingCapacity,
                           bool metContext, bool mcInstanceRequired)
    : KDataAreaObject(classId),
      logger_(ServerRef(), kMotionLogPrefix),
      prefixLog_(logger_, loggerPrefix_),
      source_(MessageSourceDescriptor::Create()),
      sender_(&messageService_, &source_, &traceIndex_),
      rings_(metRingCapacity, mptRingCapacity),
      metContext_(metContext),
      mcInstanceRequired_(mcInstanceRequired) {}

McObjectBase::~McObjectBase() {
    ReleaseAcquired();
    // False skips RemoveClient, which would hand the parent a pointer to an object already being
    // destroyed. The reference to the registration interface is still released.
    DropParentRegistration(false);
    ReleaseInterfaceRef(&messageService_);
    ReleaseInterfaceRef(&source_);
}

HRESULT McObjectBase::QueryClassInterface(const Guid& iid, void** out) {
    void* answer = nullptr;
    if (iid == kIidIdEnumeration)
        answer = static_cast<IIdEnumeration*>(this);
    else if (iid == kIidDataArea || iid == kIidObjectParameters)
        return KDataAreaObject::QueryClassInterface(iid, out);
    else if (iid == kIidMcCommandTarget)
        answer = static_cast<IMcCommandTarget*>(this);
    else if (iid == kIidMcCommandHistory)
        answer = static_cast<IMcCommandHistory*>(this);
    if (!answer) return KDataAreaObject::QueryClassInterface(iid, out);
    // The caller owns one reference to the interface it gets. The casts above matter because each
    // base interface has its own address within the object.
    AddRef();
    *out = answer;
    return S_OK_;
}

HRESULT McObjectBase::NextId(uint32_t* index, uint32_t* id) {
    if (!index || !id) return E_POINTER_;
    // The enumeration has one entry: index 0 yields the id and moves to 1, and any later index
    // ends it.
    if (*index != 0) return S_NOTHING_DONE;
    *id = kIdEnumerationMotionObject;
    ++*index;
    return S_OK_;
}

// ---- commands ---------------------------------------------------------------

void McObjectBase::SubmitCommand(HRESULT* code, IMcCommand* command) {
    // The code handed back is S_OK_ for every submission, so it tells nothing about how the
    // command ends.
    rings_.Submit(*this, command);
    if (code) *code = S_OK_;
}

uint32_t McObjectBase::GetCommandQueue(uint32_t) { return kCommandQueueNone; }

void McObjectBase::ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) {
    if (result) *result = kHrCommandNotSupported;
}

void McObjectBase::ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) {
    if (result) *result = kHrCommandNotSupported;
}

void McObjectBase::GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) {
    rings_.GetHistory(code, items, count);
}

// The object passes itself as the command target, so a derived class changes the handling by
// overriding the ExecuteCommand methods.
void McObjectBase::ProcessQueuedRequests(McCommandRings::Ring ring, int64_t time) { rings_.Drain(ring, *this, time); }

// ---- data areas and parameters ------------------------------------------------

HRESULT McObjectBase::DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    // This override is final. Derived classes add their areas in ClassDataAreaAccess instead.
    return ClassDataAreaAccess(area, offset, length, pointer);
}

HRESULT McObjectBase::ClassDataAreaAccess(uint32_t, uint32_t, uint32_t*, uint8_t**) { return kHrUnknownArea; }

HRESULT McObjectBase::ReadFromMetContext(uint32_t pid, uint32_t* length, void* data) {
    // These parameters can be read only while the MET context is held, so before SAFEOP the read
    // fails with kHrInterfaceMissing.
    if (!met_) return kHrInterfaceMissing;
    void* p = nullptr;
    if (Failed(met_->QueryInterface(kIidServedObject, &p)) || !p) return kHrInterfaceMissing;
    auto* served = static_cast<IServedObject*>(p);
    const HRESULT hr = served->GetObjPara(pid, length, data, 0);
    served->Release();
    return hr;
}

HRESULT McObjectBase::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
        case kPidContextOid:
            return ReadParamValue(contextOid_, length, data);
        case kPidMptContextOid:
            // The id is cached from the acquired context first, because the next line returns the
            // cached value.
            mpt_.CacheObjectId();
            return ReadParamValue(mpt_.ObjectId(), length, data);
        case kPidMetValueA:
        case kPidMetValueB:
        case kPidMetValueC:
            return ReadFromMetContext(pid, length, data);
        case kPidLoggerLevel:
            return ReadParamValue(logger_.Level(), length, data);
        case kPidDisplayName: {
            const uint64_t needed = displayName_.Length();
            // A buffer that is too short is refused whole, with *length left as the caller set it.
            // The size is checked before the pointer.
            if (*length < needed) return kHrWrongSize;
            if (!data) return E_POINTER_;
            std::memcpy(data, displayName_.CStr(), needed);
            *length = static_cast<uint32_t>(needed);
            return S_OK_;
        }
        default:
            return KDataAreaObject::ReadParameter(pid, length, data);
    }
}

HRESULT McObjectBase::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    switch (pid) {
        case kPidContextOid:
            // AcquireMotionContexts compares this id with the instance's MET, so it must not
            // change once the object has left INIT.
            if (State() != kObjStateInit) return kHrInvalidState;
            return WriteParamValue(contextOid_, length, data);
        case kPidMetValueB:
            // The written value is dropped, and later reads still come from the MET context.
            return S_OK_;
        case kPidLoggerLevel: {
            // The level is parsed into a local, so a failed write changes neither the logger nor
            // the trace index. On success both change together: level 1 gives trace index 3.
            int32_t level = 0;
            const HRESULT hr = WriteParamValue(level, length, data);
            if (Failed(hr)) return hr;
            logger_.Level() = level;
            traceIndex_ = TraceIndexOfLevel(level);
            return S_OK_;
        }
        default:
            return KDataAreaObject::WriteParameter(pid, length, data);
    }
}

// ---- PREOP to SAFEOP ----------------------------------------------------------

HRESULT McObjectBase::SetObjStatePS(const InitParameterList*) {
    // An early return in this step leaves what was already acquired in the members. The destructor
    // or the way back to PREOP gives it back.
    HRESULT hr = AcquireMotionContexts();
    if (Failed(hr)) return hr;

    // The service of an earlier run is released before asking again. A missing service is no error
    // and leaves the pointer null.
    ReleaseInterfaceRef(&messageService_);
    if (Server()) {
        void* service = nullptr;
        if (Succeeded(Server()->GetObjectByOid(kOidMessageService, kIidRuntimeObject70, &service)))
            messageService_ = static_cast<IRuntimeObject70*>(service);
    }

    hr = CheckProjectNameColons();
    if (Failed(hr)) return hr;
    // Uses the display name just built by CheckProjectNameColons, so it cannot move above that
    // call.
    FormatToBuffer(loggerPrefix_, sizeof loggerPrefix_, "%s (OID: 0x%08x)", displayName_.CStr(), ObjectId());
    loggerPrefix_[sizeof loggerPrefix_ - 1] = '\0';
    return RegisterAsClient();
}

// Returns 0 both for a stored 0 and for a missing instance or failed read. Callers notice a
// failure through the object lookup or comparison that follows.
uint32_t McObjectBase::ReadInstanceU32(uint32_t pid) {
    IServedObject* instance = instanceObject_.Get();
    uint32_t value = 0, length = sizeof value;
    if (!instance || Failed(instance->GetObjPara(pid, &length, &value, 0))) return 0;
    return value;
}

// On S_OK_ the parent is non-null and counted, and the caller must release it. A lookup that
// succeeds with a null pointer is turned into kHrNoParent.
HRESULT McObjectBase::GetParent(IServedObject** parent) {
    *parent = nullptr;
    if (!Server()) return kHrNoParent;
    void* p = nullptr;
    const HRESULT hr = Server()->GetObjectByOid(ParentId(), kIidServedObject, &p);
    if (Failed(hr)) return hr;
    if (!p) return kHrNoParent;
    *parent = static_cast<IServedObject*>(p);
    return S_OK_;
}

HRESULT McObjectBase::FindMcInstance() {
    instance_.Reset();
    instanceObject_.Reset();
    // The walk owns one reference to the current object. Counting this object up front lets the
    // loop release every step alike, the first included.
    AddRef();
    IServedObject* current = this;
    for (uint32_t depth = 0; current && depth <= kParentChainLimit; ++depth) {
        void* mc = nullptr;
        if (Succeeded(current->QueryInterface(kIidMcInstance, &mc)) && mc) {
            instance_.Adopt(static_cast<IMcInstance*>(mc));
            // The walk's reference moves into instanceObject_, so current is cleared to keep the
            // release after the loop from giving it back twice.
            instanceObject_.Adopt(current);
            current = nullptr;
            break;
        }
        uint32_t parentOid = 0;
        IServedObject* parent = nullptr;
        void* p = nullptr;
        if (Succeeded(current->GetParentId(&parentOid)) && Server() &&
            Succeeded(Server()->GetObjectByOid(parentOid, kIidServedObject, &p)))
            parent = static_cast<IServedObject*>(p);
        current->Release();
        current = parent;
    }
    // Non-null here only when the depth limit ended the walk, with one object still held.
    if (current) current->Release();

    if (instance_) {
        logger_.Log(kLogTypeInfo, kUsingMcInstance, "", Name(), ObjectId(), instanceObject_.ObjectId());
        return S_OK_;
    }
    if (mcInstanceRequired_)
        logger_.Log(kLogTypeError, kMcInstanceNotFound, "", Name(), ObjectId(), uint32_t(kHrContextMissing));
    return kHrContextMissing;
}

HRESULT McObjectBase::AcquireTaskContext(const char* name, uint32_t pid, ObjectRef<ITaskContext>& context,
                                         uint32_t& taskOid) {
    const uint32_t oid = ReadInstanceU32(pid);
    // Runs before taskOid is overwritten, because the old id decides how the old context is given
    // up.
    ReleaseTaskContext(context, taskOid);
    taskOid = oid;
    void* p = nullptr;
    if (Server() && Succeeded(Server()->GetObjectByOid(oid, kIidTaskContext, &p)) && p) {
        context.Adopt(static_cast<ITaskContext*>(p));
        return S_OK_;
    }
    taskOid = 0;
    logger_.Log(kLogTypeError, kContextMissing, "", Name(), ObjectId(), name, uint32_t(kHrContextMissing));
    return kHrContextMissing;
}

HRESULT McObjectBase::AcquireMotionContexts() {
    HRESULT hr = FindMcInstance();
    // An object that does not require an McInstance passes here without acquiring any context, so
    // its context accessors can return null.
    if (Failed(hr)) return mcInstanceRequired_ ? hr : S_OK_;

    if (metContext_) {
        const uint32_t instanceMet = ReadInstanceU32(kPidExecutionTask);
        // The object's own context id must equal the instance's MET. An id left at 0 fails against
        // any nonzero task id.
        if (instanceMet != contextOid_) {
            logger_.Log(kLogTypeError, kContextNotMet, "", Name(), ObjectId(), contextOid_,
                        uint32_t(kHrContextMissing));
            return kHrContextMissing;
        }
    }
    hr = AcquireTaskContext("MET", kPidExecutionTask, met_, metTaskOid_);
    if (Failed(hr)) return hr;
    hr = AcquireTaskContext("MPT", kPidPreparationTask, mpt_, mptTaskOid_);
    if (Failed(hr)) return hr;

    const uint32_t mjtOid = ReadInstanceU32(kPidMjtContext);
    mjt_.Reset();
    void* p = nullptr;
    if (!Server() || Failed(Server()->GetObjectByOid(mjtOid, kIidMjtContext, &p)) || !p) {
        logger_.Log(kLogTypeError, kContextMissing, "", Name(), ObjectId(), "MJT", uint32_t(kHrContextMissing));
        return kHrContextMissing;
    }
    mjt_.Adopt(static_cast<IMjtContext*>(p));

    // The results of GetCpuCore are not checked. If neither task reports a core, the start values
    // differ by one, the comparison fails and the message shows 4294967295 vs. 4294967294.
    uint32_t metCore = kNoMetCore, mptCore = kNoMptCore;
    met_->GetCpuCore(&metCore);
    mpt_->GetCpuCore(&mptCore);
    if (metCore == mptCore) return S_OK_;
    logger_.Log(kLogTypeError, kCoresDiffer, "", Name(), ObjectId(), metCore, mptCore, uint32_t(kHrContextMissing));
    return kHrContextMissing;
}

// With the parent named "Proj:Ctx" and the object "Axis", the display name becomes "Proj.Axis".
// Without a colon it is just "Axis", and "A:B:C" is rejected for its two colons.
HRESULT McObjectBase::CheckProjectNameColons() {
    displayName_ = RtString();
    char parentName[kParentNameChars + 1] = {};
    IServedObject* parent = nullptr;
    HRESULT hr = GetParent(&parent);
    // Without a required McInstance a missing parent is tolerated: the parent name stays empty and
    // the object's own name is used.
    if (Failed(hr) && mcInstanceRequired_) return hr;
    if (parent) {
        hr = parent->GetObjectName(parentName, sizeof parentName);
        parent->Release();
        if (Failed(hr)) return hr;
    }
    const char* colon = nullptr;
    uint32_t colons = 0;
    for (const char* c = parentName; *c; ++c) {
        if (*c != ':') continue;
        if (!colon) colon = c;
        ++colons;
    }
    if (colons > 1) {
        logger_.Log(kLogTypeError, kNameColons, "", Name(), ObjectId());
        return kHrProjectNameColons;
    }
    if (colon) {
        // The distance to the first colon is the length of the project part, 4 for "Proj:Ctx".
        displayName_ = RtString(parentName, static_cast<uint64_t>(colon - parentName));
        displayName_.AppendChars(".", 1);
        displayName_.AppendChars(Name(), std::strlen(Name()));
    } else {
        displayName_ = RtString(Name());
    }
    return S_OK_;
}

HRESULT McObjectBase::RegisterAsClient() {
    if (clientRegistrationDone_) return S_NOTHING_DONE;
    IServedObject* parent = nullptr;
    if (Failed(GetParent(&parent))) return kHrNoParent;
    void* p = nullptr;
    const HRESULT asked = parent->QueryInterface(kIidClientRegistration, &p);
    // The parent can go here because the queried registration interface carries its own reference.
    parent->Release();
    if (Failed(asked) || !p) return kHrNoClientRegistration;
    auto* registration = static_cast<IClientRegistration*>(p);
    // An earlier registration is removed before the new one is added, so repeated calls do not
    // leave two entries behind.
    DropParentRegistration(true);
    const HRESULT hr = registration->AddClient(static_cast<IServedObject*>(this));
    // On success the member takes over the reference and DropParentRegistration releases it later.
    // On failure it is released at once.
    if (Succeeded(hr))
        parentRegistration_ = registration;
    else
        registration->Release();
    return hr;
}

void McObjectBase::DropParentRegistration(bool remove) {
    IClientRegistration* registration = parentRegistration_;
    // Cleared before calling out, so a nested call finds nothing left to remove or release.
    parentRegistration_ = nullptr;
    if (!registration) return;
    if (remove) registration->RemoveClient(static_cast<IServedObject*>(this));
    registration->Release();
}

HRESULT McObjectBase::FillSourceDescriptor() {
    if (!source_) return E_OUTOFMEMORY_;
    const uint32_t oid = ObjectId();
    HRESULT hr = source_->SetSourceEntry(kSourceKeyOid, &oid, sizeof oid);
    // The length includes the terminating zero, so "Axis" is stored as 5 bytes. The first entry
    // that fails skips the rest.
    if (Succeeded(hr)) hr = source_->SetSourceEntry(kSourceKeyName, Name(), uint32_t(std::strlen(Name()) + 1));
    if (Succeeded(hr)) hr = source_->SetSourceEntry(kSourceKeyClassId, &ClassId(), sizeof(Guid));
    return hr;
}

// ---- SAFEOP to PREOP and destruction --------------------------------------------

void McObjectBase::ReleaseTaskContext(ObjectRef<ITaskContext>& context, uint32_t& taskOid) {
    // Plain tasks are handed out uncounted, so their pointer is only forgotten; a release would
    // take away a count that was never added. Other contexts are released normally.
    if (IsPlainTask(taskOid))
        context.Drop();
    else
        context.Reset();
    taskOid = 0;
}

void McObjectBase::ReleaseAcquired() {
    ReleaseTaskContext(met_, metTaskOid_);
    ReleaseTaskContext(mpt_, mptTaskOid_);
    mjt_.Reset();
    instance_.Reset();
    instanceObject_.Reset();
}

// Unlike the destructor this tells the parent through RemoveClient, as the object lives on. The
// message service and display name are kept, and the next step to SAFEOP replaces them.
HRESULT McObjectBase::SetObjStateSP() {
    ReleaseTaskContext(met_, metTaskOid_);
    ReleaseTaskContext(mpt_, mptTaskOid_);
    mjt_.Reset();
    rings_.ClearHistory();
    DropParentRegistration(true);
    instance_.Reset();
    instanceObject_.Reset();
    return S_OK_;
}
