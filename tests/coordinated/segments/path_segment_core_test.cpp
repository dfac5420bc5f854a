#include "coordinated/segments/path_segment_core.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "charts/classes/mcs_chart_classes.h"
#include "coordinated/segments/segments_test_support.h"
#include "motion/segments/arc_segments.h"
#include "ortelia/ortelia.h"

namespace {
namespace path_segment_core_test {

using namespace segments_test;

constexpr HRESULT kOutside = Hr(0x9811819Cu);
constexpr HRESULT kNotUsable = Hr(0x98118F48u);

// A path that answers only its evaluation and descriptor; the rest inert.
class InertPath : public IPathGeometry {
public:
    double GetLinearLength() override { return 0; }
    double GetPathLength() override { return 0; }
    double LinearToPathLength(double) override { return 0; }
    double PathToLinearLength(double) override { return 0; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 0; }
    void ParameterAtLinearLength(HRESULT&, double, double&) override {}
    void ParameterAtPathLength(HRESULT&, double, double&) override {}
    void LinearLengthAtParameter(HRESULT&, double, double&) override {}
    void PathLengthAtParameter(HRESULT&, double, double&) override {}
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT&, double, PositionSet&) override {}
};

class LineTable : public ::testing::Test {
protected:
    RtSharedPtr<PathSegmentCore> core = LineCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {2, 0, 0});
};

TEST_F(LineTable, IsProportionalWithTheLineLength) {
    ASSERT_TRUE(core->IsReady());
    ArcLengthTable& t = *core->LinearTable();
    EXPECT_EQ(t.kind, kTableLinear);
    EXPECT_TRUE(t.valid);
    // 199 increments of 2/199: 2 up to their rounding.
    EXPECT_NEAR(core->GetLinearLength(), 2.0, 1e-14);
    EXPECT_EQ(core->GetLengthMetricKind(), 0);
    EXPECT_EQ(core->PathTable().Get(), core->LinearTable().Get());
    double u = -1, s = -1;
    EXPECT_EQ(t.ParameterAtLength(0.5, u), S_OK_);
    EXPECT_NEAR(u, 0.25, 1e-14);
    EXPECT_EQ(t.LengthAtFraction(0.25, s), S_OK_);
    EXPECT_NEAR(s, 0.5, 1e-14);
}

TEST_F(LineTable, LookUpsAtAndBeyondTheEnds) {
    ArcLengthTable& t = *core->LinearTable();
    double u = -1, s = -1;
    EXPECT_EQ(t.ParameterAtLength(2 + 1e-11, u), S_OK_);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(t.ParameterAtLength(-1e-9, u), kOutside);
    EXPECT_EQ(t.LengthAtFraction(1.00000000005, s), S_OK_);
    EXPECT_NEAR(s, 2.0000000001, 1e-14);
    EXPECT_EQ(t.LengthAtFraction(1.001, s), kNotUsable);
    // Through the path interface the same.
    HRESULT r;
    core->ParameterAtPathLength(r, 1.0, u);
    EXPECT_EQ(r, S_OK_);
    EXPECT_NEAR(u, 0.5, 1e-14);
    core->PathLengthAtParameter(r, 1.001, s);
    EXPECT_EQ(r, kNotUsable);
}

TEST(ArcLengthTable, InterpolatedTableRefusesFractionsBeyondOne) {
    // Speed 1 + u: interpolated, and no clamping beyond 1.
    RtSharedPtr<PathSegmentCore> core =
        QuinticCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {2, 0, 0}, {1, 0, 0});
    ArcLengthTable& t = *core->LinearTable();
    ASSERT_EQ(t.kind, kTableInterpolated);
    double s = 0;
    EXPECT_EQ(t.LengthAtFraction(1.00000000005, s), kNotUsable);
    EXPECT_EQ(t.LengthAtFraction(1.001, s), kNotUsable);
    EXPECT_EQ(t.LengthAtFraction(1.0, s), S_OK_);
    EXPECT_NEAR(s, 1.5, 1e-12);
}

// Lengths against quadrature of the speed: an arc (proportional), a quintic
// with a quadratic length (exact on the samples, so to 1e-9 inside), and a
// general quintic (the sampling's own error).
TEST(ArcLengthTable, LengthsAgainstQuadrature) {
    {
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
        HRESULT r;
        const double c[2] = {1, -1};
        CreateArcSegment(r, *core, c, 1.5, 0.2, 0.2 + 2.0);
        CreateConstantSegment1D(r, *core, 0.5);
        ASSERT_EQ(r, S_OK_);
        EXPECT_NEAR(core->GetLinearLength(), 3.0, 1e-9);
        for (double u : {0.1, 0.37, 0.8}) {
            double s = 0, back = 0;
            core->LinearLengthAtParameter(r, u, s);
            EXPECT_NEAR(s, Integrate([&](double x) { return OriginSpeed(*core, x); }, 0, u), 1e-9);
            core->ParameterAtLinearLength(r, s, back);
            EXPECT_NEAR(back, u, 1e-9);
        }
    }
    {
        // x = u + 0.3 u^2 as a quintic.
        RtSharedPtr<PathSegmentCore> core =
            QuinticCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {1, 0, 0}, {0.6, 0, 0}, {1.3, 0, 0}, {1.6, 0, 0},
                        {0.6, 0, 0});
        for (double u : {0.05, 0.333, 0.5, 0.9}) {
            HRESULT r;
            double s = 0, back = 0;
            core->LinearLengthAtParameter(r, u, s);
            const double truth = Integrate([&](double x) { return OriginSpeed(*core, x); }, 0, u);
            EXPECT_NEAR(s, truth, 1e-9);
            core->ParameterAtLinearLength(r, truth, back);
            EXPECT_NEAR(back, u, 1e-9);
        }
    }
    {
        RtSharedPtr<PathSegmentCore> core =
            QuinticCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {1, 2, 0}, {0, 0, 3}, {2, 1, 1}, {1, -1, 0},
                        {-2, 0, 0});
        const double L = Integrate([&](double x) { return OriginSpeed(*core, x); }, 0, 1);
        EXPECT_NEAR(core->GetLinearLength(), L, 1e-5 * L);
    }
}

