// The function blocks of the motion driver, Trelvan, Brisko and Quandel, bound through
// the host's function provider and called on instance memory whose PLC-side
// fields (inputs, outputs, the state word, the remembered edge, the slot
// index: every byte but the command slots the block keeps for itself and
// the reference pointers) hold whatever the input writes between the
// calls; the group and axis references those pointers name hold whatever
// it writes too. A command target served by the host takes what the blocks
// submit and completes it or writes its feedback as the input says, takes
// their channel, delivers a track position record the input writes and
// converts positions as a compensation object, answering what the input says.
// The path blocks point into a path buffer and arrays on the heap, with the
// head words and values the input writes: nothing is read or written
// outside them.
// Nothing crashes, an exit empties the block's command slots, and once the
// exit has run and the target has let go no command object is left
// allocated.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/plc_declarations.h"
#include "host/plc_standin.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/legacy_nc_position.h"

namespace {
namespace function_blocks_fuzz {

struct BlockShape {
    const char* name;
    uint32_t size;
    uint32_t slots, slotBytes;  // the block's own: object and interface pointers
    bool references;             // a group reference at 8 (and an axis one where declared)
};
constexpr size_t kDriverInstanceBytes = 112;
constexpr BlockShape kDriverBlocks[] = {
    {"Zn5Test_NotSupportedCommand", kDriverInstanceBytes, 40, 16, false},
    {"Zn5Test_FailProcessCommand", kDriverInstanceBytes, 32, 16, false},
    {"FB_McForceGroupError", kDriverInstanceBytes, 40, 16, false},
};

// The driver's blocks, then every block the host declares (the libraries').
const std::vector<BlockShape>& Blocks() {
    static const std::vector<BlockShape> blocks = [] {
        std::vector<BlockShape> b(std::begin(kDriverBlocks), std::end(kDriverBlocks));
        size_t count = 0;
        const PlcBlockDeclaration* d = PlcBlockDeclarations(&count);
        for (size_t i = 0; i < count; ++i) {
            const PlcFieldDeclaration* slots = FindPlcField(d[i], "Slots");
            b.push_back({d[i].name, d[i].size, slots ? slots->offset : d[i].size, slots ? slots->bytes : 0, true});
        }
        return b;
    }();
    return blocks;
}

// The bytes the PLC may write: past the runtime's 8, outside the slots and
// the reference pointers.
std::vector<uint32_t> Writable(const BlockShape& shape) {
    const PlcBlockDeclaration* d = shape.references ? FindPlcBlock(shape.name) : nullptr;
    std::vector<uint32_t> at;
    for (uint32_t o = 8; o < shape.size; ++o) {
        bool own = o >= shape.slots && o < shape.slots + shape.slotBytes;
        for (size_t i = 0; d && i < d->fieldCount; ++i)
            if (d->fields[i].type == PlcFieldType::kPointer && o >= d->fields[i].offset &&
                o < d->fields[i].offset + d->fields[i].bytes)
                own = true;
        if (!own) at.push_back(o);
    }
    return at;
}

// The references the blocks point to: an NC-written status part and an axis.
alignas(8) uint8_t g_group[256];
alignas(8) uint8_t g_axis[176];

// The PLC memory of the path blocks, on the heap so that a write or read
// beyond it shows: a path (MC_PATH_DATA_REF's fields) with a buffer whose
// capacity the input chooses and whose head words it writes, and the f64
// arrays and records the blocks' other pointers name.
struct PathMemory {
    std::vector<uint8_t> ref, buffer;
    std::vector<double> values;

