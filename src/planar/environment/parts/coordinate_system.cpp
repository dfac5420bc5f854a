#include "planar/environment/parts/coordinate_system.h"

RtSharedPtr<IFloorPart> FindConnectedPartById(const CoordinateSystem& cs, uint32_t partId) {
    for (const auto& p : cs.connectedParts)
        if (p->ObjectId() == partId) return p;
    return {};
}

PartLookup FindConnectedPartContaining(const CoordinateSystem& cs, const PlanarPosition& p) {
    for (const auto& part : cs.connectedParts)
        if (part->TestPoint(p) == 0) return {0, part};
    return {kErrNoPartUnderPoint, {}};
}

bool IsEquivalentFrame(const CoordinateSystem& cs, uint32_t frameId) {
    if (frameId != 0) return false;
    RtSharedPtr<IFloorEnvironment> env = cs.environment.Lock();
    return env && env->IsSingleStaticFrame();
}

FramePositionResult ConvertToPositionFrame(const CoordinateSystem& cs, const PlanarPosition& p) {
    if (p.frameId == cs.frameId) return {0, p};
    if (IsEquivalentFrame(cs, p.frameId)) return {0, {p.x, p.y, cs.frameId}};
    RtSharedPtr<IFloorPart> part = FindConnectedPartById(cs, p.frameId);
    if (!part) return {kErrPointNotOnPart, p};
    const Vec2 o = part->FrameOrigin();
    return {0, {p.x + o.x, p.y + o.y, cs.frameId}};
}

bool ChangeStateFrame(const CoordinateSystem& cs, PlanarPosition& state, uint32_t targetFrame) {
    if (state.frameId == targetFrame) return true;
    if (IsEquivalentFrame(cs, state.frameId)) state.frameId = cs.frameId;
    if (IsEquivalentFrame(cs, targetFrame)) targetFrame = cs.frameId;
    double dx = 0.0, dy = 0.0;
    if (state.frameId != cs.frameId) {
        RtSharedPtr<IFloorPart> from = FindConnectedPartById(cs, state.frameId);
        if (!from) return false;
        dx = from->FrameOrigin().x;
        dy = from->FrameOrigin().y;
    }
    if (targetFrame != cs.frameId) {
        RtSharedPtr<IFloorPart> to = FindConnectedPartById(cs, targetFrame);
        if (!to) return false;
        dx -= to->FrameOrigin().x;
        dy -= to->FrameOrigin().y;
    }
    state.frameId = targetFrame;
    state.x += dx;
    state.y += dy;
    return true;
}

int32_t CheckPositionOnFloorPart(const IFloorPart& part, const PlanarPosition& p) {
    if (p.frameId == part.ObjectId()) return int32_t(part.TestPoint(p));
    const RtSharedPtr<CoordinateSystem> c = part.ActivePosition();
    if (!c) return int32_t(kErrNoActivePosition);
    if (p.frameId == c->frameId || IsEquivalentFrame(*c, p.frameId)) return 0;
    RtSharedPtr<IFloorPart> other = FindConnectedPartById(*c, p.frameId);
    return other ? int32_t(other->TestPoint(p)) : int32_t(kErrUnusableFrame);
}

FramePositionResult LocateOnConnectedPart(const CoordinateSystem& cs, const PlanarPosition& p) {
    RtSharedPtr<IFloorPart> own = FindConnectedPartById(cs, p.frameId);
    if (own && own->TestPoint(p) == 0) return {0, p};
    PartLookup found = FindConnectedPartContaining(cs, p);
    if (!found.part) return {found.code, p};
    return {0, found.part->ToOwnFrame(p)};
}

PairList IFloorPart::ActivePairs() const {
    const RtSharedPtr<CoordinateSystem> cs = ActivePosition();
    return cs ? cs->pairs : PairList();
}