TEST(ArcLengthTable, ZeroSpeedAtTheEndIsInvalidButBuilt) {
    // x = 1 - (1 - u)^3 as a quintic: speed 0 at u = 1. The core has no
    // usable table then.
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
    const double p0[3] = {0, 0, 0}, v0[3] = {3, 0, 0}, a0[3] = {-6, 0, 0}, p1[3] = {1, 0, 0}, z[3] = {0, 0, 0};
    HRESULT r;
    CreateQuinticSegment(r, *core, p0, v0, a0, p1, z, z, 3);
    EXPECT_EQ(r, kHrPathWithoutLength);
    EXPECT_FALSE(core->PathTable()->valid);
    const ArcLengthTable& t = *core->LinearTable();
    EXPECT_FALSE(t.valid);
    EXPECT_EQ(t.kind, kTableInterpolated);
    EXPECT_NEAR(t.totalLength, 1.0, 1e-4);
}

TEST(ArcLengthTable, NonFiniteSampleMakesTheTableInvalid) {
    // A path whose speed is NaN in the middle: the ordering test alone would
    // pass it.
    class NanPath final : public InertPath {
    public:
        StateDescriptor d = Descriptor(kMcsChartXYZ);
        void Evaluate(double u, double* p, double* v, double*, double*) override {
            p[0] = u, p[1] = p[2] = 0;
            if (v) v[0] = (u > 0.4 && u < 0.6) ? NAN : 1.0, v[1] = v[2] = 0;
        }
        StateDescriptor GetStateDescriptor(double) override { return d; }
        bool HasUniformDescriptor() override { return true; }
    } path;
    RtSharedPtr<ArcLengthTable> t = MakeArcLengthTable();
    EXPECT_EQ(BuildArcLengthTable(*t, path), S_OK_);
    EXPECT_FALSE(t->valid);
}

