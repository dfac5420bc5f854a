// Loads of a valve characteristic curve from outside: point lists given to
// the table, boot-data files through the read handler into a curve object
// over the table, the copy and restore of a valve characterisation's
// linearisation guard, single points inserted and removed, and writes and
// commits of the interpolation limits; evaluations in between. A reference
// written here from the curve's rules decides which lists a load takes; a
// taken list is what the table then holds, a refused one (and a refused
// file) leaves the table as it was; the table keeps each side within its
// capacity, sorted outward and rising; a restore puts back what the guard
// found; an evaluation of a bounded curve is finite; nothing stays
// allocated.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_store.h"
#include "axis/valve/identification/kycom_parameter_guards.h"
#include "axis/valve/valve_curve_evaluator.h"
#include "fuzz_support.h"
#include "ortelia/ortelia.h"

namespace {
namespace valve_loads_fuzz {

// Used by the reference in two ways: the least gap by which both coordinates must grow, and the
// half width of the zone around linear 0 that counts as the zero point. Values 0.5 and 0.5 + 5e-13
// therefore do not rise.
constexpr double kBand = 1e-12;

// The curve object as the axis has it: its points are the table's.
class CurveObject final : public IValveCharacteristicCurve {
public:
    explicit CurveObject(ValveCurveTable& table) : table_(table) {}
    // The counts are fixed because the object lives on the stack of the step that uses it. Release
    // never reports 0, and no reference dropped by a holder can delete the object.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT EnableValveLinearization() override { return S_OK_; }
    HRESULT DisableValveLinearization() override { return S_OK_; }
    HRESULT ReadValveLinearization(bool* enabled) override {
        *enabled = false;
        return S_OK_;
    }
    // Only success or failure passes through the interface; the reason a load gives for refusing
    // is lost here and is checked in LoadList instead.
    HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) override {
        return LoadValveCurvePoints(table_, pairs, count).ok ? S_OK_ : E_FAIL_;
    }
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override {
        RtVector<ValveCurvePair> all;
        CollectValveCurvePoints(table_, all);
        // Asking for more points than the table holds fails before anything is written. Asking for
        // fewer gives the first ones in the collected order.
        if (count > all.Count()) return E_FAIL_;
        // A count of 0 skips the copy, so pairs may be null then.
        if (count > 0) std::memcpy(pairs, all.Data(), count * sizeof(ValveCurvePair));
        return S_OK_;
    }
    HRESULT GetPointCount(uint32_t* count) override {
        *count = CountValveCurvePoints(table_);
        return S_OK_;
    }

private:
    ValveCurveTable& table_;
};

// Everything the table holds, ids included.
struct Snapshot {
    std::vector<ValveCurvePoint> negative, positive;
    ValveCurvePair zero;
    uint32_t zeroId;
    bool operator==(const Snapshot& o) const {
        // Doubles are compared by their bits: a NaN equals itself, and -0.0 differs from 0.0, so
        // "unchanged" means exactly that. The points are compared field by field, which keeps
        // padding out of the result.
        auto same = [](const std::vector<ValveCurvePoint>& a, const std::vector<ValveCurvePoint>& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (std::memcmp(&a[i].nonlinear, &b[i].nonlinear, 8) || std::memcmp(&a[i].linear, &b[i].linear, 8) ||
                    a[i].id != b[i].id)
                    return false;
            return true;
        };
        return same(negative, o.negative) && same(positive, o.positive) &&
               std::memcmp(&zero, &o.zero, sizeof zero) == 0 && zeroId == o.zeroId;
    }
};

Snapshot Take(const ValveCurveTable& t) {
    Snapshot s;
    // Must come before the copies below, which trust the counts: a count beyond the capacity would
    // read past the entries.
    FUZZ_CHECK(t.negative.count <= kValveCurveSideCapacity && t.positive.count <= kValveCurveSideCapacity,
               "each side within its capacity");
    s.negative.assign(t.negative.entries, t.negative.entries + t.negative.count);
    s.positive.assign(t.positive.entries, t.positive.entries + t.positive.count);
    s.zero = t.zero;
    s.zeroId = t.zeroId;
    return s;
}

// Each side sorted outward from zero and rising outward, every value finite.
void CheckSides(const ValveCurveTable& t) {
    const Snapshot s = Take(t);
    FUZZ_CHECK(std::isfinite(s.zero.nonlinear) && std::isfinite(s.zero.linear), "a finite zero point");
    for (int side = 0; side < 2; ++side) {
        const std::vector<ValveCurvePoint>& e = side ? s.positive : s.negative;
        // Mirrors the negative side so that one set of tests serves both. A negative point with
        // linear -0.5 gives -1 * -0.5 = 0.5, which passes as greater than 0.
        const double sign = side ? 1.0 : -1.0;
        for (size_t i = 0; i < e.size(); ++i) {
            FUZZ_CHECK(std::isfinite(e[i].nonlinear) && std::isfinite(e[i].linear), "finite points");
            FUZZ_CHECK(sign * e[i].linear > 0.0, "a side's points on its side of zero");
            // The innermost point has no neighbour further in, so its value is measured against
            // the zero point.
            const double innerN = i ? e[i - 1].nonlinear : s.zero.nonlinear;
            FUZZ_CHECK(sign * (e[i].nonlinear - innerN) > 0.0, "the value rises outward");
            // Equal keys may stand side by side (an insert beside two
            // loaded points closer than its match band): never reversed.
            if (i) FUZZ_CHECK(sign * (e[i].linear - e[i - 1].linear) >= 0.0, "a side sorted outward");
        }
    }
}

// Which lists a load takes and what the table then holds.
struct LoadReference {
    // While this is false the other fields may be half filled, since the reference returns at the
    // first broken rule. CheckLoaded is called only once a load was taken and this was found to
    // agree.
    bool ok;
    std::vector<ValveCurvePair> negative;  // outward
    std::vector<ValveCurvePair> positive;
    bool hasZero;
    ValveCurvePair zero;
};

// Only b is tested for being finite. Callers walk a chain in which a was already vetted, which is
// why the first point of a list gets its own test in Reference.
bool Rises(const ValveCurvePair& a, const ValveCurvePair& b) {
    return std::isfinite(b.nonlinear) && std::isfinite(b.linear) && b.nonlinear > a.nonlinear + kBand &&
           b.linear > a.linear + kBand;
}

// Works out independently of the table code whether a list is taken: the whole list must rise,
// then it is split at zero, joined to the table's zero point if it brings none, and measured
// against end points and capacity. An empty list passes when the table's zero lies between the end
// points.
LoadReference Reference(const std::vector<ValveCurvePair>& list, const ValveCurvePair& tableZero) {
    LoadReference r{false, {}, {}, false, {0, 0}};
    if (!list.empty() && !(std::isfinite(list[0].nonlinear) && std::isfinite(list[0].linear))) return r;
    for (size_t i = 1; i < list.size(); ++i)
        if (!Rises(list[i - 1], list[i])) return r;
    std::vector<ValveCurvePair> neg;
    for (const ValveCurvePair& p : list) {
        if (p.linear < -kBand) {
            neg.push_back(p);
        } else if (std::fabs(p.linear) <= kBand) {
            // Two rising points can both fall into the zero zone, for example linear -0.9e-12 and
            // 0.9e-12, which are 1.8e-12 apart. The first is the zero point and the second is
            // dropped.
            if (!r.hasZero) {
                r.hasZero = true;
                r.zero = p;
            }
        } else {
            r.positive.push_back(p);
        }
    }
    // The list runs from far negative towards zero while the table stores outward, so -1, -0.5
    // becomes -0.5, -1.
    r.negative.assign(neg.rbegin(), neg.rend());
    // A list without a zero point keeps the table's, which must then fit between the two sides.
    // With a table zero of (0, 0), a last negative point whose value is 0.2 is refused because the
    // curve would fall from 0.2 to 0.
    if (!r.hasZero) {
        if (!neg.empty() && !Rises(neg.back(), tableZero)) return r;
        if (!r.positive.empty() && !Rises(tableZero, r.positive.front())) return r;
    }
    // An empty side ends in its end point (end value 1).
    const ValveCurvePair zero = r.hasZero ? r.zero : tableZero;
    // With no negative points, a zero point whose value is -1 is refused: it does not lie above
    // the end point (-1, -1) by more than the band.
    if (r.negative.empty() && !Rises({-1.0, -1.0}, zero)) return r;
    if (r.positive.empty() && !Rises(zero, {1.0, 1.0})) return r;
    if (r.negative.size() > kValveCurveSideCapacity || r.positive.size() > kValveCurveSideCapacity) return r;
    r.ok = true;
    return r;
}

// The old zero point is passed in because the load may already have replaced the one in the table.
// Loaded points are expected to carry id 0.
void CheckLoaded(const ValveCurveTable& t, const LoadReference& r, const ValveCurvePair& oldZero) {
    const Snapshot s = Take(t);
    auto same = [](const std::vector<ValveCurvePoint>& got, const std::vector<ValveCurvePair>& want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::memcmp(&got[i].nonlinear, &want[i].nonlinear, 8) ||
                std::memcmp(&got[i].linear, &want[i].linear, 8) || got[i].id != 0)
                return false;
        return true;
    };
    FUZZ_CHECK(same(s.negative, r.negative) && same(s.positive, r.positive), "a taken list is what the table holds");
    const ValveCurvePair zero = r.hasZero ? r.zero : oldZero;
    FUZZ_CHECK(std::memcmp(&s.zero, &zero, sizeof zero) == 0, "the list's zero point, else the table's");
}

