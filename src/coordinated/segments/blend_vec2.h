// Small planar vector helpers of the blend construction.
#pragma once

#include <cmath>

#include "math/frames/geometry_types.h"

namespace blend_vec2 {

// Written out as a literal, so the value does not rest on M_PI, which standard C++ does not
// promise.
inline constexpr double kPi = 3.14159265358979323846;

inline Vec2 operator+(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator-(const Vec2& a) { return {-a.x, -a.y}; }
inline Vec2 operator*(double s, const Vec2& a) { return {s * a.x, s * a.y}; }
inline double Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// Positive when b points to the left of a; equals Dot(Perp(a), b).
inline double Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
inline double Norm2(const Vec2& a) { return Dot(a, a); }
inline double Norm(const Vec2& a) { return std::sqrt(Dot(a, a)); }
// Left normal.
inline Vec2 Perp(const Vec2& a) { return {-a.y, a.x}; }
// +1 for x >= 0, else -1.
inline double Sgn(double x) { return x >= 0 ? 1.0 : -1.0; }
// magnitude with the sign of like (+ for 0).
inline double Signed(double magnitude, double like) { return like >= 0 ? magnitude : -magnitude; }
// Signed curvature, positive for a left turn: T = (2, 0) and A = (0, 4) give 8 / 8 = 1. T must not
// be zero, since 0 / 0 would give NaN.
inline double Curvature(const Vec2& T, const Vec2& A) { return Cross(T, A) / std::pow(Norm2(T), 1.5); }
// False as soon as one component is NaN or infinite.
inline bool IsFinite(const Vec2& a) { return std::isfinite(a.x) && std::isfinite(a.y); }

}  // namespace blend_vec2
