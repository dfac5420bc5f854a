// A planar environment's configuration objects answering anything: counts
// (also ones past the data they come with), id lists, positions of any
// length, active indices, fixed flags, tiles with or without dimensions and
// sub tiles, transfer areas, and failures of any read. The reading either
// enters the parts or refuses with its code and at least one line, each
// printable; the model
// keeps its invariants (one record per part in the status table), and once
// the model and readers are gone nothing is left allocated.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "planar/environment/component/configuration_reading.h"

namespace {
namespace planar_configuration_fuzz {

constexpr uint32_t kUnit = 0x100;

// Holds a parameter's bytes in values and a forced error in failures, both by parameter id. The
// server's map owns the object; AddRef and Release only count, so the harness can check at the end
// that the count is back at 1.
class FuzzObject final : public IServedObject {
public:
    std::map<uint32_t, std::vector<uint8_t>> values;
    std::map<uint32_t, HRESULT> failures;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    HRESULT GetObjState(uint32_t* s) override { return *s = 8, S_OK_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        auto f = failures.find(pid);
        // A forced failure wins over a stored value and leaves the length as the caller set it.
        if (f != failures.end()) return f->second;
        auto it = values.find(pid);
        if (it == values.end()) return Hr(0x98110703u);
        const uint32_t n = uint32_t(it->second.size());
        // A null or short buffer gets the needed size and a code, so a caller can ask first and
        // read second: an 8-byte value asked for with length 4 sets the length to 8 and copies
        // nothing. An empty value succeeds even without a buffer.
        if (*length < n || (n > 0 && !data)) {
            *length = n;
            return Hr(0x98110705u);
        }
        // Only the bytes asked for: a count may promise more than there is.
        if (n > 0) std::memcpy(data, it->second.data(), n);
        *length = n;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return S_OK_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
    uint32_t refs = 1;
};

// Lives on the harness's stack, so its own reference count is a constant; only the objects it
// serves are counted.
class FuzzServer final : public IObjectServer {
public:
    std::map<uint32_t, std::unique_ptr<FuzzObject>> objects;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT GetObjectByOid(uint32_t oid, const Guid&, void** out) override {
        *out = nullptr;
        // Uses find, not At, so that asking for an unknown id doesn't create the object.
        auto it = objects.find(oid);
        if (it == objects.end()) return Hr(0x9811071Cu);
        // The reference belongs to the caller, who must release it; the check at the end of the
        // run finds one that is kept.
        it->second->AddRef();
        *out = static_cast<IServedObject*>(it->second.get());
        return S_OK_;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
    // Creates the object on first use. Each is held by pointer, so a reference from here stays
    // valid while further objects are added, as BuildTile needs when it adds sub tiles.
    FuzzObject& At(uint32_t oid) {
        auto& o = objects[oid];
        if (!o) o = std::make_unique<FuzzObject>();
        return *o;
    }
};

void PutU32(FuzzObject& o, uint32_t pid, uint32_t v) {
    o.values[pid].assign(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
}

// A count that usually fits its list, sometimes any number.
uint32_t Count(FuzzInput& in, uint32_t real) {
    // Of 256 byte values, 200 give the true count, 30 give one too many and 26 give any 32-bit
    // number.
    const uint8_t k = in.Byte();
    if (k < 200) return real;
    return k < 230 ? real + 1 : in.U32();
}

void MaybeFail(FuzzInput& in, FuzzObject& o, uint32_t pid) {
    // Happens for 16 of 256 byte values. The top bit of 0x98110000 stays set whatever the low byte
    // is, so the result is a failure code: a byte of 5 gives 0x98110005.
    if (in.Byte() >= 240) o.failures[pid] = Hr(0x98110000u | in.Byte());
}

// The count and the ids are separate parameters, and only the count can be off: two ids may come
// with a count of 3 but still just 8 bytes of data. Either read may also be made to fail.
void IdList(FuzzInput& in, FuzzObject& o, uint32_t countId, uint32_t dataId, const std::vector<uint32_t>& ids) {
    PutU32(o, countId, Count(in, uint32_t(ids.size())));
    std::vector<uint8_t>& bytes = o.values[dataId];
    bytes.resize(ids.size() * 4);
    if (!ids.empty()) std::memcpy(bytes.data(), ids.data(), bytes.size());
    MaybeFail(in, o, countId);
    MaybeFail(in, o, dataId);
}

void BuildTile(FuzzInput& in, FuzzServer& server, uint32_t tile) {
    FuzzObject& t = server.At(tile);
    // Coordinates are signed multiples of 8, from -262144 to 262136.
    const int32_t at[2] = {int32_t(int16_t(in.U16())) * 8, int32_t(int16_t(in.U16())) * 8};
    t.values[0x03176018].assign(reinterpret_cast<const uint8_t*>(at), reinterpret_cast<const uint8_t*>(at) + 8);
    MaybeFail(in, t, 0x03176018);
    const uint8_t dim = in.Byte();
    if (dim < 128) return;    // no dimension: 240 x 240
    // From 128 to 199 the tile states 240 x 240 itself; from 200 up both sides are any 32-bit
    // number, including 0.
    const uint32_t wh[2] = {dim < 200 ? 240u : in.U32(), dim < 200 ? 240u : in.U32()};
    t.values[0x0317600D].assign(reinterpret_cast<const uint8_t*>(wh), reinterpret_cast<const uint8_t*>(wh) + 8);
    const uint32_t subs = in.Byte() % 3;
    std::vector<uint32_t> ids;
    for (uint32_t s = 0; s < subs; ++s) {
        // Sixteen ids are set aside per tile, so sub tiles of different tiles don't collide: tile
        // 0x10001 has 0x100011 and 0x100012.
        const uint32_t sub = tile * 16 + s + 1;
        ids.push_back(sub);
        FuzzObject& so = server.At(sub);
        // Only the width may differ from the tile's; the height is the same.
        const uint32_t sd[2] = {in.Byte() < 220 ? wh[0] : in.U32(), wh[1]};
        so.values[0x0317600D].assign(reinterpret_cast<const uint8_t*>(sd), reinterpret_cast<const uint8_t*>(sd) + 8);
        // Usually 0, 240 or 480 along x, which can put two sub tiles in the same place or one
        // outside a tile 240 wide.
        const uint32_t sp[2] = {in.Byte() < 200 ? 240u * (in.Byte() % 3) : in.U32(), 0};
        so.values[0x03176038].assign(reinterpret_cast<const uint8_t*>(sp), reinterpret_cast<const uint8_t*>(sp) + 8);
    }
    // Otherwise the tile has a dimension but no sub tile list, although the sub tile objects exist
    // on the server.
    if (in.Byte() < 220) IdList(in, t, 0x0317602B, 0x0317602C, ids);
}

void BuildPart(FuzzInput& in, FuzzServer& server, uint32_t part) {
    FuzzObject& p = server.At(part);
    const uint8_t mode = in.Byte();
    // Below 40 the position list is missing altogether, which the reader sees as an unknown
    // parameter, not as an empty list.
    if (mode >= 40) {
        const uint32_t records = in.Byte() % 4;
        std::vector<uint8_t> bytes(records * 12);
        for (uint32_t r = 0; r < records; ++r) {
            // Only three ids are possible, so a part may name the same one in two records.
            const uint32_t cs = 0x200 + in.Byte() % 3;
            const int32_t xy[2] = {int32_t(int16_t(in.U16())) * 8, int32_t(int16_t(in.U16())) * 8};
            std::memcpy(bytes.data() + 12 * r, &cs, 4);
            // A record is 12 bytes, the id and then x and y: record 1 has its id at byte 12 and
            // its coordinates from byte 16 to 23.
            std::memcpy(bytes.data() + 12 * r + 4, xy, 8);
        }
        // Adds 1 to 11 bytes, so the length is no multiple of 12: two records give 25 to 35 bytes.
        if (mode >= 250) bytes.resize(bytes.size() + 1 + in.Byte() % 11);    // no whole record
        p.values[0x03178005] = bytes;
        MaybeFail(in, p, 0x03178005);
    }
    // Goes from 0 to 5 while there are at most three records, so the index may point past the
    // list.
    const uint16_t active = in.Byte() % 6;
    p.values[0x03178004].assign(reinterpret_cast<const uint8_t*>(&active), reinterpret_cast<const uint8_t*>(&active) + 2);
    MaybeFail(in, p, 0x03178004);
    p.values[0x03178003] = {uint8_t(in.Byte() & 1)};
    MaybeFail(in, p, 0x03178003);
    const uint32_t tiles = in.Byte() % 5;
    std::vector<uint32_t> ids;
    for (uint32_t t = 0; t < tiles; ++t) {
        ids.push_back(part * 16 + t + 1);
        BuildTile(in, server, ids.back());
    }
    // Written last because the list needs the ids of the tiles built above.
    IdList(in, p, 0x03178002, 0x03178000, ids);
}

}  // namespace planar_configuration_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace planar_configuration_fuzz;
    FuzzInput in(data, size);
    FuzzServer server;
    const uint32_t parts = in.Byte() % 4;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < parts; ++i) {
        ids.push_back(0x1000 + i);
        BuildPart(in, server, ids.back());
    }
    // Also creates the unit object, even with no parts, so that the lookup of kUnit below finds
    // it.
    IdList(in, server.At(kUnit), 0x03170011, 0x03170012, ids);
    // Transfer areas: read as parts too, each naming (or not) its neighbour.
    if (in.Byte() >= 128) {
        const uint32_t areas = in.Byte() % 3;
        std::vector<uint32_t> areaIds;
        for (uint32_t i = 0; i < areas; ++i) {
            areaIds.push_back(0x2000 + i);
            // The id stays in the list, but the server has no object for it and answers its lookup
            // with 0x9811071C.
            if (in.Byte() < 20) continue;    // not served
            BuildPart(in, server, areaIds.back());
            FuzzObject& a = server.At(areaIds.back());
            if (in.Byte() < 230) {
                // Only the fourth byte varies, so two areas may name the same neighbour.
                const uint8_t address[8] = {10, 0, 0, in.Byte(), 1, 1, 0x53, 0x03};
                a.values[0x03178008].assign(address, address + 8);
            }
        }
        IdList(in, server.At(kUnit), 0x03170021, 0x03170022, areaIds);
    }

