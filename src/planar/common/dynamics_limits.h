// The four limits {V, A, D, J} of a planar command (`limitVADJ`); markers
// pass unchanged.
#pragma once

struct DynamicsLimits {
    double V, A, D, J;
};