    void Reset(uint32_t capacity) {
        ref.assign(48, 0);
        buffer.assign(capacity ? capacity : 1, 0);
        values.assign(64, 0.0);
        const uint32_t head[4] = {45, 16, 0, 0};
        if (capacity >= 16) std::memcpy(buffer.data(), head, 16);
        const uintptr_t at = reinterpret_cast<uintptr_t>(buffer.data());
        const uintptr_t position = at + 16;
        std::memcpy(ref.data() + 16, &at, 8);
        std::memcpy(ref.data() + 24, &capacity, 4);
        std::memcpy(ref.data() + 32, &position, 8);
    }
    // Where a pointer field of that name points.
    void* For(const char* field) {
        if (std::strcmp(field, "PathData") == 0) return ref.data();
        for (const char* name : {"Position", "TransitionParameters", "AuxPoint", "EndPoint", "InitialObjectPosition",
                                 "ConfigurationIn", "ConfigurationOut", "CoordinatesIn", "CoordinatesOut"})
            if (std::strcmp(field, name) == 0) return values.data();
        return nullptr;
    }
};
PathMemory g_path;
// Where the target is served: axis 5 as the first block names it, and an
// object id the others can name.
constexpr uint32_t kTargetAxis = 5;
constexpr uint32_t kTargetOids[] = {0x05010050, 0x05FE0000};

// The parameter face of the target: the track position record as the
// input last wrote it, or a failure.
class FuzzParameters final : public IServedObject {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return kHrInterfaceMissing;
    }
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid == 0x05030204) {  // the group's transformation: 4 bytes
            FUZZ_CHECK(length && data && *length >= 4, "a read into a buffer of its size");
            if (result != 0) return result;
            std::memcpy(data, record, 4);
            *length = 4;
            return S_OK_;
        }
        FUZZ_CHECK(length && data && *length >= sizeof record, "a read into a buffer of its size");
        if (result != 0) return result;
        std::memcpy(data, record, sizeof record);
        *length = sizeof record;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }

    HRESULT result = 0;
    uint8_t record[32] = {};
    uint32_t Refs() const { return refs_; }

private:
    uint32_t refs_ = 1;
};

// A compensation: answers what the input says, with the position it says.
class FuzzCompensation final : public ILegacyNcPosition {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return kHrInterfaceMissing;
    }
    HRESULT TrackToMover(const NcPositionRecord* in, NcPositionRecord* out) override { return Convert(in, out); }
    HRESULT MoverToTrack(const NcPositionRecord* in, NcPositionRecord* out) override { return Convert(in, out); }
    HRESULT TrackToMoverDistance(const double*, const double*, double*) override { return E_NOTIMPL_; }
    HRESULT MoverToTrackDistance(const double*, const double*, double*) override { return E_NOTIMPL_; }

    HRESULT result = 0;
    double position = 0.0;
    uint32_t Refs() const { return refs_; }

private:
    HRESULT Convert(const NcPositionRecord* in, NcPositionRecord* out) {
        FUZZ_CHECK(in && out, "a conversion with both records");
        *out = *in;
        out->position = position;
        return result;
    }
    uint32_t refs_ = 1;
};

// Takes submitted commands and answers them when the input says.
class FuzzCommandTarget final : public IMcCommandTarget {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidServedObject) {
            parameters.AddRef();
            *out = static_cast<IServedObject*>(&parameters);
            return S_OK_;
        }
        if (iid == kIidLegacyNcPosition) {
            compensation.AddRef();
            *out = static_cast<ILegacyNcPosition*>(&compensation);
            return S_OK_;
        }
        if (iid != kIidComponentBase && iid != kIidMcCommandTarget) return kHrInterfaceMissing;
        AddRef();
        *out = static_cast<IMcCommandTarget*>(this);
        return S_OK_;
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        *code = S_OK_;
        if (!command || count_ == kHeld) return;
        command->AddRef();
        held_[count_++] = command;
    }
    uint32_t GetCommandQueue(uint32_t) override { return kCommandQueueMet; }
    void ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }

    // Feedback or completion for the oldest command held.
    void Answer(FuzzInput& in) {
        if (count_ == 0) return;
        IMcCommand* command = held_[0];
        const uint8_t kind = in.Byte();
        if (kind & 4) {  // the axis takes the channel
            HRESULT code = S_OK_;
            bool changed = false;
            uint8_t value[8] = {};
            command->ReadUpdate(&code, &changed, value, sizeof value);
        }
        if (kind & 1) {
            // The record of the command's kind: 8 bytes, or 12 with the
            // coupling's bytes.
            uint8_t record[12] = {};
            const uint32_t status = in.Byte() % 6u, error = in.U32(), extra = in.U32();
            std::memcpy(record, &status, 4);
            std::memcpy(record + 4, &error, 4);
            std::memcpy(record + 8, &extra, 4);
            const uint32_t fk = command->GetFeedbackKind();
            HRESULT code = S_OK_;
            command->CommandWriteFeedback(&code, record, fk == 258 || fk == 513 ? 12 : 8);
            if (!(kind & 2)) return;
        }
        command->CommandComplete(static_cast<int32_t>(in.U32()));
        Drop(0);
    }
    void DropAll() {
        while (count_ > 0) Drop(count_ - 1);
    }

    FuzzParameters parameters;
    FuzzCompensation compensation;

