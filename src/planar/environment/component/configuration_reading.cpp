/*
 * Reads a planar configuration from served objects by parameter id and builds the environment
 * model from it. ReadConfiguration comes first and collects the transfer areas and one PartReader
 * per part; ConnectConfiguration then completes each reader, applies it to the model and hands the
 * areas to the neighbour manager. A reader fetches its object in ReadPart, and its later steps
 * work on that object and on the config gathered so far, so their order matters. The proxies and
 * readers each hold one object reference, dropped on reconnecting and on destruction. Counts and
 * lengths from the objects are checked against bounds before memory is sized by them.
 */
#include "planar/environment/component/configuration_reading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/interfaces/result_codes.h"

namespace {

constexpr uint32_t kPidPositions = 0x03178005;
constexpr uint32_t kPidActiveIndex = 0x03178004;
constexpr uint32_t kPidFixed = 0x03178003;
constexpr uint32_t kPidTileIds = 0x03178000;
constexpr uint32_t kPidTileCount = 0x03178002;
constexpr uint32_t kPidTilePosition = 0x03176018;
constexpr uint32_t kPidDimension = 0x0317600D;
constexpr uint32_t kPidSubTileCount = 0x0317602B;
constexpr uint32_t kPidSubTileIds = 0x0317602C;
constexpr uint32_t kPidSubTilePosition = 0x03176038;
constexpr uint32_t kPidTargetAddress = 0x03178008;
constexpr HRESULT kHrEmpty = Hr(0x98110706u);

HRESULT ReadExact(IServedObject* o, uint32_t pid, void* data, uint32_t size) {
    uint32_t length = size;
    return o->GetObjPara(pid, &length, data, 0);
}

// The count, bounded; 0x98110705 beyond the bound.
HRESULT ReadCount(IServedObject* o, uint32_t countId, uint32_t& count) {
    count = 0;
    const HRESULT hr = ReadExact(o, countId, &count, 4);
    if (Failed(hr)) return hr;
    if (count > kMaxConfiguredIds) return kHrWrongSize;
    return S_OK_;
}

// The ids kept up to the count (new entries 0): a failed read leaves the
// ids as they stood.
HRESULT ReadIds(IServedObject* o, uint32_t dataId, uint32_t count, RtVector<uint32_t>& ids) {
    ids.Resize(count, 0u);
    uint32_t length = count * 4;    // bounded above: no wrap
    return o->GetObjPara(dataId, &length, ids.Data(), 0);
}

// Releases a fetched object at the end of its scope, so the early returns in the tile readers need
// no release of their own. It must not be copied, as two copies would release one reference twice.
struct Served {
    IServedObject* object = nullptr;
    ~Served() {
        if (object) object->Release();
    }
};

}  // namespace

// The out pointer is null after every failure, which lets the Connect methods and ReadPart pass a
// member whose old object was just released. On success the caller owns one reference.
HRESULT FetchServedObject(IObjectServer* server, uint32_t oid, IServedObject** out) {
    *out = nullptr;
    if (!server) return kHrInterfaceMissing;
    void* p = nullptr;
    const HRESULT hr = server->GetObjectByOid(oid, kIidServedObject, &p);
    if (Failed(hr)) return hr;
    if (!p) return kHrInterfaceMissing;
    *out = static_cast<IServedObject*>(p);
    return S_OK_;
}

// Fills a local list and moves it over at the end, so out is empty after a failure. ReadCountedIds
// instead edits the caller's list in place.
HRESULT ReadOidArray(IServedObject* object, uint32_t dataId, uint32_t countId, RtVector<uint32_t>& out) {
    out.Clear();
    if (!object) return kHrInterfaceMissing;
    uint32_t count = 0;
    HRESULT hr = ReadCount(object, countId, count);
    if (Failed(hr)) return hr;
    RtVector<uint32_t> ids;
    hr = ReadIds(object, dataId, count, ids);
    if (Failed(hr)) return hr;
    out = static_cast<RtVector<uint32_t>&&>(ids);
    return S_OK_;
}

