// A component object of the motion driver, created through the host's
// object server and driven by a sequence of operations read from the
// input: parameter reads and writes by id with any length, task ids naming
// any task (the plain ones too), data-area definitions, mappings and typed
// access (every byte handed out is touched), state requests and task
// cycles. After the last operation its mappings are given back, it is
// walked down and released, and nothing may be left allocated or
// registered; every trace line is one printable line.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/component_walk.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/component/data_area.h"
#include "runtime/objects/mc_instance.h"

namespace {
namespace object_operations_fuzz {

constexpr uint32_t kPids[] = {kPidDataAreaDefinitions, kPidExecutionTask, kPidExecutionTask2, kPidPreparationTask,
                              kPidPreparationTask2,    kPidLoggerLevel,   kPidMjtContext,     kPidInitProbe,
                              kPidTaskSequence,        kPidStoredValue,   kPidStatisticsOn,   kPidMetStatistics,
                              kPidMptStatistics,       0x00008001,        0x00000001};
constexpr uint32_t kTaskPids[] = {kPidExecutionTask, kPidExecutionTask2, kPidPreparationTask, kPidPreparationTask2};
constexpr uint32_t kStates[] = {kHostStateInit, kHostStatePreop, kHostStateSafeop, kHostStateOp};
constexpr uint32_t kAreas = 5;  // areas 0 to 4 are defined and asked for

uint32_t PickPid(FuzzInput& in) {
    const uint8_t kind = in.Byte();
    switch (kind % 5) {
        case 0:
        case 1: return kPids[in.Byte() % (sizeof kPids / sizeof kPids[0])];
        case 2: return DataAreaBytePid(in.Byte() % kAreas, in.U16());
        case 3: return DataAreaBitPid(in.Byte() % kAreas, in.U16());
        default: return in.U32();
    }
}

uint32_t PickLength(FuzzInput& in) {
    const uint8_t kind = in.Byte();
    if (kind < 200) return kind % 16;
    if (kind < 250) return in.U16() % 1024;
    return in.U32();
}

// Reads and writes every byte of a range handed out.
void Touch(uint8_t* p, uint32_t length) {
    if (!p) return;
    for (uint32_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(p[i] + 1);
}

template <class I>
I* Query(IComponentObject* object, const Guid& iid) {
    void* p = nullptr;
    if (Failed(object->QueryInterface(iid, &p))) return nullptr;
    return static_cast<I*>(p);
}

}  // namespace object_operations_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = object_operations_fuzz;
    FuzzHost& fuzz = FuzzHost::Get();
    FuzzInput in(data, size);
    const uint8_t choice = in.Byte();
    const Guid classId = choice < 192 ? kClassIdMcInstance : fuzz.classes[choice % fuzz.classes.size()];
    const uint32_t oid = choice & 1 ? kOidDefaultMcInstance : 0x05FF0000;

