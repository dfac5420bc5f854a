/*
 * Turns a list of master/slave points into an evaluable cam curve and swaps finished curves in for
 * readers. A build copies and checks the points, cuts the active ones into linked segments, gives
 * each segment a motion function, then calculates the segments in up to four passes so that later
 * ones can take boundary derivatives from neighbours already done. The joints are then measured
 * against the requested continuity, and only a table that passes is marked valid, which evaluation
 * requires. Segments refer to points by active index through their table, so the table has to
 * outlive them. The double buffer runs this build on its back table while readers use the front
 * one.
 */
#include "axis/cam/cam_table.h"

#include <bit>
#include <cstdarg>

#include "axis/cam/cam_point_column.h"
#include "axis/cam/laws/cubic_splines.h"
#include "math/motion_law.h"
#include "runtime/module/mc_logger.h"
#include "runtime/util/format.h"
#include "runtime/util/no_value.h"

namespace {
namespace cam_table_detail {



// The bit comparison can match a marker that is a NaN pattern, which == never does; the second
// test matches the PLC's ordinary number by value.
bool Is(double v, uint64_t bits, double plc) { return std::bit_cast<uint64_t>(v) == bits || v == plc; }

// A point that continues a spline run gives none of the three derivatives.
bool HasSplineConstraint(const CamPoint& p) {
    return IsCamValueGiven(p.SlaveVelocity) || IsCamValueGiven(p.SlaveAcceleration) ||
           IsCamValueGiven(p.SlaveJerk);
}

bool IsSpline(const CamPoint& p) { return p.FunctionType == static_cast<int16_t>(MotionFunctionType::CubicSpline); }

// Whether a segment closes at active point `p` given its start point.
bool ClosesHere(const CamPoint& start, const CamPoint& p, bool lastInput) {
    // A run goes on only while its start and this point are both splines and this point has no
    // derivative. With five spline points of which the third gives a velocity, the segments are
    // 0-2 and 2-4: the third point closes one and opens the next.
    return lastInput || !IsSpline(start) || !IsSpline(p) || HasSplineConstraint(p);
}

// A source over one column of the table's active points from `first` on.
class ActivePointSource final : public PointSource {
public:
    ActivePointSource(const CamTable* table, uint32_t column, uint32_t first)
        : table_(table), column_(column), first_(first) {}
    double Value(uint32_t index) const override {
        // Active points need not be adjacent in memory, since ignored points are stored between
        // them. So each one is looked up by active index and passed as a one-element view with
        // offset 0, instead of stepping a pointer through the point array.
        return PointColumnValue({&table_->ActivePoint(first_ + index), column_, 0}, 0);
    }

private:
    // Not owned. Values are read from the table at each call, so the table and its points must
    // stay in place while the source is in use.
    const CamTable* table_;
    uint32_t column_;
    uint32_t first_;
};

// The text is formatted into a fixed 512-byte buffer and handed on as an argument of "%s", so that
// a percent sign in the finished text is not taken as a format again.
void LogTo(McLogger* logger, uint32_t type, const char* format, va_list args) {
    if (!logger) return;
    char text[512];
    FormatToBufferV(text, sizeof text, format, args);
    logger->Log(type, "%s", text);
}

// An absolute bound; NaN compares false and so does not count as zero.
bool NearZero(double v) { return std::fabs(v) <= 1e-12; }

}  // namespace cam_table_detail
}  // namespace

const char* CamContinuityName(uint32_t continuity) {
    switch (continuity) {
        case 0: return "Position";
        case 1: return "PositionVelocity";
        case 2: return "PositionVelocityAcceleration";
        case 3: return "PositionVelocityAccelerationJerk";
        default: return "";
    }
}

bool IsCamValueGiven(double value) { return !cam_table_detail::Is(value, kIgnoreBits, kPlcIgnore); }

// The positions must be real values, so all four markers are refused there. The derivatives may
// carry the Ignore marker, which leaves them for the neighbour or zero to fill. The symmetry
// factor is not looked at here.
bool IsValidCamPoint(const CamPoint& p) {
    using namespace cam_table_detail;
    for (double v : {p.MasterPosition, p.SlavePosition})
        if (Is(v, kDefaultBits, kPlcDefault) || Is(v, kIgnoreBits, kPlcIgnore) || Is(v, kInvalidBits, kPlcInvalid) ||
            Is(v, kMaximumBits, kPlcMaximum))
            return false;
    for (double v : {p.SlaveVelocity, p.SlaveAcceleration, p.SlaveJerk})
        if (Is(v, kDefaultBits, kPlcDefault) || Is(v, kInvalidBits, kPlcInvalid) || Is(v, kMaximumBits, kPlcMaximum))
            return false;
    return true;
}

// ---- CamSegment -------------------------------------------------------------------

CamSegment::CamSegment(CamTable* table, uint32_t start, uint32_t end) : table_(table), start_(start), end_(end) {}

