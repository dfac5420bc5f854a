/*
 * Runs a configured PLC program inside the host. Start builds the reference images and memory
 * buffers, creates an instance for each configured block and registers with a task; the task then
 * calls CycleUpdate, which applies due steps, copies group status in, runs the blocks and copies
 * the PLC's part back. Report and Trace follow each block run and read its outputs at the declared
 * offsets. The instances hold raw addresses into references_ and memory_, so Stop ends them before
 * it frees either.
 */
#include "host/plc_program.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "coordinated/group/core/group_types.h"
#include "host/config_steps.h"

namespace {

constexpr uint32_t kReferenceStatus = 128;  // the group's status area in a group reference
constexpr uint32_t kPlcPart = 128;          // the PLC's part, into the group's input area
constexpr uint32_t kAxisIdOffset = 168;
constexpr uint32_t kStateOffset = kReferenceStatus + offsetof(GroupStatusArea, reportedState);

// The outputs printed on each change and traced, in this order.
constexpr const char* kOutputs[] = {"Done", "Busy", "Active", "CommandAborted", "Error", "ErrorID", "Valid", "Enabled"};
// Printed on each change too (a path's counts in decimal), not traced.
constexpr const char* kPrintedOutputs[] = {"InSync",         "StartSync",      "NumberOfEntries", "UsedSize",
                                           "BlockerActive",  "BlockerId",      "TrackPosition1",  "TrackId1",
                                           "TrackPosition2", "TrackId2",       "TransformedPosition"};
// Goes by name because both fields are kU32, which otherwise prints in hexadecimal; a count of 12
// shall read as 12.
bool Decimal(const PlcFieldDeclaration& f) {
    return std::strcmp(f.name, "NumberOfEntries") == 0 || std::strcmp(f.name, "UsedSize") == 0;
}
// A status block's state flags, printed too.
constexpr const char* kStateFlags[] = {"GroupDisabled", "GroupStandby", "GroupMoving", "GroupStopping",
                                       "GroupErrorStop", "GroupHoming", "GroupNotReady"};

const char* StateName(uint16_t state) {
    static const char* const kNames[] = {"Undefined", "Disabled", "Standby",  "Moving",
                                         "Stopping",  "ErrorStop", "Homing", "NotReady"};
    return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "Other";
}

std::string Hex(uint32_t v) { return RunLineHex(v); }

std::string Seconds(int64_t ns) { return RunLineSeconds(ns); }

// Widens a value to 64 bits so that changes can be compared as integers. The default reads one
// byte, which suits the flags among the printed names; a 16-bit field or a pointer would lose the
// rest.
uint64_t Read(const PlcFunctionBlockInstance& b, const PlcFieldDeclaration& f) {
    switch (f.type) {
        case PlcFieldType::kU32:
        case PlcFieldType::kI32: return b.Get<uint32_t>(f.offset);
        case PlcFieldType::kF64: return b.Get<uint64_t>(f.offset);  // the bits: a change is any change
        default: return b.Get<uint8_t>(f.offset);
    }
}

// The shortest text that reads back as the same double.
std::string Real(double d) {
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the two ends.
    const auto end = std::to_chars(text, text + sizeof text, d).ptr;
    return std::string(text, end);
}

std::string Shown(const PlcFieldDeclaration& f, uint64_t v) {
    if (Decimal(f)) return std::to_string(v);
    switch (f.type) {
        case PlcFieldType::kU32: return Hex(static_cast<uint32_t>(v));
        // Read zero-extends, so -1 arrives as 0x00000000FFFFFFFF; narrowing to 32 bits before the
        // signed cast brings the -1 back.
        case PlcFieldType::kI32: return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v)));
        case PlcFieldType::kF64: return Real(std::bit_cast<double>(v));
        default: return v ? "TRUE" : "FALSE";
    }
}

}  // namespace

HostPlcProgram::HostPlcProgram(Host& host, const RunConfigPlc& config, Print print)
    : host_(host), config_(config), print_(std::move(print)) {}

