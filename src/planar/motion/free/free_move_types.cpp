/*
 * Re-expresses a planar position in the frame of a floor part's active position or in the part's
 * own frame; the second conversion goes through the first and then subtracts the part's origin.
 */
#include "planar/motion/free/free_move_types.h"

FramePositionResult ConvertPositionToActiveFrame(const IFloorPart* part, const PlanarPosition& p) {
    if (!part) return {0, p};
    RtSharedPtr<CoordinateSystem> cs = part->ActivePosition();
    if (!cs) return {kErrFreeNoEntry, p};
    // A position in the part's own frame goes over the part's origin.
    if (p.frameId == part->ObjectId() && cs->frameId != p.frameId) {
        const Vec2 o = part->FrameOrigin();
        return {0, {p.x + o.x, p.y + o.y, cs->frameId}};
    }
    return ConvertToPositionFrame(*cs, p);
}

FramePositionResult ConvertPositionToPartFrame(const IFloorPart& part, const PlanarPosition& p) {
    if (p.frameId == part.ObjectId()) return {0, p};
    const FramePositionResult active = ConvertPositionToActiveFrame(&part, p);
    if (!active.Ok()) return active;
    // With origin (2, 1), the active-frame position (5, 4) becomes (3, 3) in the part's frame.
    const Vec2 o = part.FrameOrigin();
    return {0, {active.position.x - o.x, active.position.y - o.y, part.ObjectId()}};
}