CamSegment::~CamSegment() {
    // A neighbour's link is cleared only if it still points here. In a periodic table the segments
    // form a ring, so while they are deleted one by one, no remaining segment keeps a pointer to a
    // deleted one.
    if (previous && previous->next == this) previous->next = nullptr;
    if (next && next->previous == this) next->previous = nullptr;
    // The function goes before the work buffer, because a spline computes in memory lent from
    // work_.
    DestroyMotionFunction(function_, kDestroyFreesMemory);
    work_.Destroy();
}

const CamPoint& CamSegment::StartPoint() const { return table_->ActivePoint(start_); }
const CamPoint& CamSegment::EndPoint() const { return table_->ActivePoint(end_); }

void CamSegment::Warn(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    cam_table_detail::LogTo(table_->Logger(), kLogTypeWarning, format, args);
    va_end(args);
}

uint32_t CamSegment::PointIndexOfMaster(double x) const { return table_->PointIndexOfMaster(x); }

// Takes ownership of the new function and destroys the old one. The calculated flag is cleared so
// that neighbours don't read derivatives from a function that has not been prepared yet.
void CamSegment::ReplaceFunction(MotionFunction* function) {
    DestroyMotionFunction(function_, kDestroyFreesMemory);
    function_ = function;
    calculated_ = 0;
}

HRESULT CamSegment::CreateMotionFunction() {
    const MotionFunctionType type = StartType();
    // The range test relies on Linear and AccTrapezoid being the outermost values of the accepted
    // types; Undefined is turned away here too.
    if (type < MotionFunctionType::Linear || type > MotionFunctionType::AccTrapezoid) return kHrCamMotionFunction;
    MotionFunction* f = nullptr;
    if (::CreateMotionFunction(type, &f) != S_OK_ || !f) return kHrCamMotionFunction;
    const CamPoint &a = StartPoint(), &b = EndPoint();
    f->x0 = a.MasterPosition;
    f->y0 = a.SlavePosition;
    f->x1 = b.MasterPosition;
    f->y1 = b.SlavePosition;
    f->dx = f->x1 - f->x0;
    f->dy = f->y1 - f->y0;
    // The function needs finite corner points and a master interval of positive length. On failure
    // only the new function is destroyed and the segment keeps the one it had.
    if (!std::isfinite(f->x0) || !std::isfinite(f->y0) || !std::isfinite(f->x1) || !std::isfinite(f->y1) ||
        !(f->x1 > f->x0)) {
        DestroyMotionFunction(f, kDestroyFreesMemory);
        return kHrCamMotionFunction;
    }
    if (work_.Count() != 0) work_.Truncate(0);
    ReplaceFunction(f);
    return S_OK_;
}

// True only if a single spline covers every active point of a periodic table and neither end gives
// a velocity. Such a curve closes on itself, so ConstraintOrder reports 0 for it and no boundary
// values are passed in.
bool CamSegment::IsPeriodicSpline() const {
    return table_->IsPeriodic() && start_ == 0 && end_ + 1 == table_->ActiveCount() &&
           StartType() == MotionFunctionType::CubicSpline && !IsCamValueGiven(StartPoint().SlaveVelocity) &&
           !IsCamValueGiven(EndPoint().SlaveVelocity);
}

