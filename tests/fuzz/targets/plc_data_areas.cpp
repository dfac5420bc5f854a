// A mover's PLC data areas and pointer entries as the configuration gives
// them (parameter 0x03000029 and 0x030070xx): any definitions and entries,
// mapped onto areas of any size, then the cycle's presence check and
// outputs. Every record the mover reads or writes lies inside its area
// (each area is a heap block of exactly its size, so the address sanitizer
// sees a byte past it), and unmapping gives every area back.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "planar/mover/mover_plc_interface.h"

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

void Run(FuzzInput& in) {
    FuzzLogger log;
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        std::unique_ptr<FuzzArea> areas[kOwners];
        for (auto& a : areas) a = std::make_unique<FuzzArea>(in.U16() % 1025);
        MoverPlcInterface plc(&log);
        MoverDataAreaMap map;
        map.logger = &log;
        map.map = [&plc](const PlcPointerMapping& m) { return plc.MapPointer(m); };
        map.unmap = [&plc](uint32_t pkyid) { plc.UnmapPointer(pkyid); };

        const std::vector<uint8_t> definitions = in.Bytes(in.Byte());
        map.WriteAreaDefinitions(definitions.data(), uint32_t(definitions.size()));
        for (uint32_t lists = in.Byte() % 8; lists > 0 && !in.Empty(); --lists) {
            const uint16_t area = in.U16();
            const std::vector<uint8_t> entries = in.Bytes(in.Byte());
            map.WritePointerEntries(area, entries.data(), uint32_t(entries.size()));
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
