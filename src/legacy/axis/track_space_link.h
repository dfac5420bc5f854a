// The space link of a track given by its position transformation: the
// axis's values into the track's space (its id) and back through the
// transformation, and track periods into the axis's own lengths. It holds
// one reference of the transformation.
#pragma once

#include "collision/axis/axis_providers.h"
#include "legacy/axis/space_forwarder.h"
#include "kinematics/objects/ruk_track_objects.h"

class NcPositionTransform final : public PositionTransform {
public:
    explicit NcPositionTransform(ILegacyNcPosition* position);
    ~NcPositionTransform() override;
    NcPositionTransform(const NcPositionTransform&) = delete;
    NcPositionTransform& operator=(const NcPositionTransform&) = delete;

    // Axis (mover line) into the track, and back.
    int32_t Forward(TransformRecord& record) override;
    int32_t Inverse(TransformRecord& record) override;
    int32_t ForwardValue(double value, double at, double& out) override;
    int32_t InverseValue(double value, double at, double& out) override;

private:
    ILegacyNcPosition* position_;
};

class TrackSpaceLink final : public SpaceForwarder<ICaLengthProvider> {
public:
    TrackSpaceLink(int32_t trackId, ILegacyNcPosition* position);

    // The common space's period as a length in the track: negative on failure.
    int32_t ConvertLength(double commonPeriod, double& out) override;

private:
    NcPositionTransform transform_;
    TransformSpace space_;
    PositionSpace& Inner() override { return space_; }
};