HRESULT CamSegment::CreateSpline() {
    const bool periodic = IsPeriodicSpline();
    const uint32_t c = table_->Continuity();
    for (uint32_t i = start_; i <= end_; ++i) {
        const CamPoint& p = table_->ActivePoint(i);
        // A derivative counts only up to the order the table's continuity asks for. With
        // continuity 1, a given velocity is a constraint while a given acceleration is passed
        // over.
        const bool given = (c >= 1 && IsCamValueGiven(p.SlaveVelocity)) ||
                           (c >= 2 && IsCamValueGiven(p.SlaveAcceleration)) ||
                           (c == 3 && IsCamValueGiven(p.SlaveJerk));
        if (!given) continue;
        if (i != start_ && i != end_) {
            Warn("Motion function cannot be calculated. Dynamic constraints at intermediate points (index: %u) are "
                 "not supported by cubic splines (error ID: 0x%08x).",
                 PointIndexOfMaster(p.MasterPosition) + 1, kHrCamDynamicConstraints);
            return kHrCamDynamicConstraints;
        }
        // A periodic spline has no velocity given at its ends by definition, so what arrives here
        // is an acceleration or a jerk at an end point.
        if (periodic) {
            Warn("Motion function cannot be calculated. Dynamic constraints at extremal points are not supported "
                 "by periodic cubic splines (error ID: 0x%08x).",
                 kHrCamDynamicConstraints);
            return kHrCamDynamicConstraints;
        }
    }
    // Points that are not finite would only give a curve of NaNs.
    for (uint32_t i = start_; i <= end_; ++i) {
        const CamPoint& p = table_->ActivePoint(i);
        if (!std::isfinite(p.MasterPosition) || !std::isfinite(p.SlavePosition)) return kHrCamMotionFunction;
    }
    const uint32_t count = end_ - start_ + 1;
    const double first = StartPoint().MasterPosition;
    const double h0 = table_->ActivePoint(start_ + 1).MasterPosition - first;
    // Each later spacing is compared with the first one, to 1e-12 absolute. Masters 0, 10, 20, 30
    // are equidistant; 0, 10, 25 are not, as 15 differs from 10. With two points there is only one
    // spacing and the flag stays true.
    bool equidistant = true;
    for (uint32_t i = start_ + 1; i < end_ && equidistant; ++i) {
        const double h = table_->ActivePoint(i + 1).MasterPosition - table_->ActivePoint(i).MasterPosition;
        equidistant = std::fabs(h - h0) <= 1e-12;
    }
    TabulatedCurve* spline = periodic ? static_cast<TabulatedCurve*>(new PeriodicCubicSplineCurve())
                                      : static_cast<TabulatedCurve*>(new CubicSplineCurve());
    PointSource* masters = new cam_table_detail::ActivePointSource(table_, kPointColumnMaster, start_);
    PointSource* slaves = new cam_table_detail::ActivePointSource(table_, kPointColumnSlave, start_);
    if (spline->SetPoints(masters, slaves, count, equidistant) != kMfOk) {
        delete spline;
        return kHrCamMotionFunction;
    }
    // The spline says how much memory it needs and then works in the segment's buffer. work_ must
    // therefore not be resized or freed while this spline is the segment's function.
    const uint32_t need = spline->MemoryNeed(count);
    work_.Truncate(0);
    work_.Resize(need, 0);
    spline->LendBuffer(work_.Data(), need);
    ReplaceFunction(spline);
    return S_OK_;
}

// The highest derivative that the function type can be made to meet at each end: 1 is velocity, 2
// adds acceleration, 3 adds jerk. Linear falls under the default, 0. The order decides which
// boundary values are passed on and, through GetSegmentLevel, in which pass the segment is
// calculated.
uint32_t CamSegment::ConstraintOrder() const {
    if (IsPeriodicSpline()) return 0;
    switch (StartType()) {
        case MotionFunctionType::Polynom3:
        case MotionFunctionType::ModSinusoid:
        case MotionFunctionType::CubicSpline: return 1;
        case MotionFunctionType::Polynom5:
        case MotionFunctionType::SinusoidCombi:
        case MotionFunctionType::HarmonicCombi:
        case MotionFunctionType::AccTrapezoid: return 2;
        case MotionFunctionType::Polynom7: return 3;
        default: return 0;
    }
}

// For each derivative a value given at the point comes first, then the one the calculated
// neighbour has there, then 0. An order that is neither given nor supported by this segment keeps
// the Ignore marker in the output, so callers should use only the values up to ConstraintOrder().
HRESULT CamSegment::GetBoundaryConditions(uint32_t end, double* velocity, double* acceleration,
                                          double* jerk) const {
    const CamPoint& p = end == 0 ? StartPoint() : EndPoint();
    // Slot 0 is a filler so that the index equals the order of the derivative.
    double out[4] = {0, p.SlaveVelocity, p.SlaveAcceleration, p.SlaveJerk};
    const CamSegment* neighbour = end == 0 ? previous : next;
    double seen[4] = {0, 0, 0, 0};
    bool evaluated = false;
    // Only a neighbour already calculated can supply derivatives, so the result depends on the
    // order in which the segments are built.
    if (neighbour && neighbour->IsCalculated() && neighbour->Function()) {
        // The neighbour is normally evaluated at the shared point. Across the wrap of a periodic
        // table it lies at the other end of the master range: with masters 0 to 360, the last
        // segment's end at 360 reads the first segment at 0, and the first segment's start reads
        // the last one at 360.
        double x = p.MasterPosition;
        if (table_->IsPeriodic()) {
            if (end == 1 && end_ + 1 == table_->ActiveCount()) x = table_->ActivePoint(0).MasterPosition;
            if (end == 0 && start_ == 0) x = table_->ActivePoint(table_->ActiveCount() - 1).MasterPosition;
        }
        if (neighbour->Function()->Evaluate(x, nullptr, &seen[1], &seen[2], &seen[3]) != kMfOk)
            return kHrCamMotionFunction;
        evaluated = true;
    }
    const uint32_t own = ConstraintOrder(), theirs = neighbour ? neighbour->ConstraintOrder() : 0;
    for (uint32_t i = 1; i <= 3; ++i) {
        const bool given = IsCamValueGiven(out[i]);
        if (given && table_->Continuity() >= i) {
            // One of the two functions meeting at the point is enough to carry a required
            // derivative. The call fails only if both orders are too low, such as an acceleration
            // between a Linear (0) and a Polynom3 (1) segment. A missing neighbour counts as order
            // 0.
            if (own < i && theirs < i) {
                Warn("Motion function cannot be calculated. The dynamic constraints at point index %u cannot be "
                     "achieved by any of the intersecting motion functions (error ID: 0x%08x).",
                     PointIndexOfMaster(p.MasterPosition) + 1, kHrCamDynamicConstraints);
                return kHrCamDynamicConstraints;
            }
        } else if (!given && own >= i) {
            out[i] = evaluated ? seen[i] : 0;
        }
    }
    if (velocity) *velocity = out[1];
    if (acceleration) *acceleration = out[2];
    if (jerk) *jerk = out[3];
    return S_OK_;
}