HRESULT HostPlcProgram::QueryInterface(const Guid& iid, void** out) {
    // The comma expression clears the caller's pointer before the error is returned.
    if (iid != kIidComponentBase && iid != kIidCyclicCallback) return *out = nullptr, E_NOINTERFACE_;
    *out = static_cast<ICyclicCallback*>(this);
    return S_OK_;
}

bool HostPlcProgram::OpenTrace(const std::string& path) {
    trace_ = std::fopen(path.c_str(), "w");
    if (!trace_) return false;
    std::fprintf(trace_, "time_s,block,name");
    for (const char* o : kOutputs) std::fprintf(trace_, ",%s", o);
    std::fputc('\n', trace_);
    return true;
}

// Returns an empty string on success, otherwise the reason. References and memory come before the
// blocks because Apply writes their addresses into the instances, and the task comes last so that
// no cycle meets a half-built program. After a failure, what was obtained so far stays in the
// members for Stop to release.
std::string HostPlcProgram::Start() {
    for (size_t i = 0; i < config_.references.size(); ++i) {
        const RunConfigPlcReference& r = config_.references[i];
        auto ref = std::make_unique<Reference>();
        ref->config = &r;
        std::memset(ref->bytes, 0, sizeof ref->bytes);
        // An axis reference carries just the object id; its area, status and input are left unset,
        // so the cycle copies nothing for it.
        if (!r.group) {
            std::memcpy(ref->bytes + kAxisIdOffset, &r.oid, sizeof r.oid);
            references_.push_back(std::move(ref));
            continue;
        }
        const std::string entry = "plc.references[" + std::to_string(i) + "] (\"" + r.name + "\"): " + Hex(r.oid);
        void* out = nullptr;
        if (Failed(host_.server.GetObjectByOid(r.oid, kIidDataArea, &out)) || !out) return entry + " has no data areas";
        ref->area = static_cast<IDataArea*>(out);
        uint8_t* status = nullptr;
        uint8_t* input = nullptr;
        // Stop gives back what was mapped, also after a failure here.
        if (Succeeded(ref->area->MapArea(sizeof(GroupStatusArea), 0, kGroupStatusAreaNumber, &status)))
            ref->status = status;
        if (ref->status && Succeeded(ref->area->MapArea(kPlcPart, 0, kGroupInputAreaNumber, &input))) ref->input = input;
        // Noted before the move below, which leaves ref empty.
        const bool mapped = ref->input != nullptr;
        references_.push_back(std::move(ref));
        if (!mapped) return entry + " has no group status and input areas";
    }
    for (const RunConfigPlcMemory& m : config_.memory) {
        // Doubles give the buffer 8-byte alignment. The length is rounded up: 20 bytes become (20
        // + 7) / 8 = 3 doubles, and the 4 spare bytes stay zero.
        std::vector<double> bytes((m.bytes.size() + sizeof(double) - 1) / sizeof(double), 0.0);
        std::memcpy(bytes.data(), m.bytes.data(), m.bytes.size());
        memory_.push_back(std::move(bytes));
    }
    void* p = nullptr;
    if (Failed(host_.server.QueryInterface(kIidPlcFunctionProvider, &p)) || !p) return "plc: no function provider";
    functions_ = static_cast<IPlcFunctionProvider*>(p);
    functions_->Release();  // the server itself
    for (const RunConfigPlcBlock& c : config_.blocks) {
        Block b{&c, FindPlcBlock(c.block.c_str()), nullptr, {}, false};
        const std::string exportName = c.block + "__main";
        FunctionId id{};
        if (!FindExport(exportName, &id)) return c.entry + ": no loaded library exports " + exportName;
        const HRESULT hr = PlcFunctionBlockInstance::Create(*functions_, id, b.decl->size, &b.instance);
        if (Failed(hr)) return c.entry + ": " + c.block + " cannot be bound (" + Hex(uint32_t(hr)) + ")";
        if (c.initBuffer >= 0) {
            // The buffer's address, then its size: offsets 16 and 24 of the call record.
            struct {
                uint64_t buffer;
                uint32_t size;
                uint32_t pad;
            } inputs{reinterpret_cast<uintptr_t>(memory_[size_t(c.initBuffer)].data()), c.initSize, 0};
            b.instance->Init(false, false, &inputs, sizeof inputs);
        } else {
            b.instance->Init();
        }
        for (const char* o : kOutputs)
            if (const PlcFieldDeclaration* f = FindPlcField(*b.decl, o)) b.outputs.push_back({f, 0});
        for (const char* o : kPrintedOutputs) {
            // A blocker id is an output of the blocker status only; elsewhere an input.
            if (std::strcmp(o, "BlockerId") == 0 && !FindPlcField(*b.decl, "BlockerActive")) continue;
            if (const PlcFieldDeclaration* f = FindPlcField(*b.decl, o)) b.outputs.push_back({f, 0});
        }
        for (const char* o : kStateFlags)
            if (const PlcFieldDeclaration* f = FindPlcField(*b.decl, o)) b.outputs.push_back({f, 0});
        Apply(b, c.inputs);
        blocks_.push_back(std::move(b));
    }
    void* out = nullptr;
    if (Failed(host_.server.GetObjectByOid(config_.task, kIidCyclicCaller, &out)) || !out)
        return "plc.task: " + Hex(config_.task) + " calls no cycles";
    caller_ = static_cast<ICyclicCaller*>(out);
    // On failure caller_ keeps its reference, and Stop releases it without removing a module.
    if (Failed(caller_->AddModule(&registration_, this, 0, kOrder)))
        return "plc.task: " + Hex(config_.task) + " takes no PLC program";
    return "";
}

