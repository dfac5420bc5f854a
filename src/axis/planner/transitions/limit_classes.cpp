/*
 * Sets up the switch search's three-entry bracket from two built stops and gives checked access to
 * its entries, which point at the cache's slots rather than copying stops.
 */
#include "axis/planner/transitions/limit_classes.h"

#include "axis/planner/foundation/planner_fatal.h"

BracketEntry& SearchBracket::At(uint32_t index) const {
    if (entries == nullptr || index >= 3) RaiseFatalError(kFatalIndexOutOfBounds);
    return entries[index];
}

void InitSearchBracket(SearchBracket& bracket, double x0, double x1, const StopSlotRoles& roles,
                       const ExtendedPosition& target) {
    // Two roles on one slot would let the next step overwrite a bracket end.
    if (roles.low == roles.high || roles.low == roles.spare || roles.high == roles.spare) {
        RaiseFatalError(kFatalIndexOutOfBounds);
    }
    StopSlot& low = roles.Low();
    StopSlot& high = roles.High();
    StopSlot& spare = roles.Spare();
    // An empty low or high slot is fatal here, before the bracket is changed.
    const double lowResidual = StopResidual(target, low);
    const double highResidual = StopResidual(target, high);
    bracket.entries = bracket.entry;
    // Entry numbers are independent of slot numbers: with roles.low == 2, entry 0 points at
    // slots[2].
    bracket.low = 0;
    bracket.high = 1;
    bracket.spare = 2;
    bracket.entry[0] = BracketEntry{x0, &low, lowResidual};
    bracket.entry[1] = BracketEntry{x1, &high, highResidual};
    bracket.entry[2] = BracketEntry{0.0, &spare, 0.0};
}