// Passes the boundary derivatives to the function and then settles the symmetry factor. It must
// run after the function is created and before Calculate, which prepares the function from these
// settings. An unsupported symmetry factor is only warned about and ignored, while one outside its
// range fails the build.
HRESULT CamSegment::ApplyConstraints() {
    using cam_table_detail::NearZero;
    if (StartType() == MotionFunctionType::Undefined || !function_) return kHrCamInvalidTable;
    double s[3], e[3];
    HRESULT code = GetBoundaryConditions(0, &s[0], &s[1], &s[2]);
    if (code != S_OK_) return code;
    code = GetBoundaryConditions(1, &e[0], &e[1], &e[2]);
    if (code != S_OK_) return code;
    const uint32_t o = ConstraintOrder();
    const uint32_t startIndex = PointIndexOfMaster(StartPoint().MasterPosition) + 1;
    const uint32_t endIndex = PointIndexOfMaster(EndPoint().MasterPosition) + 1;
    // Derivatives above the segment's order are passed as null, which also keeps Ignore markers
    // left by GetBoundaryConditions away from the function.
    auto pass = [o](const double* v, uint32_t order) { return o >= order ? &v[order - 1] : nullptr; };
    const bool startTaken = function_->SetStartConditions(pass(s, 1), pass(s, 2), pass(s, 3)) == kMfOk;
    // The end conditions are tried only once the start ones are accepted, so startTaken tells
    // which point the message has to name.
    if (!startTaken || function_->SetEndConditions(pass(e, 1), pass(e, 2), pass(e, 3)) != kMfOk) {
        Warn("Motion function cannot be calculated with the given dynamic constraints at point index: %u (error "
             "ID: 0x%08x).",
             startTaken ? endIndex : startIndex, kHrCamDynamicConstraints);
        return kHrCamDynamicConstraints;
    }
    const double lambda = StartPoint().SymmetryFactor;
    if (!IsCamValueGiven(lambda)) return S_OK_;
    if (StartType() == MotionFunctionType::CubicSpline) {
        Warn("Symmetry factor at point index: %u is ignored. Not supported by Cubic Splines.", startIndex);
        return S_OK_;
    }
    if (StartType() == MotionFunctionType::Linear) {
        Warn("Symmetry factor at point index: %u is ignored. Not supported by Linear motion function.", startIndex);
        return S_OK_;
    }
    // A function of order 0 counts as rest-to-rest. Otherwise each derivative up to the order must
    // be zero at both ends: for Polynom5 these are velocity and acceleration at the start and at
    // the end.
    bool rest = o == 0;
    if (!rest) {
        rest = true;
        for (uint32_t i = 1; i <= o; ++i) rest = rest && NearZero(s[i - 1]) && NearZero(e[i - 1]);
    }
    if (!rest) {
        Warn("Symmetry factor at point index: %u is ignored. Only supported by rest-to-rest motion functions.",
             startIndex);
        return S_OK_;
    }
    // Both distances, to 0 and to 1, must exceed an absolute and a relative margin of 1e-12. A
    // factor of 0.3 passes; 0 and 1 fail, and so do infinities and NaN.
    const bool inside = std::isfinite(lambda) && lambda > 1e-12 && lambda > 1e-12 * std::fabs(lambda) &&
                        1 - lambda > 1e-12 && 1 - lambda > 1e-12 * std::fabs(lambda);
    if (!inside) {
        Warn("Invalid Symmetry factor at point index: %u. Symmetry outside the open interval (0, 1) (error ID: "
             "0x%08x).",
             startIndex, kHrCamInvalidPoints);
        return kHrCamInvalidPoints;
    }
    // The factor is cleared first, so a value of 0.5 within tolerance returns with it unset, and
    // an earlier factor can't survive.
    function_->symmetryFactor = MotionFunction::kUnset;
    if (std::fabs(lambda - 0.5) <= 1e-12 || std::fabs(lambda - 0.5) <= 5e-13 * std::fabs(lambda + 0.5)) return S_OK_;
    const MotionFunction& f = *function_;
    const double stored[6] = {f.startVelocity, f.startAcceleration, f.startJerk,
                              f.endVelocity,   f.endAcceleration,   f.endJerk};
    // Checks the conditions as the function itself holds them; a NaN entry is skipped.
    for (double v : stored) {
        if (!std::isnan(v) && !NearZero(v)) {
            Warn("Invalid Symmetry factor at point index: %u.Only supported by rest-to-rest motion functions (error "
                 "ID: 0x%08x).",
                 startIndex, kHrCamInvalidPoints);
            return kHrCamInvalidPoints;
        }
    }
    function_->symmetryFactor = lambda;
    return S_OK_;
}