// In the XY chart the origin speed of a sample stands on its velocity alone
// (the frame turns nowhere), so samples that share a velocity share a speed:
// the table is the one sampled state by state, to the bit, across signed
// zeros, a velocity coming back, a sample off any finite position, and a
// metric that counts rotation. A velocity that turns from sample to sample
// (an arc's, through signed zeros) takes its speed without the frame, and
// still gives the sampled table. The same in XYC without base frame, bare
// or with a tool, where c holds still but in one band, and with a base
// frame, where every sample needs the frame. Its parameters are the
// run-time quotients.
TEST(ArcLengthTable, SharedVelocitiesGiveTheSampledTableToTheBit) {
    class BandPath final : public InertPath {
    public:
        StateDescriptor d = Descriptor(kMcsChartXY, 1);
        double farAt = -1;
        bool turning = false;
        void VelocityAt(double u, double* v) const {
            const double bands[][2] = {{1.5, -0.0}, {1.5, 0.0}, {-2.0, 1e-310}, {0.0, 0.0}, {1.5, -0.0}};
            const int b = u < 0.3 ? 0 : u < 0.5 ? 1 : u < 0.6 ? 2 : u < 0.7 ? 3 : 4;
            v[0] = bands[b][0], v[1] = bands[b][1];
            if (turning && b != 3) {
                const double w = 37.0 * u;
                v[0] = -1.7 * std::sin(w), v[1] = u < 0.45 ? 1.7 * std::cos(w) : -0.0;
            }
        }
        void Evaluate(double u, double* p, double* v, double*, double*) override {
            // XYC's c after x and y, then the additional axis.
            const uint32_t n = d.chart->GetDofCount();
            p[0] = u == farAt ? INFINITY : 1e6 * u - 7;
            p[1] = u < 0.2 ? -3.0 : 3.0 + u;
            if (n == 3) p[2] = 0.25 - u;
            p[n] = 0.5;
            if (!v) return;
            VelocityAt(u, v);
            if (n == 3) v[2] = u > 0.52 && u < 0.58 ? 0.8 : u < 0.4 ? -0.0 : 0.0;
            v[n] = u;
        }
        StateDescriptor GetStateDescriptor(double) override { return d; }
        bool HasUniformDescriptor() override { return true; }
    } path;
    const double step = 1.0 / (kArcLengthSamples - 1);
    // Turned about z by 0.7, then tilted about x by 0.4 (columns).
    const double cg = std::cos(0.7), sg = std::sin(0.7), ca = std::cos(0.4), sa = std::sin(0.4);
    const Frame3x4 base = {{{cg, sg, 0, -sg * ca, cg * ca, sa, sg * sa, -cg * sa, ca}}, {1, -2, 0.5}};
    const Frame3x4 tool = {{{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}, {0.2, 0.1, -0.4}};
    for (const int chart : {0, 1, 2, 3}) {
        path.d = Descriptor(chart == 0 ? kMcsChartXY : kMcsChartXYC, 1);
        if (chart == 2) static_cast<CMcsFramedChart*>(path.d.chart.Get())->right = {tool, 1};
        if (chart == 3) static_cast<CMcsFramedChart*>(path.d.chart.Get())->left = {base, 1};
        for (const uint32_t metric : {0u, 2u}) {
            for (const int variant : {0, 1, 2, 3}) {
                const bool far = variant & 1;
                path.turning = variant & 2;
                path.farAt = far ? (70 - 0.5) * step : -1;
                RtSharedPtr<ArcLengthTable> t = MakeArcLengthTable();
                t->metric = metric;
                EXPECT_EQ(BuildArcLengthTable(*t, path), S_OK_);
                double s = 0;
                for (uint32_t i = 1; i < kArcLengthSamples; ++i) {
                    const double u = (i - 0.5) * step;
                    CMotionState state;
                    SetStateDescriptor(state, path.d);
                    path.Evaluate(u, state.position.Data(), state.velocity.Data(), nullptr, nullptr);
                    ASSERT_EQ(UpdateFrameStateFromCoordinates(state, 1), S_OK_);
                    s = s + std::sqrt(SquaredSpeedNorm(state, int(metric))) * step;
                    ASSERT_EQ(std::memcmp(&t->s[i], &s, sizeof(double)), 0)
                        << "chart " << chart << " metric " << metric << " variant " << variant << " sample " << i
                        << ": " << t->s[i] << " vs " << s;
                    // The parameters are the quotients divided at run time.
                    volatile double intervals = kArcLengthSamples - 1;
                    const double parameter = double(i) / intervals;
                    ASSERT_EQ(std::memcmp(&t->u[i], &parameter, sizeof(double)), 0) << i;
                }
                // The standing band leaves the origin metric's table unusable.
                if (metric == 0) {
                    EXPECT_FALSE(t->valid);
                }
            }
        }
    }
}

// A path that hands out its inner path's values but calls its descriptor
// different at every u: the table then takes the descriptor sample by
// sample and asks the chart each time.
class PerSampleDescriptor final : public InertPath {
public:
    explicit PerSampleDescriptor(IPathGeometry& inner) : inner_(inner) {}
    void Evaluate(double u, double* p, double* v, double* a, double* j) override { inner_.Evaluate(u, p, v, a, j); }
    StateDescriptor GetStateDescriptor(double u) override { return inner_.GetStateDescriptor(u); }
    bool HasUniformDescriptor() override { return false; }

private:
    IPathGeometry& inner_;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The paths the tables below are built on: lines, arcs and quintics in the
// planar, spatial, polar and framed charts, at rest at one end, through
// signed zeros, off any finite position and without a chart speed at all.
std::vector<RtSharedPtr<PathSegmentCore>> TablePaths() {
    std::vector<RtSharedPtr<PathSegmentCore>> paths;
    HRESULT r;
    // Some of these have no usable table: their result is not asked.
    auto LineCore = [&](const StateDescriptor& d, std::vector<double> from, std::vector<double> to) {
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(d);
        CreateLinearSegment(r, *core, from.data(), to.data(), uint32_t(from.size()));
        return core;
    };
    auto QuinticCore = [&](const StateDescriptor& d, std::vector<double> p0, std::vector<double> v0,
                           std::vector<double> a0, std::vector<double> p1, std::vector<double> v1,
                           std::vector<double> a1) {
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(d);
        CreateQuinticSegment(r, *core, p0.data(), v0.data(), a0.data(), p1.data(), v1.data(), a1.data(),
                             uint32_t(p0.size()));
        return core;
    };
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {0, 0}, {10, 0}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {-0.0, 3}, {0.0, -4e-300}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {1e308, 0}, {-1.7e308, 1}));
    paths.push_back(LineCore(Descriptor(kMcsChartXYZ, 1), {1, 2, 3, 0}, {4, -2, 3, 5}));
    paths.push_back(LineCore(Descriptor(kMcsChartXYC), {0, 0, 0}, {0, 0, 2}));
    paths.push_back(LineCore(Descriptor(kMcsChartRP), {1, 0}, {2, 1}));
    // An additional axis that the origin metric leaves out and metric 2 counts.
    paths.push_back(LineCore(Descriptor(kMcsChartXY, 1), {0, 0, 0}, {1, 2, 3}));
    paths.push_back(LineCore(Descriptor(kMcsChartXYC, 1), {0, 0, 0.5, 0}, {1, -2, 0.5, -3}));
    // Lines whose samples all share the first one's speed, at and just past
    // the ends' bound, at rest, through zeros, and built of two segments.
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {0x1p1020, 1}, {-0x1p1020, 2}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {0x1p1020, -0x1p1020}, {0x1p1020, 0x1p1020}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {0x1.0000000000001p1020, 1}, {0, 2}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {-0.0, -0.0}, {-0.0, -0.0}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {-0.0, 1e-300}, {5e-324, -1e-300}));
    paths.push_back(LineCore(Descriptor(kMcsChartXY), {0.1, 0.7}, {0.3, -1e9}));
    paths.push_back(LineCore(Descriptor(kMcsChartXYC), {0, 0, 1}, {3, 4, 1}));
    {
        RtSharedPtr<PathSegmentCore> two = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
        const double from[2] = {1, 2}, to[2] = {-3, 0.25};
        CreateLinearSegment(r, *two, from, to, 2);
        CreateLinearSegment1D(r, *two, 7, -1.5);
        paths.push_back(two);
    }
    for (const double sweep : {kPi, -kPi, 0.3, 2 * kPi, 1e-9}) {
        RtSharedPtr<PathSegmentCore> arc = MakePathSegmentCore(Descriptor(kMcsChartXY));
        const double c[2] = {5, 10};
        CreateArcSegment(r, *arc, c, 5, 0, sweep);
        paths.push_back(arc);
    }
    {
        RtSharedPtr<PathSegmentCore> arc = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
        const double c[2] = {1, -1};
        CreateArcSegment(r, *arc, c, 1.5, 0.2, 0.2 + 2.0);
        CreateConstantSegment1D(r, *arc, 0.5);
        paths.push_back(arc);
    }
    {
        RtSharedPtr<PathSegmentCore> arc = MakePathSegmentCore(Descriptor(kMcsChartXYC));
        static_cast<CMcsFramedChart*>(arc->Descriptor().chart.Get())->right = {
            {{{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}, {0.2, 0.1, -0.4}}, 1};
        const double c[2] = {0, 0};
        CreateArcSegment(r, *arc, c, 2, 1, -2);
        CreateLinearSegment1D(r, *arc, 0, 0.5);
        paths.push_back(arc);
    }
    {
        RtSharedPtr<PathSegmentCore> arc = MakePathSegmentCore(Descriptor(kMcsChartXY, 1));
        const double c[2] = {5, 10};
        CreateArcSegment(r, *arc, c, 5, 0, kPi);
        CreateLinearSegment1D(r, *arc, -0.0, 4);
        paths.push_back(arc);
    }
    paths.push_back(QuinticCore(Descriptor(kMcsChartXY), {0, 0}, {1, 2}, {0, 3}, {2, 1}, {1, -1}, {-2, 0}));
    paths.push_back(
        QuinticCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {2, 0, 0}, {1, 0, 0}));
    // At rest at the end: an invalid table.
    paths.push_back(QuinticCore(Descriptor(kMcsChartXY), {0, 0}, {3, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}));
    paths.push_back(QuinticCore(Descriptor(kMcsChartXYC), {0, 0, 0}, {1, 0, 0.5}, {0, 0, 0}, {2, 1, 1}, {1, 0, 0},
                                {0, 0, 0}));
    paths.push_back(QuinticCore(Descriptor(kMcsChartRP), {1, 0}, {1, 1}, {0, 0}, {3, 2}, {0, 1}, {0, 0}));
    for (const RtSharedPtr<PathSegmentCore>& path : paths) EXPECT_TRUE(path && path->LinearTable());
    return paths;
}

