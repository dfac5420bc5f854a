#include "host/config_runner.h"

#include <mutex>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

#include "axis/host_curve_objects.h"
#include "axis/host_encoder_axis.h"
#include "axis/host_nc_axis_object.h"
#include "axis/commands/axis_command_dispatcher.h"
#include "axis/host_ptp_axis.h"
#include "host/command_table.h"
#include "host/component_walk.h"
#include "host/memory_service.h"
#include "host/config_steps.h"
#include "host/cycle_record.h"
#include "host/host_output.h"
#include "host/pex_object_port.h"
#include "host/pex_tcp_bridge.h"
#include "host/physical_configurations.h"
#include "host/init_param_builder.h"
#include "host/pex_dispatcher.h"
#include "host/plc_program.h"
#include "host/names/pex_answer_text.h"
#include "host/requester_command.h"
#include "ortelia/ortelia.h"
#include "pexdevice/host_pex_device.h"
#include "pexdevice/persistence_service.h"
#include "planar/host_planar_part.h"
#include "planar/host_plc_memory.h"
#include "planar/host_neighbor_peer.h"
#include "planar/host_processing_unit.h"
#include "planar/host_track_connection.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/objects/mc_instance.h"

namespace {

constexpr uint32_t kRegistryDword = 4;
// How many cycles a walk down waits for the holders of an object's OP.
constexpr int kHeldOpCycles = 1000;
constexpr uint32_t kWalkUp[] = {kHostStatePreop, kHostStateSafeop, kHostStateOp};
constexpr uint32_t kWalkDown[] = {kHostStateSafeop, kHostStatePreop, kHostStateInit};

const char* StateName(uint32_t state) {
    switch (state) {
        case kHostStateInit: return "INIT";
        case kHostStatePreop: return "PREOP";
        case kHostStateSafeop: return "SAFEOP";
        case kHostStateOp: return "OP";
        default: return "?";
    }
}

std::string Hex(uint32_t v) { return RunLineHex(v); }

std::string Named(const std::string& name, uint32_t oid) { return "\"" + name + "\" (" + Hex(oid) + ")"; }

std::string Seconds(int64_t ns) { return RunLineSeconds(ns); }

// One CSV row per cycle and axis; nothing is taken from module memory.
class AxisTraceFile final : public HostAxisTraceSink {
public:
    ~AxisTraceFile() override {
        if (file_) std::fclose(file_);
    }
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "w");
        if (file_) std::fputs("time_s,axis,set_position,set_velocity,set_acceleration,act_position,state,guarded\n", file_);
        return file_ != nullptr;
    }
    bool IsOpen() const { return file_ != nullptr; }
    void Row(const HostAxisTraceRow& r) override {
        std::fprintf(file_, "%.9f,0x%08X,%.17g,%.17g,%.17g,%.17g,%s,%u\n", static_cast<double>(r.timeNs) / 1e9, r.oid,
                     r.setPosition, r.setVelocity, r.setAcceleration, r.actualPosition, HostAxisStateName(r.state),
                     unsigned(r.guarded));
    }

private:
    std::FILE* file_ = nullptr;
};

// The class of the coordinated-motion group.
constexpr Guid kClassIdCmGroup = ClassIdFrom(0x050300C3u);

// A callback of the run's own on the execution task of a McInstance: the
// task found through the McInstance, registered once, removed at Close.
class ExecutionTaskCallback : public ICyclicCallback {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid != kIidComponentBase && iid != kIidCyclicCallback) return *out = nullptr, E_NOINTERFACE_;
        *out = static_cast<ICyclicCallback*>(this);
        return S_OK_;
    }

protected:
    ~ExecutionTaskCallback() { Unbind(); }
    bool Bound() const { return caller_ != nullptr; }
    bool Bind(IObjectServer* server, uint32_t instance, uint32_t cookie, uint32_t order) {
        void* out = nullptr;
        if (Failed(server->GetObjectByOid(instance, kIidServedObject, &out)) || !out) return false;
        auto* parent = static_cast<IServedObject*>(out);
        uint32_t task = 0, length = sizeof task;
        const HRESULT read = parent->GetObjPara(kPidExecutionTask, &length, &task, 0);
        parent->Release();
        out = nullptr;
        if (Failed(read) || Failed(server->GetObjectByOid(task, kIidCyclicCaller, &out)) || !out) return false;
        caller_ = static_cast<ICyclicCaller*>(out);
        return Succeeded(caller_->AddModule(&registration_, this, cookie, order));
    }
    void Unbind() {
        if (!caller_) return;
        if (registration_.Registered()) caller_->RemoveModule(&registration_);
        caller_->Release();
        caller_ = nullptr;
    }

private:
    ICyclicCaller* caller_ = nullptr;
    TaskRegistration registration_{};
};

