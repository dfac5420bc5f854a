// Stand-ins for the cam couplings' neighbours: a polynomial cam table
// (periodic or not), a master axis whose setpoint follows a scripted law of
// time, and a rig that builds master sources, couplings and commands on one
// manager.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "axis/coupling/cam_coupling_manager.h"
#include "axis/requests/request_status.h"
#include "axis/support/test_axis.h"
#include "runtime/platform_fakes.h"

// y = c0 + c1 x + c2 x^2 + c3 x^3 on [lo, hi]; a periodic table folds x
// into its range first.
class PolyCamTable final : public FakeObject<ICamTable> {
public:
    PolyCamTable(double lo, double hi, bool periodic, std::array<double, 4> c)
        : lo_(lo), hi_(hi), periodic_(periodic), c_(c) {
        // Both ids are answered with the same ICamTable pointer, so asking for the base or for the
        // table leads to this one object.
        Answer(kIidComponentBase, static_cast<ICamTable*>(this));
        Answer(kIidCamTable, static_cast<ICamTable*>(this));
    }
    bool IsPeriodic() override { return periodic_; }
    HRESULT GetMasterRange(double* first, double* last) override {
        *first = lo_;
        *last = hi_;
        return S_OK_;
    }
    HRESULT Evaluate(double x, double* y, double* dy, double* ddy) override {
        // The failure returns before the outputs are written, so y, dy and ddy keep whatever the
        // caller had in them.
        if (failEvaluate) return Hr(0x98118F00u);
        // A table that isn't periodic takes x as it comes: outside [lo, hi] the polynomial simply
        // runs on, and no range error comes from here.
        if (periodic_) x = Fold(x);
        *y = ((c_[3] * x + c_[2]) * x + c_[1]) * x + c_[0];
        *dy = (3 * c_[3] * x + 2 * c_[2]) * x + c_[1];
        *ddy = 6 * c_[3] * x + 2 * c_[2];
        return S_OK_;
    }
    // Shifts x by whole lengths into [lo, hi), so hi itself lands on lo. On [0, 10], x = -3 gives
    // floor(-0.3) = -1 and folds to 7, while x = 10 folds to 0. The length is a divisor, so hi
    // must differ from lo.
    double Fold(double x) const {
        const double length = hi_ - lo_;
        return x - std::floor((x - lo_) / length) * length;
    }
    bool failEvaluate = false;

private:
    double lo_, hi_;
    bool periodic_;
    std::array<double, 4> c_;
};

// y = x on [0, 10].
inline PolyCamTable MakeIdentityTable(bool periodic) { return PolyCamTable(0, 10, periodic, {0, 1, 0, 0}); }

// A master whose setpoint at t (s) is p0 + v0 t + a0 t^2 / 2 + j t^3 / 6,
// or whatever `script` answers.
class ScriptedMaster final : public AxisObject {
public:
    double p0 = 0, v0 = 0, a0 = 0, j = 0;
    bool ok = true;
    int32_t error = 0;
    bool unusable = false;
    std::function<AxisStateSample(int64_t)> script;
    int queries = 0;

    AxisStateSample GetStateAtTime(int64_t timeNs, int32_t) override {
        // Counted before the refusal below, so refused queries count too.
        ++queries;
        // Tested ahead of the script, so ok = false silences a scripted master as well; error
        // travels in the sample and the motion values are zero.
        if (!ok) return AxisStateSample{false, error, 0, 0, 0};
        if (script) return script(timeNs);
        const double t = double(timeNs) / 1e9;
        // The sample holds velocity, acceleration, then position. With p0 = 1, v0 = 2, a0 = 4, j =
        // 0 at 0.5 s it is 4, 4 and 2.5.
        return AxisStateSample{true, 0, v0 + a0 * t + j * t * t / 2, a0 + j * t,
                               p0 + v0 * t + a0 * t * t / 2 + j * t * t * t / 6};
    }
    bool IsUnusable() override { return unusable; }
};

inline RtSharedPtr<CommandStatus> NewCouplingStatus() { return MakeCouplingStatus(FeedbackWriter()); }
inline RtSharedPtr<CommandStatus> NewPhasingStatus() { return MakePhasingStatus(FeedbackWriter()); }

inline CamScalingData Scaling(int16_t mm, double mo, double ms, int16_t sm, double so, double ss) {
    return CamScalingData{mm, mo, ms, sm, so, ss};
}

struct CouplingRig {
    CapturingLogger logger;
    // Takes the logger's address, so the logger must stay declared above it: it is then built
    // first and destroyed last.
    CamCouplingManager manager{&logger};

    RtSharedPtr<ScriptedMaster> NewMaster() { return MakeSharedInPlace<ScriptedMaster>(); }

    // The master's source, made and listed when it has none yet.
    RtSharedPtr<CamMasterSource> Source(const RtSharedPtr<ScriptedMaster>& master, uint32_t masterId) {
        // Looked up by id alone: a second master passed under an id already listed is ignored, and
        // the first one's source comes back.
        RtSharedPtr<CamMasterSource> s = manager.Sources().Find(masterId);
        if (s) return s;
        s = MakeCamMasterSource(RtSharedPtr<AxisObject>(master), masterId);
        // The list gets a weak pointer, so the caller has to hold the returned pointer for as long
        // as the source is needed.
        manager.Sources().Add(RtWeakPtr<CamMasterSource>(s));
        return s;
    }

    static RtSharedPtr<CamCoupling> Coupling(const RtSharedPtr<CamMasterSource>& source, PolyCamTable& table,
                                             uint32_t camId, RtSharedPtr<CommandStatus> status,
                                             const CamScalingData& scaling = CamScalingData{}) {
        // Adopt takes over a count without adding one, so the count is added here first. The table
        // still belongs to the test and must outlive the coupling.
        table.AddRef();
        return MakeCamCoupling(source, InterfaceRef<ICamTable>::Adopt(&table), camId, std::move(status),
                               Subscription(), CouplingLink(), scaling);
    }

    static CamCommandData Command(int16_t mode, double position, PolyCamTable* table, uint32_t camId,
                                  RtSharedPtr<CommandStatus> status, const CamScalingData& scaling = CamScalingData{}) {
        CamCommandData c;
        c.activationMode = mode;
        c.activationPosition = position;
        c.status = std::move(status);
        c.camTable = CamObjectInput{table, camId};
        c.scaling = scaling;
        return c;
    }

    // Check and admit as the command layer does.
    HRESULT CamIn(const CamCommandData& c, RtSharedPtr<CamCoupling> coupling) {
        // Admit receives the check's result together with a plain status pointer; c keeps the
        // status alive during the call.
        return manager.Admit(manager.CheckCamIn(c, std::move(coupling)), c.status.Get());
    }
    HRESULT CamAdd(const CamCommandData& c, RtSharedPtr<CamCoupling> coupling) {
        return manager.Admit(manager.CheckCamAdd(c, std::move(coupling)), c.status.Get());
    }
    HRESULT CamExchange(const CamCommandData& c, RtSharedPtr<CamCoupling> coupling) {
        return manager.Admit(manager.CheckCamExchange(c, std::move(coupling)), c.status.Get());
    }
    HRESULT CamScaling(const CamCommandData& c) { return manager.Admit(manager.CheckCamScaling(c), c.status.Get()); }
    HRESULT CamRemove(const CamCommandData& c) { return manager.Admit(manager.CheckCamRemove(c), c.status.Get()); }

    // Finds text as a case-sensitive substring of a logged entry, so a test can name just the
    // telling part of a message.
    bool Logged(const std::string& text) const {
        for (const auto& e : logger.entries)
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }
};