private:
    static constexpr size_t kHeld = 8;
    void Drop(size_t i) {
        held_[i]->Release();
        for (size_t k = i + 1; k < count_; ++k) held_[k - 1] = held_[k];
        --count_;
    }
    uint32_t refs_ = 1;
    IMcCommand* held_[kHeld] = {};
    size_t count_ = 0;
};

}  // namespace function_blocks_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = function_blocks_fuzz;
    FuzzHost& fuzz = FuzzHost::Get();
    static IPlcFunctionProvider* functions = [] {
        void* p = nullptr;
        FUZZ_CHECK(Succeeded(FuzzHost::Get().host.server.QueryInterface(kIidPlcFunctionProvider, &p)) && p,
                   "function provider");
        // The provider is the server itself: give the count back at once.
        static_cast<IPlcFunctionProvider*>(p)->Release();
        return static_cast<IPlcFunctionProvider*>(p);
    }();
    static f::FuzzCommandTarget* target = [] {
        auto* t = new f::FuzzCommandTarget();
        for (uint32_t oid : f::kTargetOids)
            FUZZ_CHECK(Succeeded(FuzzHost::Get().host.server.AddHostObject(oid, t)), "command target served");
        FuzzHost::Get().hostObjects.insert(FuzzHost::Get().hostObjects.end(), std::begin(f::kTargetOids),
                                           std::end(f::kTargetOids));
        return t;
    }();
    static const bool libraries = [] {
        for (const char* file : {"/Trelvan.kmx", "/Brisko.kmx", "/Quandel.kmx"}) {
            const std::string path = std::string(KV_FUZZ_MODULE_DIR) + file;
            FUZZ_CHECK(FuzzHost::Get().host.loader.Load(path) == S_OK_, path);
        }
        return true;
    }();
    (void)libraries;
    FuzzInput in(data, size);
    const std::vector<f::BlockShape>& blocks = f::Blocks();
    const f::BlockShape& shape = blocks[in.Byte() % blocks.size()];
    const std::vector<uint32_t> writable = f::Writable(shape);
    const std::string exportName = std::string(shape.name) + "__main";
    FunctionId id{};
    bool found = false;
    for (const auto& e : fuzz.host.server.Functions()) {
        const char* name = nullptr;
        if (!found && Succeeded(functions->GetExportName(e.id, &name)) && name && exportName == name) {
            id = e.id;
            found = true;
        }
    }
    FUZZ_CHECK(found, exportName);
    std::memset(f::g_group, 0, sizeof f::g_group);
    std::memcpy(f::g_group + 128, &f::kTargetOids[1], 4);
    std::memset(f::g_axis, 0, sizeof f::g_axis);
    std::memcpy(f::g_axis + 168, &f::kTargetAxis, 4);
    f::g_path.Reset(in.Byte() * 2u);

    const FuzzHost::Baseline before = fuzz.Snapshot();
    {
        std::unique_ptr<PlcFunctionBlockInstance> block;
        FUZZ_CHECK(PlcFunctionBlockInstance::Create(*functions, id, shape.size, &block) == S_OK_, "bound");
        const uint8_t init = in.Byte();
        block->Init(init & 1, init & 2);
        if (!shape.references) {
            // Mostly aimed at the target: the axis number or its object id.
            if (init & 4) block->Set<uint32_t>(8, shape.slots == 32 || (init & 8) ? f::kTargetOids[1] : f::kTargetAxis);
        } else if (init & 4) {
            // Linked, or (as after init) not; the axis reference where the
            // block has one.
            const PlcBlockDeclaration* d = FindPlcBlock(shape.name);
            if (d && FindPlcField(*d, "AxesGroup")) block->Set<uint64_t>(8, reinterpret_cast<uintptr_t>(f::g_group));
            for (const char* name : {"Axis", "Master", "Slave", "ConveyorBelt"})
                if (const PlcFieldDeclaration* axis = d ? FindPlcField(*d, name) : nullptr)
                    if (init & 8) block->Set<uint64_t>(axis->offset, reinterpret_cast<uintptr_t>(f::g_axis));
            // The path blocks' pointers, each but where the input leaves it null.
            for (size_t i = 0; d && i < d->fieldCount; ++i)
                if (d->fields[i].type == PlcFieldType::kPointer && (in.Byte() & 7) != 0)
                    if (void* at = f::g_path.For(d->fields[i].name))
                        block->Set<uint64_t>(d->fields[i].offset, reinterpret_cast<uintptr_t>(at));
        }
        for (int ops = 0; ops < 512 && !in.Empty(); ++ops) {
            const uint8_t op = in.Byte();
            switch (op % 8) {
                case 0:
                case 1: {  // the PLC writes a byte of its fields
                    // Where, then what: in the input's order whatever the
                    // compiler's order of arguments.
                    const uint32_t at = writable[in.U16() % writable.size()];
                    block->Set<uint8_t>(at, in.Byte());
                    break;
                }
                case 2: {  // or a word
                    const uint32_t at = writable[in.U16() % writable.size()] & ~3u;
                    if (std::find(writable.begin(), writable.end(), at + 3) != writable.end() &&
                        std::find(writable.begin(), writable.end(), at) != writable.end())
                        block->Set<uint32_t>(at, in.U32());
                    break;
                }
                case 7: {  // the NC writes the group's status, the axis id changes, or
                           // the axis's record and answers
                    const uint8_t where = in.Byte();
                    if ((where & 3) == 1) {
                        std::memcpy(f::g_axis + 168, &f::kTargetOids[where & 4 ? 1 : 0], 4);
                    } else if ((where & 3) == 3) {
                        const uint8_t what = in.Byte();
                        if (what & 1) {
                            const uint8_t at = in.Byte() % 32;
                            target->parameters.record[at] = in.Byte();
                        }
                        if (what & 2) target->parameters.result = static_cast<HRESULT>(in.U32());
                        if (what & 4) target->compensation.result = static_cast<HRESULT>(in.U32());
                        if (what & 8) {
                            const uint64_t bits = uint64_t(in.U32()) << 32 | in.U32();
                            std::memcpy(&target->compensation.position, &bits, sizeof bits);
                        }
                    } else if ((where & 7) == 2) {
                        // The PLC writes the path's head, or an array value.
                        const uint32_t word = in.U32();
                        const uint8_t at = in.Byte();
                        if (at & 0x80) {
                            const uint64_t bits = uint64_t(word) << 32 | in.U32();
                            std::memcpy(&f::g_path.values[at % 64], &bits, 8);
                        } else if (f::g_path.buffer.size() >= 16) {
                            std::memcpy(f::g_path.buffer.data() + 4 * (at % 4), &word, 4);
                        }
                    } else {
                        f::g_group[128 + where % 128] = in.Byte();
                    }
                    break;
                }
                case 3:
                case 4:
                    block->Main();
                    break;
                case 5:
                    target->Answer(in);
                    break;
                default:
                    if (in.Byte() & 1) {
                        block->Exit(false);
                        for (uint32_t i = 0; i < shape.slotBytes; ++i)
                            FUZZ_CHECK(block->Get<uint8_t>(shape.slots + i) == 0, "the exit empties the slots");
                    } else {
                        for (int n = 0; n < 4; ++n) fuzz.host.tasks.Step();
                    }
                    break;
            }
        }
        block->Exit(false);
    }
    target->DropAll();
    // Nobody keeps a face once the block's exit has run.
    FUZZ_CHECK(target->parameters.Refs() == 1 && target->compensation.Refs() == 1, "no face kept");
    target->parameters.result = 0;
    std::memset(target->parameters.record, 0, sizeof target->parameters.record);
    target->compensation.result = 0;
    target->compensation.position = 0.0;
    fuzz.CheckBack(before, "function blocks");
    return 0;
}
