// Type codes of the collision geometry's entities, 2D and 3D, and the three
// questions every entity answers from its code alone. One helper for both
// halves: the 2D and 3D entity interfaces call these.
//
// A code reads 0xKDVV: K the space (2 planar, 3 spatial), D the dimension of
// the entity, VV the variant; a variant of 0x10 or more marks an entity made
// of others.
#pragma once

#include <cstdint>

namespace geometry_type {

// Planar entities.
inline constexpr uint32_t kPoint2D = 0x2000;
inline constexpr uint32_t kLine2D = 0x2100;
inline constexpr uint32_t kSegment2D = 0x2101;
inline constexpr uint32_t kCircle2D = 0x2103;
inline constexpr uint32_t kSampledPathCurve2D = 0x2110;
inline constexpr uint32_t kTriangle2D = 0x2200;
inline constexpr uint32_t kRectangle2D = 0x2201;
inline constexpr uint32_t kDisc2D = 0x2203;
inline constexpr uint32_t kCompositeBody2D = 0x2210;
inline constexpr uint32_t kPolygonMesh2D = 0x2211;
inline constexpr uint32_t kSweptTrackBody2D = 0x2212;

// Spatial entities.
inline constexpr uint32_t kPoint3D = 0x3000;
inline constexpr uint32_t kLine3D = 0x3100;
inline constexpr uint32_t kSegment3D = 0x3101;
inline constexpr uint32_t kCircle3D = 0x3102;
inline constexpr uint32_t kPointList3D = 0x3110;
inline constexpr uint32_t kPlane3D = 0x3200;
inline constexpr uint32_t kTriangle3D = 0x3201;
inline constexpr uint32_t kDisc3D = 0x3202;
inline constexpr uint32_t kRectangle3D = 0x3203;
inline constexpr uint32_t kBox3D = 0x3300;
inline constexpr uint32_t kCylinder3D = 0x3301;
inline constexpr uint32_t kSphere3D = 0x3303;
inline constexpr uint32_t kCompositeBody3D = 0x3310;

}  // namespace geometry_type

// The code an entity carries; a type holding it as `typeId` qualifies.
template <class Entity>
uint32_t GetTypeId(const Entity& entity) {
    return entity.typeId;
}

// The entity's code is code.
template <class Entity>
bool IsType(const Entity& entity, uint32_t code) {
    return entity.typeId == code;
}

// Not made of other entities: the variant byte is below 0x10.
inline bool IsElementaryTypeCode(uint32_t code) { return (code & 0xFFu) < 0x10u; }

// One of the eleven elementary 3D shapes the pair tables are written for.
inline bool IsTabledTypeCode3D(uint32_t code) {
    namespace gt = geometry_type;
    switch (code) {
        case gt::kPoint3D:
        case gt::kLine3D:
        case gt::kSegment3D:
        case gt::kCircle3D:
        case gt::kPlane3D:
        case gt::kTriangle3D:
        case gt::kDisc3D:
        case gt::kRectangle3D:
        case gt::kBox3D:
        case gt::kCylinder3D:
        case gt::kSphere3D: return true;
        default: return false;
    }
}

template <class Entity>
bool IsElementary(const Entity& entity) {
    return IsElementaryTypeCode(entity.typeId);
}
