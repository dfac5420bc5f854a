// Any init-parameter list, handed to a component object of the motion
// driver with its INIT to PREOP step, the object created through the host's
// object server and walked on to OP: every step answers a code, the object
// stays where a failing step leaves it, and once it is walked down and
// released nothing is left allocated or registered.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/component_walk.h"
#include "runtime/component/init_parameter_list.h"
#include "runtime/objects/mc_instance.h"

namespace {
namespace init_parameters_fuzz {

constexpr uint32_t kObjectIds[] = {0x05FF0000, kOidDefaultMcInstance, 0x05010010};

// A valid McInstance configuration in front of the fuzzed records.
void PutRecord(std::vector<uint8_t>& list, uint32_t pid, uint32_t value) {
    const uint32_t words[4] = {0, pid, 4, value};
    const auto* p = reinterpret_cast<const uint8_t*>(words);
    list.insert(list.end(), p, p + sizeof words);
}

}  // namespace init_parameters_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = init_parameters_fuzz;
    FuzzHost& fuzz = FuzzHost::Get();
    FuzzInput in(data, size);
    const uint8_t choice = in.Byte();
    const Guid classId = choice < 128 ? kClassIdMcInstance : fuzz.classes[choice % fuzz.classes.size()];
    const uint8_t flags = in.Byte();
    const uint32_t oid = f::kObjectIds[(flags & 3) % 3];
    const std::vector<uint8_t> rest = in.Rest();

    // The block: the host writes its total length; the count and the
    // records are the input's. With the tasks prefixed, the records come
    // after two valid ones.
    std::vector<uint8_t> list(kInitListHeaderBytes, 0);
    uint16_t count = 0;
    if (flags & 4) {
        f::PutRecord(list, kPidExecutionTask, kFuzzMetTask);
        f::PutRecord(list, kPidPreparationTask, kFuzzMptTask);
        count = 2;
    }
    if (rest.size() >= 2) {
        count = static_cast<uint16_t>(count + (rest[0] | rest[1] << 8));
        list.insert(list.end(), rest.begin() + 2, rest.end());
    }
    const uint32_t total = static_cast<uint32_t>(list.size());
    std::memcpy(list.data(), &total, 4);
    std::memcpy(list.data() + 4, &count, 2);
    // A buffer exactly as long as the block (aligned as the host lays it
    // out), so that any read past it shows.
    auto* block = new uint8_t[list.size()];
    std::memcpy(block, list.data(), list.size());

    const FuzzHost::Baseline before = fuzz.Snapshot();
    IComponentObject* object = nullptr;
    HRESULT hr = CreateComponentObject(fuzz.host.server, classId, oid, 0, "Fuzz object", &object);
    FUZZ_CHECK(Succeeded(hr) && object, "a creatable class is created");
    hr = WalkComponentObject(fuzz.host.server, object, kHostStatePreop, reinterpret_cast<InitParameterList*>(block));
    uint32_t state = 0;
    object->GetObjState(&state);
    if (Succeeded(hr)) {
        FUZZ_CHECK(state == kHostStatePreop, "PREOP after a step that succeeded");
        // The list again with the PREOP to SAFEOP step, which applies it too.
        if (flags & 16) {
            hr = object->SetObjState(kHostStateSafeop, &fuzz.host.server, reinterpret_cast<InitParameterList*>(block));
            object->GetObjState(&state);
            FUZZ_CHECK(state == (Succeeded(hr) ? kHostStateSafeop : kHostStatePreop), "where the step leaves it");
        }
        hr = WalkComponentObject(fuzz.host.server, object, kHostStateOp, nullptr);
        if (flags & 8) {
            for (int n = 0; n < 4; ++n) fuzz.host.tasks.Step();
        }
    } else {
        FUZZ_CHECK(state == kHostStateInit, "INIT after a refused list");
    }
    fuzz.Retire(object);
    delete[] block;
    fuzz.CheckBack(before, "init parameters");
    return 0;
}
