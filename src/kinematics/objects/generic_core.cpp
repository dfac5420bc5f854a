/*
 * Converts between up to four coordinates (x, y, z and a turn about z) and a frame's pose,
 * velocity, acceleration and jerk; the inverse undoes the forward's terms one derivative at a
 * time.
 */
#include "kinematics/objects/generic_core.h"

// Coordinates beyond count stay zero, so three of them give no turn. The linear velocity is
// referred to the origin: p = (2,0,0), v = 0 and w = (0,0,3) give (0,-6,0). The lines for
// acceleration and jerk are its time derivatives.
void GenericCoreForward(const CoordinateJet* q, uint32_t count, FrameState& out) {
    CoordinateJet j[4] = {};
    for (uint32_t i = 0; i < count && i < 4; ++i) j[i] = q[i];
    const CoordinateJet& c = j[3];
    const Vec3 p = {j[0].pos, j[1].pos, j[2].pos};
    const Vec3 v = {j[0].vel, j[1].vel, j[2].vel};
    const Vec3 a = {j[0].acc, j[1].acc, j[2].acc};
    const Vec3 k = {j[0].jerk, j[1].jerk, j[2].jerk};
    const Vec3 w = {0, 0, c.vel}, al = {0, 0, c.acc}, ze = {0, 0, c.jerk};
    out.pose.t = p;
    RotationAboutZ(out.pose.R, c.pos);
    out.vel = {v - Cross(w, p), w};
    out.acc = {a - Cross(al, p) - Cross(w, v), al};
    out.jerk = {k - Cross(ze, p) - 2.0 * Cross(al, v) - Cross(w, a), ze};
}

// v, a and k must be recovered in this order, as each needs the one before. The angle comes from
// atan2, so whole turns are lost.
void GenericCoreInverse(const FrameState& s, uint32_t count, CoordinateJet* q) {
    const Vec3 p = s.pose.t;
    const Vec3 w = s.vel.w, al = s.acc.w, ze = s.jerk.w;
    const Vec3 v = s.vel.v + Cross(w, p);
    const Vec3 a = s.acc.v + Cross(al, p) + Cross(w, v);
    const Vec3 k = s.jerk.v + Cross(ze, p) + 2.0 * Cross(al, v) + Cross(w, a);
    const CoordinateJet all[4] = {{p.x, v.x, a.x, k.x},
                                  {p.y, v.y, a.y, k.y},
                                  {p.z, v.z, a.z, k.z},
                                  {std::atan2(s.pose.R.m[1], s.pose.R.m[0]), w.z, al.z, ze.z}};
    for (uint32_t i = 0; i < count && i < 4; ++i) q[i] = all[i];
}