// Takes the first function whose export name matches and leaves id untouched when there is none.
// It needs functions_, so Start sets that first.
bool HostPlcProgram::FindExport(const std::string& exportName, FunctionId* id) const {
    for (const auto& e : host_.server.Functions()) {
        const char* name = nullptr;
        if (Succeeded(functions_->GetExportName(e.id, &name)) && name && exportName == name) {
            *id = e.id;
            return true;
        }
    }
    return false;
}

// Joins block and method with two underscores to get the export name. A missing export or a
// failing call is printed and the run goes on.
void HostPlcProgram::CallMethod(Block& b, const RunConfigPlcStep& step, int64_t now) {
    const std::string exportName = b.config->block + "__" + step.method;
    FunctionId id{};
    const HRESULT hr = FindExport(exportName, &id) ? b.instance->CallMethod(id) : kHrNotFound;
    if (Failed(hr)) print_(Seconds(now) + " plc \"" + b.config->name + "\": " + exportName + " failed (" +
                           Hex(uint32_t(hr)) + ")");
}

// An input is a reference, a memory buffer, another instance or plain bytes, tested in that order;
// a negative index means it isn't that kind. The first three store a 64-bit address, not a copy,
// so later changes to the target are seen by the block.
void HostPlcProgram::Apply(Block& b, const std::vector<RunConfigPlcInput>& inputs) {
    for (const RunConfigPlcInput& in : inputs) {
        if (in.reference >= 0) {
            const uint64_t at = reinterpret_cast<uintptr_t>(references_[size_t(in.reference)]->bytes);
            b.instance->Set<uint64_t>(in.offset, at);
        } else if (in.memory >= 0) {
            b.instance->Set<uint64_t>(in.offset, reinterpret_cast<uintptr_t>(memory_[size_t(in.memory)].data()));
        } else if (in.instance >= 0) {
            // Only a block listed before: bound already.
            b.instance->Set<uint64_t>(in.offset, reinterpret_cast<uintptr_t>(blocks_[size_t(in.instance)].instance->Instance()));
        } else if (in.offset <= b.instance->Size() && in.bytes.size() <= b.instance->Size() - in.offset) {
            // The offset is tested first so that the subtraction can't wrap: in an instance of 88
            // bytes, offset 80 leaves room for 8. An input that doesn't fit is left out.
            std::memcpy(b.instance->Instance() + in.offset, in.bytes.data(), in.bytes.size());
        }
    }
}

