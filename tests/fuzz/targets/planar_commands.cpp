// Command records of any type, size, feedback kind, update channel and
// dynamics offset to an enabled mover, with cycles between them: each is
// taken (result 0) or refused with a code and left untouched; no feedback
// write is longer than the command's record of its kind; after the mover is
// gone every command holds no reference more and nothing is left allocated.
// Between commands a neighbouring system sends records of any content, the
// mover's hand-over is put into any state, and LeaveSystemAt meets
// connections with any in-connection data.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "planar/mover/commands/mover_command_handler.h"
#include "planar/environment/model/environment_model.h"
#include "planar/mover/mover_cyclic_interfaces.h"

namespace {
namespace planar_commands_fuzz {

// Run owns the command through a unique_ptr. AddRef and Release only count and don't delete, so
// the count can still be read after the mover is gone. It starts at 1, which stands for the owner.
class FuzzCommand final : public IMcCommand {
public:
    FuzzCommand(std::vector<uint8_t> bytes, uint32_t kind, uint32_t update)
        : data(std::move(bytes)), feedbackKind(kind), updateKind(update) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    // Hands out the live buffer, not a copy, so that a write into the record shows up when Run
    // compares data with the bytes it sent.
    McCommandHeader* GetCommandData() override { return reinterpret_cast<McCommandHeader*>(data.data()); }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t* result) override { *code = S_OK_, *result = 0; }
    uint32_t GetFeedbackKind() override { return feedbackKind; }
    // The largest answer, 24, is also the size of the feedback array, so a size within the record
    // stays within the array. Kind 0x301 gives 20, and a kind such as 7 gives 8.
    uint32_t RecordSize() const { return feedbackKind == 0x302 ? 24 : feedbackKind == 0x301 ? 20 : 8; }
    // A read that is too long is answered with a code, while a write that is too long is a finding
    // of the test.
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override {
        *code = size <= RecordSize() ? S_OK_ : Hr(0x98110705u);
        if (*code == S_OK_) std::memcpy(record, feedback, size);
    }
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override {
        FUZZ_CHECK(size <= RecordSize(), "a feedback write past the command's record");
        std::memcpy(feedback, record, size);
        *code = S_OK_;
        // Counted so that Run can tell whether a refused command got any feedback.
        ++writes;
    }
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override {
        CommandReadFeedback(code, record, size);
    }
    uint32_t GetUpdateKind() override { return updateKind; }
    // The channel calls fail even when GetUpdateKind returns 1: the mover then meets a command
    // that announces an update channel but refuses each access to it.
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override { *code = Hr(0x98110705u), *changed = false; }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = Hr(0x98110705u); }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = Hr(0x98110705u); }

    std::vector<uint8_t> data;
    uint32_t feedbackKind, updateKind;
    uint8_t feedback[24] = {};
    uint32_t refs = 1;
    uint32_t writes = 0;
};

// The mover's command types, some neighbours and anything.
uint32_t Type(FuzzInput& in) {
    static constexpr uint32_t kTypes[] = {4113, 4114, 4116, 4117, 4118, 4120, 4160, 4167, 4173, 4201, 4202, 4203,
                                          4204, 4205, 4206, 4213, 4214, 4215, 4107, 4162, 4163, 4176, 4181, 4185,
                                          4198, 4207, 4208, 4212, 4259, 175, 0};
    const uint8_t k = in.Byte();
    // The table has 31 entries, so a byte of 33 gives index 2, type 4116. The 16 byte values from
    // 240 up take a raw 32-bit number instead, which may be a type no table entry has.
    return k < 240 ? kTypes[k % (sizeof kTypes / sizeof kTypes[0])] : in.U32();
}

CommandRef Plain() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

