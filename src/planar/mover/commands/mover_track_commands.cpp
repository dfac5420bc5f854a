// The mover's track commands: views, lookups of the tracks they name, their
// log lines and the request records handed to the motion object.
#include <cstring>

#include "planar/common/command_log_format.h"
#include "planar/common/command_views.h"
#include "planar/mover/commands/mover_command_handler.h"
#include "planar/motion/track/sync/gear_in_on_track.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/commands/track_object_link.h"

namespace {
namespace mover_track_commands_detail {

constexpr int32_t kErrNoObject = int32_t(0x98118148u);
constexpr int32_t kErrNotBuilt = int32_t(0x98118143u);

// Reads four consecutive doubles, 32 bytes in all, so the next field of a record can start at
// offset + 32.
DynamicsLimits LimitsAt(const uint8_t* record, uint32_t offset) {
    return {RecordField<double>(record, offset), RecordField<double>(record, offset + 8), RecordField<double>(record, offset + 16),
            RecordField<double>(record, offset + 24)};
}

const char* DirectionText(uint16_t direction) {
    // Same numbering as the direction in a MoveC record. It is not the numbering of
    // SyncDirectionText, where Negative is 2 and not 3.
    static constexpr const char* kNames[] = {"NonModulo", "Positive", "ShortestWay", "Negative"};
    return direction < 4 ? kNames[direction] : "<Unknown Direction>";
}

const char* DynModeText(uint16_t mode) {
    static constexpr const char* kNames[] = {"Invalid", "None", "AccelerationLimitedVelocity"};
    return mode < 3 ? kNames[mode] : "<Unknown Dynamics Reduction Mode>";
}

CommandView MakeTrackView(uint32_t type, const McCommandRequest& request) {
    switch (type) {
        case mover_command::kJoinTrack: return MakeJoinTrackView(request);
        case mover_command::kLeaveTrack: return MakeLeaveTrackView(request);
        case mover_command::kGearInPosOnTrackWithMasterMover: return MakeGearInPosOnTrackWithMasterMoverView(request);
        case mover_command::kAdoptTrackOrientation: return MakeAdoptTrackOrientationView(request);
        case mover_command::kGearInPosOnTrack: return MakeGearInPosOnTrackView(request);
        case mover_command::kLeaveSystemAt: return MakeLeaveSystemAtView(request);
        case mover_command::kMoveOnTrackVelocity: return MakeMoveOnTrackVelocityView(request);
        case mover_command::kHaltOnTrack: return MakeHaltOnTrackView(request);
        case mover_command::kMoveOnTrack: return MakeMoveOnTrackView(request);
        // Stands for StartAxisSetpointGeneration. A type added to IsTrackType but not here would
        // be checked against that record's shape.
        default: return MakeStartAxisSetpointGenerationView(request);
    }
}

// Decides whether TrackCommand claims a type. The views and the switch in TrackCommand have to
// cover the same set.
bool IsTrackType(uint32_t type) {
    switch (type) {
        case mover_command::kJoinTrack:
        case mover_command::kLeaveTrack:
        case mover_command::kGearInPosOnTrackWithMasterMover:
        case mover_command::kAdoptTrackOrientation:
        case mover_command::kGearInPosOnTrack:
        case mover_command::kLeaveSystemAt:
        case mover_command::kMoveOnTrackVelocity:
        case mover_command::kHaltOnTrack:
        case mover_command::kMoveOnTrack:
        case mover_command::kStartAxisSetpointGeneration: return true;
        default: return false;
    }
}

const char* SyncDirectionText(uint16_t d) {
    static constexpr const char* kNames[] = {"Invalid", "Positive", "Negative", "Both"};
    return d < 4 ? kNames[d] : "<Unknown Sync Direction>";
}

// The gear-in views also need the track list inside the record: 112 + 4n
// (136 + 4n) bytes. The count is read only once the fixed part is known to
// be there.
HRESULT CheckTrackList(uint32_t type, const uint8_t* record, uint32_t size) {
    const bool axis = type == mover_command::kGearInPosOnTrack;
    // The other track records carry no list, so their view's check is enough.
    if (!axis && type != mover_command::kGearInPosOnTrackWithMasterMover) return S_OK_;
    // Position of the count; the ids start 4 bytes behind it. The callers of ResolveGearInPath
    // pass the same 108 and 132, so the numbers must change together.
    const uint64_t at = axis ? 108 : 132;
    const uint64_t n = RecordField<uint32_t>(record, uint32_t(at));
    // Computed in 64 bits because the count is unchecked input: 0x40000000 ids take 4 * 2^30 =
    // 2^32 bytes, which would wrap to 0 in 32 bits and pass. For a master axis and 3 ids the
    // record needs 108 + 4 + 12 = 124 bytes. Extra bytes behind the list are accepted.
    return at + 4 + 4 * n <= size ? S_OK_ : kHrViewWrongSize;
}

// The fields both gear-in records share: the limits at `limitsAt` with gap
// and sync tolerance behind them, the slave's sync point at `slaveAt`.
void ReadGearInFields(const uint8_t* record, uint32_t limitsAt, uint32_t slaveAt, GearInOnTrackCommand& cmd) {
    cmd.limits = LimitsAt(record, limitsAt);
    // The limits end 32 bytes after their start. With the master axis layout they begin at 16, so
    // the gap is at 48 and the tolerance at 56; with the master mover layout they begin at 40,
    // giving 72 and 80.
    cmd.gap = RecordField<double>(record, limitsAt + 32);
    cmd.syncTolDist = RecordField<double>(record, limitsAt + 40);
    cmd.slaveSyncPosition = RecordField<double>(record, slaveAt);
    // Bytes slaveAt + 8 to + 11 hold the slave track's id, which is skipped here because the
    // callers read and resolve it themselves.
    cmd.slaveDirection = RecordField<uint16_t>(record, slaveAt + 12);
    cmd.slaveTurns = RecordField<uint32_t>(record, slaveAt + 16);
    cmd.slaveModTol = RecordField<double>(record, slaveAt + 24);
    // The last field before the track count, which follows at slaveAt + 36: 72 + 36 = 108 for a
    // master axis, 96 + 36 = 132 for a master mover.
    cmd.allowedSlaveSyncDir = RecordField<uint16_t>(record, slaveAt + 32);
}

void LogSlaveSync(LogPrefixAdapter& logger, const GearInOnTrackCommand& cmd, const char* name, uint32_t id) {
    char pos[32], mod[32];
    // The turns are kept unsigned in the command and cast back for the text, so a recorded
    // 0xFFFFFFFF is shown as -1.
    logger.Log(0, "Slave sync pos: position %s, track %s (0x%08x), direction %s, turns %d, modTol %s.",
               FormatValue(cmd.slaveSyncPosition, pos, sizeof pos, "%.3f"), name, id, DirectionText(cmd.slaveDirection),
               int32_t(cmd.slaveTurns), FormatValue(cmd.slaveModTol, mod, sizeof mod, "%.3f"));
}

}  // namespace mover_track_commands_detail
}  // namespace

