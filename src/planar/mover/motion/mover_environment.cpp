/*
 * Answers a mover's questions about parts and frames by looking the part up in the shared
 * environment model and passing the work on. A failed lookup comes back as a code, false or an
 * empty part. A state or position taken by reference changes only on success, so the caller keeps
 * the old value otherwise.
 */
#include "planar/mover/motion/mover_environment.h"

uint32_t MoverEnvironment::FindPartByOid(uint32_t partId) { return uint32_t(model_->FindPart(partId).code); }

MoverSetState MoverEnvironment::ConvertStateToActiveFrame(const MoverSetState& state) {
    return ::ConvertStateToActiveFrame(*model_, state);
}

bool MoverEnvironment::TryConvertStateToPartFrame(MoverSetState& state) {
    const ModelPartLookup found = model_->FindPart(state.partId);
    if (!found.part) return false;
    PlanarPosition p{state.position[0], state.position[1], state.partId};
    if (!found.part->TryConvertStateToPartFrame(p)) return false;
    state.position[0] = p.x;
    state.position[1] = p.y;
    state.partId = p.frameId;
    return true;
}

int32_t MoverEnvironment::CheckPositionOnPart(uint32_t partId, double x, double y) {
    const ModelPartLookup found = model_->FindPart(partId);
    if (!found.part) return found.code;
    return found.part->CheckPositionOnPart({x, y, partId});
}

bool MoverEnvironment::ConvertPositionToPart(PlanarPosition& p, uint32_t partId) {
    // A position already in the wanted frame needs no lookup, so this succeeds even for an id the
    // model does not hold.
    if (p.frameId == partId) return true;
    const FramePositionResult r = ConvertPositionBetweenParts(*model_, p, partId);
    if (!r.Ok()) return false;
    p = r.position;
    return true;
}

PartLookup MoverEnvironment::FindPartHoldingPosition(const PlanarPosition& p) {
    PlanarPosition at = p;
    const ModelPartLookup found = ResolvePartOfPosition(*model_, at);
    if (!found.part) return {uint32_t(found.code), {}};
    return {0, RtSharedPtr<IFloorPart>(found.part)};
}

PlanarPosition MoverEnvironment::StartPosition() {
    // The centre of the first stator of the first configured part (the
    // model's part 0 stands for "no part").
    PlanarPosition start;
    bool found = false;
    model_->ForEachPart([&](const RtSharedPtr<PlanarPart>& part) {
        // The first part with a nonzero id and a stator wins; found turns later calls into no-ops.
        if (found || !part || part->ObjectId() == 0 || part->Stators().Empty()) return;
        const PartStator& s = part->Stators()[0];
        // Lower corner (240, 0) and size 240 by 240 give (360, 120).
        start = {s.lowerX + s.width / 2, s.lowerY + s.height / 2, part->ObjectId()};
        found = true;
    });
    return start;
}
