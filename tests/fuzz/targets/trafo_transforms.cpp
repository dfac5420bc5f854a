// Pex requests to transformation objects of the loaded motion driver: the
// point transform, both batch transforms and the node writes, with any
// command, group, lengths and bytes (point records and batch headers built
// from the input as well as raw ones), in between task cycles and state
// walks. Two single-axis objects (a rotary one with a turned base frame in
// XYZC coordinates, a linear one in XYZ) sit in one physical configuration. A request that
// succeeds is answered exactly once, with success and never more than the
// read length; one that fails is never answered; a point or batch request
// sent twice gets the same result and the same bytes. At the end the
// objects are walked down and released and nothing may be left.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/component_walk.h"
#include "host/init_param_builder.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/class_factory_table.h"

namespace {
namespace trafo_transforms_fuzz {

constexpr uint32_t kConfigClass = 0x05010092;
constexpr uint32_t kRotaryClass = 0x05010087;  // about z
constexpr uint32_t kLinearClass = 0x0501008E;  // along z
constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kObjectOids[2] = {0x05010401, 0x05010402};

constexpr uint32_t kGroupPoint = 0x0503020D;
constexpr uint32_t kGroupBatchForward = 0x0503020E;
constexpr uint32_t kGroupBatchBackward = 0x05030211;
constexpr uint32_t kGroupNodeVector = 0x0503021A;
constexpr uint32_t kGroupNodeMode = 0x0503021B;
constexpr uint32_t kGroups[] = {kGroupPoint, kGroupBatchForward, kGroupBatchBackward, kGroupNodeVector,
                                kGroupNodeMode};
constexpr uint32_t kCommands[] = {kPexCommandRead, kPexCommandWrite, kPexCommandReadWrite};
constexpr uint32_t kStates[] = {kHostStatePreop, kHostStateSafeop, kHostStateOp};
constexpr uint32_t kMaxBytes = 1 << 16;

using Answers = FuzzPexAnswers;

void PutValues(FuzzInput& in, std::vector<uint8_t>& bytes, size_t at, size_t count) {
    for (size_t i = 0; i < count && at + 8 * (i + 1) <= bytes.size(); ++i) {
        const double v = FuzzPickValue(in);
        std::memcpy(bytes.data() + at + 8 * i, &v, 8);
    }
}

uint32_t PickLength(FuzzInput& in, uint32_t usual) {
    const uint8_t kind = in.Byte();
    if (kind < 192) return usual;
    if (kind < 240) return usual + (kind % 17) - 8;
    return in.U16() % kMaxBytes;
}

struct Request {
    uint32_t command = kPexCommandReadWrite;
    uint32_t group = kGroupPoint;
    uint32_t readLength = 0;
    std::vector<uint8_t> write;
    bool nullWrite = false;
};

// A point record: 8 values, 4 configuration words, the direction byte.
Request PointRequest(FuzzInput& in) {
    Request r;
    r.write.assign(PickLength(in, 88) % 4096, 0);
    PutValues(in, r.write, 0, 8);
    for (size_t i = 64; i < 81 && i < r.write.size(); ++i) r.write[i] = in.Byte() & 0x0F;
    r.readLength = PickLength(in, 80);
    return r;
}

// A batch header (counts, points, status, configuration) and its values.
Request BatchRequest(FuzzInput& in, bool forward) {
    Request r;
    r.group = forward ? kGroupBatchForward : kGroupBatchBackward;
    const uint8_t kind = in.Byte();
    const uint32_t inCount = kind < 240 ? in.Byte() % 20 : in.U32();
    const uint32_t outCount = kind < 240 ? in.Byte() % 20 : in.U32();
    const uint32_t points = kind < 240 ? in.Byte() % 6 : in.U32();
    const uint8_t status = in.Byte() % 3;
    const uint64_t values = static_cast<uint64_t>(inCount) * points;
    const uint64_t usualWrite = 40 + 8 * (values < 512 ? values : 512);
    r.write.assign(PickLength(in, static_cast<uint32_t>(usualWrite)) % kMaxBytes, 0);
    const uint32_t head[4] = {inCount, outCount, points, in.U32()};
    if (r.write.size() >= 16) std::memcpy(r.write.data(), head, 16);
    if (r.write.size() >= 17) r.write[16] = status;
    for (size_t i = 24; i < 40 && i < r.write.size(); ++i) r.write[i] = in.Byte() & 0x0F;
    PutValues(in, r.write, 40, (r.write.size() > 40 ? r.write.size() - 40 : 0) / 8);
    const uint64_t needed = 8ull * points * outCount + (status == 1 ? 16ull * points : 0);
    r.readLength = PickLength(in, needed < kMaxBytes ? static_cast<uint32_t>(needed) : kMaxBytes) % kMaxBytes;
    return r;
}

Request NodeRequest(FuzzInput& in) {
    Request r;
    r.command = kPexCommandWrite;
    r.group = in.Byte() & 1 ? kGroupNodeVector : kGroupNodeMode;
    r.write.assign(PickLength(in, r.group == kGroupNodeVector ? 24 : 1) % 256, 0);
    PutValues(in, r.write, 0, 3);
    if (!r.write.empty() && r.group == kGroupNodeMode) r.write[0] = in.Byte();
    return r;
}

Request RawRequest(FuzzInput& in) {
    Request r;
    const uint8_t pick = in.Byte();
    r.command = pick < 200 ? kCommands[pick % 3] : in.U32();
    const uint8_t g = in.Byte();
    r.group = g < 160 ? kGroups[g % 5] : g < 240 ? 0x05030200 + g % 0x20 : in.U32();
    r.readLength = in.U16() % kMaxBytes;
    r.write = in.Bytes(in.U16() % 1024);
    r.nullWrite = in.Byte() > 250;
    return r;
}

HRESULT Send(IPexReadWrite* target, Answers& answers, const Request& r) {
    PexRequestHeader header{};
    header.targetOid = 0x05010401;
    header.invokeId = 7;
    header.command = r.command;
    const void* data = r.nullWrite || r.write.empty() ? nullptr : r.write.data();
    return target->PexReadWriteInd(&answers, &header, r.group, r.readLength, static_cast<uint32_t>(r.write.size()),
                                   data, 0);
}

// One request with the answer rules checked; returns the answer's bytes.
HRESULT SendChecked(IPexReadWrite* target, const Request& r, std::vector<uint8_t>* bytes) {
    Answers answers;
    const HRESULT hr = Send(target, answers, r);
    const std::string what = "group " + std::to_string(r.group) + ", command " + std::to_string(r.command) +
                             ", read " + std::to_string(r.readLength) + ", write " + std::to_string(r.write.size());
    answers.CheckRules(hr, r.readLength, what);
    if (Failed(hr)) return hr;
    const Answers::Reply& reply = answers.replies.front();
    if (bytes) *bytes = reply.data;
    return hr;
}

}  // namespace trafo_transforms_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = trafo_transforms_fuzz;
    FuzzHost& fuzz = FuzzHost::Get();
    FuzzInput in(data, size);
    const FuzzHost::Baseline before = fuzz.Snapshot();