using namespace mover_track_commands_detail;

MoverCommandHandler::MoverCommandHandler(LogPrefixAdapter& logger, PlanarMoverCore& core)
    : logger_(logger), core_(core) {
    // Calls into the core during construction, so the core must be fully built by then. Logger and
    // core are held by reference and have to outlive the handler.
    core.Motion().SetTrackResolver(&MoverTrackOfRoute);
}

// On false the command has already been completed, so a caller must only return and not complete
// it again. On true with zeroAllowed unset, out holds a track and may be dereferenced without a
// check.
bool MoverCommandHandler::ResolveCommandTrack(uint32_t id, bool zeroAllowed, const CommandRef& command,
                                              char (&name)[32], RtSharedPtr<IMoverTrack>& out) {
    // Cleared first, so a caller never keeps a track from an earlier lookup when this one fails.
    out.Reset();
    // Success with an empty out: the caller decides what a missing id means. The name stays as the
    // caller set it, which is "?" in the log.
    if (id == 0 && zeroAllowed) return true;
    ResolvedMoverTrack found;
    // A separate buffer keeps the caller's "?" when the lookup yields no name. The copy happens
    // before the code is checked, so the log line of a failing command can still name its track.
    char read[32] = {};
    const int32_t code = ResolveMoverTrack(server_, id, read, sizeof read, found);
    if (read[0]) std::memcpy(name, read, sizeof name);
    if (code < 0) {
        command.CompleteWithDetail(code, FailedDetail());
        return false;
    }
    if (found.state != kPlanarEnabled) {
        // The feedback gets the track's rejection code and state, not the mover's.
        command.CompleteWithDetail(MotionCode(found.rejectionCode), RejectedDetail(found.state));
        return false;
    }
    if (!found.track) {
        command.CompleteWithDetail(kErrNoObject, FailedDetail());
        return false;
    }
    out = static_cast<RtSharedPtr<IMoverTrack>&&>(found.track);
    return true;
}