HRESULT HostPlcProgram::CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) {
    // Without a caller the time stays 0, and just the steps due by then are taken.
    int64_t now = 0;
    if (caller) caller->GetCurrentTime(&now);
    // Needs the steps sorted by time, since a later one holds back those behind it. All due steps
    // are applied before any block's main function runs: Execute set TRUE at 1 ms and FALSE at 2
    // ms, with a cycle at 4 ms after one at 0, reaches the block as FALSE only.
    while (nextStep_ < config_.steps.size() && config_.steps[nextStep_].timeNs <= now) {
        const RunConfigPlcStep& s = config_.steps[nextStep_++];
        if (s.method.empty()) {
            Apply(blocks_[s.block], s.inputs);
            blocks_[s.block].due = true;
        } else {
            CallMethod(blocks_[s.block], s, now);
        }
    }
    // One status copy per cycle, taken before the blocks, so they all see the same group state.
    for (auto& r : references_)
        if (r->status) std::memcpy(r->bytes + kReferenceStatus, r->status, sizeof(GroupStatusArea));
    // Blocks run in configured order, so a later one finds what an earlier one wrote into a shared
    // reference in this cycle.
    for (Block& b : blocks_) {
        if (!b.config->cyclic && !b.due) continue;
        b.due = false;
        b.instance->Main();
        Report(b, now);
        Trace(b, now);
    }
    for (auto& r : references_) {
        if (!r->input) continue;
        // Only the first 128 bytes go back to the group; the status copy behind them is for
        // reading.
        std::memcpy(r->input, r->bytes, kPlcPart);
        uint16_t state = 0;
        std::memcpy(&state, r->bytes + kStateOffset, sizeof state);
        if (state != r->lastState) {
            print_(Seconds(now) + " plc reference \"" + r->config->name + "\": " + StateName(state));
            r->lastState = state;
        }
    }
    return S_OK_;
}

void HostPlcProgram::Report(Block& b, int64_t now) {
    std::string changes;
    for (Output& o : b.outputs) {
        const uint64_t v = Read(*b.instance, *o.field);
        // From the second run on, a value equal to the last one is skipped; doubles are compared
        // by their bits.
        if (b.called && v == o.last) continue;
        if (!b.called && v == 0) continue;  // every output starts FALSE or 0
        o.last = v;
        changes += std::string(changes.empty() ? "" : ", ") + o.field->name + " " + Shown(*o.field, v);
    }
    for (Output& o : b.outputs) o.last = Read(*b.instance, *o.field);
    b.called = true;
    if (!changes.empty()) print_(Seconds(now) + " plc \"" + b.config->name + "\" (" + b.config->block + "): " + changes);
}

// Writes a row for each block run, changed or not. Values are raw, so ErrorID is in decimal, and a
// field the block lacks leaves an empty cell to keep the columns aligned with the header.
void HostPlcProgram::Trace(const Block& b, int64_t now) {
    if (!trace_) return;
    std::fprintf(trace_, "%.9f,%s,%s", double(now) / 1e9, b.config->block.c_str(), b.config->name.c_str());
    for (const char* name : kOutputs) {
        const PlcFieldDeclaration* f = FindPlcField(*b.decl, name);
        if (f)
            std::fprintf(trace_, ",%llu", static_cast<unsigned long long>(Read(*b.instance, *f)));
        else
            std::fputs(",", trace_);
    }
    std::fputc('\n', trace_);
}

// The module is removed first so that no further cycle reaches the blocks, and the blocks exit
// while the references and memory they point to still exist. Lists are cleared and pointers
// nulled, so a second call finds nothing to release.
void HostPlcProgram::Stop() {
    if (caller_) {
        if (registration_.Registered()) caller_->RemoveModule(&registration_);
        caller_->Release();
        caller_ = nullptr;
    }
    for (Block& b : blocks_)
        if (b.instance) b.instance->Exit();
    blocks_.clear();
    for (auto& r : references_)
        if (r->area) {
            // One unmap for each mapping that succeeded, so a reference with status but no input
            // area gives back just one.
            if (r->status) r->area->UnmapArea();
            if (r->input) r->area->UnmapArea();
            r->area->Release();
        }
    references_.clear();
    memory_.clear();
    if (trace_) std::fclose(trace_);
    trace_ = nullptr;
}