// The length along a core's chart coordinates from its positions alone: the
// chords of n and 2n steps, extrapolated (their n^-2 terms cancel).
double ChordLength(PathSegmentCore& core, uint32_t coordinates, int n = 2048) {
    auto chords = [&](int steps) {
        std::vector<double> a(core.PositionCount()), b(core.PositionCount());
        core.Evaluate(0.0, a.data(), nullptr, nullptr, nullptr);
        double sum = 0;
        for (int k = 1; k <= steps; ++k) {
            core.Evaluate(double(k) / steps, b.data(), nullptr, nullptr, nullptr);
            double squared = 0;
            for (uint32_t i = 0; i < coordinates; ++i) squared += (b[i] - a[i]) * (b[i] - a[i]);
            sum += std::sqrt(squared);
            a.swap(b);
        }
        return sum;
    };
    return (4.0 * chords(2 * n) - chords(n)) / 3.0;
}

// Seeded planar arcs, alone and beside an additional axis (which the
// origin's metric leaves out), take their linear table in closed form on a
// chart that lays its coordinates out (XY): proportional, as long as the
// chords of their positions and the table sampled through the path interface
// to 1e-12, and answering the sampled table's look-ups to 1e-12. The same arcs
// as helices and at rest in z on XYZ (whose frame the adapter converts),
// lines, a framed chart, a polar chart and a quintic take the sampled table
// to the bit.
TEST(ArcLengthTable, PlanarArcsTakeTheirLengthInClosedForm) {
    std::mt19937 random(192);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto in = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    HRESULT r;
    for (int k = 0; k < 40; ++k) {
        const int kind = k % 4;  // 0 planar, 1 helix, 2 beside an additional axis, 3 at rest in z
        const StateDescriptor d = kind == 0   ? Descriptor(kMcsChartXY)
                                  : kind == 2 ? Descriptor(kMcsChartXY, 1)
                                              : Descriptor(kMcsChartXYZ);
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(d);
        const double centre[2] = {in(-50, 50), in(-50, 50)};
        const double radius = std::exp(in(std::log(0.01), std::log(100.0)));
        const double start = in(-kPi, kPi), sweep = (k % 2 ? -1 : 1) * in(0.05, 2 * kPi);
        CreateArcSegment(r, *core, centre, radius, start, start + sweep);
        if (kind == 1) CreateLinearSegment1D(r, *core, in(-20, 20), in(-20, 20));
        if (kind == 2) CreateLinearSegment1D(r, *core, in(-20, 20), in(-20, 20));
        if (kind == 3) CreateConstantSegment1D(r, *core, in(-20, 20));
        ASSERT_EQ(r, S_OK_) << k;
        ASSERT_TRUE(core->IsReady()) << k;
        ArcLengthTable& closed = *core->LinearTable();
        const bool laid = kind == 0 || kind == 2;
        RtSharedPtr<ArcLengthTable> again = MakeArcLengthTable();
        EXPECT_EQ(BuildSteadySpeedTable(*again, *core), laid) << k;
        RtSharedPtr<ArcLengthTable> sampled = MakeArcLengthTable();
        ASSERT_EQ(BuildArcLengthTable(*sampled, static_cast<IPathGeometry&>(*core)), S_OK_) << k;
        ASSERT_EQ(sampled->kind, kTableLinear) << k;
        if (!laid) {
            EXPECT_TRUE(SameBits(closed.totalLength, sampled->totalLength)) << k;
        }
        EXPECT_EQ(closed.kind, kTableLinear) << k;
        EXPECT_TRUE(closed.valid) << k;
        const double L = closed.totalLength;
        const uint32_t coordinates = kind == 1 || kind == 3 ? 3 : 2;
        const double chords = ChordLength(*core, coordinates);
        EXPECT_NEAR(L, chords, 1e-12 * chords) << k;
        EXPECT_NEAR(L, sampled->totalLength, 1e-12 * L) << k;
        EXPECT_EQ(core->GetPathLength(), L) << k;
        for (int j = 0; j <= 20; ++j) {
            const double s = L * j / 20.0;
            double u = -1, v = -2;
            EXPECT_EQ(closed.ParameterAtLength(s, u), S_OK_);
            EXPECT_EQ(sampled->ParameterAtLength(std::fmin(s, sampled->totalLength), v), S_OK_);
            EXPECT_NEAR(u, v, 1e-12) << k << " " << j;
            const double f = j / 20.0;
            double a = -1, b = -2;
            EXPECT_EQ(closed.LengthAtFraction(f, a), S_OK_);
            EXPECT_EQ(sampled->LengthAtFraction(f, b), S_OK_);
            EXPECT_NEAR(a, b, 1e-12 * L) << k << " " << j;
        }
    }
    // Lines, other charts and kinds: no closed form, the table as sampled.
    const double centre[2] = {0, 0};
    std::vector<RtSharedPtr<PathSegmentCore>> others;
    others.push_back(LineCore(Descriptor(kMcsChartXY), {0, 0}, {3, 4}));
    others.push_back(LineCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {1, 2, 2}));
    {
        RtSharedPtr<PathSegmentCore> framed = MakePathSegmentCore(Descriptor(kMcsChartXYC));
        static_cast<CMcsFramedChart*>(framed->Descriptor().chart.Get())->right = {
            {{{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}, {0.2, 0.1, -0.4}}, 1};
        CreateArcSegment(r, *framed, centre, 2, 1, -2);
        CreateLinearSegment1D(r, *framed, 0, 0.5);
        others.push_back(framed);
    }
    {
        RtSharedPtr<PathSegmentCore> polar = MakePathSegmentCore(Descriptor(kMcsChartRP));
        CreateArcSegment(r, *polar, centre, 2, 0.5, 1.5);
        others.push_back(polar);
    }
    others.push_back(QuinticCore(Descriptor(kMcsChartXY), {0, 0}, {1, 2}, {0, 3}, {2, 1}, {1, -1}, {-2, 0}));
    for (size_t k = 0; k < others.size(); ++k) {
        PathSegmentCore& core = *others[k];
        RtSharedPtr<ArcLengthTable> table = MakeArcLengthTable();
        EXPECT_FALSE(BuildSteadySpeedTable(*table, core)) << k;
        EXPECT_EQ(table->kind, kTableNotBuilt) << k;
        RtSharedPtr<ArcLengthTable> sampled = MakeArcLengthTable();
        const HRESULT built = BuildArcLengthTable(*sampled, static_cast<IPathGeometry&>(core));
        if (built < 0 || !core.LinearTable()) continue;
        EXPECT_TRUE(SameBits(core.LinearTable()->totalLength, sampled->totalLength)) << k;
    }
}