bool MoverCommandHandler::TrackCommand(int32_t* result, const McCommandRequest& request, uint32_t type) {
    // The only false exit. Each later return gives true, refused records included, so that
    // ExecuteMoverCommand does not try the type again.
    if (!IsTrackType(type)) return false;
    const CommandView view = MakeTrackView(type, request);
    if (!view.Ok()) {
        *result = view.code;
        return true;
    }
    // request.command needs no check: a missing command gives type 0, which IsTrackType has
    // already turned away.
    const McCommandHeader* data = request.command->GetCommandData();
    const uint8_t* record = reinterpret_cast<const uint8_t*>(data);
    const uint32_t size = data->size;
    // Must come before any read of the list, because the gear-in methods receive the record
    // without its size and cannot check the count again.
    if (const HRESULT listed = CheckTrackList(type, record, size); Failed(listed)) {
        *result = listed;
        return true;
    }
    *result = 0;
    CMoverMotion& motion = core_.Motion();
    // The name starts as "?" so that a log line written for id 0 or an unknown track still has
    // text to print.
    char value[32], limits[64], name[32] = "?";
    switch (type) {
        case mover_command::kJoinTrack: {
            // The descriptor is read before the status is made, since one that lies outside the
            // record is answered in the result alone. Other descriptor errors wait until the track
            // has been resolved and the command logged.
            const DynLimitResult dynamics = ReadCommandDynamics(record, size, 32, RecordField<uint32_t>(record, 12));
            if (dynamics.hr == kHrDynamicsOutside) {
                *result = dynamics.hr;
                return true;
            }
            const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
            const uint32_t id = RecordField<uint32_t>(record, 8);
            RtSharedPtr<IMoverTrack> track;
            // The lookup needs the status because it completes the command itself on failure. The
            // outcome is only kept here, so that the line below is logged for an unresolved track
            // as well.
            const bool resolved = ResolveCommandTrack(id, false, command, name, track);
            const bool orientation = record[24] != 0;
            logger_.Log(1, "JoinTrack: targetTrack %s (0x%08x), useOrientation %s.", name, id,
                        orientation ? "true" : "false");
            // Checked before the dynamics error: an unresolved track has already finished the
            // command, and completing it a second time for a bad limit must not happen.
            if (!resolved) return true;
            if (Failed(dynamics.hr)) {
                command.CompleteWithDetail(dynamics.hr, FailedDetail());
                return true;
            }
            if (!core_.RequireState(kPlanarEnabled, command)) return true;
            // The resolved track and the limit travel in the deferred record, so neither the
            // request record nor a second lookup is needed for it.
            if (core_.DeferUntilControl(kDeferJoinTrack, command, DeferredJoin{track, dynamics.limit, uint8_t(orientation ? 1 : 0)}))
                return true;
            motion.JoinTrack(command, track, dynamics.limit, orientation ? 1 : 0);
            return true;
        }
        case mover_command::kLeaveTrack: {
            const DynLimitResult dynamics = ReadCommandDynamics(record, size, 56, RecordField<uint32_t>(record, 36));
            if (dynamics.hr == kHrDynamicsOutside) {
                *result = dynamics.hr;
                return true;
            }
            PathTarget target;
            // The same offsets as in a MoveToPosition record, up to the orientation flag at 48.
            target.x = RecordField<double>(record, 8);
            target.y = RecordField<double>(record, 16);
            target.c = RecordField<double>(record, 24);
            target.partId = RecordField<uint32_t>(record, 32);
            target.useOrientation = record[48] != 0;
            char position[64];
            FormatPositionXYC(target.x, target.y, target.c, target.partId, position);
            logger_.Log(1, "LeaveTrack: targetPosition %s, useOrientation %s.", position,
                        target.useOrientation ? "true" : "false");
            const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
            if (Failed(dynamics.hr)) {
                command.CompleteWithDetail(dynamics.hr, FailedDetail());
                return true;
            }
            // Set only after the failure check, so a target never goes on without the constraint
            // its record asked for.
            target.limit = dynamics.limit;
            if (!core_.RequireState(kPlanarEnabled, command)) return true;
            if (core_.DeferUntilControl(kDeferLeaveTrack, command, target)) return true;
            motion.LeaveTrack(command, target);
            return true;
        }
        case mover_command::kMoveOnTrack:
        case mover_command::kMoveOnTrackVelocity: {
            // Both records start with the target value at 8 and the gap at 16. The position form
            // then inserts 16 bytes for direction, turns and modulo tolerance, so its later fields
            // lie 16 higher: limits at 40 against 24, track id at 76 against 60, modes at 80 and
            // 82 against 64 and 66.
            const bool position = type == mover_command::kMoveOnTrack;
            const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
            const uint32_t id = RecordField<uint32_t>(record, position ? 76 : 60);
            RtSharedPtr<IMoverTrack> track;
            // Id 0 is allowed and leaves the track empty; the motion object then receives a
            // command without a target track.
            const bool resolved = ResolveCommandTrack(id, true, command, name, track);
            const double gap = RecordField<double>(record, 16);
            const DynamicsLimits l = LimitsAt(record, position ? 40 : 24);
            const uint16_t dynMode = RecordField<uint16_t>(record, position ? 80 : 64);
            const uint16_t gapMode = RecordField<uint16_t>(record, position ? 82 : 66);
            FormatLimitVADJ(l, limits);
            // Gap, tolerance and value each need their own buffer, because their texts are used
            // together in the log calls below.
            char gapText[32], tol[32];
            FormatValue(gap, gapText, sizeof gapText, "%.3f");
            if (position) {
                logger_.Log(1, "MoveOnTrack: targetTrack %s (0x%08x), targetPosition %s, limitVADJ %s", name, id,
                            FormatValue(RecordField<double>(record, 8), value, sizeof value, "%.3f"), limits);
                logger_.Log(0, "Options: gap %s, direction %s, turns %d, modTol %s, dynMode %s, gapMode %s.", gapText,
                            DirectionText(RecordField<uint16_t>(record, 24)), RecordField<int32_t>(record, 28),
                            FormatValue(RecordField<double>(record, 32), tol, sizeof tol, "%.3f"), DynModeText(dynMode),
                            GapModeName(gapMode));
            } else {
                logger_.Log(1, "MoveOnTrackVelocity: targetTrack %s (0x%08x), limitVADJ %s", name, id, limits);
                logger_.Log(0, "Options: gap %s, dynMode %s, gapMode %s.", gapText, DynModeText(dynMode),
                            GapModeName(gapMode));
            }
            if (!resolved) return true;
            RtSharedPtr<IRouteTrack> route;
            // Only a named track has to provide a route; for id 0 the route stays empty on purpose
            // and is no error.
            if (track) {
                route = track->RouteTrack();
                if (!route) {
                    command.CompleteWithDetail(kErrNoObject, FailedDetail());
                    return true;
                }
            }
            if (!core_.RequireState(kPlanarEnabled, command)) return true;
            // Fills what both command structs share. The status goes inside the struct, since
            // MoveOnTrack and MoveOnTrackVelocity take no separate command argument.
            const auto common = [&](TrackCommandBase& c) {
                c.status = command;
                c.gap = gap;
                c.limits = l;
                c.gapMode = gapMode;
                c.dynMode = dynMode;
            };
            if (position) {
                MoveOnTrackCommand move;
                common(move);
                move.targetTrack = route;
                move.targetPosition = RecordField<double>(record, 8);
                move.direction = RecordField<uint16_t>(record, 24);
                // Read unsigned here but signed for the log line above; the bits are the same, so
                // -1 is stored as 0xFFFFFFFF.
                move.turns = RecordField<uint32_t>(record, 28);
                move.modTol = RecordField<double>(record, 32);
                if (core_.DeferUntilControl(kDeferMoveOnTrack, command, move)) return true;
                motion.MoveOnTrack(move);
            } else {
                MoveOnTrackVelocityCommand move;
                common(move);
                move.targetTrack = route;
                move.targetVelocity = RecordField<double>(record, 8);
                if (core_.DeferUntilControl(kDeferMoveOnTrackVelocity, command, move)) return true;
                motion.MoveOnTrackVelocity(move);
            }
            return true;
        }
        case mover_command::kHaltOnTrack: {
            // The limits lie directly in the record at 8 to 39, so there is no descriptor to read
            // and no dynamics failure to report.
            const DynamicsLimits l = LimitsAt(record, 8);
            logger_.Log(1, "HaltOnTrack: limitVADJ %s", FormatLimitVADJ(l, limits));
            const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
            if (!core_.RequireState(kPlanarEnabled, command)) return true;
            // DeferredTrackLimits is shared with StartAxisSetpointGeneration; its second member
            // has no use for a halt and is given as 0.
            if (core_.DeferUntilControl(kDeferHaltOnTrack, command, DeferredTrackLimits{l, 0})) return true;
            motion.HaltOnTrack(command, l);
            return true;
        }
        case mover_command::kAdoptTrackOrientation: {
            // The fixed part is 24 bytes with the descriptor's offset at 16, behind the direction
            // at 8 and the turns at 12.
            const DynLimitResult dynamics = ReadCommandDynamics(record, size, 24, RecordField<uint32_t>(record, 16));
            if (dynamics.hr == kHrDynamicsOutside) {
                *result = dynamics.hr;
                return true;
            }
            const uint16_t direction = RecordField<uint16_t>(record, 8);
            const int32_t turns = RecordField<int32_t>(record, 12);
            logger_.Log(1, "AdoptTrackOrientation: direction %s, turns %d.", DirectionText(direction), turns);
            const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
            if (Failed(dynamics.hr)) {
                command.CompleteWithDetail(dynamics.hr, FailedDetail());
                return true;
            }
            if (!core_.RequireState(kPlanarEnabled, command)) return true;
            if (core_.DeferUntilControl(kDeferAdoptTrackOrientation, command, DeferredAdopt{dynamics.limit, direction, turns}))
                return true;
            motion.AdoptTrackOrientation(command, dynamics.limit, direction, turns);
            return true;
        }
        case mover_command::kStartAxisSetpointGeneration: {
            const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
            const uint32_t id = RecordField<uint32_t>(record, 52);
            RtSharedPtr<IMoverTrack> track;
            const bool resolved = ResolveCommandTrack(id, true, command, name, track);
            const DynamicsLimits l = LimitsAt(record, 16);
            char gapText[32];
            logger_.Log(1, "StartAxisSetpointGeneration: targetTrack %s (0x%08x), limitVADJ %s", name, id,
                        FormatLimitVADJ(l, limits));
            logger_.Log(0, "Options: gap %s, gapMode %s.", FormatValue(RecordField<double>(record, 8), gapText, sizeof gapText, "%.3f"),
                        GapModeName(RecordField<uint16_t>(record, 56)));
            if (!resolved) return true;
            int64_t parameter = 0;
            // The upper half of the 64-bit identity is this mover's object id: 0x0000001200000034
            // gives 0x12. The parameter is then read through the server like that of any other
            // object.
            const uint32_t self = uint32_t(motion.GetSlotOwnerIdentity() >> 32);
            const int32_t read = ReadObjectParameter(self, kPidMetValueA, &parameter, sizeof parameter);
            // Comes before the state check, so a failed read is reported with its own code even
            // when the mover is not Enabled.
            if (read < 0) {
                command.CompleteWithDetail(read, FailedDetail());
                return true;
            }
            if (!core_.RequireState(kPlanarEnabled, command)) return true;
            // The parameter value read above is stored with the deferred command, so a later start
            // uses the value from when the command arrived.
            if (core_.DeferUntilControl(kDeferStartAxisSetpointGeneration, command, DeferredTrackLimits{l, parameter}))
                return true;
            motion.StartAxisSetpointGeneration(command, l, parameter);
            return true;
        }
        case mover_command::kGearInPosOnTrackWithMasterMover:
            // The gear-in methods get the reply and not a finished status, because they create a
            // different kind, through MakeSyncCallbackCommandStatus.
            GearInWithMasterMover(record, view.reply);
            return true;
        case mover_command::kLeaveSystemAt:
            LeaveSystemAt(record, view.reply);
            return true;
        case mover_command::kGearInPosOnTrack:
            GearInWithMasterAxis(record, view.reply);
            return true;
        // Not reached while each type in IsTrackType has a case above. A type added there alone
        // would end here, with the 0 already stored in the result replaced by an error.
        default:
            *result = kErrNotBuilt;
            return true;
    }
}

