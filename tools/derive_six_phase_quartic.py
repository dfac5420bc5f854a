#!/usr/bin/env python3
"""Coefficients of the cruise-end quartic of the six-phase fixed-duration shape.

Shape (from the working start Y): jerk J1 until the acceleration reaches A,
hold A, jerk J3 down to zero acceleration, cruise, jerk J5, jerk J6 until T.
t1, t3 and t5 follow from the acceleration conditions, t2 from the velocity
condition; the end position is then a function of the cruise end t4 alone.
This script checks the closed form of t2, expands
    24*A*J1^2*J3^2*(J5-J6)^2 * (P(t4) - Xp)
into powers of t4, checks the two leading coefficients against their known
form, checks the grouping that the solver evaluates against the expansion
and prints C++ for all five. Not part of the build; run by hand.
"""
import sympy as sp

A, J1, J3, J5, J6, T = sp.symbols('A J1 J3 J5 J6 T')
yv, ya, yp, xv, xa, xp = sp.symbols('yv ya yp xv xa xp')
t2s, t4 = sp.symbols('t2 t4')


def phase(state, d, j):
    v, a, p = state
    return (v + a * d + j * d**2 / 2, a + j * d, p + v * d + a * d**2 / 2 + j * d**3 / 6)


t1 = (A - ya) / J1
t3 = t2s - A / J3
t5 = (t4 * J5 - J6 * T + xa) / (J5 - J6)
s = (yv, ya, yp)
for d, j in ((t1, J1), (t2s - t1, 0), (t3 - t2s, J3), (t4 - t3, 0), (t5 - t4, J5), (T - t5, J6)):
    s = phase(s, d, j)
v_end, a_end, p_end = s

assert sp.simplify(a_end - xa) == 0
t2_solutions = sp.solve(sp.Eq(v_end, xv), t2s)
assert len(t2_solutions) == 1
t2 = t2_solutions[0]
K = (t4**2 * J5 * J6 + J5 * J6 * T**2 + 2 * xa * J5 * t4 + xa**2 - 2 * T * (J5 * J6 * t4 + J5 * xa)
     + 2 * (J5 - J6) * xv)
t2_stated = (K * J1 * J3 / (J5 - J6) + A**2 * J1 - 2 * J1 * J3 * yv + (ya - A)**2 * J3) / (2 * A * J1 * J3)
assert sp.simplify(t2 - t2_stated) == 0

scale = 24 * A * J1**2 * J3**2 * (J5 - J6)**2
q = sp.expand(sp.cancel(scale * (p_end.subs(t2s, t2) - xp)))
poly = sp.Poly(q, t4)
assert poly.degree() == 4
c = [sp.factor(poly.coeff_monomial(t4**k)) for k in range(5)]

lead4 = -3 * (J1 * J3 * J5 * J6)**2
lead3 = 4 * J1**2 * J3**2 * J5 * J6 * (3 * J5 * J6 * T - A * J6 + 2 * A * J5 - 3 * J5 * xa)
assert sp.expand(c[4] - lead4) == 0
assert sp.expand(c[3] - lead3) == 0

# The grouping the solver evaluates (end position composed from the phases'
# displacements, with the cruise velocity vc(t4) from the velocity
# condition) must be the same polynomial.
J56 = J5 - J6
r = T - t4
d5 = (xa - J6 * r) / J56
d6 = (J5 * r - xa) / J56
gain = J5 * d5**2 / 2 + J5 * d5 * d6 + J6 * d6**2 / 2
end_part = J5 * d5**3 / 6 + J5 * d5**2 / 2 * d6 + J5 * d5 * d6**2 / 2 + J6 * d6**3 / 6
vc = xv - gain
t1v = (A - ya) / J1
v1 = yv + ya * t1v + J1 * t1v**2 / 2
p1 = yp + yv * t1v + ya * t1v**2 / 2 + J1 * t1v**3 / 6
w = vc + A**2 / (2 * J3)
hold = (w - v1) / A
start_part = (w**2 - v1**2) / (2 * A) - A * w / J3 + p1 + A**3 / (3 * J3**2)
cruise = vc * (T - t1v + A / J3 - hold)
grouped = sp.expand(sp.cancel(scale * (start_part + cruise + end_part - xp)))
assert sp.expand(grouped - q) == 0

print('// Coefficients of t4^k, k = 0..4, expanded.')
for k in range(5):
    print(f'c{k} = {sp.cxxcode(sp.horner(sp.expand(c[k]), wrt=T))};')