// A steady velocity: lines (of one or two segments) with both ends within
// 2^1020; never an arc, nor a line past the bound or empty.
TEST(PathSegmentCore, SteadyVelocityOnlyForLinesWithinTheBound) {
    HRESULT r;
    struct Case {
        std::vector<double> from, to;
        bool steady;
    };
    const Case cases[] = {{{0, 0}, {10, 0}, true},
                          {{-0.0, 0.0}, {-0.0, 0.0}, true},
                          {{0x1p1020, -0x1p1020}, {-0x1p1020, 0x1p1020}, true},
                          {{0x1.0000000000001p1020, 0}, {0, 0}, false},
                          {{0, 0}, {0, -0x1.0000000000001p1020}, false},
                          {{1e308, 0}, {1, 1}, false}};
    for (const Case& c : cases) {
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(Descriptor(kMcsChartXY));
        CreateLinearSegment(r, *core, c.from.data(), c.to.data(), 2);
        EXPECT_EQ(core->HasSteadyVelocity(), c.steady) << c.from[0] << " " << c.to[1];
    }
    RtSharedPtr<PathSegmentCore> arc = MakePathSegmentCore(Descriptor(kMcsChartXY));
    const double centre[2] = {0, 0};
    CreateArcSegment(r, *arc, centre, 1, 0, 1);
    EXPECT_FALSE(arc->HasSteadyVelocity());
    RtSharedPtr<PathSegmentCore> mixed = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
    CreateArcSegment(r, *mixed, centre, 1, 0, 1);
    CreateLinearSegment1D(r, *mixed, 0, 1);
    EXPECT_FALSE(mixed->HasSteadyVelocity());
    EXPECT_FALSE(MakePathSegmentCore(Descriptor(kMcsChartXY))->HasSteadyVelocity());
}

// A descriptor set once for the whole table gives the table of the descriptor
// taken sample by sample, to the bit, in both metrics; and the composite
// segment gives the same table whether called directly or through the
// path interface.
TEST(ArcLengthTable, OneDescriptorForAllSamplesGivesTheSampleBySampleTable) {
    const std::vector<RtSharedPtr<PathSegmentCore>> paths = TablePaths();
    for (size_t k = 0; k < paths.size(); ++k) {
        for (const uint32_t metric : {0u, 2u}) {
            PathSegmentCore& path = *paths[k];
            PerSampleDescriptor perSample(path);
            RtSharedPtr<ArcLengthTable> direct = MakeArcLengthTable();
            direct->metric = metric;
            const HRESULT r = BuildArcLengthTable(*direct, path);
            for (IPathGeometry* route : {static_cast<IPathGeometry*>(&path), static_cast<IPathGeometry*>(&perSample)}) {
                RtSharedPtr<ArcLengthTable> other = MakeArcLengthTable();
                other->metric = metric;
                EXPECT_EQ(r, BuildArcLengthTable(*other, *route)) << k;
                EXPECT_EQ(direct->kind, other->kind) << k;
                EXPECT_EQ(direct->valid, other->valid) << k;
                EXPECT_TRUE(SameBits(direct->totalLength, other->totalLength)) << k << " metric " << metric;
                for (uint32_t i = 0; i < kArcLengthSamples; ++i) {
                    ASSERT_TRUE(SameBits(direct->u[i], other->u[i])) << k << " sample " << i;
                    ASSERT_TRUE(SameBits(direct->s[i], other->s[i])) << k << " metric " << metric << " sample " << i
                                                                     << ": " << direct->s[i] << " vs " << other->s[i];
                }
            }
        }
    }
}