bool MoverCommandHandler::ResolveCommandTrackList(const uint8_t* ids, uint32_t count, const CommandRef& command,
                                                  RtVector<RtSharedPtr<IRouteTrack>>& out) {
    out.Clear();
    // Taken once before the loop, so that all zero ids in one list name the same track. It may be
    // empty, which matters only if the list contains a 0.
    const RtSharedPtr<IRouteTrack> current = core_.Motion().TrackPlanner().CurrentTrack();
    // With ids 0 and 0x20 the list becomes the current track followed by the route of track 0x20;
    // duplicates are kept. A count of 0 leaves the list empty and succeeds. On a failure the
    // entries added so far stay in out, so callers must not use it after false.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = RecordField<uint32_t>(ids, 4 * i);
        RtSharedPtr<IRouteTrack> route = current;
        if (id != 0) {
            char name[32] = "?";
            RtSharedPtr<IMoverTrack> track;
            // Zero is not allowed in this call, so success guarantees a track for the dereference
            // below.
            if (!ResolveCommandTrack(id, false, command, name, track)) return false;
            route = track->RouteTrack();
        }
        if (!route) {
            command.CompleteWithDetail(kErrNoObject, FailedDetail());
            return false;
        }
        out.PushBack(route);
    }
    return true;
}

bool MoverCommandHandler::ResolveGearInPath(const uint8_t* record, uint32_t countAt,
                                            const RtSharedPtr<IMoverTrack>& slaveTrack, GearInOnTrackCommand& cmd) {
    // Errors are reported through cmd.status, so the caller has to set it before this call. The
    // ids begin right behind the 4-byte count.
    if (!ResolveCommandTrackList(record + countAt + 4, RecordField<uint32_t>(record, countAt), cmd.status,
                                 cmd.slaveSyncPath))
        return false;
    // No slave track was named. This is valid and leaves slaveSyncTrack empty.
    if (!slaveTrack) return true;
    cmd.slaveSyncTrack = slaveTrack->RouteTrack();
    if (!cmd.slaveSyncTrack) cmd.status.CompleteWithDetail(kErrNoObject, FailedDetail());
    return bool(cmd.slaveSyncTrack);
}