// A failed or oversized count returns before ids is resized, so the former list survives whole and
// ReadTiles can go on with the ids it has.
HRESULT ReadCountedIds(IServedObject* object, uint32_t dataId, uint32_t countId, RtVector<uint32_t>& ids) {
    if (!object) return kHrInterfaceMissing;
    uint32_t count = 0;
    const HRESULT hr = ReadCount(object, countId, count);
    if (Failed(hr)) return hr;
    return ReadIds(object, dataId, count, ids);
}

ProcessingUnitProxy::~ProcessingUnitProxy() {
    if (object_) object_->Release();
}

// May be called again: the old reference goes first. A failed fetch leaves object_ null and
// connected at 0, and the other methods then answer with their defaults or errors.
HRESULT ProcessingUnitProxy::Connect(IObjectServer* server, uint32_t oid) {
    if (object_) object_->Release();
    const HRESULT hr = FetchServedObject(server, oid, &object_);
    if (Failed(hr) && logger_)
        logger_->Log(kLogTypeError, "Failed to find processing unit with Object ID 0x%08x (error ID: 0x%08x).", oid,
                     uint32_t(hr));
    connected = Succeeded(hr) ? 1 : 0;
    return hr;
}

// The table is ten entries of 32 bytes, fetched as a whole on every call; nothing is cached
// between calls.
HRESULT ProcessingUnitProxy::ReadNeighborTable(uint8_t (&table)[320]) {
    if (!object_) return kHrInterfaceMissing;
    return ReadExact(object_, 0x03170003, table, sizeof table);
}

// Decodes one entry: address at byte 0, kind at 8, state at 10 and value at 14, so entry 2 has its
// kind at byte 72 of the table. An index of 10 or more or a failed read returns the default entry.
NeighborEntry ProcessingUnitProxy::GetNeighborEntry(uint32_t index) {
    NeighborEntry e;
    uint8_t table[320];
    if (index >= 10 || Failed(ReadNeighborTable(table))) return e;
    const uint8_t* r = table + 32 * index;
    uint16_t kind, value;
    int16_t state;
    std::memcpy(&e.address, r, 8);
    std::memcpy(&kind, r + 8, 2);
    std::memcpy(&state, r + 10, 2);
    std::memcpy(&value, r + 14, 2);
    e.value = value;
    // With a kind other than 1 the raw state is ignored and 2 is answered; address and value are
    // filled in all the same.
    if (kind != 1) {
        e.state = 2;
        return e;
    }
    // Raw 1 and 2 both become 4, while 3, 4 and 5 become 5, 6 and 7. A raw -1 becomes 1, and the
    // rest, 0 included, becomes 3. The field is read as signed so that 0xFFFF arrives as -1.
    switch (state) {
        case 1: case 2: e.state = 4; break;
        case 3: e.state = 5; break;
        case 4: e.state = 6; break;
        case 5: e.state = 7; break;
        case -1: e.state = 1; break;
        default: e.state = 3; break;
    }
    return e;
}

// Returns the index of the first entry with this address, or -1. A zero address is refused up
// front, as it could otherwise match an entry whose address field is zero.
int32_t ProcessingUnitProxy::FindNeighborEntry(const NuxAddress& address) {
    const NuxAddress zero{};
    uint8_t table[320];
    if (NuxAddressEquals(address, zero) || Failed(ReadNeighborTable(table))) return -1;
    for (int32_t i = 0; i < 10; ++i) {
        NuxAddress a;
        std::memcpy(&a, table + 32 * i, 8);
        if (NuxAddressEquals(a, address)) return i;
    }
    return -1;
}

// Both commands send a parameter id without data and answer false when no object is connected.
bool ProcessingUnitProxy::SendCommandA() { return object_ && object_->SetObjPara(0x03170016, 0, nullptr, 0) >= 0; }
bool ProcessingUnitProxy::SendCommandB() { return object_ && object_->SetObjPara(0x03171002, 0, nullptr, 0) >= 0; }

// Writes all ten 16-bit slots in one call, with zero in those not addressed: index 4 with request
// 3 sends code 1 in the fifth slot. The range checks must come before the two array accesses.
bool ProcessingUnitProxy::RequestNeighborState(uint32_t index, uint32_t request) {
    static constexpr uint16_t kCodes[4] = {2, 3, 4, 1};
    if (index >= 10 || request > 3 || !object_) return false;
    uint16_t requests[10] = {};
    requests[index] = kCodes[request];
    return object_->SetObjPara(0x03170002, sizeof requests, requests, 0) >= 0;
}

