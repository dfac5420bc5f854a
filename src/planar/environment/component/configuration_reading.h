// Reading an environment's layout from the configured objects at SAFEOP to
// OP: the processing unit's parts and transfer areas, each part's positions,
// active index, fixed flag and tiles, each tile's position and dimension.
// Everything read is outside input: counts and lengths are bounded before
// anything is sized by them.
#pragma once

#include <cstdint>

#include "planar/environment/devices/neighbor_manager.h"
#include "planar/environment/model/environment_model.h"
#include "planar/environment/parts/part_import.h"
#include "runtime/interfaces/interfaces.h"

// At most this many ids in one list and positions of one part; more is a
// failed read (0x98110705), nothing allocated.
inline constexpr uint32_t kMaxConfiguredIds = 4096;
inline constexpr uint32_t kMaxConfiguredPositions = 4096;
inline constexpr int32_t kHrIndexOutOfRange = int32_t(0x98110721u);
inline constexpr int32_t kHrPartOrder = int32_t(0x98118F3Au);

// The object by id with IServedObject (counted); success without one is
// 0x9811071A.
HRESULT FetchServedObject(IObjectServer* server, uint32_t oid, IServedObject** out);
// The count (4 bytes), then 4 x count bytes of ids.
HRESULT ReadOidArray(IServedObject* object, uint32_t dataId, uint32_t countId, RtVector<uint32_t>& out);
// As ReadOidArray into `ids`, which keeps what it had when the count fails.
HRESULT ReadCountedIds(IServedObject* object, uint32_t dataId, uint32_t countId, RtVector<uint32_t>& ids);

struct NeighborEntry {
    NuxAddress address{};
    uint16_t state = 0;
    uint64_t value = 0;
};

// The processing unit as the environment keeps it after the reading: its
// neighbour table (10 entries of 32 bytes), requests and unit state.
// Failed reads give neutral values.
class ProcessingUnitProxy final : public IProcessingUnitStatus {
public:
    explicit ProcessingUnitProxy(McLogger* logger) : logger_(logger) {}
    ~ProcessingUnitProxy() override;
    HRESULT Connect(IObjectServer* server, uint32_t oid);
    IServedObject* Object() const { return object_; }
    uint8_t connected = 0;

    // Index 10 or more, or an unreadable table: all zero. State: 2 for a
    // kind other than 1, else by the entry's state (0 -> 3, 1 and 2 -> 4,
    // 3 -> 5, 4 -> 6, 5 -> 7, -1 -> 1, other -> 3).
    NeighborEntry GetNeighborEntry(uint32_t index);
    // -1 for a zero address, an unreadable table or no match.
    int32_t FindNeighborEntry(const NuxAddress& address);
    HRESULT ReadNeighborTable(uint8_t (&table)[320]);
    bool SendCommandA();
    bool SendCommandB();
    // Request 0..3 for the entry at the index as codes 2, 3, 4, 1.
    bool RequestNeighborState(uint32_t index, uint32_t request);
    // 1..4 for the unit states 0..3; 0 otherwise.
    uint16_t GetUnitState() override;
    NuxAddress GetOwnNuxAddress() override;

private:
    IServedObject* object_ = nullptr;
    McLogger* logger_;
};

class TransferAreaProxy final : public ITransferArea {
public:
    ~TransferAreaProxy() override;
    HRESULT Connect(IObjectServer* server, uint32_t oid);
    uint32_t GetOid() override { return object_ ? oid_ : 0; }
    NuxAddress GetTargetNuxAddress() override;
    // 0x0317800B as {x, y, 0}; zeros when it cannot be read.
    Vec3 GetPosition();
    // 0x03178001; 0 when it cannot be read.
    uint32_t GetKind();
    IServedObject* Object() const { return object_; }

private:
    IServedObject* object_ = nullptr;
    uint32_t oid_ = 0;
};

// One configured part (or transfer area) as read and entered into the model.
// Held through a shared handle (MakePartReader).
class PartReader {
public:
    explicit PartReader(McLogger* logger) { config.logger = logger; }
    ~PartReader();
    HRESULT ReadPart(IObjectServer* server, uint32_t oid, const char* name);
    HRESULT ReadTiles(IObjectServer* server, const char* name);
    HRESULT ReadTileDimension(IObjectServer* server, const char* name, PartTileSize& out, uint32_t tileId);
    HRESULT ReadActiveIndex(const char* name);
    HRESULT ApplyToModel(PlanarEnvironmentModel& model, const char* name);
    bool HasPositions() const { return config.referenceEmpty == 0; }

    RtWeakPtr<PartReader> self;
    IServedObject* object = nullptr;
    uint32_t oid = 0;
    uint16_t activeIndex = 0;
    PartConfiguration config;
    RtSharedPtr<PlanarPart> modelPart;
    uint8_t applied = 0;

private:
    template <class... A>
    void Error(const char* format, const char* name, A... args) {
        if (config.logger) config.logger->Log(kLogTypeError, format, "", name, args...);
    }
};

RtSharedPtr<PartReader> MakePartReader(McLogger* logger);

// What one reading leaves: the readers in the order read (parts, then
// transfer areas), the transfer areas, and whether any part has positions.
struct EnvironmentConfiguration {
    RtVector<RtSharedPtr<PartReader>> readers;
    RtVector<RtSharedPtr<TransferAreaProxy>> transferAreas;
    uint8_t movableParts = 0;
};

struct ConfigurationOwner {
    uint32_t environmentId;
    uint32_t unitId;
    const char* name;
};

// The unit's parts and transfer areas, each read as a part. A part without
// positions after one with positions: 0x98118F3A.
HRESULT ReadConfiguration(IObjectServer* server, IServedObject* unit, const ConfigurationOwner& owner, McLogger* logger,
                          EnvironmentConfiguration& config);
// Clears the model and enters every part read; then the transfer areas
// register their neighbour systems.
HRESULT ConnectConfiguration(IObjectServer* server, const char* name, PlanarEnvironmentModel& model,
                             NeighborSystemManager& manager, EnvironmentConfiguration& config);