// A point: raw doubles, or small steps so that rising lists come often.
ValveCurvePair NextPoint(FuzzInput& in, bool raw, ValveCurvePair& at) {
    if (raw) {
        ValveCurvePair p;
        // Taking all 64 bits from the input lets NaN, infinities and denormals reach the table as
        // well as ordinary numbers.
        const uint64_t n = uint64_t(in.U32()) | uint64_t(in.U32()) << 32;
        const uint64_t l = uint64_t(in.U32()) | uint64_t(in.U32()) << 32;
        std::memcpy(&p.nonlinear, &n, 8);
        std::memcpy(&p.linear, &l, 8);
        return p;
    }
    const uint8_t a = in.Byte();
    const uint8_t b = in.Byte();
    // A byte of 16 stands still, smaller ones step back and larger ones forward: 20 adds 4/64 =
    // 0.0625, and the range is -0.25 to about 3.73. The smallest step forward, 1/128 in linear, is
    // far wider than kBand, so the band never decides between small steps.
    at.nonlinear += (int(a) - 16) / 64.0;
    at.linear += (int(b) - 16) / 128.0;
    return at;
}

std::vector<ValveCurvePair> NextList(FuzzInput& in) {
    // The low bit picks raw points and the other seven give a count of 0 to 127. Counts from 112
    // up are replaced by a 16-bit number below 1200.
    const uint8_t head = in.Byte();
    const bool raw = head & 1;
    uint32_t count = head >> 1;
    if (count >= 0x70) count = in.U16() % 1200;  // up to past a full curve
    // The walk starts between -15.9375 and 0 in both coordinates, so a rising list can cross zero
    // and fill both sides. Raw points ignore this start, though its bytes are still consumed.
    ValveCurvePair at{-double(in.Byte()) / 16, -double(in.Byte()) / 16};
    std::vector<ValveCurvePair> list;
    // The count is an upper bound: the list also ends when the input runs out, and a raw point is
    // begun only with its full 16 bytes left.
    for (uint32_t i = 0; i < count && (raw ? in.Left() >= 16 : !in.Empty()); ++i) list.push_back(NextPoint(in, raw, at));
    return list;
}