// Shifts the raw states 0 to 3 up to 1 to 4, which leaves 0 to mean no object, a failed read or a
// value out of range.
uint16_t ProcessingUnitProxy::GetUnitState() {
    uint16_t s = 0;
    if (!object_ || Failed(ReadExact(object_, 0x03171005, &s, 2)) || s > 3) return 0;
    return uint16_t(s + 1);
}

NuxAddress ProcessingUnitProxy::GetOwnNuxAddress() {
    NuxAddress a{};
    // Cleared again after a failure, because the read may have written part of the address.
    if (!object_ || Failed(ReadExact(object_, 0x03170020, &a, sizeof a))) ClearNuxAddress(a);
    return a;
}

TransferAreaProxy::~TransferAreaProxy() {
    if (object_) object_->Release();
}

// Logs nothing itself; ReadConfiguration reports a failure. oid_ is kept even when the fetch
// fails.
HRESULT TransferAreaProxy::Connect(IObjectServer* server, uint32_t oid) {
    oid_ = oid;
    if (object_) object_->Release();
    return FetchServedObject(server, oid, &object_);
}

NuxAddress TransferAreaProxy::GetTargetNuxAddress() {
    NuxAddress a{};
    if (!object_ || Failed(ReadExact(object_, kPidTargetAddress, &a, sizeof a))) ClearNuxAddress(a);
    return a;
}

// Widens two signed integers to double and sets z to 0. A failed read gives the origin, the same
// answer as for an area placed there.
Vec3 TransferAreaProxy::GetPosition() {
    int32_t at[2] = {0, 0};
    if (!object_ || Failed(ReadExact(object_, 0x0317800B, at, sizeof at))) return {0.0, 0.0, 0.0};
    return {double(at[0]), double(at[1]), 0.0};
}

uint32_t TransferAreaProxy::GetKind() {
    uint32_t kind = 0;
    if (!object_ || Failed(ReadExact(object_, 0x03178001, &kind, 4))) return 0;
    return kind;
}

// ---- PartReader ---------------------------------------------------------------

RtSharedPtr<PartReader> MakePartReader(McLogger* logger) {
    RtSharedPtr<PartReader> reader = MakeSharedInPlace<PartReader>(logger);
    // ApplyToModel makes the listener's weak reference from self, so a reader has to be made here
    // for its index changes to be written back.
    reader->self = reader;
    return reader;
}

PartReader::~PartReader() {
    if (object) object->Release();
}

// Has to run before the other reading steps, which use the object fetched here. The positions take
// two calls, the first with length 0 to learn the size.
HRESULT PartReader::ReadPart(IObjectServer* server, uint32_t partId, const char* name) {
    oid = partId;
    config.partId = partId;
    if (object) object->Release();
    HRESULT hr = FetchServedObject(server, partId, &object);
    if (Failed(hr)) {
        Error("%s\"%s\": Failed to find part with Object ID 0x%08x (error ID: 0x%08x).", name, partId, uint32_t(hr));
        return hr;
    }
    config.referenceEmpty = 0;
    config.positions.Clear();
    uint32_t length = 0;
    hr = object->GetObjPara(kPidPositions, &length, nullptr, 0);
    // Wrong size is the expected answer to the zero-length call and brings the needed length: 36
    // bytes are 3 records, while 40 are refused.
    if (hr == kHrWrongSize) {
        // The answered length is outside input: whole records within the bound.
        if (length % 12 != 0 || length / 12 > kMaxConfiguredPositions) {
            hr = kHrWrongSize;
        } else {
            // A local list, so that config.positions stays empty when the second read fails.
            RtVector<PartPositionConfig> records;
            records.Resize(length / 12);
            uint32_t asked = length;
            hr = object->GetObjPara(kPidPositions, &asked, records.Data(), 0);
            if (Succeeded(hr)) config.positions = static_cast<RtVector<PartPositionConfig>&&>(records);
        }
    } else if (hr == kHrEmpty) {
        // The parameter exists but holds no entries: positions stay empty and referenceEmpty stays
        // 0, unlike for an object that does not know the parameter.
        hr = S_OK_;
    }
    if (hr == kHrUnknownParameter) {
        config.referenceEmpty = 1;
        return S_OK_;
    }
    if (Failed(hr)) {
        Error("%s\"%s\": Failed to read positions from part with Object ID 0x%08x (error ID: 0x%08x).", name, partId,
              uint32_t(hr));
        return hr;
    }
    return S_OK_;
}