    IComponentObject* config = fuzz.Create(f::kConfigClass, f::kConfigOid);
    IComponentObject* objects[2] = {fuzz.Create(f::kRotaryClass, f::kObjectOids[0]),
                                    fuzz.Create(f::kLinearClass, f::kObjectOids[1])};
    WalkComponentObject(fuzz.host.server, config, kHostStateOp, nullptr);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 30.0).Add<double>(0x05010021, 40.0).Add<double>(0x05010022, 5.0);
    list.Add<double>(0x05010110, 100.0).Add<double>(0x05010111, 50.0).Add<double>(0x05010115, 30.0);
    list.Add<int32_t>(0x05010117, 1).Add<uint32_t>(0x0501007F, 1024);
    InitParamListBuilder linear;
    linear.Add<uint32_t>(0x0501007F, 768);
    WalkComponentObject(fuzz.host.server, objects[0], kHostStateOp, list.List());
    WalkComponentObject(fuzz.host.server, objects[1], kHostStateOp, linear.List());
    IPexReadWrite* targets[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i)
        FUZZ_CHECK(Succeeded(objects[i]->QueryInterface(kIidPexReadWrite, reinterpret_cast<void**>(&targets[i]))) &&
                       targets[i],
                   "Pex face");

    for (int ops = 0; ops < 64 && !in.Empty(); ++ops) {
        const uint8_t op = in.Byte();
        IPexReadWrite* target = targets[op >> 7];
        f::Request r;
        switch (op % 8) {
            case 0:
            case 1: r = f::PointRequest(in); break;
            case 2: r = f::BatchRequest(in, true); break;
            case 3: r = f::BatchRequest(in, false); break;
            case 4: r = f::NodeRequest(in); break;
            case 5: r = f::RawRequest(in); break;
            case 6: {
                const int cycles = 1 + in.Byte() % 4;
                for (int n = 0; n < cycles; ++n) fuzz.host.tasks.Step();
                continue;
            }
            default:
                WalkComponentObject(fuzz.host.server, objects[op >> 7], f::kStates[in.Byte() % 3], nullptr);
                continue;
        }
        std::vector<uint8_t> first;
        const HRESULT hr = f::SendChecked(target, r, &first);
        // Transforms change nothing: the same request gets the same answer.
        const bool transform =
            r.group == f::kGroupPoint || r.group == f::kGroupBatchForward || r.group == f::kGroupBatchBackward;
        if (transform) {
            std::vector<uint8_t> second;
            const HRESULT again = f::SendChecked(target, r, &second);
            FUZZ_CHECK(again == hr, "a repeated transform answered otherwise");
            FUZZ_CHECK(second == first, "a repeated transform gave other bytes");
        }
    }

    for (IPexReadWrite* t : targets) t->Release();
    fuzz.Retire(objects[1]);
    fuzz.Retire(objects[0]);
    fuzz.Retire(config);
    fuzz.CheckBack(before, "trafo transforms");
    return 0;
}