bool Bounded(const ValveCurveTable& t) {
    const Snapshot s = Take(t);
    // Written as a negated "within" test so that NaN, which fails every comparison, counts as
    // unbounded. Products of two values up to 1e100 stay well inside the range of a double.
    if (!(std::fabs(s.zero.nonlinear) <= 1e100 && std::fabs(s.zero.linear) <= 1e100)) return false;
    for (const auto* side : {&s.negative, &s.positive})
        for (const ValveCurvePoint& p : *side)
            if (!(std::fabs(p.nonlinear) <= 1e100 && std::fabs(p.linear) <= 1e100)) return false;
    return std::fabs(t.endValue) <= 1e100;
}

void LoadList(ValveCurveTable& t, FuzzInput& in) {
    const std::vector<ValveCurvePair> list = NextList(in);
    const Snapshot before = Take(t);
    // The reference has to be asked before the load, because it reads the zero point that a taken
    // list may overwrite.
    const LoadReference r = Reference(list, t.zero);
    const ValveCurveResult got = LoadValveCurvePoints(t, list.empty() ? nullptr : list.data(), uint32_t(list.size()));
    FUZZ_CHECK(got.ok == r.ok, "a load takes what the reference takes");
    if (got.ok) {
        CheckLoaded(t, r, before.zero);
    } else {
        FUZZ_CHECK(got.error >= 0 && got.error <= 2, "a refusal with a known reason");
        FUZZ_CHECK(Take(t) == before, "a refused list changes nothing");
    }
}