HRESULT PartReader::ReadTiles(IObjectServer* server, const char* name) {
    HRESULT result = ReadCountedIds(object, kPidTileIds, kPidTileCount, config.tileIds);
    if (Failed(result))
        Error("%s\"%s\": Failed to read tiles from part with Object ID 0x%08x (error ID: 0x%08x).", name, oid,
              uint32_t(result));
    const uint64_t n = config.tileIds.Count();
    config.tileCorners.Clear();
    config.tileSizes.Clear();
    // Corners and sizes belong to tileIds by index, so the three lists must keep the same length.
    config.tileCorners.Resize(n, PartTileCorner{});
    config.tileSizes.Resize(n, PartTileSize{});
    // With ids in the list, a failed id read is just logged and the tile reads below decide the
    // result. With none, its error is returned at the end.
    if (n > 0) result = S_OK_;
    for (uint64_t i = 0; i < n; ++i) {
        // Declared inside the loop so that each tile is released before the next one is fetched.
        Served tile;
        HRESULT hr = FetchServedObject(server, config.tileIds[i], &tile.object);
        if (Succeeded(hr)) hr = ReadExact(tile.object, kPidTilePosition, &config.tileCorners[i], 8);
        if (Failed(hr)) {
            Error("%s\"%s\": Failed to read tile position from tile with Object ID 0x%08x (error ID: 0x%08x).", name,
                  config.tileIds[i], uint32_t(hr));
            return hr;
        }
        hr = ReadTileDimension(server, name, config.tileSizes[i], config.tileIds[i]);
        if (Failed(hr)) return hr;
    }
    return result;
}

// Starts from the tile's own dimension and stretches it over its sub tiles. The default of 240 by
// 240 applies when the object does not know the dimension parameter, and when it reports 0 by 0
// and its sub tile list cannot be read.
HRESULT PartReader::ReadTileDimension(IObjectServer* server, const char* name, PartTileSize& out, uint32_t tileId) {
    Served tile;
    HRESULT hr = FetchServedObject(server, tileId, &tile.object);
    if (Failed(hr)) {
        Error("%s\"%s\": Failed to find tile with Object ID 0x%08x (error ID: 0x%08x).", name, tileId, uint32_t(hr));
        return hr;
    }
    PartTileSize base{};
    hr = ReadExact(tile.object, kPidDimension, &base, 8);
    if (hr == kHrUnknownParameter) {
        out = {240, 240};
        return S_OK_;
    }
    if (Failed(hr)) {
        Error("%s\"%s\": Failed to read dimension of tile with Object ID 0x%08x (error ID: 0x%08x).", name, tileId,
              uint32_t(hr));
        return hr;
    }
    RtVector<uint32_t> subTiles;
    hr = ReadOidArray(tile.object, kPidSubTileIds, kPidSubTileCount, subTiles);
    if (Failed(hr)) {
        if (base.width == 0 && base.height == 0) {
            out = {240, 240};
            return S_OK_;
        }
        Error("%s\"%s\": Failed to read sub tiles from tile with Object ID 0x%08x (error ID: 0x%08x).", name, tileId,
              uint32_t(hr));
        return hr;
    }
    out = base;
    for (uint32_t subId : subTiles) {
        Served sub;
        hr = FetchServedObject(server, subId, &sub.object);
        if (Failed(hr)) {
            Error("%s\"%s\": Failed to find sub tile with Object ID 0x%08x (error ID: 0x%08x).", name, subId,
                  uint32_t(hr));
            return hr;
        }
        PartTileSize d{};
        hr = ReadExact(sub.object, kPidDimension, &d, 8);
        if (Failed(hr)) {
            Error("%s\"%s\": Failed to read dimension from sub tile with Object ID 0x%08x (error ID: 0x%08x).", name,
                  subId, uint32_t(hr));
            return hr;
        }
        // Sub tiles must match the base tile, which lets the growth below add the base dimension
        // for each of them.
        if (d.width != base.width || d.height != base.height) {
            Error("%s\"%s\": The dimension of sub tile with Object ID 0x%08x is different from its base tile (error ID: "
                  "0x%08x).",
                  name, subId, uint32_t(kHrNullObject));
            return kHrNullObject;
        }
        // The start of the sub tile. An axis grows when this lies at or beyond the present edge:
        // from a base of 240 by 240, a sub tile at (240, 0) gives 480 by 240, and one at (240,
        // 240) then gives 480 by 480. A start inside the present size changes nothing.
        uint32_t at[2] = {0, 0};
        hr = ReadExact(sub.object, kPidSubTilePosition, at, 8);
        if (Failed(hr)) {
            Error("%s\"%s\": Failed to read sub tile position from sub tile with Object ID 0x%08x (error ID: 0x%08x).",
                  name, subId, uint32_t(hr));
            return hr;
        }
        // Outside input: a sum past the u32 range would wrap to a small tile.
        if (out.width <= at[0]) out.width = uint32_t(std::min<uint64_t>(uint64_t(at[0]) + base.width, UINT32_MAX));
        if (out.height <= at[1]) out.height = uint32_t(std::min<uint64_t>(uint64_t(at[1]) + base.height, UINT32_MAX));
    }
    return S_OK_;
}