HRESULT CamSegment::Calculate() {
    // Cleared before anything can fail, so a segment whose preparation fails is not used as a
    // source of derivatives by its neighbours.
    calculated_ = 0;
    if (StartType() == MotionFunctionType::Undefined || !function_) return kHrCamInvalidTable;
    if (function_->Prepare() != kMfOk) {
        Warn("Motion function starting at point index %u cannot be calculated (error ID: 0x%08x).",
             PointIndexOfMaster(StartPoint().MasterPosition) + 1, kHrCamInvalidPoints);
        return kHrCamInvalidPoints;
    }
    calculated_ = 1;
    return S_OK_;
}

// ---- CamTable ---------------------------------------------------------------------

CamTable::CamTable(McLogger* logger) : logger_(logger) {}

CamTable::~CamTable() { Reset(); }

void CamTable::Log(uint32_t type, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    cam_table_detail::LogTo(logger_, type, format, args);
    va_end(args);
}

void CamTable::DestroySegments() {
    for (CamSegment* s : segments_) delete s;
    segments_.Destroy();
}

// Segments go first because they reach the points through this table. Continuity returns to 3, so
// a caller that resets and refills the table has to set it again, as SetPoints does.
void CamTable::Reset() {
    DestroySegments();
    points_.Destroy();
    active_.Destroy();
    periodic_ = 0;
    valid_ = 0;
    continuity_ = 3;
}

// Tests both ends, then bisects the points between them, which needs strictly increasing masters.
// The index counts ignored points too, so index + 1 is the position in the caller's list that
// messages show. For masters 0, 10, 20, 30 and x = 20, mid 1 moves lo up and mid 2 matches.
uint32_t CamTable::PointIndexOfMaster(double x) const {
    const uint32_t n = PointCount();
    if (n == 0) return 0;
    auto same = [x](double m) { return std::fabs(m - x) <= 1e-12; };
    if (same(points_[0].MasterPosition)) return 0;
    if (same(points_[n - 1].MasterPosition)) return n - 1;
    uint32_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (same(points_[mid].MasterPosition)) return mid;
        if (points_[mid].MasterPosition < x)
            lo = mid;
        else
            hi = mid;
    }
    return n;
}