void LoadFile(ValveCurveTable& t, FuzzInput& in) {
    const std::vector<ValveCurvePair> list = NextList(in);
    // Three independent bits shape the file: 1 drops the leading 16 bytes, 2 overwrites the count,
    // 4 cuts bytes off the end. With none set the image is as written.
    const uint8_t form = in.Byte();
    std::vector<uint8_t> file(BootDataImageBytes(uint32_t(list.size())));
    WriteBootDataImage(file.data(), list.data(), uint32_t(list.size()));
    // Pairs are written {value, key}: the reference reads them back alike.
    if (form & 1) file.erase(file.begin(), file.begin() + 16);  // the older form
    if (form & 2) {
        // A count of the input's own, which may say more than the file holds.
        const uint32_t count = in.U16();
        // The count sits at byte 20 of the full image, so dropping the first 16 bytes moves it to
        // 20 - 16 = 4. This has to happen before the cut below, which may leave fewer bytes than
        // the field needs.
        std::memcpy(file.data() + ((form & 1) ? 4 : 20), &count, 4);
    }
    // The cut is capped at the file's size, so a 40-byte file cut by 200 becomes empty and reaches
    // the handler as a null pointer with size 0.
    if (form & 4) file.resize(file.size() - std::min<size_t>(file.size(), in.Byte()));
    const Snapshot before = Take(t);
    // Declared before the request, so the curve outlives the reference the request adopts below.
    CurveObject curve(t);
    FuzzLogger logger;
    RtSharedPtr<CommandStatus> status = MakeSharedInPlace<BasicCommandStatus>();
    ValveCurveFileRequest request;
    request.name = RtString("Fuzz");
    request.curve.ref = InterfaceRef<IValveCharacteristicCurve>::Adopt(&curve);
    request.filePath = RtString("fuzz.bootdata");
    request.status.status = status;
    {
        // The handler's own scope ends before the status and the log are read, so whatever its
        // destructor still does is part of what gets checked.
        BootDataReadHandler handler(request, &logger);
        handler(file.empty() ? nullptr : file.data(), file.size());
    }
    const uint32_t error = uint32_t(status->PrimaryErrorId());
    FUZZ_CHECK(error == 0 || error == 0x98118148u, "a file is taken or refused with 0x98118148");
    // The size is tested before the first line is touched, so a refusal that logged nothing fails
    // the check instead of reading an empty list.
    FUZZ_CHECK(error == 0 ? logger.lines.empty() : logger.lines.size() == 1 && IsOnePrintableLine(logger.lines[0]),
               "a refused file logs one printable line");
    if (error != 0) FUZZ_CHECK(Take(t) == before, "a refused file changes nothing");
    DestroyFileAccessContext(request);
}