    // Taken once the server is filled, so that the comparison at the end covers just the reading
    // and what it builds.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        // The scope ends the life of the config, manager and model before the reference and memory
        // checks. The logger comes first and so outlives them.
        FuzzLogger logger;
        RtSharedPtr<PlanarEnvironmentModel> model = PlanarEnvironmentModel::Create(&logger);
        NeighborSystemManager manager(RtSharedPtr<IPartEnvironment>(model), &logger);
        EnvironmentConfiguration config;
        IServedObject* unit = nullptr;
        server.GetObjectByOid(kUnit, kIidServedObject, reinterpret_cast<void**>(&unit));
        HRESULT hr = ReadConfiguration(&server, unit, {0x300, kUnit, "Env"}, &logger, config);
        // Gives back the reference taken by the lookup above, whether or not the reading
        // succeeded.
        unit->Release();
        if (Succeeded(hr)) {
            // Checked against the parts really built: a count one too high must be refused or
            // still lead to one reader per listed part.
            FUZZ_CHECK(config.readers.Count() == parts + config.transferAreas.Count(),
                       "one reader per listed part and transfer area");
            // Replaces the code, so the checks below hold for a refusal by either step.
            hr = ConnectConfiguration(&server, "Env", *model, manager, config);
        }
        for (const std::string& line : logger.lines) FUZZ_CHECK(IsOnePrintableLine(line), line);
        FUZZ_CHECK(Succeeded(hr) || !logger.lines.empty(), "a refusal names what it refused");
        // A refusal is a code; what it logged is at most one line per message.
        FUZZ_CHECK(Succeeded(hr) || hr < 0, "a refusal with a failure code");
        // Runs after a refusal too, so the model must still work when only some or none of the
        // parts were entered.
        model->CyclicUpdate();
        uint32_t length = 0;
        // Without a buffer the call is used just to learn the size: three parts must give 120
        // bytes, no parts 0.
        model->GetParameter(0x050300E2, length, nullptr);
        FUZZ_CHECK(length == 40 * model->PartCount(), "one status record per part");
        for (const auto& r : config.readers)
            if (r->applied) FUZZ_CHECK(r->modelPart, "an applied part is in the model");
    }
    // The remaining 1 is the server's own, so a reader that kept or doubly released a reference
    // shows up here.
    for (const auto& [oid, o] : server.objects) FUZZ_CHECK(o->refs == 1, "every configured object given back");
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "nothing left allocated");
    return 0;
}