// The checks before Reset leave the old table untouched when they fail. Any later failure leaves
// the table partly filled, and BuildCamTable then resets it. The points are copied, so the
// caller's array is needed only during this call.
HRESULT CamTable::SetPoints(const CamPointSet& set, bool periodic, uint16_t continuity) {
    using namespace cam_table_detail;
    if (!set.SourceAddress) {
        Log(kLogTypeWarning, "Invalid new set of points. Missing SourceAddress input (error ID: 0x%08x).",
            kHrCamMissingInput);
        return kHrCamMissingInput;
    }
    const uint32_t n = set.NumberOfPoints;
    if (n < 2) {
        Log(kLogTypeWarning,
            "Invalid new set of points. NumberOfPoints input cannot be less than 2 (error ID: 0x%08x).",
            kHrCamTooFewPoints);
        return kHrCamTooFewPoints;
    }
    const CamPoint* in = set.SourceAddress;
    if (in[0].Ignore || in[n - 1].Ignore) {
        Log(kLogTypeWarning, "Invalid new set of points. First and last points cannot be ignored (error ID: 0x%08x).",
            kHrCamInvalidPoints);
        return kHrCamInvalidPoints;
    }
    Reset();
    periodic_ = periodic ? 1 : 0;
    // The segments, counted by the rule that builds them below.
    uint32_t segments = 0;
    {
        const CamPoint* start = nullptr;
        for (uint32_t j = 0; j < n; ++j) {
            if (in[j].Ignore) continue;
            if (start && ClosesHere(*start, in[j], j + 1 == n)) {
                ++segments;
                start = &in[j];
            }
            if (!start) start = &in[j];
        }
    }
    // All space is reserved up front, so the loop below pushes within capacity. A null data
    // pointer is how a failed reservation shows.
    points_.Reserve(n);
    active_.Reserve(n);
    segments_.Reserve(segments);
    if (!points_.Data() || !active_.Data() || (segments && !segments_.Data())) {
        Log(kLogTypeError, "Insufficient router memory (error ID: 0x%08x).", kHrCamNoMemory);
        return kHrCamNoMemory;
    }
    uint32_t segmentStart = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const CamPoint& p = in[j];
        const bool last = j + 1 == n;
        // Ignored points are checked as well, because they are stored with the others and
        // PointIndexOfMaster searches across them.
        if (!IsValidCamPoint(p)) {
            Log(kLogTypeWarning,
                "Invalid new set of points. Invalid point at idx: %u. MasterPosition and SlavePosition cannot be "
                "#Default, #Ignore, #Invalid or #Maximum. SlaveVelocity, SlaveAcceleration and SlaveJerk can be at "
                "most #Ignore (error ID: 0x%08x).",
                j + 1, kHrCamInvalidPoints);
            return kHrCamInvalidPoints;
        }
        // Type 0 is accepted for ignored points and for the last point, as neither starts a
        // segment.
        if (p.FunctionType == 0 && !p.Ignore && !last) {
            Log(kLogTypeWarning,
                "Invalid new set of points. Invalid point at idx: %u. Undefined motion function type is not valid "
                "for active points (error ID: 0x%08x).",
                j + 1, kHrCamInvalidPoints);
            return kHrCamInvalidPoints;
        }
        // Compared with the previous input point even if that one is ignored. The negated form
        // rejects equal masters and NaN too.
        if (j > 0 && !(p.MasterPosition > in[j - 1].MasterPosition)) {
            Log(kLogTypeWarning,
                "Invalid new set of points. Invalid point at idx: %u. Master positions must increase monotonically "
                "(error ID: 0x%08x).",
                j + 1, kHrCamInvalidPoints);
            return kHrCamInvalidPoints;
        }
        points_.PushBack(p);
        CamPoint& stored = points_.Back();
        if (IsCamValueGiven(stored.SymmetryFactor)) {
            if (IsSpline(stored)) {
                Log(kLogTypeWarning,
                    "Symmetry factor at point index %u of new set of points is ignored. Not supported by Cubic "
                    "Splines.",
                    j + 1);
                stored.SymmetryFactor = kIgnoreMarker;
            } else if (stored.FunctionType == static_cast<int16_t>(MotionFunctionType::Linear)) {
                Log(kLogTypeWarning,
                    "Symmetry factor at point index %u of new set of points is ignored. Not supported by Linear "
                    "motion function.",
                    j + 1);
                stored.SymmetryFactor = kIgnoreMarker;
            }
        }
        // An ignored point stays in points_ but gets no entry in active_. Segment bounds are
        // indices into active_, so they skip it.
        if (stored.Ignore) continue;
        active_.PushBack(j);
        const uint32_t here = ActiveCount() - 1;
        if (here == 0) continue;
        if (!ClosesHere(ActivePoint(segmentStart), stored, last)) continue;
        // Neighbouring segments share their joint: four active linear points give 0-1, 1-2 and
        // 2-3.
        CamSegment* s = new CamSegment(this, segmentStart, here);
        if (!segments_.Empty()) {
            s->previous = segments_.Back();
            segments_.Back()->next = s;
        }
        segments_.PushBack(s);
        segmentStart = here;
    }
    // Closes the chain into a ring so that the first and last segments exchange derivatives across
    // the wrap. A lone segment is left unlinked, as it would become its own neighbour.
    if (periodic_ && SegmentCount() > 1) {
        segments_[0]->previous = segments_.Back();
        segments_.Back()->next = segments_[0];
    }
    CamPoint& lastPoint = points_.Back();
    if (IsCamValueGiven(lastPoint.SymmetryFactor)) {
        Log(kLogTypeWarning,
            "Symmetry factor of the last point is irrelevant during camming table calculations and it is "
            "internally set to Ignore.");
        lastPoint.SymmetryFactor = kIgnoreMarker;
    }
    if (lastPoint.FunctionType != 0) {
        Log(kLogTypeWarning,
            "Motion function type of the last point is irrelevant during camming table calculations and it is "
            "internally set to Undefined.");
        lastPoint.FunctionType = 0;
    }
    // Must be set before the functions are created, since CreateSpline reads it to decide which
    // derivatives count as constraints. Reset above had put it back to 3.
    continuity_ = continuity;
    for (CamSegment* s : segments_) {
        HRESULT code = kHrCamTooFewPoints;
        if (ActiveCount() >= 2 && s->Start() < s->End() && s->End() < ActiveCount() &&
            s->StartType() != MotionFunctionType::Undefined)
            code = s->StartType() == MotionFunctionType::CubicSpline ? s->CreateSpline() : s->CreateMotionFunction();
        if (code < 0) return code;
    }
    return S_OK_;
}

