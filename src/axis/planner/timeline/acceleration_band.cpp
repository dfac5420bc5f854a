/*
 * Brings the acceleration of the trajectory's last knot into a permitted band by appending at most
 * one phase of constant jerk. One template serves the three band records through overloads that
 * give their limits, their mirror image and the entry candidate. The calculation is written for a
 * rise with the upper jerk; a positive acceleration outside the band is handled by mirroring
 * trajectory, band and jerks, solving, and mirroring back. The returned tag names the hold that
 * follows the new phase.
 */
#include "axis/planner/timeline/acceleration_band.h"

namespace {

// The tag is only a filler here; `success` has to be read first.
RegimeResult Failure() { return RegimeResult{false, PhaseTag::Start}; }
// Success with the tag Start means that no knot was appended.
RegimeResult AlreadyInside() { return RegimeResult{true, PhaseTag::Start}; }

// The three band records seen through one scheme.
double Lower(const RateWindowRecord& b) { return b.wLo; }
double Upper(const RateWindowRecord& b) { return b.wHi; }
// Negation also exchanges the ends, or lower would exceed upper: a window from -3 to 5 becomes -5
// to 3.
RateWindowRecord Mirrored(const RateWindowRecord& b) { return RateWindowRecord{-b.wHi, -b.wLo, -b.rHi, -b.rLo}; }

double Lower(const ApproachBand& b) { return b.a1; }
double Upper(const ApproachBand& b) { return b.a2; }
ApproachBand Mirrored(const ApproachBand& b) { return ApproachBand{-b.a2, -b.a1, b.jerk}; }

double Lower(const SymmetricBand& b) { return -b.acceleration; }
double Upper(const SymmetricBand& b) { return b.acceleration; }
SymmetricBand Mirrored(const SymmetricBand& b) { return b; }

BandCandidate Candidate(const PhasePlanePoint& s, const RateWindowRecord& band, double jerk) {
    const RegionEntry e = FindRateWindowEntry(s, jerk, band);
    BandCandidate c;
    if (e.status == kEntryInside) c.status = kBandInside;
    if (e.status == kEntryFound) c = BandCandidate{PhaseCandidate{e.side, e.time, e.value, e.rate}, kBandCandidate};
    return c;
}

// The jerk argument is ignored because the band carries its own, which sets the duration and end
// velocity. The position is later computed with jerks.hi, so the two must agree; for the mirrored
// case this means band.jerk = -jerks.lo.
BandCandidate Candidate(const PhasePlanePoint& s, const ApproachBand& band, double) {
    return ApproachBandCandidate(s, band);
}

BandCandidate Candidate(const PhasePlanePoint& s, const SymmetricBand& band, double) {
    return SymmetricBandCandidate(s, band);
}

// Written for an acceleration below the band; one above it is mirrored.
template <class BandRecord>
RegimeResult BringIntoBand(const BandRecord& band, const JerkPair& jerks, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& L = trajectory.Last();
    const double a = L.acceleration;
    if (a >= Lower(band) && a <= Upper(band)) return AlreadyInside();
    // The sign stands for the side, which is right for a band that contains 0: a positive value
    // outside it must lie above. The mirrored value is negative, so the recursion goes one level
    // deep.
    if (a > 0) {
        // Mirrored back also on failure, so that a refused trajectory comes
        // back as it was given.
        trajectory.Mirror();
        // Jerks of -6 and 4 become -4 and 6, so the fall with -6 is solved as a rise with 6.
        RegimeResult r = BringIntoBand(Mirrored(band), JerkPair{-jerks.hi, -jerks.lo}, trajectory);
        trajectory.Mirror();
        // The tag was found in the mirrored frame and must be turned back with the trajectory, or
        // a hold at the upper limit would be reported as one at the lower.
        if (r.success) r.regime = MirrorPhaseTag(r.regime);
        return r;
    }
    const BandCandidate c = Candidate(PhasePlanePoint{L.velocity, a}, band, jerks.hi);
    if (c.status == kBandInside) return AlreadyInside();
    if (c.status == kBandCandidate) return AppendAccelerationBoundPhase(c.candidate, jerks.hi, trajectory);
    return Failure();
}

}  // namespace

RegimeResult BringAccelerationIntoBand(const RateWindowRecord& band, const JerkPair& jerks,
                                       const KnotTrajectory& trajectory) {
    return BringIntoBand(band, jerks, trajectory);
}

RegimeResult BringAccelerationIntoApproachBand(const ApproachBand& band, const JerkPair& jerks,
                                               const KnotTrajectory& trajectory) {
    return BringIntoBand(band, jerks, trajectory);
}

RegimeResult BringAccelerationIntoSymmetricBand(const SymmetricBand& band, const JerkPair& jerks,
                                                const KnotTrajectory& trajectory) {
    return BringIntoBand(band, jerks, trajectory);
}

BandCandidate ApproachBandCandidate(const PhasePlanePoint& s, const ApproachBand& band) {
    const double v = s.value;
    const double a = s.rate;
    BandCandidate c;
    if (band.a1 > a) {
        // The duration is (a1 - a) / J and the velocity changes by (a1^2 - a^2) / (2J). From a =
        // -3 to a1 = -1 with J = 4 this takes 0.5 s and changes v by -1. The factored difference
        // of squares loses less to rounding when a is close to a1.
        c.candidate = PhaseCandidate{kEntrySideLower, (band.a1 - a) / band.jerk,
                                     (band.a1 - a) * (band.a1 + a) / (2 * band.jerk) + v, band.a1};
        c.status = kBandCandidate;
    } else {
        // A rising acceleration cannot come back down to a2, so a value above the band has no
        // candidate in this direction.
        c.status = a > band.a2 ? kBandInfeasible : kBandInside;
    }
    return c;
}

BandCandidate SymmetricBandCandidate(const PhasePlanePoint& s, const SymmetricBand& band) {
    // The same calculation with limits at minus and plus the acceleration: 5 gives the band from
    // -5 to 5.
    return ApproachBandCandidate(s, ApproachBand{-band.acceleration, band.acceleration, band.jerk});
}

RegimeResult AppendAccelerationBoundPhase(const PhaseCandidate& candidate, double jerk,
                                          const KnotTrajectory& trajectory) {
    PhaseTag regime;
    if (candidate.nextRegime == kEntrySideUpper) {
        regime = PhaseTag::HoldMaxAcceleration;
    } else if (candidate.nextRegime == kEntrySideLower) {
        regime = PhaseTag::HoldMinAcceleration;
    } else {
        TrapUnreachable();
    }
    const TrajectoryKnot& L = trajectory.Last();
    // A negative or NaN duration becomes 0, so the new knot never lies before the last one in
    // time.
    const double d = candidate.duration > 0 ? candidate.duration : 0.0;
    TrajectoryKnot k;
    k.position = L.position;
    // Nested form of jerk d^3 / 6 + a d^2 / 2 + v d. With jerk 6, a = 2, v = 1 and d = 2 it gives
    // 8 + 4 + 2 = 14. Only this displacement is a plain double; it is added onto the extended
    // position.
    k.position.AddDouble(((jerk / 6 * d + L.acceleration / 2) * d + L.velocity) * d);
    k.velocity = candidate.endVelocity;
    // Taken from the candidate and not integrated over d, so the knot carries the band's limit
    // itself without rounding from the duration.
    k.acceleration = candidate.endAcceleration;
    k.time = L.time + d;
    k.jerk = jerk;
    k.tag = PhaseTag::Free;
    if (!trajectory.Push(k)) return Failure();
    return RegimeResult{true, regime};
}