// The look-ups of an interpolated table read its arrays; the curves over the
// same arrays are the route they replace. Both give the same code and bits
// on and between the samples, at and beyond the ends, for signed zeros,
// infinities and NaN; and so does the mapping from one table to another.
TEST(ArcLengthTable, LookUpsOnTheSamplesAnswerAsTheCurves) {
    std::vector<RtSharedPtr<PathSegmentCore>> paths = TablePaths();
    int interpolated = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        ArcLengthTable& t = *paths[k]->LinearTable();
        if (t.kind != kTableInterpolated) continue;
        ++interpolated;
        ASSERT_TRUE(t.readsSamples) << k;
        const double L = t.totalLength;
        std::vector<double> lengths = {0.0, -0.0, L, -1e-11, -1e-9, L * (1 + 1e-13), L * (1 + 1e-9),
                                       std::nextafter(L, 0.0), std::nextafter(L, 2 * L), 1e-300, INFINITY,
                                       -INFINITY, NAN};
        std::vector<double> fractions = {0.0, -0.0, 1.0, -1e-11, -1e-9, 1.00000000005, 1.001, std::nextafter(1.0, 0.0),
                                         std::nextafter(1.0, 2.0), 1e-300, INFINITY, -INFINITY, NAN};
        for (uint32_t i = 0; i < kArcLengthSamples; ++i) {
            lengths.push_back(t.s[i]);
            fractions.push_back(t.u[i]);
            if (i + 1 < kArcLengthSamples) {
                lengths.push_back(0.5 * (t.s[i] + t.s[i + 1]));
                lengths.push_back(std::nextafter(t.s[i + 1], 0.0));
                fractions.push_back(t.u[i] + 0.3 * (t.u[i + 1] - t.u[i]));
                fractions.push_back(std::nextafter(t.u[i], 2.0));
            }
        }
        for (int i = -50; i <= 1050; ++i) {
            lengths.push_back(L * i / 1000.0);
            fractions.push_back(i / 1000.0);
        }
        // The other table of each mapping: linear, and the path's own.
        RtSharedPtr<ArcLengthTable> line = MakeArcLengthTable();
        line->kind = kTableLinear;
        line->totalLength = 2.5;
        // Every code and every answer in order.
        auto answersOf = [&](bool arrays, std::vector<HRESULT>& codes) {
            t.readsSamples = arrays;
            std::vector<double> answers;
            for (const double s : lengths) {
                double u = -7;
                codes.push_back(t.ParameterAtLength(s, u));
                answers.push_back(u);
                answers.push_back(MapLengthBetweenTables(s, &t, line.Get()));
                answers.push_back(MapLengthBetweenTables(s * (2.5 / L), line.Get(), &t));
            }
            for (const double u : fractions) {
                double s = -7;
                codes.push_back(t.LengthAtFraction(u, s));
                answers.push_back(s);
            }
            return answers;
        };
        std::vector<HRESULT> codes, curveCodes;
        const std::vector<double> answers = answersOf(true, codes), curves = answersOf(false, curveCodes);
        ASSERT_EQ(codes, curveCodes) << k;
        ASSERT_EQ(answers.size(), curves.size());
        for (size_t i = 0; i < answers.size(); ++i)
            ASSERT_TRUE(SameBits(answers[i], curves[i])) << k << " answer " << i << ": " << answers[i] << " vs "
                                                         << curves[i];
        t.readsSamples = true;
    }
    EXPECT_GE(interpolated, 3);
}

TEST(CubicTableCurve, ThreePointsAreLinearAndOnePointIsRefused) {
    const double x[3] = {0, 1, 3}, y[3] = {0, 2, 3};
    CubicTableCurve c;
    ASSERT_EQ(c.SetPoints(new TableArrayView(x), new TableArrayView(y), 3, false), kMfOk);
    ASSERT_EQ(c.Prepare(), kMfOk);
    double v = 0, d1 = 0, d2 = 1;
    EXPECT_EQ(c.Evaluate(2.0, &v, &d1, &d2, nullptr), kMfOk);
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_DOUBLE_EQ(d1, 0.5);
    EXPECT_EQ(d2, 0.0);
    EXPECT_EQ(c.SetPoints(new TableArrayView(y), new TableArrayView(x), 1, false), kMfBadArgument);
    EXPECT_EQ(c.Evaluate(0.5, &v, nullptr, nullptr, nullptr), kMfOk);
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_EQ(c.Evaluate(3.5, &v, nullptr, nullptr, nullptr), kMfOutsideRange);
}

TEST(CubicTableCurve, InnerIntervalsReproduceCubics) {
    double x[8], y[8];
    auto f = [](double t) { return 1 - 2 * t + 0.5 * t * t * t; };
    for (int i = 0; i < 8; ++i) x[i] = i * i * 0.1, y[i] = f(x[i]);
    CubicTableCurve c;
    ASSERT_EQ(c.SetPoints(new TableArrayView(x), new TableArrayView(y), 8, false), kMfOk);
    ASSERT_EQ(c.Prepare(), kMfOk);
    for (double t : {0.2, 1.0, 2.0, 3.0}) {
        double v, d1, d2, d3;
        ASSERT_EQ(c.Evaluate(t, &v, &d1, &d2, &d3), kMfOk);
        EXPECT_NEAR(v, f(t), 1e-12);
        EXPECT_NEAR(d1, -2 + 1.5 * t * t, 1e-10);
        EXPECT_NEAR(d2, 3 * t, 1e-9);
        EXPECT_NEAR(d3, 3, 1e-8);
    }
    double stored = 1;
    c.startVelocity = stored;
    EXPECT_EQ(c.Prepare(), kMfBadConditions);
}

