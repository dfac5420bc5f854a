#include "kinematics/models/serial_dynamics.h"

#include "math/frames/exp_map.h"
#include "math/linalg/dense_solvers.h"

double DofForceFactor(uint16_t code) {
    switch (code) {
    case 0x11:
    case 0x21:
    case 0x31:
    case 0x72:
        return 0.001;
    case 0x44:
    case 0x54:
    case 0x64:
        return 1e-6;
    default:
        return 1.0;
    }
}

double JointForceComponent(uint16_t code, const Twist& wrench) {
    switch (code) {
    case 0x11: return wrench.v.x;
    case 0x21: return wrench.v.y;
    case 0x31: return wrench.v.z;
    case 0x44: return wrench.w.x;
    case 0x54: return wrench.w.y;
    case 0x64: return wrench.w.z;
    default: return 0.0;
    }
}

Twist BodyInertialWrench(const SpatialInertia& body, const Twist& v, const Twist& a) {
    const Twist ia = MultiplySpatialInertiaTwist(body, a);
    const Twist iv = MultiplySpatialInertiaTwist(body, v);
    // v x* (f, tau) = (w x f, w x tau + v x f).
    return {ia.v + Cross(v.w, iv.v), ia.w + Cross(v.w, iv.w) + Cross(v.v, iv.v)};
}

void TransposeSquareInPlace(double* matrix, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            const double t = matrix[i * n + j];
            matrix[i * n + j] = matrix[j * n + i];
            matrix[j * n + i] = t;
        }
}

bool InvertSquareMatrix(double* a, double* b, uint32_t n) {
    DenseMatrix av{a, n, n};
    DenseMatrix bv{b, n, n};
    return InvertMatrixN(av, bv, kSerialDynamicsPivotTolerance) == 0;
}
