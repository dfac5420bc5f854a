/*
 * Joins the motion, special, valve and coupling tables, in that order, into one array built on the
 * first call.
 */
#include "axis/requests/axis_command_makers.h"

#include "axis/commands/coupling/coupling_makers.h"
#include "axis/requests/motion_requests.h"
#include "axis/requests/special_requests.h"
#include "axis/valve/characterization/valve_command_requests.h"

MakerTable AllAxisCommandMakers() {
    // Static, so the returned pointer stays valid. Copying stops at 48 entries, and makers beyond
    // that are left out.
    static const struct Combined {
        MakerTableEntry entries[48];
        size_t count = 0;
        Combined() {
            for (const MakerTable& t : {MotionCommandMakers(), SpecialCommandMakers(), ValveCommandMakers(),
                                        MakerTable{kCouplingMakers, kCouplingMakerCount}})
                for (size_t i = 0; i < t.count && count < 48; ++i) entries[count++] = t.entries[i];
        }
    } combined;
    return MakerTable{combined.entries, combined.count};
}
