// The host's own classes: its point-to-point and encoder axes and its Pex device, by the
// ids their classes read.
#include "axis/host_encoder_axis.h"
#include "axis/host_nc_axis_object.h"
#include "axis/host_ptp_axis.h"
#include "host/names/parameter_names.h"
#include "pexdevice/host_pex_device.h"
#include "planar/host_planar_part.h"
#include "planar/host_track_connection.h"

namespace {

constexpr NamedParameter kHostPtpAxis[] = {
    {kPidAxisMaxVelocity, "MaxVelocity", "f64", "1000"},
    {kPidAxisMaxAcceleration, "MaxAcceleration", "f64", "10000"},
    {kPidAxisMaxDeceleration, "MaxDeceleration", "f64", "10000"},
    {kPidAxisMaxJerk, "MaxJerk", "f64", "100000"},
    {kPidAxisDefaultVelocity, "DefaultVelocity", "f64", "100"},
    {kPidAxisDefaultAcceleration, "DefaultAcceleration", "f64", "1000"},
    {kPidAxisDefaultDeceleration, "DefaultDeceleration", "f64", "1000"},
    {kPidAxisDefaultJerk, "DefaultJerk", "f64", "10000"},
    {kPidAxisLimitsEnabled, "PositionLimitsEnabled", "bool", "false"},
    {kPidAxisLowerLimit, "LowerPositionLimit", "f64", "-1e9"},
    {kPidAxisUpperLimit, "UpperPositionLimit", "f64", "1e9"},
    {kPidAxisFeedPositive, "FeedPositiveEnabled", "bool", "true"},
    {kPidAxisFeedNegative, "FeedNegativeEnabled", "bool", "true"},
    {kPidAxisModuloPeriod, "ModuloPeriod", "f64", "360"},
    {kPidAxisModuloTolerance, "ModuloTolerance", "f64", "1e-9"},
    {kPidAxisLinearMover, "LinearMover", "bool", "false"},
    {kPidDriveLagTime, "DriveLagTime", "f64", "0"},
    {kPidDriveDeadTime, "DriveDeadTime", "f64", "0"},
    {kPidDriveEnableDelay, "DriveEnableDelay", "f64", "0"},
    {kPidDriveProbePosition, "DriveTouchProbePosition", "f64", ""},
    {kPidHomingDistance, "HomingDistance", "f64", "0"},
    {kPidHomingVelocity, "HomingVelocity", "f64", "0"},
};
constexpr NamedParameter kHostEncoderAxis[] = {
    {kPidEncoderSourceAxis, "SourceAxis", "u32", "0"},
    {kPidEncoderRampVelocity, "RampVelocity", "f64", "0"},
    {kPidEncoderModuloPeriod, "ModuloPeriod", "f64", "360"},
};
constexpr NamedParameter kHostPexDevice[] = {
    {kPidPexDevicePort, "Port", "u32", "0"},
    {kPidPexDeviceTask, "Task", "u32", ""},
};
constexpr NamedParameter kHostPlanarPart[] = {
    {kPidHostPartPositions, "Positions", "bytes", ""},
    {kPidHostPartActiveIndex, "ActiveIndex", "u16", "0"},
    {kPidHostPartFixed, "Fixed", "u8", "0"},
    {kPidHostPartDriveDelay, "DriveDelayCycles", "u32", "2"},
    {kPidHostPartDriveFault, "DriveFault", "bool", "false"},
};
constexpr NamedParameter kHostTrackConnection[] = {
    {kPidHostConnectionPose, "Pose", "bytes", ""},
    {kPidHostConnectionTangent, "Tangent", "bytes", ""},
    {kPidHostConnectionTrack, "Track", "u32", "0"},
    {kPidHostConnectionInData, "InData", "bytes", ""},
    {kPidHostConnectionOutReady, "OutReady", "u8", "0"},
};

constexpr NamedParameter kHostNcAxis[] = {
    {kPidNcAxisTask, "Task", "u32", ""},
    {kPidNcAxisMaxVelocity, "MaxVelocity", "f64", "100"},
    {kPidNcAxisMaxAcceleration, "MaxAcceleration", "f64", "500"},
    {kPidNcAxisMaxDeceleration, "MaxDeceleration", "f64", "400"},
    {kPidNcAxisMaxJerk, "MaxJerk", "f64", "5000"},
    {kPidNcAxisDefaultAcceleration, "DefaultAcceleration", "f64", "200"},
    {kPidNcAxisDefaultDeceleration, "DefaultDeceleration", "f64", "300"},
    {kPidNcAxisDefaultJerk, "DefaultJerk", "f64", "4000"},
    {kPidNcAxisMinimumEnabled, "MinimumPositionEnabled", "bool", "false"},
    {kPidNcAxisMinimumPosition, "MinimumPosition", "f64", "0"},
    {kPidNcAxisMaximumEnabled, "MaximumPositionEnabled", "bool", "false"},
    {kPidNcAxisMaximumPosition, "MaximumPosition", "f64", "0"},
    {kPidNcAxisWindowEnabled, "TargetWindowEnabled", "bool", "true"},
    {kPidNcAxisWindow, "TargetWindow", "f64", "2"},
    {kPidNcAxisWindowFilterTime, "TargetWindowFilterTime", "f64", "0.02"},
    {kPidNcAxisArrivalEnabled, "ArrivalMonitoringEnabled", "bool", "true"},
    {kPidNcAxisArrivalTime, "ArrivalTime", "f64", "5"},
    {kPidNcAxisDriveLagTime, "DriveLagTime", "f64", "0"},
    {kPidNcAxisDriveDeadTime, "DriveDeadTime", "f64", "0"},
    {kPidNcAxisEnableDelay, "EnableDelay", "f64", "0"},
    {kPidNcAxisExternalDelay, "ExternalSetpointDelayCycles", "u32", "1"},
    {kPidNcAxisResetDelay, "ResetDelay", "f64", "0"},
    {kPidNcAxisEnableAtStart, "EnableAtStart", "bool", "true"},
    {kPidNcAxisStartPosition, "StartPosition", "f64", "0"},
    {kPidNcAxisPersistentError, "PersistentError", "bool", "false"},
};

constexpr NamedClass kHost[] = {
    {kClassNameHostPtpAxis, "05FF0100-0000-0000-E000-000000000064", 0, 0, kHostPtpAxis},
    {kClassNameHostPexDevice, "05FF0200-0000-0000-E000-000000000064", 0, 0, kHostPexDevice},
    {kClassNameHostEncoderAxis, "05FF0500-0000-0000-E000-000000000064", 0, 0, kHostEncoderAxis},
    {kClassNameHostPlanarPart, "05FF0600-0000-0000-E000-000000000064", 0, 0, kHostPlanarPart},
    {kClassNameHostTrackConnection, "05FF0601-0000-0000-E000-000000000064", 0, 0, kHostTrackConnection},
    {kClassNameHostNcAxis, "05FF0700-0000-0000-E000-000000000064", 0, 0, kHostNcAxis},
};

}  // namespace

std::span<const NamedClass> HostNamedClasses() { return kHost; }