void CopyAndRestore(ValveCurveTable& t, FuzzInput& in) {
    CurveObject curve(t);
    FuzzLogger logger;
    RtVector<ValveCurvePair> found;
    // Collected before the guard exists, so this is the table's state from before the guard could
    // touch the curve.
    CollectValveCurvePoints(t, found);
    const Snapshot before = Take(t);
    ValveLinearizationGuard guard(&logger, &curve);
    const std::vector<ValveCurvePair> list = NextList(in);
    const ValveGuardCopyResult copied = guard.CopyData(list.empty() ? nullptr : list.data(), uint32_t(list.size()));
    if (!copied.ok) FUZZ_CHECK(Take(t) == before, "a refused copy changes nothing");
    // Called whether or not the copy was taken, so the guard must also cope with a restore after a
    // refused copy.
    const ValveGuardCopyResult restored = guard.RestoreInitialData();
    // Removing a side's last point can leave a curve that falls into its end
    // point, which no load takes back; any curve a load takes goes back.
    std::vector<ValveCurvePair> foundList(found.Data(), found.Data() + found.Count());
    if (!Reference(foundList, before.zero).ok) return;
    FUZZ_CHECK(restored.ok, "the curve the guard found goes back");
    RtVector<ValveCurvePair> back;
    CollectValveCurvePoints(t, back);
    // Points are compared without their ids: the curve interface passes only pairs, and a loaded
    // point gets id 0, so ids need not survive the round trip.
    FUZZ_CHECK(back.Count() == found.Count() &&
                   std::memcmp(back.Data(), found.Data(), found.Count() * sizeof(ValveCurvePair)) == 0,
               "as it was found");
}

void InsertOrRemove(ValveCurveTable& t, FuzzInput& in) {
    // Bit 1 chooses insertion, in which bit 2 asks for a raw point and bit 4 for insertion by id.
    // Without bit 1, bit 2 chooses between the two ways of removing.
    const uint8_t kind = in.Byte();
    const Snapshot before = Take(t);
    if (kind & 1) {
        // Signed bytes put the start on either side of zero, from -4 to about 3.97 in value and -2
        // to about 1.98 in linear; NextPoint then adds one small step.
        ValveCurvePair at{double(int8_t(in.Byte())) / 32, double(int8_t(in.Byte())) / 64};
        const ValveCurvePair p = NextPoint(in, kind & 2, at);
        if (kind & 4) {
            const ValveCurveInsertByIdResult r = InsertValveCurvePointById(t, p);
            if (!r.ok) FUZZ_CHECK(Take(t) == before, "a refused point changes nothing");
        } else {
            const ValveCurveInsertResult r = InsertValveCurvePoint(t, p);
            if (!r.ok) FUZZ_CHECK(Take(t) == before, "a refused point changes nothing");
        }
    } else if (kind & 2) {
        // The arguments come from the input without regard to what the table holds, so a refusal
        // is an ordinary outcome and only has to leave the table alone.
        const bool removed = RemoveValveCurvePoint(t, int32_t(in.Byte() % 4), in.U16());
        if (!removed) FUZZ_CHECK(Take(t) == before, "a refused removal changes nothing");
    } else {
        const bool removed = RemoveValveCurvePointById(t, in.U16());
        if (!removed) FUZZ_CHECK(Take(t) == before, "a refused removal changes nothing");
    }
}

double NextDouble(FuzzInput& in) {
    const uint8_t k = in.Byte();
    if (k & 1) {
        const uint64_t b = uint64_t(in.U32()) | uint64_t(in.U32()) << 32;
        double v;
        std::memcpy(&v, &b, 8);
        return v;
    }
    // Only even bytes get here, giving steps of 0.02 from -1.28 to 1.26. That covers -1 to 1 and a
    // little beyond on both sides; 128 gives exactly 0.
    return (double(k) - 128.0) / 100.0;
}

