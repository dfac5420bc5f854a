// Start-up import of one configured part: the part, its tiles, the check
// that they form one area, its positions, the active position and the
// fixed flag, in that order.
#pragma once

#include <cstdint>

#include "planar/environment/environment_faces.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/module/mc_logger.h"

inline constexpr int32_t kHrPartConfigShort = int32_t(0x98110705u);
inline constexpr int32_t kHrPartNotConnected = int32_t(0x98110706u);

struct PartPositionConfig {
    uint32_t coordinateSystemId = 0;
    int32_t x = 0;
    int32_t y = 0;
};

struct PartTileCorner {
    int32_t lowerX = 0;
    int32_t lowerY = 0;
};

struct PartTileSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Read from the part's init parameters. The corners decide the tile count;
// ids and sizes need one entry per corner.
struct PartConfiguration {
    uint8_t referenceEmpty = 1;
    uint32_t partId = 0;
    RtVector<PartPositionConfig> positions;
    RtVector<uint32_t> tileIds;
    RtVector<PartTileCorner> tileCorners;
    RtVector<PartTileSize> tileSizes;
    McLogger* logger = nullptr;
};

// 0 or the first error; `prefix` goes before each message (the
// environment's name with its opening quote).
int32_t ImportPart(const PartConfiguration& config, IPartEnvironment& environment, const char* prefix,
                   uint16_t activeIndex, uint8_t isFixed);
int32_t ImportPartTiles(const PartConfiguration& config, IPartEnvironment& environment, const char* prefix);
