// Outside input to three object shells of the loaded motion driver, in one
// physical configuration with two Cartesian slides:
//  - the tracking frame: bit-31 parameter reads (byte and bit access, any
//    cell type, offset and length, exactly sized buffers), parameter
//    writes and reads by id in any state, its data cells mapped (every byte
//    handed out is touched), unmapped and asked for;
//  - an attachment (any of its three classes): hook frames added through
//    IAttachFrame with any node ids, NaN, infinities and any bit pattern;
//  - a node connector (either class): Pex writes that re-point or re-chart
//    its chain with any group, command, length and value, its parameters.
// Point transforms through the attachment and the connector, state walks of
// every object and the configuration, and task cycles in between. A Pex
// request that succeeds is answered once, with success and never more than
// the read length; one that fails is never answered; a read never reports
// more than its buffer, and one of length 0 (a size query) writes nothing.
// At the end the objects are walked down and released and nothing may be
// left.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/component_walk.h"
#include "host/init_param_builder.h"
#include "kinematics/objects/attach_objects.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/class_factory_table.h"

namespace {
namespace shell_objects_fuzz {

constexpr uint32_t kConfigClass = 0x05010092;
constexpr uint32_t kSlideClass = 0x05010088;
constexpr uint32_t kAttachClasses[] = {0x0501015A, 0x05010159, 0x05010105};
constexpr uint32_t kTrackingClass = 0x0501011A;
constexpr uint32_t kConnectorClasses[] = {0x0501011B, 0x05010094};

constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kSlideOids[2] = {0x05010401, 0x05010402};
constexpr uint32_t kAttachOid = 0x05010403;
constexpr uint32_t kTrackingOid = 0x05010404;
constexpr uint32_t kConnectorOid = 0x05010405;
constexpr uint32_t kOids[] = {kConfigOid, kSlideOids[0], kSlideOids[1], kAttachOid, kTrackingOid, kConnectorOid, 0};

constexpr uint32_t kPidChartType = 0x0501007F;
constexpr uint32_t kPidFromNode = 0x05010107;
constexpr uint32_t kPidToNode = 0x05010108;
constexpr uint32_t kGroupPoint = 0x0503020D;
constexpr uint32_t kConnectorGroups[] = {kPidChartType, kPidFromNode, kPidToNode, kGroupPoint};
constexpr uint32_t kCharts[] = {0, 1, 2, 1024, 1281, 768, 1025};
constexpr uint32_t kCommands[] = {kPexCommandRead, kPexCommandWrite, kPexCommandReadWrite};
// The tracking frame's own parameters: base and tool frame, limits, mode.
constexpr uint32_t kTrackingPids[] = {0x05093009, 0x0509300A, 0x0509300B, 0x05093015, 0x05010250,
                                      0x05010251, 0x0501007F, 0x05010020, 0x05010030, 0x05010021};
constexpr uint32_t kStates[] = {kHostStateInit, kHostStatePreop, kHostStateSafeop, kHostStateOp};

uint32_t PickOid(FuzzInput& in) {
    const uint8_t pick = in.Byte();
    return pick < 240 ? kOids[pick % (sizeof kOids / sizeof kOids[0])] : in.U32();
}

uint32_t PickLength(FuzzInput& in, uint32_t usual) {
    const uint8_t kind = in.Byte();
    if (kind < 160) return usual;
    if (kind < 240) return kind % 17;
    return in.U16() % 1024;
}

// A bit-31 id: a cell type near the six there are, an offset near the cell.
uint32_t PickCellPid(FuzzInput& in) {
    const uint8_t kind = in.Byte();
    if (kind >= 240) return in.U32() | 0x80000000u;
    const uint32_t type = kind < 200 ? 2 + kind % 8 : kind & 0x3Fu;
    const bool bits = (in.Byte() & 1) != 0;
    const uint8_t at = in.Byte();
    const uint32_t offset = at < 200 ? at % (bits ? 72 : 12) : (static_cast<uint32_t>(in.U32()) & 0x00FFFFFFu);
    return 0x80000000u | (bits ? 0x40000000u : 0) | type << 24 | offset;
}

// Reads and writes every byte of a range handed out.
void Touch(uint8_t* p, uint32_t length) {
    if (!p) return;
    for (uint32_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(p[i] + 1);
}

// A read by id into a buffer of exactly the length given (or none at all
// when asked). Of length 0 the buffer is one sentinel byte that must stay:
// the sanitizer sees nothing written to an empty allocation.
void ReadChecked(IComponentObject* object, uint32_t pid, uint32_t given, bool noBuffer) {
    std::vector<uint8_t> storage(given ? given : 1, 0xA5);
    uint32_t length = given;
    const HRESULT hr = object->GetObjPara(pid, &length, noBuffer ? nullptr : storage.data(), 0);
    const std::string what = "read of " + std::to_string(pid) + " into " + std::to_string(given) + " bytes";
    if (!given) FUZZ_CHECK(storage[0] == 0xA5, what + " wrote a byte");
    // Size 0 asks the size: what it reports is not written.
    if (Succeeded(hr) && !noBuffer && given)
        FUZZ_CHECK(length <= given, what + " reports " + std::to_string(length));
}

void WriteById(IComponentObject* object, uint32_t pid, const std::vector<uint8_t>& bytes, bool null) {
    // An exactly sized copy: the sanitizer sees a read past the bytes given.
    auto* buffer = new uint8_t[bytes.size()];
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    object->SetObjPara(pid, static_cast<uint32_t>(bytes.size()), null ? nullptr : buffer, 0);
    delete[] buffer;
}

Frame3x4 PickFrame(FuzzInput& in) {
    Frame3x4 frame{};
    const uint8_t kind = in.Byte();
    double values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    if (kind < 128) {
        // A turn about z and a place: what a hook usually gives.
        values[9] = FuzzPickValue(in);
        values[10] = FuzzPickValue(in);
        values[11] = FuzzPickValue(in);
    } else {
        for (double& v : values) v = FuzzPickValue(in);
    }
    static_assert(sizeof frame == sizeof values);
    std::memcpy(&frame, values, sizeof frame);
    return frame;
}

// One Pex request with the answer rules checked.
HRESULT SendChecked(IPexReadWrite* target, uint32_t command, uint32_t group, uint32_t readLength,
                    const std::vector<uint8_t>& write, bool nullWrite) {
    FuzzPexAnswers answers;
    PexRequestHeader header{};
    header.targetOid = kConnectorOid;
    header.invokeId = 9;
    header.command = command;
    auto* buffer = new uint8_t[write.size()];
    if (!write.empty()) std::memcpy(buffer, write.data(), write.size());
    const HRESULT hr = target->PexReadWriteInd(&answers, &header, group, readLength,
                                               static_cast<uint32_t>(write.size()), nullWrite ? nullptr : buffer, 0);
    delete[] buffer;
    const std::string what = "group " + std::to_string(group) + ", command " + std::to_string(command) + ", read " +
                             std::to_string(readLength) + ", write " + std::to_string(write.size());
    answers.CheckRules(hr, readLength, what);
    return hr;
}

// A point record: eight values, the configuration words, the direction.
std::vector<uint8_t> PointRecord(FuzzInput& in) {
    std::vector<uint8_t> r(PickLength(in, 88), 0);
    for (size_t i = 0; i < 8 && 8 * (i + 1) <= r.size(); ++i) {
        const double v = FuzzPickValue(in);
        std::memcpy(r.data() + 8 * i, &v, 8);
    }
    if (r.size() > 80) r[80] = in.Byte() & 1;
    return r;
}

// Four connector bytes: a node id, a chart type or anything.
std::vector<uint8_t> ConnectorValue(FuzzInput& in, uint32_t group) {
    const uint8_t pick = in.Byte();
    uint32_t value = pick >= 224                 ? in.U32()
                     : group == kPidChartType    ? kCharts[pick % (sizeof kCharts / sizeof kCharts[0])]
                                                 : PickOid(in);
    std::vector<uint8_t> bytes(PickLength(in, 4), 0);
    if (!bytes.empty()) std::memcpy(bytes.data(), &value, bytes.size() < 4 ? bytes.size() : 4);
    return bytes;
}

template <class I>
I* Query(IComponentObject* object, const Guid& iid) {
    void* p = nullptr;
    FUZZ_CHECK(Succeeded(object->QueryInterface(iid, &p)) && p, "an interface of the shell");
    return static_cast<I*>(p);
}

}  // namespace shell_objects_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = shell_objects_fuzz;
    FuzzHost& fuzz = FuzzHost::Get();
    FuzzInput in(data, size);
    const FuzzHost::Baseline before = fuzz.Snapshot();
    const uint8_t classes = in.Byte();

