// The motion driver's function blocks, bound through the host's function
// provider and called on instance memory whose PLC-side fields (inputs,
// outputs, the step word, the remembered edge: every byte but the command
// slot the block keeps for itself) hold whatever the input writes between
// the calls. Nothing crashes, and once the exit has run no command object
// is left allocated.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "host/plc_standin.h"

namespace {
namespace function_blocks_fuzz {

struct BlockShape {
    const char* exportName;
    uint32_t slot;  // the block's own 16 bytes: object and interface pointers
};
constexpr BlockShape kBlocks[] = {
    {"Zn5Test_NotSupportedCommand__main", 40},
    {"Zn5Test_FailProcessCommand__main", 32},
    {"FB_McForceGroupError__main", 40},
};
constexpr size_t kInstanceBytes = 112;
constexpr uint32_t kSlotBytes = 16;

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
    FuzzInput in(data, size);
    const f::BlockShape& shape = f::kBlocks[in.Byte() % 3];
    FunctionId id{};
    bool found = false;
    for (const auto& e : fuzz.host.server.Functions()) {
        const char* name = nullptr;
        if (!found && Succeeded(functions->GetExportName(e.id, &name)) && name &&
            std::strcmp(name, shape.exportName) == 0) {
            id = e.id;
            found = true;
        }
    }
    FUZZ_CHECK(found, shape.exportName);

    const FuzzHost::Baseline before = fuzz.Snapshot();
    {
        std::unique_ptr<PlcFunctionBlockInstance> block;
        FUZZ_CHECK(PlcFunctionBlockInstance::Create(*functions, id, f::kInstanceBytes, &block) == S_OK_, "bound");
        const uint8_t init = in.Byte();
        block->Init(init & 1, init & 2);
        for (int ops = 0; ops < 512 && !in.Empty(); ++ops) {
            const uint8_t op = in.Byte();
            switch (op % 6) {
                case 0:
                case 1: {  // the PLC writes a byte of its fields
                    const uint32_t at = 8 + in.Byte() % (f::kInstanceBytes - 8 - f::kSlotBytes);
                    const uint32_t offset = at < shape.slot ? at : at + f::kSlotBytes;
                    block->Set<uint8_t>(offset, in.Byte());
                    break;
                }
                case 2: {  // or a word
                    const uint32_t at = 8 + 4 * (in.Byte() % ((f::kInstanceBytes - 8 - f::kSlotBytes) / 4));
                    const uint32_t offset = at < shape.slot ? at : at + f::kSlotBytes;
                    block->Set<uint32_t>(offset, in.U32());
                    break;
                }
                case 3:
                case 4:
                    block->Main();
                    break;
                default:
                    if (in.Byte() & 1) {
                        block->Exit(false);
                    } else {
                        for (int n = 0; n < 4; ++n) fuzz.host.tasks.Step();
                    }
                    break;
            }
        }
        block->Exit(false);
    }
    fuzz.CheckBack(before, "function blocks");
    return 0;
}