// Needs a successful ReadPart before it, for the object as well as for the positions the index is
// checked against.
HRESULT PartReader::ReadActiveIndex(const char* name) {
    HRESULT hr = ReadExact(object, kPidActiveIndex, &activeIndex, 2);
    if (Failed(hr)) {
        Error("%s\"%s\": Failed to read active part position index from part with Object ID 0x%08x (error ID: 0x%08x).",
              name, oid, uint32_t(hr));
        return hr;
    }
    // Entry 0 is the part's own place, so an index equal to the number of
    // positions names the last one.
    if (activeIndex > config.positions.Count()) {
        Error("%s\"%s\": Invalid active part position index for part with Object ID 0x%08x (error ID: 0x%08x).", name,
              oid, uint32_t(kHrIndexOutOfRange));
        return kHrIndexOutOfRange;
    }
    return S_OK_;
}

// Needs the tiles and, for a part with positions, the active index to be read already, since
// ImportPart takes config and activeIndex as they stand.
HRESULT PartReader::ApplyToModel(PlanarEnvironmentModel& model, const char* name) {
    uint8_t fixed = 0;
    HRESULT hr = ReadExact(object, kPidFixed, &fixed, 1);
    if (Failed(hr)) {
        Error("%s\"%s\": Failed to read is fixed parameter from part with Object ID 0x%08x (error ID: 0x%08x).", name,
              HasPositions() ? oid : 0u, uint32_t(hr));
        return hr;
    }
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "\"%s", name);
    const int32_t result = ImportPart(config, model, prefix, activeIndex, fixed);
    // The import returns a code and no part, so the part is looked up by id, with 0 for one
    // without positions. If it is missing, the lookup's code is returned in place of the import's.
    ModelPartLookup found = model.FindPart(HasPositions() ? oid : 0);
    if (!found.part) return found.code;
    modelPart = found.part;
    // A fixed part or one without positions gets no listener here, so its index is not written
    // back to the object.
    if (HasPositions() && fixed == 0) {
        // The model outlives a reading: a reader replaced since writes nothing.
        RtWeakPtr<PartReader> weak = self;
        modelPart->activeIndexListener = [weak](uint32_t index) {
            RtSharedPtr<PartReader> reader = weak.Lock();
            if (!reader) return;
            // Narrowed to 16 bits, the width in which ReadActiveIndex reads the same parameter.
            reader->activeIndex = uint16_t(index);
            if (reader->object) reader->object->SetObjPara(kPidActiveIndex, 2, &reader->activeIndex, 0);
        };
    }
    // The listener above may be set even when the import reported an error; applied tells the two
    // outcomes apart.
    if (result >= 0) applied = 1;
    return result;
}

// ---- The whole reading ------------------------------------------------------------