    IComponentObject* config = fuzz.Create(f::kConfigClass, f::kConfigOid);
    WalkComponentObject(fuzz.host.server, config, kHostStateOp, nullptr);
    IComponentObject* objects[5] = {
        fuzz.Create(f::kSlideClass, f::kSlideOids[0]),
        fuzz.Create(f::kSlideClass, f::kSlideOids[1]),
        fuzz.Create(f::kAttachClasses[classes % 3], f::kAttachOid),
        fuzz.Create(f::kTrackingClass, f::kTrackingOid),
        fuzz.Create(f::kConnectorClasses[(classes >> 2) & 1], f::kConnectorOid),
    };
    IComponentObject* attach = objects[2];
    IComponentObject* tracking = objects[3];
    IComponentObject* connector = objects[4];
    for (int i = 0; i < 4; ++i) WalkComponentObject(fuzz.host.server, objects[i], kHostStateSafeop, nullptr);
    InitParamListBuilder chain;
    chain.Add<uint32_t>(f::kPidFromNode, f::kSlideOids[0]).Add<uint32_t>(f::kPidToNode, 0);
    WalkComponentObject(fuzz.host.server, connector, kHostStateOp, chain.List());

    auto* frames = f::Query<IAttachFrame>(attach, kIidAttachFrame);
    auto* cells = f::Query<IDataArea>(tracking, kIidDataArea);
    IPexReadWrite* pex[2] = {f::Query<IPexReadWrite>(attach, kIidPexReadWrite),
                             f::Query<IPexReadWrite>(connector, kIidPexReadWrite)};
    uint32_t mappings = 0;

