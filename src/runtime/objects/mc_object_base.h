// The base of every motion object: finds the object's McInstance up the
// parent chain, acquires the execution (MET), preparation (MPT) and MJT
// contexts it runs in, names the object for its messages, registers it with
// its parent as a client, and carries the command rings, the history and the
// message sender. Derived classes register with the McInstance's cycle in
// their SAFEOP to OP step and drain the rings in their cyclic phases.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/component/data_area.h"
#include "runtime/module/mc_logger.h"
#include "runtime/objects/command_rings.h"
#include "runtime/objects/mc_instance.h"
#include "runtime/objects/message_sender.h"
#include "runtime/containers/rt_string.h"

inline constexpr Guid kIidMjtContext = GuidFrom("90E779BB-5754-4180-BAFF-14C8892E5DDE");

// Parameters of every motion object.
inline constexpr uint32_t kPidContextOid = 0x03002060;     // own context; written in INIT only
inline constexpr uint32_t kPidMptContextOid = 0x03002061;  // read: the acquired MPT context
inline constexpr uint32_t kPidMetValueA = 0x03002080;      // read from the MET context
inline constexpr uint32_t kPidMetValueB = 0x03002090;      // read from the MET context; writes accepted
inline constexpr uint32_t kPidMetValueC = 0x030020A0;      // read from the MET context
inline constexpr uint32_t kPidDisplayName = 0x05030191;

inline constexpr uint32_t kIdEnumerationMotionObject = 0x050300E0;

inline constexpr HRESULT kHrContextMissing = Hr(0x98118121u);
inline constexpr HRESULT kHrProjectNameColons = Hr(0x98118120u);
// The parent does not take client registrations.
inline constexpr HRESULT kHrNoClientRegistration = Hr(0x9811070Eu);

inline constexpr size_t kLoggerPrefixSize = 256;
// Parent names are read up to this many characters.
inline constexpr uint32_t kParentNameChars = 128;
// The parent chain is followed this far at most, so that a loop of parents
// ends the walk.
inline constexpr uint32_t kParentChainLimit = 64;

// The MJT context as the motion objects keep it.
class IMjtContext : public IComponentBase {
protected:
    ~IMjtContext() = default;
};

// Messages of the components a motion object builds: each goes out as
// literal text behind "\"<logger prefix>\": ".
class LogPrefixAdapter {
public:
    LogPrefixAdapter(McLogger& logger, const char* prefix) : logger_(logger), prefix_(prefix) {}
    void Log(uint32_t type, const char* format, ...);
    void LogV(uint32_t type, const char* format, va_list args);

private:
    McLogger& logger_;
    const char* prefix_;
};

// The trace index that a logger level selects.
uint32_t TraceIndexOfLevel(int32_t level);

class McObjectBase : public KDataAreaObject,
                     public IIdEnumeration,
                     public IMcCommandTarget,
                     public IMcCommandHistory {
public:
    McObjectBase(const Guid& classId, uint32_t metRingCapacity, uint32_t mptRingCapacity, bool metContext,
                 bool mcInstanceRequired);
    ~McObjectBase() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    HRESULT NextId(uint32_t* index, uint32_t* id) override;

    // IMcCommandTarget. The base supports no command type.
    void SubmitCommand(HRESULT* code, IMcCommand* command) override;
    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;
    // IMcCommandHistory
    void GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) override;

    // Registers the object with its parent's IClientRegistration, first
    // removing a registration of an earlier call; 1 when the done mark is
    // set.
    HRESULT RegisterAsClient();

    McLogger& Logger() { return logger_; }
    LogPrefixAdapter& PrefixLog() { return prefixLog_; }
    McMessageSender& Sender() { return sender_; }
    MessageSourceDescriptor* Source() { return source_; }
    const char* DisplayName() const { return displayName_.CStr(); }
    const char* LoggerPrefix() const { return loggerPrefix_; }
    uint32_t TraceIndex() const { return traceIndex_; }
    ITaskContext* MetContext() const { return met_.Get(); }
    ITaskContext* MptContext() const { return mpt_.Get(); }
    IMjtContext* MjtContext() const { return mjt_.Get(); }
    IMcInstance* Instance() const { return instance_.Get(); }
    uint32_t InstanceOid() const { return instanceObject_.ObjectId(); }
    bool HasMessageService() const { return messageService_ != nullptr; }
    bool RegisteredWithParent() const { return parentRegistration_ != nullptr; }
    McCommandRings& Rings() { return rings_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) final;
    // The class's data areas; the base has none (0x9811070B).
    virtual HRESULT ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer);

    // The init-parameter list of the request is not used.
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

    // Executes the queued commands of one ring; called by the derived
    // class's cyclic phases with the time they were given.
    void ProcessQueuedRequests(McCommandRings::Ring ring, int64_t time);
    void SetCompletionListener(IMcCommandListener* listener) { rings_.SetListener(listener); }
    // The object's id, name and class id for the message service.
    HRESULT FillSourceDescriptor();

    // Set by a derived class whose registration with its parent is made
    // otherwise.
    bool clientRegistrationDone_ = false;

private:
    HRESULT AcquireMotionContexts();
    HRESULT FindMcInstance();
    HRESULT AcquireTaskContext(const char* name, uint32_t pid, ObjectRef<ITaskContext>& context, uint32_t& taskOid);
    HRESULT CheckProjectNameColons();
    HRESULT GetParent(IServedObject** parent);
    uint32_t ReadInstanceU32(uint32_t pid);
    HRESULT ReadFromMetContext(uint32_t pid, uint32_t* length, void* data);
    void ReleaseTaskContext(ObjectRef<ITaskContext>& context, uint32_t& taskOid);
    void ReleaseAcquired();
    void DropParentRegistration(bool remove);

    ObjectRef<ITaskContext> met_;
    ObjectRef<ITaskContext> mpt_;
    // The ids the contexts were asked for: the plain tasks among them are
    // handed out uncounted and never released.
    uint32_t metTaskOid_ = 0;
    uint32_t mptTaskOid_ = 0;
    ObjectRef<IMjtContext> mjt_;
    ObjectRef<IServedObject> instanceObject_;
    ObjectRef<IMcInstance> instance_;
    uint32_t contextOid_ = 0;
    RtString displayName_;
    char loggerPrefix_[kLoggerPrefixSize] = {};
    McLogger logger_;
    LogPrefixAdapter prefixLog_;
    uint32_t traceIndex_ = 0;
    IRuntimeObject70* messageService_ = nullptr;
    MessageSourceDescriptor* source_ = nullptr;
    McMessageSender sender_;
    IClientRegistration* parentRegistration_ = nullptr;
    McCommandRings rings_;
    bool metContext_;
    bool mcInstanceRequired_;
};