void MoverCommandHandler::GearInWithMasterMover(const uint8_t* record, const CommandReply& reply) {
    const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeSyncCallbackCommandStatus(reply)), 0);
    const uint32_t masterId = RecordField<uint32_t>(record, 8);
    const uint32_t masterTrackId = RecordField<uint32_t>(record, 12);
    const uint32_t slaveTrackId = RecordField<uint32_t>(record, 104);
    char masterName[32] = "?", slaveName[32] = "?";
    RtSharedPtr<IMoverTrack> masterTrack, slaveTrack;
    // The && matters: a failed master track has already completed the command, so the slave track
    // must not be looked up and perhaps complete it again. Its name is then logged as "?".
    const bool resolved = ResolveCommandTrack(masterTrackId, true, command, masterName, masterTrack) &&
                          ResolveCommandTrack(slaveTrackId, true, command, slaveName, slaveTrack);
    GearInOnTrackCommand cmd;
    cmd.status = command;
    cmd.followMover = record[16] != 0;
    cmd.masterDirection = RecordField<uint16_t>(record, 18);
    cmd.masterTurns = RecordField<uint32_t>(record, 20);
    cmd.masterModTol = RecordField<double>(record, 24);
    // The master's sync position lies between the two blocks, at 88: limits, gap and tolerance
    // fill 40 to 87, and the slave's fields begin at 96.
    ReadGearInFields(record, 40, 96, cmd);
    cmd.masterSynPos = RecordField<double>(record, 88);
    char limits[64], gap[32], tol[32], pos[32], mod[32];
    logger_.Log(1, "GearInPosOnTrackWithMasterMover: masterMover (0x%08x), limitVADJ %s, gap %s, syncTolDist %s, "
                   "allowedSlaveSyncDir %s, followMover %s.",
                masterId, FormatLimitVADJ(cmd.limits, limits), FormatValue(cmd.gap, gap, sizeof gap, "%.3f"),
                FormatValue(cmd.syncTolDist, tol, sizeof tol, "%.3f"), SyncDirectionText(cmd.allowedSlaveSyncDir),
                cmd.followMover ? "true" : "false");
    LogSlaveSync(logger_, cmd, slaveName, slaveTrackId);
    logger_.Log(0, "Master sync pos: position %s, track %s (0x%08x), direction %s, turns %d, modTol %s.",
                FormatValue(cmd.masterSynPos, pos, sizeof pos, "%.3f"), masterName, masterTrackId,
                DirectionText(cmd.masterDirection), int32_t(cmd.masterTurns),
                FormatValue(cmd.masterModTol, mod, sizeof mod, "%.3f"));
    // Everything above is read and logged even for an unresolved track. From here on a false has
    // already finished the command, so a plain return is enough.
    if (!resolved || !ResolveGearInPath(record, 132, slaveTrack, cmd)) return;
    void* object = nullptr;
    const HRESULT hr = server_ ? server_->GetObjectByOid(masterId, kIidPlanarMoverPart, &object) : kErrNoObject;
    if (Failed(hr) || !object) return command.CompleteWithDetail(Failed(hr) ? hr : kErrNoObject, FailedDetail());
    auto* part = static_cast<IPlanarMoverPart*>(object);
    PlanarMoverCore* master = part->GetMoverCore();
    // Planner, state and rejection code are all fetched before part is released, and master is not
    // dereferenced afterwards. The planner stays usable because it is held by a shared pointer.
    RtSharedPtr<TrackMotionPlanner> planner = master ? master->Motion().SharedTrackPlanner() : RtSharedPtr<TrackMotionPlanner>();
    const uint16_t masterState = master ? master->Node().State() : uint16_t(kPlanarInvalid);
    const int32_t masterRejection = master ? master->Node().RejectionCode() : kErrNoObject;
    // One release covers all outcomes, which is why the checks on master and its state come only
    // after it.
    part->Release();
    if (!master) return command.CompleteWithDetail(kErrNoObject, FailedDetail());
    // Tested before the planner, so a master that is not Enabled is reported with its own
    // rejection code and not as a missing object.
    if (masterState != kPlanarEnabled) return command.CompleteWithDetail(MotionCode(masterRejection), RejectedDetail(masterState));
    if (!planner) return command.CompleteWithDetail(kErrNoObject, FailedDetail());
    cmd.masterMover = planner;
    if (masterTrack) {
        cmd.masterTrack = masterTrack->RouteTrack();
        if (!cmd.masterTrack) return command.CompleteWithDetail(kErrNoObject, FailedDetail());
    } else {
        // Master track id 0 means the track the master is on at this moment. If it is on none, the
        // code differs from the one for a named track without a route.
        cmd.masterTrack = planner->CurrentTrack();
        if (!cmd.masterTrack) return command.CompleteWithDetail(int32_t(0x98118151u), FailedDetail());
    }
    if (!core_.RequireState(kPlanarEnabled, command)) return;
    core_.Motion().GearInPosOnTrackWithMasterMover(cmd);
}