// A home part and a transfer part 2000 along x, one neighbouring system.
struct Neighbour {
    // The order matters: the parts must be in the model before stators and positions refer to
    // them, and the address must be added before Find can return its system.
    explicit Neighbour(McLogger* log) : model(PlanarEnvironmentModel::Create(log)) {
        for (uint32_t part : {1u, 2u}) {
            model->AddPart(part, Plain());
            model->AddPosition(0, 0, 0x0A000001, part, Plain());
            model->ActivatePosition(1, part);
        }
        // Eight stators 240 apart cover part 1 from x = 0 to the one placed at 1680; the single
        // stator of part 2 is placed at 2000.
        for (int i = 0; i < 8; ++i) model->AddStator(240.0 * i, 0, 1, 240, 240, Plain());
        model->AddStator(2000.0, 0, 2, 240, 240, Plain());
        manager = MakeSharedInPlace<NeighborSystemManager>(RtSharedPtr<IPartEnvironment>(model), nullptr);
        manager->AddNeighborSystem(address);
        system = manager->Find(address);
        transfer = MakeSharedInPlace<NeighborTransfer>(2, address);
        // The system and this struct share one transfer object, so HandoverStep can give the
        // mover's transition the same link the system lists.
        system->TransferLinks().PushBack(transfer);
        system->EnableNeighborSystem(CommandRef());
        for (int i = 0; i < 3; ++i) manager->CyclicStep(i);
        for (auto& c : connections) {
            c = MakeSharedInPlace<TrackConnection>();
            // Both connections point at this object's own ready field, so the Neighbour must stay
            // in place while they are in use.
            c->outConnection = &ready;
            c->tangentX = 1.0;
        }
    }
    const NuxAddress address{{5, 1, 2, 3, 1, 9}, 851};
    RtSharedPtr<PlanarEnvironmentModel> model;
    RtSharedPtr<NeighborSystemManager> manager;
    RtSharedPtr<NeighborSystem> system;
    RtSharedPtr<NeighborTransfer> transfer;
    RtSharedPtr<TrackConnection> connections[2];
    int ready = 1;
};

