/*
 * Feeds one part's configuration into an environment whose add operations report through a command
 * status instead of a return value. StatusError turns each of them into an error id, which is
 * logged with the part's id and passed up. ImportPart runs ImportPartTiles once the part exists;
 * the latter can also be called directly for a part that is already there. What was added before
 * an error is not removed here.
 */
#include "planar/environment/parts/part_import.h"

namespace {

uint32_t PartIdOf(const PartConfiguration& c) { return c.referenceEmpty ? 0 : c.partId; }

// Runs one add operation into a fresh status and answers its error id.
template <class Add>
int32_t StatusError(Add&& add) {
    // Each operation gets its own status, so an earlier error cannot show up in a later one. Slot
    // 0 is read as soon as add returns, so the operation must have reported by then.
    RtSharedPtr<PlanarCommandStatus> status(MakeSharedInPlace<PlainPlanarStatus>());
    add(CommandRef(status, 0));
    return status->GetPlanarSlot(0)->errorId;
}

template <class... A>
void LogError(const PartConfiguration& c, const char* format, A... args) {
    if (c.logger) c.logger->Log(kLogTypeError, format, args...);
}

// Ids and sizes shorter than the corners: the first tile without both.
bool CheckTileLists(const PartConfiguration& c, const char* prefix) {
    const uint64_t n = c.tileCorners.Count();
    if (c.tileIds.Count() >= n && c.tileSizes.Count() >= n) return true;
    // The shorter list gives the first incomplete tile. With 3 corners, 3 ids and 2 sizes, i is 2
    // and the third id is logged; with 2 ids and 3 sizes, i is also 2 but has no id, so 0 is
    // logged.
    const uint64_t i = c.tileIds.Count() < c.tileSizes.Count() ? c.tileIds.Count() : c.tileSizes.Count();
    const uint32_t tileId = i < c.tileIds.Count() ? c.tileIds[i] : 0;
    LogError(c, "%s\": Failed to add tile with Object ID 0x%08x to part with Object ID 0x%08x (error ID: 0x%08x).",
             prefix, tileId, PartIdOf(c), uint32_t(kHrPartConfigShort));
    return false;
}

}  // namespace

int32_t ImportPartTiles(const PartConfiguration& c, IPartEnvironment& env, const char* prefix) {
    // Repeated here for direct callers: the loop runs over the corners and indexes ids and sizes
    // with the same i.
    if (!CheckTileLists(c, prefix)) return kHrPartConfigShort;
    const uint32_t partId = PartIdOf(c);
    for (uint64_t i = 0; i < c.tileCorners.Count(); ++i) {
        const PartTileCorner corner = c.tileCorners[i];
        const PartTileSize size = c.tileSizes[i];
        const int32_t error = StatusError([&](const CommandRef& s) {
            env.AddStator(double(corner.lowerX), double(corner.lowerY), partId, double(size.width),
                          double(size.height), s);
        });
        if (error == 0) continue;
        LogError(c, "%s\": Failed to add tile with Object ID 0x%08x to part with Object ID 0x%08x (error ID: 0x%08x).",
                 prefix, c.tileIds[i], partId, uint32_t(error));
        return error;
    }
    return 0;
}

int32_t ImportPart(const PartConfiguration& c, IPartEnvironment& env, const char* prefix, uint16_t activeIndex,
                   uint8_t isFixed) {
    // Short lists come from the configuration: refused before anything is added.
    if (!CheckTileLists(c, prefix)) return kHrPartConfigShort;
    // A part without positions is entered as the default part 0: its tiles
    // join the tiles of every other such part.
    const uint32_t partId = PartIdOf(c);
    const int32_t added = StatusError([&](const CommandRef& s) { env.AddPart(partId, s); });
    if (added != 0) {
        LogError(c, "%s\": Failed to add part with Object ID 0x%08x (error ID: 0x%08x).", prefix, partId,
                 uint32_t(added));
        return added;
    }
    const EnvironmentPartLookup found = env.FindPartByOid(partId);
    // A lookup that reports no error but finds no part still has to fail, since the part is used
    // below.
    if (found.code != 0 || !found.part) return found.code != 0 ? found.code : int32_t(0x98118192u);
    const int32_t tiles = ImportPartTiles(c, env, prefix);
    // The default part ends here: it gets no connection check, positions, activation or fixed
    // flag.
    if (tiles < 0 || c.referenceEmpty) return tiles;
    // Tested only when all tiles are in, because a partial set may be apart: with left, right and
    // middle tiles added in that order, the area closes with the last one.
    if (!found.part->AreTilesConnected()) {
        LogError(c, "%s\": Part with Object ID 0x%08x is not connected (not all tiles are connected) (error ID: 0x%08x).",
                 prefix, partId, uint32_t(kHrPartNotConnected));
        return kHrPartNotConnected;
    }
    for (const PartPositionConfig& p : c.positions) {
        const int32_t error = StatusError(
            [&](const CommandRef& s) { env.AddPosition(double(p.x), double(p.y), p.coordinateSystemId, partId, s); });
        if (error == 0) continue;
        LogError(c,
                 "%s\": Failed to add position for part with Object ID 0x%08x on coordinate system with Object ID "
                 "0x%08x (error ID: 0x%08x).",
                 prefix, partId, p.coordinateSystemId, uint32_t(error));
        // A negative code ends the import. A positive one only ends the list of positions, and
        // activation still follows.
        if (error < 0) return error;
        break;
    }
    const PositionActivation activation = env.ActivatePosition(activeIndex, partId);
    if (activation.code < 0) return activation.code;
    // Set last, so an import that fails earlier leaves the part's freedom to move as it was.
    if (isFixed) found.part->SetMayMove(false);
    return 0;
}