void MoverCommandHandler::LeaveSystemAt(const uint8_t* record, const CommandReply& reply) {
    // The object id names a track connection and not a track, so ResolveCommandTrack is not used
    // and the log can show only the number.
    const uint32_t id = RecordField<uint32_t>(record, 52);
    const DynamicsLimits l = LimitsAt(record, 16);
    const double gap = RecordField<double>(record, 8);
    const uint16_t dynMode = RecordField<uint16_t>(record, 56);
    const uint16_t gapMode = RecordField<uint16_t>(record, 58);
    char limits[64], gapText[32];
    logger_.Log(1, "LeaveSystemAt: targetTrackConnection (0x%08x), limitVADJ %s", id, FormatLimitVADJ(l, limits));
    logger_.Log(0, "Options: gap %s, dynMode %s, gapMode %s.", FormatValue(gap, gapText, sizeof gapText, "%.3f"),
                DynModeText(dynMode), GapModeName(gapMode));
    const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(reply)), 0);
    RtSharedPtr<TrackConnection> connection;
    // A lookup that reports success without a connection is also a failure; it gets kErrNoObject
    // because r would be no error code.
    if (const int32_t r = FindTrackConnectionByOid(server_, id, connection); r < 0 || !connection)
        return command.CompleteWithDetail(r < 0 ? r : kErrNoObject, FailedDetail());
    // State check and deferral are not done here; the core receives the command together with its
    // status.
    core_.LeaveSystemAt(connection, l, gap, gapMode, dynMode, command);
}