    for (int ops = 0; ops < 128 && !in.Empty(); ++ops) {
        const uint8_t op = in.Byte();
        switch (op % 12) {
            case 0:
            case 1: {  // a hook frame with any node ids and values
                const uint32_t start = f::PickOid(in), end = f::PickOid(in);
                const Frame3x4 frame = f::PickFrame(in);
                frames->AddHookFrame(start, end, in.Byte() == 255 ? nullptr : &frame);
                break;
            }
            case 2: {  // a bit-31 read into exactly the length given
                const uint32_t pid = f::PickCellPid(in);
                const uint32_t length = f::PickLength(in, in.Byte() % 10);
                f::ReadChecked(tracking, pid, length, in.Byte() == 255);
                break;
            }
            case 3: {  // a cell mapped; every byte handed out touched
                const uint8_t kind = in.Byte();
                const uint32_t length = kind < 200 ? in.Byte() % 10 : in.U32();
                const uint32_t offset = kind < 200 ? in.Byte() % 10 : in.U32();
                const uint32_t area = kind < 200 ? in.Byte() % 10 : in.U32();
                uint8_t* p = nullptr;
                if (Succeeded(cells->MapArea(length, offset, area, kind == 255 ? nullptr : &p))) {
                    ++mappings;
                    FUZZ_CHECK(p != nullptr, "a mapping without a pointer");
                    f::Touch(p, length);
                }
                break;
            }
            case 4:
                if (mappings > 0 || (in.Byte() & 1)) {
                    if (Succeeded(cells->UnmapArea()) && mappings > 0) --mappings;
                }
                break;
            case 5: {
                const uint8_t area = in.Byte();
                uint32_t bytes = 0;
                if (Succeeded(cells->QueryArea(area < 200 ? area % 10 : in.U32(), &bytes)))
                    FUZZ_CHECK(bytes <= 8, "a cell of " + std::to_string(bytes) + " bytes");
                break;
            }
            case 6: {  // a parameter write by id, read back
                const uint8_t pick = in.Byte();
                IComponentObject* target = pick & 1 ? tracking : pick & 2 ? connector : attach;
                const uint32_t pid = pick < 128   ? f::kTrackingPids[in.Byte() % (sizeof f::kTrackingPids / 4)]
                                     : pick < 200 ? f::PickCellPid(in)
                                                  : in.U32();
                std::vector<uint8_t> bytes(f::PickLength(in, 8), 0);
                for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
                    const double v = FuzzPickValue(in);
                    std::memcpy(bytes.data() + i, &v, 8);
                }
                f::WriteById(target, pid, bytes, in.Byte() == 255);
                f::ReadChecked(target, pid, f::PickLength(in, 8), false);
                break;
            }
            case 7: {  // a connector Pex request on its chain's groups
                const uint8_t pick = in.Byte();
                const uint32_t group = pick < 224 ? f::kConnectorGroups[pick % 3] : in.U32();
                const uint8_t c = in.Byte();
                const uint32_t command = c < 160 ? kPexCommandWrite : c < 240 ? f::kCommands[c % 3] : in.U32();
                const std::vector<uint8_t> bytes = f::ConnectorValue(in, group);
                f::SendChecked(pex[1], command, group, f::PickLength(in, 4), bytes, in.Byte() == 255);
                break;
            }
            case 8: {  // a point transform through the attachment or the connector
                const uint8_t pick = in.Byte();
                const std::vector<uint8_t> record = f::PointRecord(in);
                f::SendChecked(pex[pick & 1], kPexCommandReadWrite, f::kGroupPoint, f::PickLength(in, 80), record,
                               false);
                break;
            }
            case 9: {
                const uint8_t pick = in.Byte();
                IComponentObject* target = pick < 200 ? objects[pick % 5] : config;
                InitParamListBuilder list;
                if (target == connector) {
                    list.Add<uint32_t>(f::kPidFromNode, f::PickOid(in)).Add<uint32_t>(f::kPidToNode, f::PickOid(in));
                    if (in.Byte() & 1) list.Add<uint32_t>(f::kPidChartType, f::kCharts[in.Byte() % 7]);
                }
                WalkComponentObject(fuzz.host.server, target, f::kStates[in.Byte() % 4],
                                    target == connector ? list.List() : nullptr);
                break;
            }
            case 10: {
                const int cycles = 1 + in.Byte() % 4;
                for (int n = 0; n < cycles; ++n) fuzz.host.tasks.Step();
                break;
            }
            default: {  // the connector's parameters by id with any length
                const uint8_t pick = in.Byte();
                const uint32_t pid = pick < 200 ? f::kConnectorGroups[pick % 3] : in.U32() | (pick & 1) << 15;
                std::vector<uint8_t> bytes = f::ConnectorValue(in, pid);
                f::WriteById(connector, pid, bytes, in.Byte() == 255);
                f::ReadChecked(connector, pid, f::PickLength(in, 4), in.Byte() == 255);
                break;
            }
        }
        for (const auto& t : fuzz.host.tasks.Tasks()) t->SweepWithdrawn();
    }

    for (; mappings > 0; --mappings) FUZZ_CHECK(Succeeded(cells->UnmapArea()), "a mapping given back");
    cells->Release();
    frames->Release();
    for (IPexReadWrite* p : pex) p->Release();
    for (int i = 5; i-- > 0;) fuzz.Retire(objects[i]);
    fuzz.Retire(config);
    fuzz.CheckBack(before, "shell objects");
    return 0;
}