TEST(PathSegmentCore, RefusesSegmentsBeyondTheDescriptor) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
    const double a[4] = {0, 0, 0, 0}, b[4] = {1, 1, 1, 1};
    HRESULT r;
    CreateLinearSegment(r, *core, a, b, 4);
    EXPECT_EQ(r, kOutside);
    EXPECT_EQ(core->SegmentCount(), 0u);
    EXPECT_EQ(core->PositionCount(), 0u);
    CreateLinearSegment(r, *core, a, b, 2);
    EXPECT_EQ(r, S_OK_);
    CreateLinearSegment(r, *core, a, b, 2);
    EXPECT_EQ(r, kOutside);
    EXPECT_EQ(core->SegmentCount(), 1u);
    EXPECT_EQ(core->DerivativeCount(), 2u);
    EXPECT_FALSE(core->IsReady());
    CreateLinearSegment1D(r, *core, 0, 0);
    EXPECT_EQ(r, S_OK_);
    EXPECT_TRUE(core->IsReady());
    // An invalid segment is refused and deleted.
    const double nan[1] = {NAN};
    RtSharedPtr<PathSegmentCore> other = MakePathSegmentCore(Descriptor(kMcsChartXYZ));
    CreateLinearSegment(r, *other, nan, a, 1);
    EXPECT_EQ(r, kOutside);
    ISegment* none = nullptr;
    other->AddSegment(r, none);
    EXPECT_EQ(r, kOutside);
}

TEST(PathSegmentCore, WithoutChartTakesAnythingAndIsNeverReady) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore();
    const double a[5] = {0, 0, 0, 0, 0}, b[5] = {1, 2, 3, 4, 5};
    HRESULT r;
    CreateLinearSegment(r, *core, a, b, 5);
    EXPECT_EQ(r, S_OK_);
    CreateLinearSegment(r, *core, a, b, 5);
    EXPECT_EQ(r, S_OK_);
    EXPECT_EQ(core->PositionCount(), 10u);
    EXPECT_FALSE(core->IsReady());
    EXPECT_EQ(core->GetLinearLength(), -1.0);
    double u = 0;
    core->ParameterAtLinearLength(r, 0.0, u);
    EXPECT_EQ(r, kOutside);
    // Slices in the order added.
    double p[10];
    core->Evaluate(0.5, p, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(p[4], 2.5);
    EXPECT_DOUBLE_EQ(p[9], 2.5);
    // A descriptor that does not match the counts builds nothing.
    core->SetDescriptor(r, Descriptor(kMcsChartXYZ));
    EXPECT_EQ(r, S_OK_);
    EXPECT_FALSE(core->IsReady());
}

TEST(PathSegmentCore, PureRotationGetsItsOwnPathTable) {
    // XYC standing at (1, 2), turning C from 0 to 1: no linear length, path
    // length sqrt(2) (metric 2 counts the angular rate twice).
    RtSharedPtr<PathSegmentCore> core = LineCore(Descriptor(kMcsChartXYC), {1, 2, 0}, {1, 2, 1});
    ASSERT_TRUE(core->IsReady());
    EXPECT_EQ(core->GetLengthMetricKind(), 1);
    EXPECT_NE(core->PathTable().Get(), core->LinearTable().Get());
    EXPECT_EQ(core->PathTable()->metric, 2u);
    EXPECT_NEAR(core->GetLinearLength(), 0.0, 1e-12);
    EXPECT_NEAR(core->GetPathLength(), std::sqrt(2.0), 1e-12);
    EXPECT_EQ(core->LinearToPathLength(-1e-13), 0.0);
    EXPECT_EQ(core->LinearToPathLength(core->GetLinearLength() + 1), -1.0);
    EXPECT_NEAR(core->LinearToPathLength(core->GetLinearLength() + 1e-13), std::sqrt(2.0), 1e-12);
    EXPECT_EQ(MetricOfLengthKind(*core, core->GetLengthMetricKind()), 2);
}

TEST(PathSegmentCore, ShortLineSharesOneTableAndMapsThroughTheParameter) {
    RtSharedPtr<PathSegmentCore> shortLine = LineCore(Descriptor(kMcsChartXYZ), {0, 0, 0}, {2e-6, 0, 0});
    EXPECT_EQ(shortLine->GetLengthMetricKind(), 0);
    // Translation and rotation together: the path length maps the linear
    // one through the common parameter.
    RtSharedPtr<PathSegmentCore> core = LineCore(Descriptor(kMcsChartXYC), {0, 0, 0}, {1e-7, 0, 1});
    ASSERT_TRUE(core->IsReady());
    ASSERT_EQ(core->GetLengthMetricKind(), 1);
    const double L = core->GetLinearLength(), P = core->GetPathLength();
    EXPECT_NEAR(core->LinearToPathLength(0.25 * L), 0.25 * P, 1e-9 * P);
    EXPECT_NEAR(core->PathToLinearLength(0.5 * P), 0.5 * L, 1e-9 * L);
    EXPECT_EQ(core->PathToLinearLength(2 * P), -1.0);
}

TEST(PathSegmentCore, PositionSeedsAreTheNearestSample) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    RtSharedPtr<PathSegmentCore> core = LineCore(d, {0, 0, 0}, {19, 0, 0});
    HRESULT r;
    PositionSet set;
    EXPECT_FALSE(core->CanFillPositionSet());
    core->FillPositionSet(r, 0.5, set);
    EXPECT_EQ(r, kNotUsable);
    core->BuildPositionTable(r, set, RtSharedPtr<PositionTable>());
    EXPECT_EQ(r, kNotUsable);

    PositionSet start;
    start.entries[0].chart = d.chart;
    start.entries[0].valueCount = 3;
    start.entryCount = 1;
    core->BuildPositionTable(r, start, MakePositionTable());
    ASSERT_EQ(r, S_OK_);
    ASSERT_TRUE(core->CanFillPositionSet());
    struct Case {
        double u;
        double x;
    } cases[] = {{0.25, 5}, {-1, 0}, {2, 19}, {(4 * (1.0 / 19) + 5 * (1.0 / 19)) / 2, 5}, {1.0 / 19, 1}, {0.999, 19}};
    for (const Case& c : cases) {
        core->FillPositionSet(r, c.u, set);
        ASSERT_EQ(r, S_OK_);
        ASSERT_EQ(set.entryCount, 1u);
        EXPECT_EQ(set.entries[0].chart.Get(), d.chart.Get());
        EXPECT_NEAR(set.entries[0].values[0], c.x, 1e-12) << c.u;
        EXPECT_NEAR(set.pose.t.x, c.x, 1e-12) << c.u;
    }
    // A table already filled is refused.
    RtSharedPtr<PositionTable> used = MakePositionTable();
    used->count = 1;
    core->BuildPositionTable(r, start, used);
    EXPECT_EQ(r, kNotUsable);
}