void MoverCommandHandler::GearInWithMasterAxis(const uint8_t* record, const CommandReply& reply) {
    const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeSyncCallbackCommandStatus(reply)), 0);
    const uint32_t masterId = RecordField<uint32_t>(record, 8);
    // Equals slaveAt + 8 with slaveAt at 72, the gap that ReadGearInFields leaves out.
    const uint32_t slaveTrackId = RecordField<uint32_t>(record, 80);
    char slaveName[32] = "?";
    RtSharedPtr<IMoverTrack> slaveTrack;
    const bool resolved = ResolveCommandTrack(slaveTrackId, true, command, slaveName, slaveTrack);
    GearInOnTrackCommand cmd;
    cmd.status = command;
    ReadGearInFields(record, 16, 72, cmd);
    // Lies between the tolerance, which ends at 63, and the slave's fields from 72 on.
    cmd.masterSynPos = RecordField<double>(record, 64);
    char limits[64], gap[32], tol[32], pos[32];
    logger_.Log(1, "GearInPosOnTrack: masterAxis (0x%08x), masterSynPos %s, limitVADJ %s, gap %s, syncTolDist %s, "
                   "allowedSlaveSyncDir %s",
                masterId, FormatValue(cmd.masterSynPos, pos, sizeof pos, "%.3f"), FormatLimitVADJ(cmd.limits, limits),
                FormatValue(cmd.gap, gap, sizeof gap, "%.3f"), FormatValue(cmd.syncTolDist, tol, sizeof tol, "%.3f"),
                SyncDirectionText(cmd.allowedSlaveSyncDir));
    LogSlaveSync(logger_, cmd, slaveName, slaveTrackId);
    if (!resolved || !ResolveGearInPath(record, 108, slaveTrack, cmd)) return;
    // Resolved last, after the tracks, and written directly into cmd. A negative code has not yet
    // completed the command, unlike a false from the track lookups, so it is completed here.
    if (const int32_t code = ResolveMasterAxis(masterId, cmd.masterAxis); code < 0)
        return command.CompleteWithDetail(code, FailedDetail());
    if (!core_.RequireState(kPlanarEnabled, command)) return;
    // The struct holds the status, tracks and axis, so nothing has to be read from the record
    // again for a deferred gear-in.
    if (core_.DeferUntilControl(kDeferGearInPosOnTrack, command, cmd)) return;
    core_.Motion().GearInPosOnTrack(cmd);
}

int32_t MoverCommandHandler::ReadObjectParameter(uint32_t oid, uint32_t pid, void* data, uint32_t size) {
    void* p = nullptr;
    // No server, a failed lookup and a lookup without an object all end in the same code; the
    // lookup's own error is not passed on.
    if (!server_ || Failed(server_->GetObjectByOid(oid, kIidServedObject, &p)) || !p) return kErrNoObject;
    auto* object = static_cast<IServedObject*>(p);
    // Goes in as the buffer's size and is compared after the call, so it has to be a copy and not
    // the caller's value.
    uint32_t length = size;
    const HRESULT hr = object->GetObjPara(pid, &length, data, 0);
    // Released before the result is examined, so both failure returns below leave no reference
    // behind.
    object->Release();
    if (Failed(hr)) return hr;
    // A success with another length is an error as well: 4 bytes read for an 8-byte value would
    // leave the rest of the caller's variable unset. The caller must ignore data on any negative
    // return.
    return length == size ? 0 : int32_t(0x98110705u);
}