    const FuzzHost::Baseline before = fuzz.Snapshot();
    IComponentObject* object = nullptr;
    FUZZ_CHECK(Succeeded(CreateComponentObject(fuzz.host.server, classId, oid, 0, "Fuzz object", &object)) && object,
               "created");
    auto* area = f::Query<IDataArea>(object, kIidDataArea);
    auto* parameters = f::Query<IObjectParameters>(object, kIidObjectParameters);
    uint32_t mappings = 0;
    for (int ops = 0; ops < 256 && !in.Empty(); ++ops) {
        const uint8_t op = in.Byte();
        switch (op % 13) {
            case 0: {  // write by id, any length
                const uint32_t pid = f::PickPid(in);
                const uint32_t length = f::PickLength(in);
                std::vector<uint8_t> bytes = in.Bytes(length < 4096 ? length : 4096);
                // A length beyond the bytes given is only ever passed with no data.
                const bool fits = bytes.size() == length;
                auto* buffer = new uint8_t[bytes.size() + 1];
                if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
                object->SetObjPara(pid, fits ? length : 0, fits && length ? buffer : nullptr, 0);
                delete[] buffer;
                break;
            }
            case 1: {  // read by id into a buffer of exactly the length given
                const uint32_t pid = f::PickPid(in);
                uint32_t length = f::PickLength(in) % 4096;
                const uint32_t given = length;
                auto* buffer = new uint8_t[given ? given : 1];
                const HRESULT hr = object->GetObjPara(pid, &length, given ? buffer : nullptr, 0);
                if (Succeeded(hr)) FUZZ_CHECK(length <= given, "a read reports more than its buffer");
                delete[] buffer;
                break;
            }
            case 2: {  // a task id naming one of the tasks, or anything
                const uint32_t pid = f::kTaskPids[in.Byte() % 4];
                const uint8_t pick = in.Byte();
                const uint32_t task = pick < 240 ? kFuzzTasks[pick % 5] : in.U32();
                object->SetObjPara(pid, 4, &task, 0);
                break;
            }
            case 3: {  // data-area definitions
                const uint32_t records = 1 + in.Byte() % 4;
                std::vector<uint8_t> defs(8 * records, 0);
                for (uint32_t r = 0; r < records; ++r) {
                    const uint16_t number = static_cast<uint16_t>(in.Byte() % f::kAreas);
                    const uint8_t kind = in.Byte();
                    const uint32_t bytes = kind < 128 ? kind : kind < 250 ? in.U16() : in.U32();
                    std::memcpy(defs.data() + 8 * r, &number, 2);
                    std::memcpy(defs.data() + 8 * r + 4, &bytes, 4);
                }
                object->SetObjPara(kPidDataAreaDefinitions, static_cast<uint32_t>(defs.size()), defs.data(), 0);
                // No definition gets more than the limits give it.
                uint64_t total = 0;
                for (uint32_t n = 0; area && n < f::kAreas; ++n) {
                    uint32_t bytes = 0;
                    if (Failed(area->QueryArea(n, &bytes))) continue;
                    FUZZ_CHECK(bytes <= kDataAreaMaxBytes, "area " + std::to_string(n) + " of " +
                                                               std::to_string(bytes) + " bytes");
                    total += bytes;
                }
                FUZZ_CHECK(total <= kDataAreaTableMaxBytes, "areas of " + std::to_string(total) + " bytes");
                break;
            }
            case 4: {  // map, and touch what is handed out
                if (!area) break;
                const uint32_t length = in.U16() % 2048, offset = in.U16() % 2048, number = in.Byte() % f::kAreas;
                uint8_t* p = nullptr;
                if (Succeeded(area->MapArea(length, offset, number, &p))) {
                    ++mappings;
                    f::Touch(p, length);
                }
                break;
            }
            case 5:
                if (area && (mappings > 0 || (in.Byte() & 1))) {
                    if (Succeeded(area->UnmapArea()) && mappings > 0) --mappings;
                }
                break;
            case 6: {
                if (!area) break;
                uint32_t bytes = 0;
                area->QueryArea(in.Byte(), &bytes);
                break;
            }
            case 7: {  // typed access, and touch what is handed out
                if (!parameters) break;
                const uint32_t pid = f::PickPid(in);
                uint32_t length = f::PickLength(in) % 4096;
                const uint32_t asked = length;
                uint8_t* p = nullptr;
                if (Succeeded(parameters->TypedAccess(pid, &length, &p)) && asked) f::Touch(p, asked);
                break;
            }
            case 8:
                if (parameters) parameters->CheckParameterRange(f::PickPid(in), f::PickLength(in));
                break;
            case 9: {  // the server's walk
                const uint32_t target = f::kStates[in.Byte() % 4];
                WalkComponentObject(fuzz.host.server, object, target, nullptr);
                break;
            }
            case 10: {  // a state request as the server would never send it
                const uint8_t pick = in.Byte();
                const uint32_t target = pick < 200 ? f::kStates[pick % 4] : in.U32();
                object->SetObjState(target, &fuzz.host.server, nullptr);
                break;
            }
            case 11: {
                const int cycles = 1 + in.Byte() % 8;
                for (int n = 0; n < cycles; ++n) fuzz.host.tasks.Step();
                break;
            }
            default: {  // the arguments the interface refuses
                uint32_t length = 4;
                uint32_t value = 0;
                object->GetObjPara(f::PickPid(in), nullptr, &value, 0);
                object->GetObjPara(f::PickPid(in), &length, &value, in.Byte() | 1);
                object->SetObjPara(f::PickPid(in), 4, &value, in.Byte() | 1);
                break;
            }
        }
        uint32_t state = 0;
        object->GetObjState(&state);
        // As the host does after taking an object out of its cycle: drop
        // what was withdrawn from the plain tasks while the object lives.
        if (state != kHostStateOp)
            for (const auto& t : fuzz.host.tasks.Tasks()) t->SweepWithdrawn();
        FUZZ_CHECK(state == kHostStateInit || state == kHostStatePreop || state == kHostStateSafeop ||
                       state == kHostStateOp,
                   "a state of the walk");
    }
    for (; area && mappings > 0; --mappings) FUZZ_CHECK(Succeeded(area->UnmapArea()), "a mapping given back");
    if (area) area->Release();
    if (parameters) parameters->Release();
    fuzz.Retire(object);
    fuzz.CheckBack(before, "object operations");
    return 0;
}
