// The motion driver's function blocks, bound through the host's function
// provider and called on instance memory whose PLC-side fields (inputs,
// outputs, the step word, the remembered edge: every byte but the command
// slot the block keeps for itself) hold whatever the input writes between
// the calls. A command target served by the host takes what the blocks
// submit and completes it or writes its feedback as the input says.
// Nothing crashes, an exit empties the block's command slot, and once the
// exit has run and the target has let go no command object is left
// allocated.
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "host/plc_standin.h"
#include "runtime/commands/command_interfaces.h"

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
// Where the target is served: axis 5 as the first block names it, and an
// object id the others can name.
constexpr uint32_t kTargetAxis = 5;
constexpr uint32_t kTargetOids[] = {0x05010050, 0x05FE0000};

// Takes submitted commands and answers them when the input says.
class FuzzCommandTarget final : public IMcCommandTarget {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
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
        if (kind & 1) {
            McCommandFeedback record{in.Byte() % 6u, static_cast<int32_t>(in.U32())};
            HRESULT code = S_OK_;
            command->CommandWriteFeedback(&code, &record, sizeof record);
            if (!(kind & 2)) return;
        }
        command->CommandComplete(static_cast<int32_t>(in.U32()));
        Drop(0);
    }
    void DropAll() {
        while (count_ > 0) Drop(count_ - 1);
    }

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
        // Mostly aimed at the target: the axis number or its object id.
        if (init & 4) block->Set<uint32_t>(8, shape.slot == 32 || (init & 8) ? f::kTargetOids[1] : f::kTargetAxis);
        for (int ops = 0; ops < 512 && !in.Empty(); ++ops) {
            const uint8_t op = in.Byte();
            switch (op % 7) {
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
                case 5:
                    target->Answer(in);
                    break;
                default:
                    if (in.Byte() & 1) {
                        block->Exit(false);
                        for (uint32_t i = 0; i < f::kSlotBytes; ++i)
                            FUZZ_CHECK(block->Get<uint8_t>(shape.slot + i) == 0, "the exit empties the slot");
                    } else {
                        for (int n = 0; n < 4; ++n) fuzz.host.tasks.Step();
                    }
                    break;
            }
        }
        block->Exit(false);
    }
    target->DropAll();
    fuzz.CheckBack(before, "function blocks");
    return 0;
}