// One row per execution cycle and coordinated-motion group, taken after the
// group's output step: its state, active job, path position (the integral of
// the path velocity) and velocity, and each coordinate's set position and
// velocity in group order.
class GroupTraceFile final : public ExecutionTaskCallback {
public:
    static constexpr uint32_t kOrder = 300;  // after the McInstance's end of cycle
    ~GroupTraceFile() { Close(); }
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "w");
        return file_ != nullptr;
    }
    bool IsOpen() const { return file_ != nullptr; }
    // A group's in-sync while one of its tracking commands is active, else
    // -1 (an empty column); called from the group's execution task.
    void SetInSync(std::function<int(uint32_t group)> inSync) { inSync_ = std::move(inSync); }
    // The group's status area and its coordinates; the caller of its
    // McInstance's execution task takes the callback once.
    bool Add(IObjectServer* server, uint32_t oid, uint32_t instance) {
        Group g;
        g.oid = oid;
        void* out = nullptr;
        if (Failed(server->GetObjectByOid(oid, kIidDataArea, &out)) || !out) return false;
        g.area = static_cast<IDataArea*>(out);
        uint8_t* status = nullptr;
        if (Failed(g.area->MapArea(sizeof(GroupTraceStatus), 0, 1, &status))) {
            g.area->Release();
            return false;
        }
        g.status = status;
        out = nullptr;
        if (Failed(server->GetObjectByOid(oid, kIidServedObject, &out)) || !out) return false;
        g.object = static_cast<IServedObject*>(out);
        for (int k = 0; k < 3; ++k) {
            uint32_t length = 0;
            g.object->GetObjPara(kSetpointBlocks[k], &length, nullptr, 0);
            g.counts[k] = length / 32;
        }
        groups_.push_back(g);
        if (Bound()) return true;
        if (!Bind(server, instance, 0x4100, kOrder)) return false;
        std::string head = "time_s,group,state,job,path_position,path_velocity,in_sync";
        const char* prefixes[3] = {"mcs", "aux", "acs"};
        for (int k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < g.counts[k]; ++i) {
                const std::string name = prefixes[k] + std::to_string(i + 1);
                head += "," + name + "_position," + name + "_velocity";
            }
        std::fprintf(file_, "%s\n", head.c_str());
        return true;
    }
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) override {
        int64_t now = 0;
        if (caller) caller->GetCurrentTime(&now);
        for (Group& g : groups_) {
            GroupTraceStatus st;
            std::memcpy(&st, g.status, sizeof st);
            const double dt = g.lastNs ? double(now - g.lastNs) / 1e9 : 0.0;
            // The integral of the path velocity, trapezoidal.
            g.pathPosition += 0.5 * dt * (st.pathVelocity + g.lastVelocity);
            g.lastVelocity = st.pathVelocity;
            g.lastNs = now;
            std::fprintf(file_, "%.9f,0x%08X,%u,%u,%.17g,%.17g,", double(now) / 1e9, g.oid, st.state, st.job,
                         g.pathPosition, st.pathVelocity);
            if (const int sync = inSync_ ? inSync_(g.oid) : -1; sync >= 0) std::fprintf(file_, "%d", sync);
            for (int k = 0; k < 3; ++k) {
                double block[4 * 24] = {};
                uint32_t length = 32 * g.counts[k];
                if (g.counts[k] && g.counts[k] <= 24) g.object->GetObjPara(kSetpointBlocks[k], &length, block, 0);
                for (uint32_t i = 0; i < g.counts[k]; ++i)
                    std::fprintf(file_, ",%.17g,%.17g", block[4 * i], block[4 * i + 1]);
            }
            std::fputc('\n', file_);
        }
        return S_OK_;
    }
    // Before the objects walk down: the mappings hold them in OP.
    void Close() {
        Unbind();
        for (Group& g : groups_) {
            if (g.area) g.area->UnmapArea(), g.area->Release();
            if (g.object) g.object->Release();
        }
        groups_.clear();
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    // The fields of the group's status area the trace reads.
    struct GroupTraceStatus {
        uint32_t objectId;
        uint32_t groupType;
        uint16_t state;
        uint16_t flags;
        uint8_t skip[52];
        double pathVelocity;
        uint32_t job;
        uint32_t blendFlags;
    };
    static_assert(offsetof(GroupTraceStatus, pathVelocity) == 64);
    static constexpr uint32_t kSetpointBlocks[3] = {0x050300EE, 0x050300EF, 0x050300F0};
    struct Group {
        uint32_t oid = 0;
        IDataArea* area = nullptr;
        IServedObject* object = nullptr;
        const uint8_t* status = nullptr;
        uint32_t counts[3] = {};
        double pathPosition = 0;
        double lastVelocity = 0;
        int64_t lastNs = 0;
    };
    std::FILE* file_ = nullptr;
    std::vector<Group> groups_;
    std::function<int(uint32_t)> inSync_;
};

// The planar movers of the host's PLC memories, read as the PLC reads them:
// first the stator rectangles of the configuration ("stator" rows: lower and
// upper corner), then one row per execution cycle and mover from its status
// and set-state records (C in degrees, as the records carry it).
class PlanarTraceFile final : public ExecutionTaskCallback {
public:
    static constexpr uint32_t kOrder = 301;
    ~PlanarTraceFile() { Close(); }
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "w");
        return file_ != nullptr;
    }
    bool IsOpen() const { return file_ != nullptr; }
    void Stator(double x0, double y0, double x1, double y1) {
        std::fprintf(file_, "stator,%.17g,%.17g,%.17g,%.17g\n", x0, y0, x1, y1);
    }
    void AddPeer(HostNeighborPeer* peer) {
        peer->AddRef();
        peers_.push_back(peer);
    }
    bool Add(IObjectServer* server, HostPlcMemory* memory, uint32_t instance) {
        memory->AddRef();
        memories_.push_back(memory);
        if (Bound()) return true;
        if (!Bind(server, instance, 0x4101, kOrder)) return false;
        std::fprintf(file_, "time_s,mover,x,y,c,vx,vy,vc,state,mode,track,s,transition\n");
        return true;
    }
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) override {
        int64_t now = 0;
        if (caller) caller->GetCurrentTime(&now);
        for (HostPlcMemory* m : memories_)
            for (size_t k = 0; k < m->Movers().size(); ++k) {
                uint8_t status[24];
                double set[20];
                if (!m->ReadRecord(k, 1, status, sizeof status) || !m->ReadRecord(k, 2, set, sizeof set)) continue;
                uint16_t state, mode;
                std::memcpy(&state, status + 8, 2);
                std::memcpy(&mode, status + 10, 2);
                // The track record: position at 0, the track's id at 32 (-1
                // off a track).
                uint8_t trackRecord[40];
                double position = 0.0;
                int32_t trackId = -1;
                if (m->ReadRecord(k, 5, trackRecord, sizeof trackRecord)) {
                    std::memcpy(&position, trackRecord, 8);
                    std::memcpy(&trackId, trackRecord + 32, 4);
                }
                if (trackId <= 0) {
                    trackId = -1;
                    position = 0.0;
                }
                // The transition state as the mover hands it to a neighbour;
                // -1 while no hand-over runs.
                int32_t transition = -1;
                for (HostNeighborPeer* peer : peers_)
                    if (const int32_t t = peer->PublishedTransition(m->Movers()[k]); t >= 0) transition = t;
                std::fprintf(file_, "%.9f,0x%08X,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%u,%u,%d,%.17g,%d\n", double(now) / 1e9,
                             m->Movers()[k], set[0], set[1], set[5], set[6], set[7], set[11], state, mode,
                             trackId, position, transition);
            }
        return S_OK_;
    }
    void Close() {
        Unbind();
        for (HostPlcMemory* m : memories_) m->Release();
        memories_.clear();
        for (HostNeighborPeer* p : peers_) p->Release();
        peers_.clear();
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    std::FILE* file_ = nullptr;
    std::vector<HostPlcMemory*> memories_;
    std::vector<HostNeighborPeer*> peers_;
};

// The legacy axis class of the module.
constexpr Guid kClassIdLegacyAxis = GuidFrom("05030031-0000-0000-F000-000000000064");

const char* LegacyAxisStateName(uint16_t code) {
    switch (code) {
        case 1: return "Disabled";
        case 2: return "Standstill";
        case 3: return "Other";
        case 4: return "Error";
        case 5: return "Stopping";
        case 6: return "DiscreteMotion";
        case 7: return "ContinuousMotion";
        case 8: return "SynchronizedMotion";
        case 10: return "ResetPending";
        case 0xFFFF: return "JoinedWithoutControl";
        default: return "Unknown";
    }
}

// Tells each change of a legacy axis's state, read through its group port
// on its execution task after the McInstance's end of cycle.
class LegacyAxisWatch final : public ExecutionTaskCallback {
public:
    static constexpr uint32_t kOrder = 255;
    using Tell = std::function<void(int64_t nowNs, size_t axis, const std::string& text)>;
    explicit LegacyAxisWatch(Tell tell) : tell_(std::move(tell)) {}
    ~LegacyAxisWatch() { Close(); }
    // The axis `object` (the configuration's entry `index`) on the execution
    // task of its McInstance; one task for all of them.
    bool Add(IObjectServer* server, IComponentObject* object, uint32_t instance, size_t index) {
        void* out = nullptr;
        if (Failed(object->QueryInterface(kIidAxisAux, &out)) || !out) return false;
        auto* aux = static_cast<IAxisAux*>(out);
        Axis a;
        a.index = index;
        const int32_t got = aux->GetAxisGroupPort(&a.port);
        aux->Release();
        if (got < 0 || !a.port) return false;
        if (!Bound() && !Bind(server, instance, 0x4020, kOrder)) return false;
        axes_.push_back(std::move(a));
        return true;
    }
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) override {
        int64_t now = 0;
        if (caller) caller->GetCurrentTime(&now);
        for (Axis& a : axes_) {
            const uint16_t code = a.port->GetAxisState();
            if (code == a.told) continue;
            a.told = code;
            tell_(now, a.index, std::string("axis state ") + LegacyAxisStateName(code));
        }
        return S_OK_;
    }
    // Before the objects walk down: the ports hold the axes' cores.
    void Close() {
        Unbind();
        axes_.clear();
    }