// Entries are built as the table fills: a fill that fails on its second
// seed leaves the table empty with no chart held, a table offered again
// fills as a fresh one does, and every seed's chart reference goes with it.
TEST(PathSegmentCore, APositionTableFilledAgainMatchesAFreshOne) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    RtSharedPtr<PathSegmentCore> core = LineCore(d, {0, 0, 0}, {19, 0, 0});
    const uint32_t held = d.chart.UseCount();
    PositionSet bad;
    bad.entries[0].chart = d.chart;
    bad.entries[0].valueCount = 7;
    bad.entryCount = 1;
    RtSharedPtr<PositionTable> table = MakePositionTable();
    HRESULT r = S_OK_;
    core->BuildPositionTable(r, bad, table);
    ASSERT_LT(r, 0);
    EXPECT_FALSE(core->CanFillPositionSet());
    EXPECT_EQ(table->count, 0u);
    EXPECT_EQ(d.chart.UseCount(), held + 1);  // bad's own
    PositionSet start;
    start.entries[0].chart = d.chart;
    start.entries[0].valueCount = 3;
    start.entryCount = 1;
    core->BuildPositionTable(r, start, table);
    ASSERT_EQ(r, S_OK_);
    EXPECT_EQ(table->count, kPositionTableEntries);
    EXPECT_EQ(d.chart.UseCount(), held + 2 + kPositionTableEntries);
    RtSharedPtr<PathSegmentCore> fresh = LineCore(d, {0, 0, 0}, {19, 0, 0});
    fresh->BuildPositionTable(r, start, MakePositionTable());
    ASSERT_EQ(r, S_OK_);
    for (double u = -0.05; u <= 1.05; u += 0.01) {
        PositionSet a, b;
        core->FillPositionSet(r, u, a);
        ASSERT_EQ(r, S_OK_);
        fresh->FillPositionSet(r, u, b);
        ASSERT_EQ(r, S_OK_);
        ASSERT_EQ(a.entryCount, b.entryCount);
        EXPECT_EQ(std::memcmp(&a.pose, &b.pose, sizeof a.pose), 0) << u;
        EXPECT_EQ(std::memcmp(a.entries[0].values, b.entries[0].values, sizeof a.entries[0].values), 0) << u;
    }
    table.Reset();
    core.Reset();
    const uint32_t coreCount = d.chart.UseCount();
    fresh.Reset();
    EXPECT_LT(d.chart.UseCount(), coreCount);
    EXPECT_LE(d.chart.UseCount(), held + 2);
}

TEST(PositionSets, EvaluatedAtAPathLength) {
    const StateDescriptor d = Descriptor(kMcsChartXYZ);
    RtSharedPtr<PathSegmentCore> core = LineCore(d, {0, 0, 0}, {2, 4, 4});
    PositionSet start;
    start.entries[0].chart = d.chart;
    start.entries[0].valueCount = 3;
    start.entryCount = 1;
    HRESULT r;
    core->BuildPositionTable(r, start, MakePositionTable());
    ASSERT_EQ(r, S_OK_);
    PositionSet set;
    AssignPositionSet(set, start);
    EvaluatePositionSetAtPathLength(*core, r, 3.0, set);
    ASSERT_EQ(r, S_OK_);
    EXPECT_NEAR(set.entries[0].values[0], 1.0, 1e-12);
    EXPECT_NEAR(set.entries[0].values[2], 2.0, 1e-12);
    EXPECT_NEAR(set.pose.t.y, 2.0, 1e-12);
    EvaluatePositionSetAtPathLength(*core, r, 7.0, set);
    EXPECT_EQ(r, kOutside);
}

// Evaluation and the length look-ups run in every cycle: a six-coordinate
// quintic (XYZ and three angles, an interpolated table) may not allocate.
TEST(PathSegmentCore, CyclicEvaluationAndLookUpsAllocateNothing) {
    RtSharedPtr<PathSegmentCore> core = QuinticCore(Descriptor(1536), {0, 0, 0, 0, 0, 0}, {1, 0.5, 0, 0.1, 0, 0},
                                                    {0, 0, 0, 0, 0, 0}, {2, 1, 0.5, 0.2, 0.1, 0.3},
                                                    {1, 0, 0.5, 0, 0.1, 0}, {0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(core->IsReady());
    ArcLengthTable& table = *core->LinearTable();
    const double L = table.totalLength, pathLength = core->GetPathLength();
    double p[6], v[6], a[6], j[6], u = 0, s = 0;
    CMotionState motion;
    HRESULT r;
    auto cycle = [&](double f) {
        core->Evaluate(f, p, v, a, j);
        core->Evaluate(f, p, nullptr, nullptr, nullptr);
        EXPECT_EQ(table.ParameterAtLength(f * L, u), S_OK_);
        EXPECT_EQ(table.LengthAtFraction(f, s), S_OK_);
        EvaluateAtPathLength(*core, r, f * pathLength, motion, 3);
        EXPECT_EQ(r, S_OK_);
    };
    cycle(0.0);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 1; i <= 500; ++i) cycle(i / 500.0);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace path_segment_core_test
}  // namespace