void Limits(ValveCurveEvaluator& evaluator, FuzzInput& in, FuzzLogger& logger) {
    const uint8_t kind = in.Byte();
    const uint32_t pid = (kind & 1) ? kPidPositiveInterpolationLimit
                                    : ((kind & 2) ? kPidNegativeInterpolationLimit : in.U32());
    const double value = NextDouble(in);
    const double beforePositive = evaluator.ActiveSet().effectivePositive;
    const double beforeNegative = evaluator.ActiveSet().effectiveNegative;
    const HRESULT written = evaluator.WriteInterpolationLimit(pid, value);
    // Whether a write succeeds depends on the parameter id alone. Even a NaN is accepted at this
    // stage, and the value is judged by the commit.
    FUZZ_CHECK(Succeeded(written) == (pid == kPidPositiveInterpolationLimit || pid == kPidNegativeInterpolationLimit),
               "a write takes the two limits only");
    // Without bit 4 the write is left uncommitted, so a later commit can follow several writes.
    if (!(kind & 4)) return;
    // The logger is shared by all steps, so old lines must go before the test for exactly one line
    // can mean this commit.
    logger.lines.clear();
    const HRESULT committed = evaluator.CommitValveCurveParameters();
    // As the owner does once the commit is through.
    evaluator.ClearPendingCommit();
    const ValveCurveParameterSet& after = evaluator.ActiveSet();
    if (Failed(committed)) {
        FUZZ_CHECK(committed == kHrValveLimitInvalid && logger.lines.size() == 1 &&
                       IsOnePrintableLine(logger.lines[0]),
                   "a refused commit says so once");
        FUZZ_CHECK(std::memcmp(&after.effectivePositive, &beforePositive, 8) == 0 &&
                       std::memcmp(&after.effectiveNegative, &beforeNegative, 8) == 0,
                   "a refused commit keeps the limits in force");
    } else {
        // The positive limit may fall below 0 by the band, while the other three bounds are exact.
        // A NaN fails each comparison and is caught here too.
        FUZZ_CHECK(after.effectivePositive >= -kBand && after.effectivePositive <= 1.0 &&
                       after.effectiveNegative <= 0.0 && after.effectiveNegative >= -1.0,
                   "the limits in force are within the range");
    }
}

void Evaluate(ValveCurveEvaluator& evaluator, FuzzInput& in) {
    // One answer serves all the evaluations below, since nothing in the loop loads or edits
    // points. On an unbounded curve the calls still run, but their results are not judged.
    const bool bounded = Bounded(evaluator.Table());
    for (int i = 0, n = 1 + in.Byte() % 4; i < n; ++i) {
        const double x = NextDouble(in);
        const double y = evaluator.Evaluate(x);
        if (bounded && std::fabs(x) <= 1e3) FUZZ_CHECK(std::isfinite(y), "a bounded curve evaluates finite");
    }
}

}  // namespace valve_loads_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fz = valve_loads_fuzz;
    FuzzInput in(data, size);
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    {
        FuzzLogger logger;
        ValveCurveEvaluator evaluator("Fuzz", 0x05030177, &logger);
        ValveCurveTable& t = evaluator.Table();
        // One evaluator lives through all the steps, so each action meets the table and limits
        // that earlier ones left behind. The cap of 32 bounds the time spent on a long input.
        for (int step = 0; step < 32 && !in.Empty(); ++step) {
            switch (in.Byte() % 6) {
                case 0: fz::LoadList(t, in); break;
                case 1: fz::LoadFile(t, in); break;
                case 2: fz::CopyAndRestore(t, in); break;
                case 3: fz::InsertOrRemove(t, in); break;
                case 4: fz::Limits(evaluator, in, logger); break;
                default: fz::Evaluate(evaluator, in); break;
            }
            // Runs after every step, including refused ones and those that only touch limits or
            // evaluate, so a broken order is pinned to the step that caused it.
            fz::CheckSides(t);
        }
    }
    // The evaluator and its logger are gone by now, so a block they or any step kept shows up as a
    // difference.
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == blocks, "nothing left allocated");
    return 0;
}
