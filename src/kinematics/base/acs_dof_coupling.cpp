#include "kinematics/base/acs_dof_coupling.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {
namespace acs_dof_coupling_detail {

constexpr int kN = kTrafoMaxCoordinates;

// Gauss-Jordan with partial pivoting on an n x n row-major matrix; false when
// a pivot is below the tolerance (out is then left zero).
bool InvertSmall(const double* m, int n, double* out, double tolerance) {
    double a[kN * kN];
    double b[kN * kN];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            a[i * n + j] = m[i * n + j];
            b[i * n + j] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < n; ++col) {
        int piv = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[piv * n + col])) piv = r;
        if (!(std::fabs(a[piv * n + col]) > tolerance)) return false;
        if (piv != col)
            for (int j = 0; j < n; ++j) {
                std::swap(a[piv * n + j], a[col * n + j]);
                std::swap(b[piv * n + j], b[col * n + j]);
            }
        const double p = a[col * n + col];
        for (int j = 0; j < n; ++j) {
            a[col * n + j] /= p;
            b[col * n + j] /= p;
        }
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[r * n + col];
            if (f == 0.0) continue;
            for (int j = 0; j < n; ++j) {
                a[r * n + j] -= f * a[col * n + j];
                b[r * n + j] -= f * b[col * n + j];
            }
        }
    }
    std::memcpy(out, b, sizeof(double) * static_cast<size_t>(n * n));
    return true;
}

int IndexOf(const uint32_t* ids, uint32_t count, uint32_t id) {
    for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == id) return static_cast<int>(i);
    return -1;
}

}  // namespace acs_dof_coupling_detail
}  // namespace

void InitAcsDofCoupling(AcsDofCoupling& c) { std::memset(&c, 0, sizeof(c)); }

int32_t SetCouplingIndexMaps(AcsDofCoupling& c, const uint32_t* a, uint32_t na, const uint32_t* l, uint32_t nl,
                             const uint32_t* d, uint32_t nd) {
    if (na > kTrafoMaxCoordinates || nl > kTrafoMaxCoordinates || nd > kTrafoMaxCoordinates)
        return kCouplingListTooLong;
    c.actuatorCount = na;
    c.linkedSlotCount = nl;
    c.dofCount = nd;
    for (uint32_t i = 0; i < na; ++i) c.actuatorSlotIds[i] = a[i];
    for (uint32_t i = 0; i < nl; ++i) c.linkedSlotIds[i] = l[i];
    for (uint32_t i = 0; i < nd; ++i) c.dofIds[i] = d[i];
    std::memset(c.axisLinks, 0, sizeof(c.axisLinks));
    c.directPairCount = 0;
    for (uint32_t i = 0; i < na; ++i) {
        const int j = acs_dof_coupling_detail::IndexOf(c.linkedSlotIds, nl, a[i]);
        if (j >= 0) {
            c.directPairs[c.directPairCount][0] = static_cast<int32_t>(i);
            c.directPairs[c.directPairCount][1] = j;
            ++c.directPairCount;
        }
    }
    for (double& o : c.dofOffsets) o = 0.0;
    return 0;
}

void ComputeCouplingInverse(AcsDofCoupling& c) {
    namespace d = acs_dof_coupling_detail;
    const int nd = static_cast<int>(c.dofCount);
    const int nl = static_cast<int>(c.linkedSlotCount);
    for (double& v : c.inverseMatrix) v = 0.0;
    if (nd == 0 || nd > nl) return;
    const double* m = c.coefficientMatrix;
    if (nd == nl) {
        double inv[d::kN * d::kN];
        if (d::InvertSmall(m, nd, inv, 1e-12))
            std::memcpy(c.inverseMatrix, inv, sizeof(double) * static_cast<size_t>(nd * nd));
        return;
    }
    // Right pseudo-inverse M^T (M M^T)^-1.
    double mmt[d::kN * d::kN];
    for (int i = 0; i < nd; ++i)
        for (int j = 0; j < nd; ++j) {
            double s = 0.0;
            for (int k = 0; k < nl; ++k) s += m[i * nl + k] * m[j * nl + k];
            mmt[i * nd + j] = s;
        }
    double inv[d::kN * d::kN];
    if (!d::InvertSmall(mmt, nd, inv, 1e-12)) return;
    for (int i = 0; i < nl; ++i)
        for (int j = 0; j < nd; ++j) {
            double s = 0.0;
            for (int k = 0; k < nd; ++k) s += m[k * nl + i] * inv[k * nd + j];
            c.inverseMatrix[i * nd + j] = s;
        }
}