// One hand-over event of any content.
void HandoverStep(FuzzInput& in, Neighbour& n, PlanarMoverCore& core) {
    const uint8_t what = in.Byte() % 4;
    if (what == 0) {
        MoverTransitionRecord r;
        const std::vector<uint8_t> bytes = in.Bytes(sizeof r);
        // The input may give fewer bytes than the record has; the rest then keeps its default
        // values.
        if (!bytes.empty()) std::memcpy(&r, bytes.data(), bytes.size());
        // For 200 of 256 byte values the record names this mover's transition id; otherwise the id
        // stays as it came from the input.
        if (in.Byte() < 200) r.partnerId = core.TransitionMoverId();
        n.system->IncomingMoverRecords().PushBack(r);
        return;
    }
    MoverTransition& t = core.Transition();
    if (what == 1) {
        // Sets a state from 0 to 10 directly, whatever the state was before and whether or not a
        // transfer is set.
        t.state = uint16_t(in.Byte() % 11);
        if (in.Byte() < 128) t.transfer = n.transfer;
        return;
    }
    TrackConnection& c = *n.connections[in.Byte() % 2];
    uint8_t data[16];
    const std::vector<uint8_t> bytes = in.Bytes(16);
    // Cleared first because the input may give fewer than 16 bytes, and the whole array is passed
    // on.
    std::memset(data, 0, sizeof data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    c.WriteInConnectionData(data);
    // Gives -1, 0 or 1: a byte of 5 leaves 2, which becomes 1.
    c.trackId = int32_t(in.Byte() % 3) - 1;
    // Drawn separately from c, so the connection used below may be the one just written or the
    // other one.
    const RtSharedPtr<TrackConnection> chosen = n.connections[in.Byte() % 2];
    if (what == 2) {
        core.LeaveSystemAt(in.Byte() < 230 ? chosen : RtSharedPtr<TrackConnection>(), {1e300, 1e300, 1e300, 1e300},
                           1e300, 1, in.Byte() % 4, Plain());
    } else {
        t.in = in.Byte() < 200 ? chosen : RtSharedPtr<TrackConnection>();
    }
}

void Run(FuzzInput& in) {
    FuzzLogger log;
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    // Declared outside the inner scope so that the commands outlive the mover and their counts can
    // be checked after it is destroyed.
    std::vector<std::unique_ptr<FuzzCommand>> commands;
    {
        // Locals are destroyed in reverse order, so the handler and the core go before the
        // neighbour, the interfaces and the prefix they were built on.
        Neighbour neighbour(&log);
        MoverCyclicInterfaces cyclic(&log);
        LogPrefixAdapter prefix(log, "M");
        PlanarMoverCore core(&prefix, &log, cyclic.plc, cyclic.hardware);
        MoverCommandHandler handler(prefix, core);
        core.SetOwnerId(0x05030100);
        core.SetEnvironment(neighbour.model);
        core.AttachEnvironmentCore(neighbour.manager);
        int64_t now = 0;
        core.Enable(CommandRef());
        // The clock moves by the same step here and in the later loops, so the core sees time only
        // go forward.
        for (int i = 0; i < 5; ++i) core.Cycle(now += 1'000'000);
        for (uint32_t n = 0; n < 24 && !in.Empty(); ++n) {
            const uint32_t type = Type(in);
            // Below 200 the size is a multiple of 8 from 8 to 160: 13 gives 8 + 104 = 112. From
            // 200 up it is 48 to 103, mostly not a multiple of 8: 210 gives 8 + 50 = 58.
            const uint8_t sizing = in.Byte();
            // Up to 160 bytes: the gear-in records with their track lists.
            const uint32_t size = sizing < 200 ? 8u + 8u * (sizing % 20) : 8u + sizing % 160;
            std::vector<uint8_t> bytes(size < 8 ? 8 : size);
            // Starts at 8 because the type and the size fill the first eight bytes.
            for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = in.Byte();
            std::memcpy(bytes.data(), &type, 4);
            // The size field holds the buffer's true length, so the header doesn't promise bytes
            // that aren't there.
            const uint32_t declared = uint32_t(bytes.size());
            std::memcpy(bytes.data() + 4, &declared, 4);
            // A dynamics offset where the layouts keep one, pointing anywhere.
            const uint32_t at = type == 4167 || type == 4163 ? 36 : type == 4173 ? 8 : type == 4162 ? 12 : type == 4181 ? 16 : 20;
            // The size test keeps the four bytes inside the buffer: type 4167 keeps its offset at
            // 36 and so needs 40 bytes. The offset itself goes up to 255, past the longest record
            // of 160.
            if (in.Byte() < 128 && bytes.size() >= at + 4) {
                const uint32_t offset = in.Byte();
                std::memcpy(bytes.data() + at, &offset, 4);
            }
            const uint8_t k = in.Byte();
            const uint32_t kind = k < 220 ? 0x301u : k < 240 ? 0x302u : in.Byte();
            const uint32_t update = in.Byte() < 240 ? 0u : 1u;
            // Passed as a copy, because bytes is compared with the command's data after the call.
            commands.push_back(std::make_unique<FuzzCommand>(bytes, kind, update));
            FuzzCommand& c = *commands.back();
            int32_t result = 0;
            handler.ExecuteMoverCommand(&result, McCommandRequest{&c, 0});
            // Looked at before the next cycle runs, so it covers what the call itself wrote.
            if (result != 0) FUZZ_CHECK(c.writes == 0, "a refused command was written");
            FUZZ_CHECK(c.data == bytes, "the command's record was changed");
            if (in.Byte() >= 160) HandoverStep(in, neighbour, core);
            // With no cycle at all, the next command arrives before the mover has run a cycle with
            // this one.
            for (uint32_t cycles = in.Byte() % 200; cycles > 0; --cycles) core.Cycle(now += 1'000'000);
        }
        for (int i = 0; i < 20; ++i) core.Cycle(now += 1'000'000);
    }
    // The remaining 1 is the owner's. More means a reference was kept, and less means one was
    // released too often.
    for (const auto& c : commands) FUZZ_CHECK(c->refs == 1, "a command still referenced after the mover is gone");
    commands.clear();
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "left allocated");
}

}  // namespace planar_commands_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    planar_commands_fuzz::Run(in);
    return 0;
}
