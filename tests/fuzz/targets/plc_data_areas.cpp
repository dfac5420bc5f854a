// A mover's PLC data areas and pointer entries as the configuration gives
// them (parameter 0x03000029 and 0x030070xx): any definitions and entries,
// mapped onto areas of any size, then the cycle's presence check and
// outputs, and reads and writes by negative id. Every record the mover
// reads or writes lies inside its area (each area is a heap block of
// exactly its size, so the address sanitizer sees a byte past it), no
// write by id changes a pointer the mover writes through, and unmapping
// gives every area back.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "planar/mover/mover_cyclic_interfaces.h"

namespace {
namespace plc_data_areas_fuzz {

constexpr uint32_t kFirstOwner = 100;
constexpr uint32_t kOwners = 4;

class FuzzArea final : public IDataArea {
public:
    explicit FuzzArea(uint32_t size) : memory(size) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT MapArea(uint32_t length, uint32_t offset, uint32_t, uint8_t** pointer) override {
        if (uint64_t(offset) + length > memory.size() || memory.empty()) return Hr(0x98110705u);
        *pointer = memory.data() + offset;
        return S_OK_;
    }
    HRESULT UnmapArea() override { return S_OK_; }
    HRESULT QueryArea(uint32_t, uint32_t* size) override { return *size = uint32_t(memory.size()), S_OK_; }
    uint32_t refs = 0;
    std::vector<uint8_t> memory;
};

// What the mover writes through: the record addresses of areas 4 and 5 and
// the PLC's pointer variables.
std::vector<uint8_t*> Pointers(MoverCyclicInterfaces& mover) {
    HardwareMoverInterface& hw = *mover.hardware;
    std::vector<uint8_t*> out = {hw.inputs[0], hw.inputs[1], hw.outputs[0], hw.outputs[1]};
    for (const MoverPlcInterface::Record& r : mover.plc->records) {
        uint8_t* held = nullptr;
        if (r.variable) std::memcpy(&held, r.variable, sizeof held);
        out.push_back(held);
    }
    return out;
}

void WritesById(FuzzInput& in, MoverCyclicInterfaces& mover) {
    const std::vector<uint8_t*> before = Pointers(mover);
    for (uint32_t n = in.Byte() % 4; n > 0 && !in.Empty(); --n) {
        const uint32_t pid = 0x80000000u | in.U32();
        const std::vector<uint8_t> data = in.Bytes(in.Byte());
        mover.WriteParameter(pid, uint32_t(data.size()), data.data(), kObjStateOp);
        uint8_t buffer[255];
        uint32_t length = in.Byte();
        if (mover.ReadParameter(pid, &length, buffer) >= 0) FUZZ_CHECK(length <= 255, "a read past the buffer");
    }
    FUZZ_CHECK(Pointers(mover) == before, "a write by id changed a pointer the mover writes through");
}

void Run(FuzzInput& in) {
    FuzzLogger log;
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        std::unique_ptr<FuzzArea> areas[kOwners];
        for (auto& a : areas) a = std::make_unique<FuzzArea>(in.U16() % 1025);
        MoverCyclicInterfaces mover(&log);
        MoverPlcInterface& plc = *mover.plc;
        MoverDataAreaMap& map = mover.areas;

        const std::vector<uint8_t> definitions = in.Bytes(in.Byte());
        mover.WriteParameter(mover_pid::kAreaDefinitions, uint32_t(definitions.size()), definitions.data(), kObjStatePreop);
        for (uint32_t lists = in.Byte() % 8; lists > 0 && !in.Empty(); --lists) {
            const uint16_t area = in.U16();
            const std::vector<uint8_t> entries = in.Bytes(in.Byte());
            mover.WriteParameter(mover_pid::kPointerEntries | (area & 0xFFu), uint32_t(entries.size()), entries.data(),
                                 kObjStatePreop);
        }
        const MoverDataAreaMap::Resolver resolve = [&areas](uint32_t owner, IDataArea** out) {
            *out = nullptr;
            if (owner < kFirstOwner || owner >= kFirstOwner + kOwners) return Hr(0x98110704u);
            FuzzArea* a = areas[owner - kFirstOwner].get();
            a->AddRef();
            *out = a;
            return S_OK_;
        };
        for (uint32_t rounds = 1 + in.Byte() % 2; rounds > 0; --rounds) {
            if (map.MapAllWith(resolve) >= 0) {
                plc.CheckPresent();
                PlcMoverOutputs outputs;
                plc.WriteOutputs(outputs);
                uint32_t size = in.Byte();
                uint8_t* at = nullptr;
                const uint16_t area = in.U16();
                const uint32_t offset = in.U16();
                if (map.FindArea(area, offset, &size, &at) >= 0 && size > 0) {
                    bool inside = false;
                    for (const auto& a : areas)
                        inside |= at >= a->memory.data() && at + size <= a->memory.data() + a->memory.size();
                    FUZZ_CHECK(inside, "a found area range outside its area");
                }
            }
            WritesById(in, mover);
            map.UnmapAll();
            for (const auto& a : areas) FUZZ_CHECK(a->refs == 0, "an area still held after unmapping");
        }
        map.Clear();
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "left allocated");
}

}  // namespace plc_data_areas_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    plc_data_areas_fuzz::Run(in);
    return 0;
}
