// The tree of the dynamic entries bound to one symbol: an AVL tree threaded
// through the entries (links are the children, height the subtree height),
// ordered by the comparison of their dereference chains, so that a second
// resolution of the same value finds the entry the first one made.
#pragma once

#include <cstdint>

#include "pex/support/pex_vectors.h"
#include "pex/symbols/watch_records.h"

// Entry flags the order reads.
inline constexpr uint32_t kDynViaMethod = 0x2;
inline constexpr uint32_t kDynFollowPointer = 0x4;
inline constexpr uint32_t kDynProperty = 0x8;
inline constexpr uint32_t kDynNotificationMethod = 0x800;
inline constexpr uint32_t kDynMethodNotification = 0x1000;  // the server sends the pair's notifications
inline constexpr uint32_t kDynInterfaceAdjusted = 0x2000;
inline constexpr uint32_t kDynCarried = 0x80000000;  // an old entry the online change's preparation took over
inline constexpr uint32_t kDynTypeOverrideShift = 14;

// -1, 0 or +1: one entry against another (their own fields).
int CompareDynEntries(const PexDynSymbolArrayEntry* a, const PexDynSymbolArrayEntry* b);
// The same along both dereference chains; the longer chain is greater.
int CompareDynChains(const PexDynSymbolArrayEntry* a, const PexDynSymbolArrayEntry* b);

// False, and the tree unchanged, when an equal entry is in it.
bool DynTreeInsert(PexDynSymbolArrayEntry*& root, PexDynSymbolArrayEntry* entry);
// 1 when removed; 0 when the entry has height 0 or is not found.
int DynTreeRemove(PexDynSymbolArrayEntry*& root, PexDynSymbolArrayEntry* entry);
// The entry equal to `probe`, or null.
PexDynSymbolArrayEntry* DynTreeFind(PexDynSymbolArrayEntry* root, const PexDynSymbolArrayEntry* probe);
// The entry first, then its left subtree, then its right one.
void DynTreeWalk(PexDynSymbolArrayEntry* root, void* context, void (*visit)(void* context, PexDynSymbolArrayEntry*));
// Empties the tree into `out` (walk order); the entries keep their fields.
void DynTreeTakeAll(PexDynSymbolArrayEntry*& root, PexPointerVector& out);
inline int32_t DynTreeHeight(const PexDynSymbolArrayEntry* n) { return n ? n->height : 0; }
