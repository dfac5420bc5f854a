#include "kinematics/kernels/five_bar.h"

#include "kinematics/kernels/jet_arithmetic.h"

namespace {
namespace five_bar_detail {

constexpr double kFiveBarBand = 1e-12;

template <int N>
HRESULT Solve(double radius, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    using namespace kin_jets;
    const CoordinateJet dx = Sub<N>(c2[0], c1[0]), dy = Sub<N>(c2[1], c1[1]);
    const CoordinateJet s = Add<N>(Square<N>(dx), Square<N>(dy));
    if (!(s.pos > kFiveBarBand)) return kHrFiveBarNoClosure;
    CoordinateJet four{};
    four.pos = 4.0 * radius * radius;
    CoordinateJet k = Div<N>(four, s);
    k.pos -= 1.0;
    if (!(k.pos > kFiveBarBand)) return kHrFiveBarNoClosure;
    const CoordinateJet r = Scale<N>(Sqrt<N>(k), 0.5);
    const CoordinateJet mx = Scale<N>(Add<N>(c1[0], c2[0]), 0.5), my = Scale<N>(Add<N>(c1[1], c2[1]), 0.5);
    const CoordinateJet a = Scale<N>(Mul<N>(r, dx), -1.0);
    const CoordinateJet rdy = Mul<N>(r, dy);
    // Both branches take the lower intersection.
    const bool positive = a.pos > 0.0;
    p[0] = positive ? Sub<N>(mx, rdy) : Add<N>(mx, rdy);
    p[1] = positive ? Sub<N>(my, a) : Add<N>(my, a);
    return 0;
}

}  // namespace five_bar_detail
}  // namespace

HRESULT FiveBarForwardPos(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<0>(r, c1, c2, p);
}
HRESULT FiveBarForwardVel(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<1>(r, c1, c2, p);
}
HRESULT FiveBarForwardAcc(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<2>(r, c1, c2, p);
}
HRESULT FiveBarForwardJerk(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<3>(r, c1, c2, p);
}
