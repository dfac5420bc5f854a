// The five static arrays of class-factory entries that the motion driver's
// module object appends to its class-factory table, in this order; every
// entry has its class's creator.
#pragma once

#include <cstddef>

#include "runtime/module/class_factory_table.h"

inline constexpr size_t kLegacyClassCount = 2;
inline constexpr size_t kMcInstanceClassCount = 1;
inline constexpr size_t kTestHarnessClassCount = 4;
inline constexpr size_t kPlanarClassCount = 7;
inline constexpr size_t kCoordinatedMotionClassCount = 122;
inline constexpr size_t kMovarinClassCount = kLegacyClassCount + kMcInstanceClassCount + kTestHarnessClassCount +
                                             kPlanarClassCount + kCoordinatedMotionClassCount;
static_assert(kMovarinClassCount == 136);

extern const ClassFactoryEntry kLegacyClasses[kLegacyClassCount];
extern const ClassFactoryEntry kMcInstanceClasses[kMcInstanceClassCount];
extern const ClassFactoryEntry kTestHarnessClasses[kTestHarnessClassCount];
extern const ClassFactoryEntry kPlanarClasses[kPlanarClassCount];
extern const ClassFactoryEntry kCoordinatedMotionClasses[kCoordinatedMotionClassCount];

struct ClassArray {
    const ClassFactoryEntry* entries;
    size_t count;
};
inline constexpr ClassArray kMovarinClassArrays[] = {
    {kLegacyClasses, kLegacyClassCount},
    {kMcInstanceClasses, kMcInstanceClassCount},
    {kTestHarnessClasses, kTestHarnessClassCount},
    {kPlanarClasses, kPlanarClassCount},
    {kCoordinatedMotionClasses, kCoordinatedMotionClassCount},
};