// The pass in which BuildCamTable calculates the segment; lower orders go first so that higher
// ones can adapt to them. A spline moves one pass earlier if both neighbours have its order, a
// missing one counting as equal. Between two Polynom3 segments it goes in pass 0 and they follow
// its velocity; between a Linear and a Polynom3 it waits for pass 1 and takes the Linear's slope.
uint32_t CamTable::GetSegmentLevel(uint32_t j) const {
    const CamSegment& s = *segments_[j];
    const uint32_t o = s.ConstraintOrder();
    if (s.StartType() != MotionFunctionType::CubicSpline || o == 0) return o;
    const bool p = j == 0 || o == segments_[j - 1]->ConstraintOrder();
    const bool q = j + 1 == SegmentCount() || o == segments_[j + 1]->ConstraintOrder();
    return p && q ? o - 1 : o;
}

// Starts from 3 and lowers the result at each joint to the highest order that still matches. If
// the velocities agree but the accelerations differ by more than the tolerance, the result is 1.
// Positions are not compared, so 0 is the floor.
HRESULT CamTable::MeasureContinuity(double tolerance, uint32_t* achieved) {
    uint32_t a = 3;
    const uint32_t n = SegmentCount();
    for (uint32_t i = 0; i < n; ++i) {
        CamSegment& s = *segments_[i];
        // The third derivative of a cubic spline may jump at its inner points, so a spline over
        // more than two points caps the result at 2. This stands before the break below so that
        // the last segment is covered too.
        if (s.StartType() == MotionFunctionType::CubicSpline && s.End() - s.Start() > 1 && a > 2) a = 2;
        if (i + 1 == n && !periodic_) break;
        // In a periodic table the last segment is compared with the first; a single segment is
        // compared with itself, end against start.
        CamSegment& t = *segments_[i + 1 == n ? 0 : i + 1];
        if (!s.IsCalculated() || !t.IsCalculated() || !s.Function() || !t.Function()) return kHrCamInvalidTable;
        double v0, a0, j0, v1, a1, j1;
        if (s.Function()->Evaluate(s.EndPoint().MasterPosition, nullptr, &v0, &a0, &j0) != kMfOk ||
            t.Function()->Evaluate(t.StartPoint().MasterPosition, nullptr, &v1, &a1, &j1) != kMfOk)
            return kHrCamMotionFunction;
        // Written as a negated comparison so that a NaN derivative counts as a mismatch. Nothing
        // can lower the result below 0, so the loop ends here.
        if (!(std::fabs(v0 - v1) <= tolerance) && a > 0) {
            a = 0;
            break;
        }
        if (!(std::fabs(a0 - a1) <= tolerance) && a > 1) a = 1;
        if (!(std::fabs(j0 - j1) <= tolerance) && a > 2) a = 2;
    }
    *achieved = a;
    return S_OK_;
}

HRESULT CamTable::CheckContinuity() {
    uint32_t a = 0;
    const HRESULT code = MeasureContinuity(1e-6, &a);
    if (code != S_OK_) return code;
    if (a >= continuity_) return S_OK_;
    Log(kLogTypeWarning,
        "New set of data points cannot satisfy the continuity requirement: %s. Maximum continuity from given "
        "points: %s. (error ID: 0x%08x).",
        CamContinuityName(continuity_), CamContinuityName(a), kHrCamInvalidPoints);
    return kHrCamInvalidPoints;
}

