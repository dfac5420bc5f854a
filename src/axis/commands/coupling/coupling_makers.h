// The makers of the commands that couple a slave to a master: MC_GearIn
// (type 4), MC_GearInPos (5, and its tracking form 48), the cam commands
// MC_CamIn, MC_CamAdd, MC_CamExchange, MC_CamScaling, MC_CamRemove (10 to 14)
// and phasing (31). The cam commands act on the axis's cam coupling command
// when it has one (the synchronising coupling); MC_CamIn and MC_CamAdd make
// it otherwise.
//
// The cam fields of the request records, as the submitting blocks fill
// them: the common part's u16 at 0 is the activation mode, its 8 bytes at 8
// the activation position, its u16 at 24 and 26 'ErrorReactionToMaster' and
// 'ErrorReactionToSlave'. The cam table at 16 is `CamObject` (for
// MC_CamExchange the table to be added); the second table at 36 is
// `ActivationOptions.ReferenceObject` of MC_CamIn and MC_CamAdd and the
// table to be removed of MC_CamExchange; the table at 32 of MC_CamScaling
// and MC_CamRemove is their reference object. The three groups are {u32
// master offset mode, f64 master offset}, {u32 slave offset mode, f64 slave
// offset} and {f64 master scaling, f64 slave scaling}.
#pragma once

#include <cstddef>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/coupling/cam_coupling_manager.h"

inline constexpr HRESULT kHrNoFeedEnable = Hr(0x98119000u);
inline constexpr HRESULT kHrGearRatioNotFinite = Hr(0x981181B5u);
inline constexpr HRESULT kHrGearDynamicsUnequal = Hr(0x981181AAu);
inline constexpr HRESULT kHrGearBadParameter = Hr(0x98118148u);
inline constexpr HRESULT kHrGearSyncPositionInvalid = Hr(0x98118196u);
inline constexpr HRESULT kHrGearReferenceSystem = Hr(0x9811816Du);
inline constexpr HRESULT kHrCamActivationSettings = Hr(0x981181B2u);
inline constexpr HRESULT kHrCamObjectMissing = Hr(0x981181AFu);
inline constexpr HRESULT kHrNotSynchronising = Hr(0x98118151u);

inline constexpr size_t kCouplingMakerCount = 9;
extern const MakerTableEntry kCouplingMakers[kCouplingMakerCount];

// The scaling groups of a cam record, read as above.
CamScalingData ReadCamScaling(const Raw16 groups[3]);