private:
    struct Axis {
        size_t index = 0;
        RtSharedPtr<AxisGroupPort> port;
        uint16_t told = 0;
    };
    Tell tell_;
    std::vector<Axis> axes_;
};

// The part of a class name after its last "::".
std::string ShortName(const std::string& full) {
    const size_t at = full.rfind("::");
    return at == std::string::npos ? full : full.substr(at + 2);
}

class Runner {
public:
    Runner(Host& host, const RunConfig& config, const RunOptions& options, RunReport& report)
        : host_(host), config_(config), options_(options), report_(report) {}
    // Kept lines point at the runner.
    ~Runner() { HostOutput::Shared().Flush(); }

    void Run() {
        host_.trace.SetEcho(options_.echo);
        host_.server.Messages().SetEcho(options_.echo);
        host_.trace.RefuseOver(options_.traceLimit);
        host_.server.Context().SetLoadUnitNs(options_.loadUnitNs);
        if (!options_.traceFile.empty() && !host_.trace.SetFile(options_.traceFile))
            Fail("trace file " + options_.traceFile + ": cannot be opened");
        if (!options_.axisTraceFile.empty() && !axisTrace_.Open(options_.axisTraceFile))
            BadConfig("axis trace file " + options_.axisTraceFile + ": cannot be opened");
        if (!options_.groupTraceFile.empty() && !groupTrace_.Open(options_.groupTraceFile))
            BadConfig("group trace file " + options_.groupTraceFile + ": cannot be opened");
        if (!options_.planarTraceFile.empty() && !planarTrace_.Open(options_.planarTraceFile))
            BadConfig("planar trace file " + options_.planarTraceFile + ": cannot be opened");
        if (!options_.plcTraceFile.empty() && (!config_.plc.present || !plc_.OpenTrace(options_.plcTraceFile)))
            BadConfig("PLC trace file " + options_.plcTraceFile +
                      (config_.plc.present ? ": cannot be opened" : ": the configuration has no PLC program"));
        // The host serves its own axis class beside the modules' classes.
        const bool servesAxis = Succeeded(host_.server.RegisterClassFactory(kClassIdHostPtpAxis, &axisFactory_));
        const bool servesPexDevice =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostPexDevice, &pexDeviceFactory_));
        const bool servesCamTable =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostCamTable, &camTableFactory_));
        const bool servesValveCurve =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostValveCurve, &valveCurveFactory_));
        const bool servesEncoder =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostEncoderAxis, &encoderFactory_));
        const bool servesPlanarPart =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostPlanarPart, &planarPartFactory_));
        const bool servesPlcMemory =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostPlcMemory, &plcMemoryFactory_));
        const bool servesConnection =
            Succeeded(host_.server.RegisterClassFactory(kClassIdHostTrackConnection, &connectionFactory_));
        const bool servesNcAxis = Succeeded(host_.server.RegisterClassFactory(kClassIdHostNcAxis, &ncAxisFactory_));
        const bool servesPeer = Succeeded(host_.server.RegisterClassFactory(kClassIdHostNeighborPeer, &peerFactory_));
        const bool servesUnit = Succeeded(host_.server.RegisterClassFactory(kClassIdHostProcessingUnit, &unitFactory_));
        if (options_.pexPort >= 0 && (!options_.realTime || options_.pexPort > 0xFFFF))
            BadConfig("a Pex port needs a run in real time and a port number up to 65535");
        SetRegistry();
        if (!failed_ && !config_.fileRoot.empty()) {
            struct stat st {};
            if (::stat(config_.fileRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                BadConfig("fileRoot: " + config_.fileRoot + " is not a folder");
            else
                host_.files.SetRoot(config_.fileRoot);
        }
        SetHostPersistentRoot(failed_ ? std::string() : config_.fileRoot);
        // The runtime's memory service, which supplies devices their further
        // symbol pools: there before any port opens, gone after the last.
        if (!failed_) memory_.emplace(host_.server.Runtime().Packets());
        if (!failed_ && LoadModules() && ResolveClasses() && PlcMemoryWindows() && MakeTasks() && CreateObjects() && FindCommandTargets() &&
            ResolveSteps() && WalkUp()) {
            SendPex();
            TraceGroups();
            StartPlcMemories();
            WatchLegacyAxes();
            const bool plc = StartPlc();
            RecordRegistrations();
            if (plc && SwitchStatisticsOn() && StartBridge()) {
                OrteliaReserveBlocks(options_.moduleReserveBytes);
                RunTasks();
                // No packet comes in while the objects walk down, and no
                // answer goes out.
                bridge_.Stop();
                objectPort_.Stop();
                host_.tasks.SetBetweenCycles({});
                ReadStatistics();
                ReportPeers();
                if (options_.afterRun) options_.afterRun(host_.server);
            }
        }
        steps_.Finish();
        plc_.Stop();
        groupTrace_.Close();
        planarTrace_.Close();
        legacyWatch_.Close();
        WalkDown();
        ReleaseObjects();
        StopMemoryService();
        ReportCommands();
        if (servesAxis) host_.server.UnregisterClassFactory(kClassIdHostPtpAxis);
        if (servesPexDevice) host_.server.UnregisterClassFactory(kClassIdHostPexDevice);
        if (servesCamTable) host_.server.UnregisterClassFactory(kClassIdHostCamTable);
        if (servesValveCurve) host_.server.UnregisterClassFactory(kClassIdHostValveCurve);
        if (servesEncoder) host_.server.UnregisterClassFactory(kClassIdHostEncoderAxis);
        if (servesPlanarPart) host_.server.UnregisterClassFactory(kClassIdHostPlanarPart);
        if (servesConnection) host_.server.UnregisterClassFactory(kClassIdHostTrackConnection);
        if (servesPlcMemory) host_.server.UnregisterClassFactory(kClassIdHostPlcMemory);
        if (servesNcAxis) host_.server.UnregisterClassFactory(kClassIdHostNcAxis);
        if (servesPeer) host_.server.UnregisterClassFactory(kClassIdHostNeighborPeer);
        if (servesUnit) host_.server.UnregisterClassFactory(kClassIdHostProcessingUnit);
        if (!config_.registry.empty()) OrteliaRegClear();
        Unload();
        report_.status = badConfig_ ? kRunBadConfig : failed_ ? kRunFailed : kRunOk;
    }

private:
    struct Object {
        const RunConfigObject* config = nullptr;
        Guid classId{};
        IComponentObject* object = nullptr;
        InitParamListBuilder list;
        HostPtpAxis* axis = nullptr;  // when it is one of the host's axes
        HostNcAxisObject* ncAxis = nullptr;  // when it is one of the host's NC axes
    };

    // A configured command and the target it goes to.
    struct Command {
        const RunConfigCommand* config = nullptr;
        HostRequesterCommand* command = nullptr;  // the runner's reference
        IMcCommandTarget* target = nullptr;
        HostPtpAxis* axis = nullptr;
        std::string targetName;
        uint32_t blockErrorId = 0;  // the row's block refused it: never submitted
    };

    // Tells what the command layer logs, with the cycle's time.
    class AxisMessages final : public HostAxisMessageSink {
    public:
        explicit AxisMessages(Runner& runner) : runner_(runner) {}
        void Message(uint32_t oid, uint32_t, const char* text) override {
            for (const Object& o : runner_.objects_)
                if ((o.axis || o.ncAxis) && o.config->oid == oid)
                    runner_.Line(Seconds(o.axis ? o.axis->NowNs() : o.ncAxis->NowNs()) + " " +
                                 Named(o.config->name, oid) + ": " + text);
        }

    private:
        Runner& runner_;
    };

    // Lines leave the cycle they are produced in (HostOutput).
    void Line(const std::string& text) { HostOutput::Shared().Put(WriteLine, this, text.data(), text.size()); }

    // What a command's lines take beyond its change, at a fixed address.
    struct CommandLabel {
        const Runner* runner;
        std::string text;
        int64_t at;  // the command's time
    };
    // A command's change, formatted once its cycle is over.
    struct CommandLine {
        const CommandLabel* label;
        int64_t timeNs;
        HostCommandChange change;
    };
    static void WriteCommandLine(void*, const char*, size_t, const void* payload) {
        CommandLine line;
        std::memcpy(&line, payload, sizeof line);
        line.label->runner->Print(Seconds(line.timeNs) + " " + line.label->text + DescribeCommandChange(line.change));
    }
    static void WriteLine(void* runner, const char* text, size_t size, const void*) {
        static_cast<const Runner*>(runner)->Print(std::string(text, size));
    }
    void Print(const std::string& text) const {
        if (options_.print)
            options_.print(text);
        else
            std::printf("%s\n", text.c_str());
    }

    // Blocks a port still held when it closed were freed by the service.
    void StopMemoryService() {
        if (!memory_) return;
        const uint64_t leaks = memory_->Leaks() + memory_->Blocks();
        memory_.reset();
        if (leaks) Fail("memory service: " + std::to_string(leaks) + " blocks not given back by their ports");
    }

    // The first problem is the run's error.
    bool Fail(const std::string& message) {
        if (report_.error.empty()) report_.error = message;
        failed_ = true;
        Line(message);
        return false;
    }
    // Left to the caller to tell, with the configuration's name.
    bool BadConfig(const std::string& message) {
        if (report_.error.empty()) report_.error = message;
        failed_ = badConfig_ = true;
        return false;
    }

    static uint32_t StateOf(IComponentObject* object) {
        uint32_t state = 0;
        object->GetObjState(&state);
        return state;
    }

    bool LoadModules() {
        for (size_t i = 0; i < config_.modules.size(); ++i) {
            const std::string& file = config_.modules[i];
            const std::string path = !file.empty() && file.front() == '/' ? file : options_.moduleDir + "/" + file;
            const std::string entry = "modules[" + std::to_string(i) + "] (\"" + file + "\")";
            LoadedModule* m = nullptr;
            const HRESULT hr = host_.loader.Load(path, &m);
            if (Failed(hr)) return Fail(entry + ": failed to load " + path + " (" + Hex(uint32_t(hr)) + ")");
            if (m->Empty()) return Fail(entry + ": registered nothing: its start did not go through");
            Line(m->fileName + ": started: " + std::to_string(m->classFactories) + " class factories, " +
                 std::to_string(m->functions) + " PLC functions");
        }
        for (const auto& m : host_.loader.Modules())
            if (host_.loader.Attach(*m) != S_OK_) return Fail(m->fileName + ": real-time context not attached");
        Line("real-time context attached");
        return true;
    }

    // A window a mover names in a HostPlcMemory must be the block the memory
    // gives it: data area 1 at 64 k bytes (at most 64) for the k-th mover of
    // its list (0x05FF00A0; k from 0). The PLC side reads that block's
    // pointers; any other window maps nothing (a bare code at SAFEOP to OP)
    // or another mover's block.
    bool PlcMemoryWindows() {
        auto u32 = [](const std::vector<uint8_t>& d, size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, d.data() + at, 4);
            return v;
        };
        for (size_t i = 0; i < config_.objects.size(); ++i) {
            const RunConfigObject& o = config_.objects[i];
            for (size_t j = 0; j < o.parameters.size(); ++j) {
                const RunConfigParameter& p = o.parameters[j];
                if (p.pid != kRunConfigPlcWindowsPid) continue;
                for (size_t at = 0; at + 16 <= p.data.size(); at += 16) {
                    const uint32_t owner = u32(p.data, at), area = u32(p.data, at + 4) & 0xFFFF;
                    const uint32_t offset = u32(p.data, at + 8), size = u32(p.data, at + 12);
                    if (size == 0) continue;
                    size_t m = 0;
                    while (m < config_.objects.size() &&
                           !(config_.objects[m].oid == owner && objects_[m].classId == kClassIdHostPlcMemory))
                        ++m;
                    if (m == config_.objects.size()) continue;
                    const RunConfigObject& memory = config_.objects[m];
                    std::vector<uint32_t> movers;
                    for (const RunConfigParameter& q : memory.parameters)
                        if (q.pid == kPidHostPlcMovers)
                            for (size_t b = 0; b + 4 <= q.data.size(); b += 4) movers.push_back(u32(q.data, b));
                    const std::string window = o.entry + ".parameters[" + std::to_string(j) + "].value: the window at " +
                                               std::to_string(offset) + " (" + std::to_string(size) +
                                               " bytes) of data area " + std::to_string(area) + " of " + Hex(owner) +
                                               " (" + memory.entry + ")";
                    const auto k = std::find(movers.begin(), movers.end(), o.oid) - movers.begin();
                    if (k == static_cast<std::ptrdiff_t>(movers.size())) {
                        std::string listed;
                        for (uint32_t mover : movers) listed += (listed.empty() ? "" : ", ") + Hex(mover);
                        return BadConfig(window + " is no block of it: its movers (0x05FF00A0) are " +
                                         (listed.empty() ? std::string("none") : listed) + ", not " + Hex(o.oid));
                    }
                    const uint64_t block = uint64_t(k) * kHostPlcBlockSize;
                    if (area != 1 || offset != block || size > kHostPlcBlockSize)
                        return BadConfig(window + " is not the block it gives this mover, mover " +
                                         std::to_string(k + 1) + " of its " + std::to_string(movers.size()) +
                                         " (0x05FF00A0): data area 1 at " + std::to_string(block) + " (" +
                                         std::to_string(kHostPlcBlockSize) + " bytes)");
                }
            }
        }
        return true;
    }

    bool ResolveClasses() {
        const auto factories = host_.server.ClassFactories();
        objects_.resize(config_.objects.size());
        for (size_t i = 0; i < config_.objects.size(); ++i) {
            const RunConfigObject& c = config_.objects[i];
            objects_[i].config = &c;
            size_t found = 0;
            for (const auto& f : factories) {
                bool match;
                if (c.classById) {
                    match = GuidText(f.classId) == c.className;
                } else {
                    const char* name = nullptr;
                    if (Failed(f.provider->GetClassName(f.classId, &name)) || !name) continue;
                    match = c.className == name || c.className == ShortName(name);
                }
                if (match && found++ == 0) objects_[i].classId = f.classId;
            }
            if (found == 0)
                return BadConfig(c.entry + ": unknown class \"" + c.className + "\" (no loaded module serves it)");
            if (found > 1)
                return BadConfig(c.entry + ": class \"" + c.className + "\" names " + std::to_string(found) +
                                 " classes; give its full name or its id");
            if (objects_[i].classId == kClassIdHostNcAxis && !NcAxisNumberOf(c.oid, nullptr))
                return BadConfig(c.entry + ".oid: " + Hex(c.oid) +
                                 " is no NC axis id: (n | 0x501000) << 4 with n 0 to 255");
        }
        return true;
    }

    bool MakeTasks() {
        for (size_t i = 0; i < config_.tasks.size(); ++i) {
            const RunConfigTask& t = config_.tasks[i];
            const HRESULT hr = host_.tasks.AddTask({t.oid, t.name, t.cycleTimeNs, t.core, 0});
            if (Failed(hr)) return Fail("tasks[" + std::to_string(i) + "] (\"" + t.name + "\"): cannot be made (" +
                                        Hex(uint32_t(hr)) + ")");
            Line("task " + Named(t.name, t.oid) + ": cycle time " + std::to_string(t.cycleTimeNs / 1000) +
                 " us, core " + std::to_string(t.core));
        }
        return true;
    }

    bool CreateObjects() {
        for (Object& o : objects_) {
            const RunConfigObject& c = *o.config;
            for (const RunConfigParameter& p : c.parameters)
                o.list.AddBytes(p.pid, p.data.data(), static_cast<uint32_t>(p.data.size()));
            const HRESULT hr =
                CreateComponentObject(host_.server, o.classId, c.oid, c.parent, c.name.c_str(), &o.object);
            if (Failed(hr)) return Fail(c.entry + ": cannot be created (" + Hex(uint32_t(hr)) + ")");
            report_.objects.push_back({c.oid, c.name, kHostStateInit, kHostStateInit, IsMcInstance(o), false, {}, {}});
        }
        return true;
    }

    bool IsMcInstance(const Object& o) const { return o.classId == kClassIdMcInstance; }

    // Every configured command goes to an object that takes commands.
    bool FindCommandTargets() {
        for (Object& o : objects_) {
            if (o.classId == kClassIdHostNcAxis) {
                void* out = nullptr;
                // The object list keeps it alive; the face is the object itself.
                if (Succeeded(o.object->QueryInterface(kIidCyclicCallback, &out)) && out) {
                    o.ncAxis = static_cast<HostNcAxisObject*>(static_cast<ICyclicCallback*>(out));
                    o.ncAxis->Release();
                    if (axisTrace_.IsOpen()) o.ncAxis->SetTraceSink(&axisTrace_);
                    o.ncAxis->SetMessageSink(&axisMessages_);
                }
                continue;
            }
            if (o.classId != kClassIdHostPtpAxis) continue;
            void* out = nullptr;
            if (Succeeded(o.object->QueryInterface(kIidHostPtpAxis, &out)) && out) {
                o.axis = static_cast<HostPtpAxis*>(out);
                o.axis->SetMessageSink(&axisMessages_);
                if (axisTrace_.IsOpen()) o.axis->SetTraceSink(&axisTrace_);
            }
        }
        for (const RunConfigCommand& c : config_.commands) {
            Command command;
            command.config = &c;
            for (const Object& o : objects_) {
                if (o.config->oid != c.oid) continue;
                void* out = nullptr;
                // The object list keeps the object alive.
                if (Succeeded(o.object->QueryInterface(kIidMcCommandTarget, &out)) && out) {
                    command.target = static_cast<IMcCommandTarget*>(out);
                    command.target->Release();
                }
                command.axis = o.axis;
                command.targetName = Named(o.config->name, o.config->oid);
            }
            if (!command.target) {
                commands_.push_back(command);
                return BadConfig(c.entry + ".axis: " + command.targetName + " takes no commands");
            }
            command.command =
                new HostRequesterCommand(c.record, c.feedbackKind, c.feedbackSize, c.updateKind, c.updateSize);
            HostPtpAxis* axis = command.axis;
            const CommandLabel* label =
                &labels_.emplace_back(CommandLabel{this, c.entry + " on " + command.targetName + ": ", c.timeNs});
            // Two pointers: the function keeps them in itself, beside the
            // requester's lock, rather than in a heap block a cycle that
            // takes the command meets cold.
            command.command->report = [axis, label](const HostCommandChange& change) {
                // Another target's feedback comes from its task's cycle; once
                // the run is over (objects going down) it is the run's end.
                int64_t timeNs = 0;
                if (axis) {
                    timeNs = axis->NowNs();
                } else {
                    const HostTask* task = CurrentHostTask();
                    const int64_t end = label->runner->runEndNs_;
                    timeNs = task ? task->NowNs() : end >= 0 ? end : label->at;
                }
                const CommandLine line{label, timeNs, change};
                HostOutput::Shared().Put(WriteCommandLine, nullptr, line);
            };
            commands_.push_back(command);
        }
        groupTrace_.SetInSync([this](uint32_t group) {
            for (const Command& c : commands_)
                if (c.command && c.config->oid == group && c.config->feedbackKind == 0x201)
                    if (const int sync = c.command->InSync(); sync >= 0) return sync;
            return -1;
        });
        return true;
    }

    bool StartPlc() {
        if (!config_.plc.present) return true;
        const std::string problem = plc_.Start();
        return problem.empty() || BadConfig(problem);
    }

    bool ResolveSteps() {
        const std::string problem = steps_.Resolve([this](uint32_t oid) -> IComponentObject* {
            for (const Object& o : objects_)
                if (o.config->oid == oid) return o.object;
            return nullptr;
        });
        return problem.empty() || BadConfig(problem);
    }

    // Each command and step at its time, as the first cycle at or after it
    // takes it.
    void RunCommandsUntil(int64_t end) {
        for (Command& c : commands_) {
            if (c.config->releaseNs >= 0) {
                // Held until its release time, as a requester holds a stop.
                const uint8_t held[8] = {1};
                c.command->WriteUpdate(held, sizeof held);
                steps_.AddTimed(c.config->releaseNs, [&c] {
                    const uint8_t released[8] = {};
                    c.command->WriteUpdate(released, sizeof released);
                });
            }
            steps_.AddTimed(c.config->timeNs, [&c] {
                // A row standing in for a PLC block refuses as the block does:
                // its ErrorID, nothing submitted.
                const HostCommandSpec* spec = FindHostCommand(c.config->name.data(), c.config->name.size());
                c.blockErrorId = spec ? HostCommandBlockCheck(*spec, c.config->record.data(), c.config->record.size(),
                                                              c.config->oid)
                                     : 0;
                if (c.blockErrorId) {
                    HostCommandChange refused;
                    refused.blockErrorId = c.blockErrorId;
                    if (c.command->report) c.command->report(refused);
                    return;
                }
                HRESULT code = S_OK_;
                c.target->SubmitCommand(&code, c.command);
            });
        }
        steps_.RunUntil(end, [this](int64_t until) { RunSpan(until); }, options_.stop);
    }

    // Registry values the modules and objects read, set before they load.
    void SetRegistry() {
        for (const RunConfigRegistryValue& r : config_.registry)
            if (OrteliaRegSetValue(r.key.c_str(), r.name.c_str(), kRegistryDword, &r.value, sizeof r.value) != 0)
                Fail("registry value " + r.name + ": cannot be set");
    }

    bool StartBridge() {
        // Objects by their id, between two cycles on the thread that runs
        // them: a request never reads what a cycle is writing. Every run has
        // the port, so the run's own clients (a Pex client test's reads)
        // reach it without a bridge too.
        host_.tasks.SetBetweenCycles([this] { objectPort_.RunQueued([this] { return host_.tasks.NextCycleDue(); }); });
        if (!objectPort_.Start(kHostObjectPort, [this] { host_.tasks.Wake(); })) {
            host_.tasks.SetBetweenCycles({});
            Fail("the object port " + std::to_string(kHostObjectPort) + " is taken");
            return false;
        }
        if (options_.pexPort < 0) return true;
        // A closed connection's requests go with it: none runs for nobody.
        bridge_.SetOnClosed([this](const NuxAddress& gone) { objectPort_.DropFrom(gone); });
        if (!bridge_.Start(static_cast<uint16_t>(options_.pexPort))) {
            objectPort_.Stop();
            host_.tasks.SetBetweenCycles({});
            Fail("the Pex port " + std::to_string(options_.pexPort) + " cannot be bound on 127.0.0.1");
            return false;
        }
        Line("kvhost: Pex on 127.0.0.1:" + std::to_string(bridge_.Port()));
        Line("kvhost: objects by id on Nux port " + std::to_string(objectPort_.Port()));
        return true;
    }

    void RunSpan(int64_t until) {
        if (options_.realTime)
            host_.tasks.RunUntilPaced(until, options_.stop);
        else
            host_.tasks.RunUntil(until);
    }

    // The saved messages each neighbour peer received, in order.
    void ReportPeers() {
        for (const Object& o : objects_) {
            void* p = nullptr;
            if (Failed(o.object->QueryInterface(kIidNeighborPeer, &p)) || !p) continue;
            auto* peer = static_cast<HostNeighborPeer*>(static_cast<INeighborPeer*>(p));
            for (const HostSavedMessage& m : peer->SavedMessages()) {
                char text[160];
                std::snprintf(text, sizeof text, ": saved message %u, type %u, value 0x%016llX, sending mover 0x%08X",
                              m.sequence, unsigned(m.type), static_cast<unsigned long long>(m.value), m.sendingMover);
                Line(Named(o.config->name, o.config->oid) + text);
            }
            peer->Release();
        }
    }

    void ReportCommands() {
        for (Command& c : commands_) {
            RunCommandReport r;
            if (c.command) {
                r = {c.command->Result(), c.command->State(), c.command->ErrorId()};
                char text[128];
                const uint32_t result = static_cast<uint32_t>(r.result);
                if (c.blockErrorId) {
                    // Refused by the block's checks: never submitted.
                    r.errorId = static_cast<int32_t>(c.blockErrorId);
                    std::snprintf(text, sizeof text, ": ErrorID 0x%04X, not submitted", c.blockErrorId);
                    Line(c.config->entry + text);
                } else {
                    if (r.result == kCommandPending)
                        std::snprintf(text, sizeof text, ": result 0x%08X, last state never completed", result);
                    else if (r.result == 0 && !c.command->Progressed())
                        // Done at once (an enable, say): no state was ever reported.
                        std::snprintf(text, sizeof text, ": result 0x%08X, no progress record", result);
                    else
                        std::snprintf(text, sizeof text, ": result 0x%08X, last state %s", result,
                                      CommandStateName(static_cast<int32_t>(r.state)));
                    std::string line = c.config->entry + text;
                    if (r.errorId != 0) {
                        std::snprintf(text, sizeof text, ", error 0x%08X", static_cast<uint32_t>(r.errorId));
                        line += text;
                    }
                    Line(line);
                }
                c.command->Release();
                c.command = nullptr;
            }
            c.target = nullptr;
            report_.commands.push_back(r);
        }
    }

    // Every object one state further, in the order listed, until all are at OP.
    bool WalkUp() {
        for (uint32_t target : kWalkUp) {
            for (size_t i = 0; i < objects_.size(); ++i) {
                Object& o = objects_[i];
                const uint32_t from = StateOf(o.object);
                // Taken further inside another object's step (a connector's chain takes the
                // configuration's components to OP): there already.
                const HRESULT hr =
                    from > target ? S_OK_ : WalkComponentObject(host_.server, o.object, target, o.list.List());
                report_.steps.push_back({i, from, target, hr});
                report_.objects[i].highestState = StateOf(o.object);
                if (hr != S_OK_) {
                    std::string why;
                    // A transformation that finds no single physical configuration.
                    if (uint32_t(hr) == 0x9811815Eu) {
                        std::vector<HostRunObject> before;
                        for (size_t k = 0; k < i; ++k)
                            before.push_back({objects_[k].config->name, objects_[k].config->oid, objects_[k].object});
                        why = MoreThanOneConfigurationText(host_.server, before);
                        if (!why.empty()) why = ": " + why;
                    }
                    return Fail(o.config->entry + ": " + StateName(from) + " to " + StateName(target) + " failed (" +
                                Hex(uint32_t(hr)) + ")" + why);
                }
            }
        }
        for (const Object& o : objects_) Line(Named(o.config->name, o.config->oid) + ": OP");
        std::vector<HostRunObject> run;
        for (const Object& o : objects_) run.push_back({o.config->name, o.config->oid, o.object});
        for (const std::string& line : PhysicalConfigurationLines(host_.server, run)) Line(line);
        return true;
    }

    // Each answer is printed; a refused request is part of what a
    // configuration may show, not a failure of the run.
    void SendPex() {
        for (const RunConfigPex& p : config_.pex) {
            if (p.json) {
                SendJson(p);
                continue;
            }
            const PexReply reply = SendPexRequest(host_.server, p.oid, p.command, p.group, p.readLength, p.data);
            std::string text = p.entry + " " + (p.command == 2 ? "read" : p.command == 3 ? "write" : "readwrite") +
                               " " + Hex(p.group) + " of " + Hex(p.oid) + ": " + Hex(uint32_t(reply.result));
            if (Succeeded(reply.result) && p.command != 3) {
                text += ", " + std::to_string(reply.fullLength) + " bytes";
                if (!reply.data.empty()) {
                    text += ": ";
                    for (uint8_t b : reply.data) {
                        char two[3];
                        std::snprintf(two, sizeof two, "%02X", b);
                        text += two;
                    }
                }
            }
            Line(text);
            if (Succeeded(reply.result)) {
                for (const RunConfigObject& o : config_.objects) {
                    if (o.oid != p.oid) continue;
                    const std::string decoded = DecodePexAnswer(o, p, reply.data);
                    if (!decoded.empty()) Line(p.entry + " decoded: " + decoded);
                }
            }
            report_.pex.push_back({reply.result, reply.fullLength, reply.data});
        }
    }

    // The answer is the JSON text; a command's answer comes from the JSON
    // application's cycle, printed when it comes.
    void SendJson(const RunConfigPex& p) {
        const std::string entry = p.entry;
        auto print = [this, entry](const PexReply& reply, bool late) {
            std::lock_guard<std::mutex> hold(lineLock_);
            Line(entry + " json" + (late ? " (answered later)" : "") + ": " + Hex(uint32_t(reply.result)) + ", " +
                 std::to_string(reply.fullLength) + " bytes: " + std::string(reply.data.begin(), reply.data.end()));
        };
        const PexReply reply = SendPexRequest(host_.server, p.oid, p.command, p.group, p.readLength, p.data,
                                              [print](const PexReply& r) { print(r, true); });
        if (reply.answeredByHandler) {
            print(reply, false);
        } else {
            std::lock_guard<std::mutex> hold(lineLock_);
            Line(entry + " json: " + Hex(uint32_t(reply.result)) +
                 (Succeeded(reply.result) ? ", answered later" : ", refused"));
        }
        report_.pex.push_back({reply.result, reply.fullLength, reply.data});
    }

    // Every coordinated-motion group of the configuration into the group trace.
    void TraceGroups() {
        if (!groupTrace_.IsOpen()) return;
        for (const Object& o : objects_)
            if (o.classId == kClassIdCmGroup && !groupTrace_.Add(&host_.server, o.config->oid, o.config->parent))
                Line(o.config->entry + ": not traced (no status area or execution task)");
    }

    // The host's PLC announces itself to its movers; the planar trace reads
    // their records, after the stator rectangles of the configured tiles.
    void StartPlcMemories() {
        if (planarTrace_.IsOpen()) TraceStators();
        for (const Object& o : objects_) {
            void* p = nullptr;
            if (!planarTrace_.IsOpen() || !o.object || Failed(o.object->QueryInterface(kIidNeighborPeer, &p)) || !p)
                continue;
            auto* peer = static_cast<HostNeighborPeer*>(static_cast<INeighborPeer*>(p));
            planarTrace_.AddPeer(peer);
            peer->Release();
        }
        for (const Object& o : objects_) {
            if (o.classId != kClassIdHostPlcMemory || !o.object) continue;
            auto* memory = static_cast<HostPlcMemory*>(static_cast<IServedObject*>(o.object));
            for (size_t k = 0; k < memory->Movers().size(); ++k) memory->Announce(k, true);
            if (planarTrace_.IsOpen() && !planarTrace_.Add(&host_.server, memory, o.config->parent))
                Line(o.config->entry + ": not traced (no execution task)");
        }
    }
    // A tile's rectangle: its offset in the part (two i32) on the part's
    // first position, 240 on a side.
    void TraceStators() {
        auto bytesOf = [](const RunConfigObject& c, uint32_t pid) -> const std::vector<uint8_t>* {
            for (const RunConfigParameter& p : c.parameters)
                if (p.pid == pid) return &p.data;
            return nullptr;
        };
        for (const Object& tile : objects_) {
            const std::vector<uint8_t>* offset = bytesOf(*tile.config, 0x03176018);
            if (!offset || offset->size() < 8) continue;
            int32_t tx, ty, px = 0, py = 0;
            std::memcpy(&tx, offset->data(), 4);
            std::memcpy(&ty, offset->data() + 4, 4);
            for (const Object& part : objects_)
                if (part.config->oid == tile.config->parent)
                    if (const std::vector<uint8_t>* at = bytesOf(*part.config, kPidHostPartPositions); at && at->size() >= 12) {
                        std::memcpy(&px, at->data() + 4, 4);
                        std::memcpy(&py, at->data() + 8, 4);
                    }
            const double x = double(px) + tx, y = double(py) + ty;
            planarTrace_.Stator(x, y, x + 240.0, y + 240.0);
        }
    }

    void WatchLegacyAxes() {
        for (size_t i = 0; i < objects_.size(); ++i) {
            const Object& o = objects_[i];
            if (o.classId == kClassIdLegacyAxis &&
                !legacyWatch_.Add(&host_.server, o.object, o.config->parent, i))
                Line(o.config->entry + ": its state is not watched (no group port or execution task)");
        }
    }

    void RecordRegistrations() {
        for (const auto& t : host_.tasks.Tasks()) {
            RunTaskReport r;
            r.oid = t->Oid();
            r.name = t->Name();
            std::string text;
            for (const HostTaskRegistration& reg : t->Registrations()) {
                r.registrations.push_back({reg.cookie, reg.order, reg.second});
                char one[48];
                std::snprintf(one, sizeof one, "%s%s0x%X/%u", text.empty() ? "" : ", ", reg.second ? "B " : "",
                              reg.cookie, reg.order);
                text += one;
            }
            Line("task " + Named(r.name, r.oid) + " registrations: " + (text.empty() ? "none" : text));
            report_.tasks.push_back(std::move(r));
        }
    }

    bool SwitchStatisticsOn() {
        for (const Object& o : objects_) {
            if (!IsMcInstance(o)) continue;
            const uint8_t on = 1;
            const HRESULT hr = o.object->SetObjPara(kPidStatisticsOn, sizeof on, &on, 0);
            if (Failed(hr))
                return Fail(o.config->entry + ": task-load statistics cannot be switched on (" + Hex(uint32_t(hr)) +
                            ")");
        }
        return true;
    }

    void RunTasks() {
        const int64_t end = config_.EndTimeNs();
        if (!options_.cycleRecordFile.empty()) {
            // Every cycle's row reserved up front: the cycles only fill them in.
            size_t rows = 0;
            for (const auto& t : host_.tasks.Tasks())
                rows += static_cast<size_t>(std::max<int64_t>(0, end - t->NowNs()) / t->CycleTimeNs() + 2);
            cycleRecord_.Reserve(rows);
            for (const auto& t : host_.tasks.Tasks()) t->SetCycleRecord(&cycleRecord_);
        }
        RunCommandsUntil(end);
        report_.ran = true;
        char span[64];
        std::snprintf(span, sizeof span, "%.3f s", static_cast<double>(end) / 1e9);
        if (options_.stop && options_.stop->load())
            Line("stopped by a signal before " + std::string(span));
        else
            Line(std::string("ran ") + span + (options_.realTime ? " in real time" : " of simulated time"));
        for (RunTaskReport& r : report_.tasks) {
            r.cycles = host_.tasks.Find(r.oid)->Cycles();
            runEndNs_ = std::max(runEndNs_, host_.tasks.Find(r.oid)->NowNs());
            Line("task " + Named(r.name, r.oid) + ": " + std::to_string(r.cycles) + " cycles");
        }
        steps_.ReportLoadUnits();
        if (!options_.cycleRecordFile.empty()) {
            for (const auto& t : host_.tasks.Tasks()) t->SetCycleRecord(nullptr);
            if (!cycleRecord_.Write(options_.cycleRecordFile))
                Fail("cycle record " + options_.cycleRecordFile + ": cannot be written");
        }
    }

    void ReadStatistics() {
        for (size_t i = 0; i < objects_.size(); ++i) {
            if (!IsMcInstance(objects_[i])) continue;
            RunObjectReport& r = report_.objects[i];
            bool ok = true;
            for (auto [pid, record] : {std::pair{kPidMetStatistics, &r.met}, std::pair{kPidMptStatistics, &r.mpt}}) {
                uint32_t words[3] = {};
                uint32_t length = sizeof words;
                const HRESULT hr = objects_[i].object->GetObjPara(pid, &length, words, 0);
                if (Failed(hr) || length != sizeof words) {
                    ok = false;
                    Fail(objects_[i].config->entry + ": task-load statistics " + Hex(pid) + " cannot be read (" +
                         Hex(uint32_t(hr)) + ")");
                    continue;
                }
                *record = {words[0], words[1], words[2]};
            }
            r.statisticsRead = ok;
            if (!ok) continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          "task load (us per cycle, maximum/average/last): MET %u/%u/%u, MPT %u/%u/%u", r.met.maximum,
                          r.met.average, r.met.last, r.mpt.maximum, r.mpt.average, r.mpt.last);
            Line(Named(r.name, r.oid) + ": " + text);
        }
    }

    // Steps every object above `target` one state down, in reverse order.
    // Keeps going past failures, so as much as possible comes down.
    void WalkDown() {
        for (uint32_t target : kWalkDown) {
            for (size_t i = objects_.size(); i-- > 0;) {
                Object& o = objects_[i];
                if (!o.object) continue;
                const uint32_t from = StateOf(o.object);
                if (from <= target) continue;
                HRESULT hr = WalkComponentObject(host_.server, o.object, target, nullptr);
                // OP held: the holders let go from their cycles.
                for (int n = 0; hr == S_NOTHING_DONE && n < kHeldOpCycles; ++n) {
                    host_.tasks.Step();
                    hr = WalkComponentObject(host_.server, o.object, target, nullptr);
                }
                report_.steps.push_back({i, from, target, hr});
                // Withdrawals from the plain tasks are dropped while the object lives.
                if (from == kHostStateOp)
                    for (const auto& t : host_.tasks.Tasks()) t->SweepWithdrawn();
                if (hr != S_OK_)
                    Fail(o.config->entry + ": " + StateName(from) + " to " + StateName(target) + " failed (" +
                         Hex(uint32_t(hr)) + ")");
            }
        }
    }

    void ReleaseObjects() {
        // What a command hears from here on comes from an axis going away.
        for (Command& c : commands_)
            if (c.command) c.command->report = nullptr;
        for (Object& o : objects_) {
            if (o.ncAxis) o.ncAxis->SetTraceSink(nullptr), o.ncAxis->SetMessageSink(nullptr);
            o.ncAxis = nullptr;
            if (!o.axis) continue;
            o.axis->SetMessageSink(nullptr);
            o.axis->SetTraceSink(nullptr);
            o.axis = nullptr;
        }
        bool any = false;
        for (size_t i = objects_.size(); i-- > 0;) {
            if (!objects_[i].object) continue;
            report_.objects[i].finalState = StateOf(objects_[i].object);
            objects_[i].object->Release();
            objects_[i].object = nullptr;
            any = true;
        }
        if (any) {
            bool allInit = true;
            for (const RunObjectReport& r : report_.objects) allInit = allInit && r.finalState == kHostStateInit;
            Line(allInit ? "objects back at INIT and released" : "objects released");
        }
    }

    void Unload() {
        size_t left = 0;
        for (const auto& t : host_.tasks.Tasks()) left += t->Registrations().size();
        if (left) Fail(std::to_string(left) + " task registration(s) left after the walk down");
        host_.loader.UnloadAll();
        report_.unloaded = host_.loader.Modules().empty();
        Line("unloaded: " + std::to_string(host_.server.ClassFactories().size()) + " class factories, " +
             std::to_string(host_.server.Functions().size()) + " PLC functions, " +
             std::to_string(host_.server.ModuleInfos().size()) + " module infos left registered");
        report_.leaks = host_.CheckLeaks();
        const HostLeakReport& l = report_.leaks;
        if (l.Clean()) {
            Line("no live allocation left, every server reference returned");
            return;
        }
        Fail("LEAK: " + std::to_string(l.liveBlocks) + " live allocation(s) (" + std::to_string(l.liveBytes) +
             " bytes), " + std::to_string(l.serverReferences) + " server reference(s) not returned, " +
             std::to_string(l.registrations) + " registration(s) left");
    }

    Host& host_;
    const RunConfig& config_;
    const RunOptions& options_;
    RunReport& report_;
    std::vector<Object> objects_;
    std::vector<Command> commands_;
    std::deque<CommandLabel> labels_;  // the commands' line labels, at fixed addresses for kept lines
    HostCycleRecord cycleRecord_;
    int64_t runEndNs_ = -1;  // the tasks' clock when the run ended
    HostAxisClassFactory axisFactory_;
    HostPexDeviceClassFactory pexDeviceFactory_;
    HostCamTableClassFactory camTableFactory_;
    HostValveCurveClassFactory valveCurveFactory_;
    HostEncoderAxisClassFactory encoderFactory_;
    HostPlanarPartClassFactory planarPartFactory_;
    HostPlcMemoryClassFactory plcMemoryFactory_;
    PlanarTraceFile planarTrace_;
    HostTrackConnectionClassFactory connectionFactory_;
    HostNcAxisClassFactory ncAxisFactory_;
    HostNeighborPeerClassFactory peerFactory_;
    HostProcessingUnitClassFactory unitFactory_;
    std::mutex lineLock_;
    HostPexBridge bridge_{host_.server.Runtime().Packets(), host_.trace};
    HostObjectPort objectPort_{host_.server.Runtime().Packets(), host_.server};
    AxisTraceFile axisTrace_;
    GroupTraceFile groupTrace_;
    LegacyAxisWatch legacyWatch_{[this](int64_t now, size_t i, const std::string& text) {
        Line(Seconds(now) + " " + Named(objects_[i].config->name, objects_[i].config->oid) + ": " + text);
    }};
    AxisMessages axisMessages_{*this};
    HostRunSteps steps_{host_, config_, [this](const std::string& text) { Line(text); }};
    HostPlcProgram plc_{host_, config_.plc, [this](const std::string& text) { Line(text); }};
    bool failed_ = false;
    bool badConfig_ = false;
    std::optional<HostMemoryService> memory_;
};

}  // namespace

RunReport RunConfiguration(const RunConfig& config, const RunOptions& options) {
    RunReport report;
    Host host;
    Runner(host, config, options, report).Run();
    return report;
}