uint32_t CamTable::FindSegment(double x) const {
    const uint32_t n = SegmentCount();
    if (n < 2) return 0;
    // From the last end point on, x belongs to the last segment. Elsewhere a master on a joint
    // belongs to the segment that starts there, and an x before the first start yields segment 0.
    if (x >= segments_[n - 1]->EndPoint().MasterPosition) return n - 1;
    uint32_t lo = 0, hi = n;  // start(lo) <= x < start(hi)
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (segments_[mid]->StartPoint().MasterPosition <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Outside the master range a non-periodic table holds its end position with zero derivatives. A
// periodic one folds x back into the range and adds the slave rise of the periods skipped.
HRESULT CamTable::Evaluate(double x, double* slave, double* velocity, double* acceleration, double* jerk) {
    const uint32_t n = PointCount();
    const double first = n ? points_[0].MasterPosition : 0, last = n ? points_[n - 1].MasterPosition : 0;
    if (!valid_ || n < 2 || SegmentCount() == 0 || !(std::fabs(last - first) >= 1e-12)) {
        Log(kLogTypeWarning, "Cam table cannot be evaluated. Invalid cam table (error ID: 0x%08x).",
            kHrCamInvalidTable);
        return kHrCamInvalidTable;
    }
    if (!slave) {
        Log(kLogTypeWarning,
            "Cam table cannot be evaluated. Missing input to return the slave position (error ID: 0x%08x).",
            kHrCamMissingInput);
        return kHrCamMissingInput;
    }
    const double range = last - first;
    double k = 0;
    // The negated test also brings NaN in here.
    if (!(x >= first && x <= last)) {
        if (!periodic_) {
            // Below the range (or NaN) the first slave, above it the last.
            *slave = x > last ? points_[n - 1].SlavePosition : points_[0].SlavePosition;
            if (velocity) *velocity = 0;
            if (acceleration) *acceleration = 0;
            if (jerk) *jerk = 0;
            return S_OK_;
        }
        if (!std::isfinite(x)) return kHrCamMotionFunction;
        // Counts whole periods. With masters 0 to 360, x = 730 gives k = 2 and x = 10, and x = -10
        // gives k = -1 and x = 350. The small addend keeps an x that rounding put just under a
        // period boundary from falling into the period before; the clamp below absorbs the
        // rounding that is left.
        k = std::floor((x - first) / range + 1e-12);
        x -= k * range;
        x = x < first ? first : (x > last ? last : x);
    }
    CamSegment& s = *segments_[FindSegment(x)];
    if (!s.IsCalculated() || !s.Function()) return kHrCamInvalidTable;
    if (s.Function()->Evaluate(x, slave, velocity, acceleration, jerk) != kMfOk) return kHrCamMotionFunction;
    // At the ends the stored slave positions replace the computed ones, so rounding in the motion
    // function doesn't show there.
    if (std::fabs(x - first) <= 1e-12) *slave = points_[0].SlavePosition;
    if (std::fabs(x - last) <= 1e-12) *slave = points_[n - 1].SlavePosition;
    if (periodic_) {
        // Carries a cam that doesn't return to its starting slave position on through the periods:
        // with slaves 0 to 100 and k = 2, 200 is added. The derivatives need no such shift.
        const double rise = points_[n - 1].SlavePosition - points_[0].SlavePosition;
        if (std::fabs(rise) > 1e-12) *slave += k * rise;
    }
    return S_OK_;
}

// ---- the builder ------------------------------------------------------------------

HRESULT BuildCamTable(CamTable& table, const CamPointSet& points, bool periodic, uint16_t continuity) {
    HRESULT code = table.SetPoints(points, periodic, continuity);
    if (code == S_OK_ && (table.ActiveCount() < 2 || table.SegmentCount() == 0)) code = kHrCamTooFewPoints;
    // Levels run from 0 to 3, one pass each. Constraints are applied and the function calculated
    // for one segment before the next is touched, so later segments, even in the same pass, can
    // read its boundary derivatives.
    for (uint32_t pass = 0; pass <= 3 && code >= 0; ++pass) {
        for (uint32_t i = 0; i < table.SegmentCount() && code >= 0; ++i) {
            if (table.GetSegmentLevel(i) != pass) continue;
            code = table.Segment(i)->ApplyConstraints();
            if (code >= 0) code = table.Segment(i)->Calculate();
        }
    }
    if (code >= 0) code = table.CheckContinuity();
    if (code < 0) {
        table.Reset();
        return code;
    }
    table.SetValid(true);
    return S_OK_;
}

// ---- CamCurveBuffer -----------------------------------------------------------------

CamCurveBuffer::CamCurveBuffer(McLogger* logger)
    : first_(logger), second_(logger), front_(&first_), back_(&second_) {
    InitializeSpinLock(buildLock_);
    InitializeSpinLock(publishLock_);
}

CamCurveBuffer::~CamCurveBuffer() {
    DeleteSpinLock(buildLock_);
    DeleteSpinLock(publishLock_);
}

// The build lock is held throughout, so one builder at a time works on the back table. The publish
// lock covers only the pointer swap, so readers never wait for the calculation. After a failed
// build the front table stays in use.
HRESULT CamCurveBuffer::Build(const CamPointSet& points, bool periodic, uint16_t continuity) {
    RtSpinLockGuard build(buildLock_);
    const HRESULT code = BuildCamTable(*back_, points, periodic, continuity);
    if (code == S_OK_) {
        RtSpinLockGuard publish(publishLock_);
        CamTable* t = front_;
        front_ = back_;
        back_ = t;
    }
    // After a swap this is the former front table. It can be cleared without the publish lock
    // because readers hold that lock for their whole call, so none is still inside it.
    back_->Reset();
    return code;
}

HRESULT CamCurveBuffer::Evaluate(double x, double* slave, double* velocity, double* acceleration, double* jerk) {
    RtSpinLockGuard publish(publishLock_);
    return front_->Evaluate(x, slave, velocity, acceleration, jerk);
}

// Both ends are read under one lock and so belong to the same table. A separate Evaluate or
// FrontIsValid call may already see a newer one.
void CamCurveBuffer::FrontRange(double* first, double* last) {
    RtSpinLockGuard publish(publishLock_);
    const bool valid = front_->IsValid() && front_->PointCount() >= 2;
    if (first) *first = valid ? front_->Point(0).MasterPosition : MotionFunction::kUnset;
    if (last) *last = valid ? front_->Point(front_->PointCount() - 1).MasterPosition : MotionFunction::kUnset;
}

bool CamCurveBuffer::FrontIsValid() {
    RtSpinLockGuard publish(publishLock_);
    return front_->IsValid();
}