int32_t MapAcsToDofJets(const AcsDofCoupling& c, const KinEvalRequest& request, const CoordinateJet* acsJets,
                        CoordinateJet* dofJets) {
    namespace d = acs_dof_coupling_detail;
    CoordinateJet r[d::kN] = {};
    for (uint32_t p = 0; p < c.directPairCount; ++p) r[c.directPairs[p][1]] = acsJets[c.directPairs[p][0]];
    for (uint32_t m = 0; m < c.modelCount; ++m) {
        IAcsDofCouplingModel* model = c.couplingModels[m];
        if (model == nullptr) continue;
        const int k = d::IndexOf(c.linkedSlotIds, c.linkedSlotCount, model->OutputSlotId());
        if (k < 0) continue;
        const int32_t code = model->JetFromActuators(acsJets, c.actuatorSlotIds, c.actuatorCount, r[k]);
        if (code < 0) return code;
        if (request.mode == 2) model->UpdateAfterForward(c.actuatorSlotIds, c.actuatorCount, acsJets);
    }
    const uint32_t nl = c.linkedSlotCount;
    for (uint32_t i = 0; i < c.dofCount; ++i) {
        CoordinateJet q = {0, 0, 0, 0};
        for (uint32_t k = 0; k < nl; ++k) {
            const double w = c.coefficientMatrix[i * nl + k];
            q.pos += w * r[k].pos;
            q.vel += w * r[k].vel;
            q.acc += w * r[k].acc;
            q.jerk += w * r[k].jerk;
        }
        dofJets[i] = q;
    }
    return 0;
}

int32_t MapDofToAcsJets(const AcsDofCoupling& c, const KinEvalRequest& request, const CoordinateJet* dofJets,
                        const double* dofForces, CoordinateJet* acsJets, double* acsForces) {
    namespace d = acs_dof_coupling_detail;
    CoordinateJet s[d::kN] = {};
    double f[d::kN] = {};
    const bool forces = dofForces != nullptr && acsForces != nullptr;
    const uint32_t nd = c.dofCount;
    for (uint32_t i = 0; i < c.linkedSlotCount; ++i)
        for (uint32_t j = 0; j < nd; ++j) {
            const double w = c.inverseMatrix[i * nd + j];
            s[i].pos += w * (dofJets[j].pos - c.dofOffsets[j]);
            s[i].vel += w * dofJets[j].vel;
            s[i].acc += w * dofJets[j].acc;
            s[i].jerk += w * dofJets[j].jerk;
            // Each weighted slot takes the whole DOF force.
            if (forces && w != 0.0) f[i] += dofForces[j];
        }
    for (uint32_t p = 0; p < c.directPairCount; ++p) {
        acsJets[c.directPairs[p][0]] = s[c.directPairs[p][1]];
        if (forces) acsForces[c.directPairs[p][0]] = f[c.directPairs[p][1]];
    }
    for (uint32_t m = 0; m < c.modelCount; ++m) {
        IAcsDofCouplingModel* model = c.couplingModels[m];
        if (model == nullptr) continue;
        const int k = d::IndexOf(c.linkedSlotIds, c.linkedSlotCount, model->OutputSlotId());
        if (k < 0) continue;
        const int32_t code = model->ActuatorsFromJet(s[k], c.actuatorSlotIds, c.actuatorCount, acsJets);
        if (code < 0) return code;
        if (request.mode == 2) model->UpdateAfterInverse(c.actuatorSlotIds, c.actuatorCount, acsJets);
    }
    if (acsForces != nullptr) {
        for (uint32_t a = 0; a < c.actuatorCount; ++a) {
            const AxisLinkDrive& e = c.axisLinks[a];
            if (e.present == 0) continue;
            const double omega = acsJets[a].vel * kCouplingDegToRad * e.g;
            const double alpha = acsJets[a].acc * kCouplingDegToRad * e.g;
            const double sign = omega < 0.0 ? -1.0 : 1.0;
            const double tau = sign * e.Fc + (e.J1 + e.J2) * 1e-6 * alpha + e.d * omega;
            acsForces[a] += e.g * tau;
        }
    }
    return 0;
}