namespace {

template <class... A>
void LogError(McLogger* logger, const char* format, A... args) {
    if (logger) logger->Log(kLogTypeError, format, args...);
}

}  // namespace

// Touches no model. An error returns at once and leaves config partly filled, so the result must
// be checked before ConnectConfiguration is called.
HRESULT ReadConfiguration(IObjectServer* server, IServedObject* unit, const ConfigurationOwner& owner, McLogger* logger,
                          EnvironmentConfiguration& config) {
    RtVector<uint32_t> ids;
    HRESULT hr = ReadOidArray(unit, 0x03170012, 0x03170011, ids);
    if (Failed(hr)) {
        LogError(logger,
                 "%s\"%s\" (OID: 0x%08x): Failed to read parts from processing unit with Object ID 0x%08x (error ID: "
                 "0x%08x).",
                 "", owner.name, owner.environmentId, owner.unitId, uint32_t(hr));
        return hr;
    }
    config.transferAreas.Clear();
    RtVector<uint32_t> areas;
    // A unit that does not deliver the area list counts as one without transfer areas. An area
    // that is listed but cannot be fetched, or whose target address cannot be read, fails the
    // whole reading.
    if (Succeeded(ReadOidArray(unit, 0x03170022, 0x03170021, areas))) {
        for (uint32_t oid : areas) {
            RtSharedPtr<TransferAreaProxy> area = MakeSharedInPlace<TransferAreaProxy>();
            hr = area->Connect(server, oid);
            if (Failed(hr)) {
                LogError(logger, "Failed to find transfer area with Object ID 0x%08x (error ID: 0x%08x).", oid,
                         uint32_t(hr));
                return hr;
            }
            NuxAddress target{};
            uint32_t length = sizeof target;
            hr = area->Object()->GetObjPara(0x03178008, &length, &target, 0);
            if (Failed(hr)) {
                LogError(logger,
                         "Failed to read target nux address of transfer area with Object ID 0x%08x (error ID: "
                         "0x%08x).",
                         oid, uint32_t(hr));
                return hr;
            }
            config.transferAreas.PushBack(area);
        }
        // Areas are read as parts too. They come after the ordinary parts, so the order rule below
        // covers them as well.
        for (uint32_t oid : areas) ids.PushBack(oid);
    }
    config.readers.Clear();
    for (uint32_t oid : ids) {
        RtSharedPtr<PartReader> reader = MakePartReader(logger);
        config.readers.PushBack(reader);
        hr = reader->ReadPart(server, oid, owner.name);
        if (Failed(hr)) return hr;
        // Parts without positions must come first. Starting with movableParts at 0, the order
        // without, without, with passes, while without, with, without is refused at the third
        // part.
        if (reader->HasPositions()) config.movableParts = 1;
        else if (config.movableParts) {
            // Our own line: the refusal would otherwise name nothing.
            LogError(logger,
                     "%s\"%s\": Part with Object ID 0x%08x has no positions but follows a part with positions (error "
                     "ID: 0x%08x).",
                     "", owner.name, oid, uint32_t(kHrPartOrder));
            return kHrPartOrder;
        }
    }
    return S_OK_;
}

// The model is cleared before anything is read, so an error leaves it with the parts applied up to
// then and not with its former content.
HRESULT ConnectConfiguration(IObjectServer* server, const char* name, PlanarEnvironmentModel& model,
                             NeighborSystemManager& manager, EnvironmentConfiguration& config) {
    model.Clear(CommandRef());
    for (const RtSharedPtr<PartReader>& r : config.readers) {
        HRESULT hr = r->ReadTiles(server, name);
        if (Failed(hr)) return hr;
        if (r->HasPositions()) {
            hr = r->ReadActiveIndex(name);
            if (Failed(hr)) return hr;
        }
        hr = r->ApplyToModel(model, name);
        if (Failed(hr)) return hr;
    }
    RtVector<RtSharedPtr<ITransferArea>> areas;
    // Builds the list of interface pointers the manager takes; they share ownership of the proxies
    // with config. This step comes last, when every part has been applied.
    for (const auto& a : config.transferAreas) areas.PushBack(RtSharedPtr<ITransferArea>(a));
    return manager.ConnectTransferAreas(areas);
}

