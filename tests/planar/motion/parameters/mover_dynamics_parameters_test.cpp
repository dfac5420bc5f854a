/*
 * Pins down how mover parameters are resolved, limited, checked and handed on. Dynamics blocks
 * hold velocity, acceleration, deceleration and jerk, where special values stand for a default or
 * a maximum and are replaced before use. Validate compares defaults with maxima and, when it
 * succeeds, rebuilds the shared limit object that composed move limits refer to. Geometry and
 * initial position have checks of their own, the latter passing its values on to a mover. Log
 * texts are compared literally, so rewording a message breaks these tests.
 */
#include "planar/motion/parameters/mover_dynamics_parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "planar/support/planar_test_support.h"
#include "runtime/util/no_value.h"

namespace {

// Builds a double from its exact bit pattern, which is needed for NaNs that differ in their
// payload alone.
double Bits(uint64_t b) { return std::bit_cast<double>(b); }

// The parameters keep a plain pointer to the log, so log is declared first and therefore destroyed
// after p.
struct Params : ::testing::Test {
    Params() { p.logger = &log; }
    LineLogger log;
    MoverDynamicsParameters p;
};

TEST_F(Params, MarkersResolveAgainstThePathBlocks) {
    // Either default marker takes the value of its own field from the default path block.
    DynamicsBlock all{kDefaultMarker, kPlcDefault, kDefaultMarker, kPlcDefault};
    p.ResolveDefaultPathDynamicsXY(all);
    EXPECT_EQ(all.v, 100);
    EXPECT_EQ(all.a, 200);
    EXPECT_EQ(all.d, 200);
    EXPECT_EQ(all.j, 1000);

    // Values of 100 come from the maximum argument, NaNs and infinities become 0, and other
    // numbers pass unchanged, even negative ones. 1e302 counts as an ordinary number here although
    // 1e301 and 1e303 do not.
    struct Case { double in; double out; };
    const Case cases[] = {
        {1e301, 100}, {kIgnoreMarker, 100}, {1e303, 100}, {kMaximumMarker, 100},
        {Bits(0x7FF800001CCA11D0ull), 0}, {std::nan(""), 0}, {INFINITY, 0}, {-INFINITY, 0},
        {1e302, 1e302}, {42.5, 42.5}, {-3, -3},
    };
    for (const auto& c : cases) {
        double v = c.in;
        ResolveDynamicsMarker(v, 100 * 0 + 7, 100);  // default 7 so a wrong branch shows
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST_F(Params, ClampLogsEachReducedFieldWithItsOwnText) {
    DynamicsBlock b{1e302, 5000, 1000, NAN};
    p.ResolveDefaultPathDynamicsXY(b);
    EXPECT_EQ(b.v, 1e302);
    EXPECT_TRUE(std::isnan(b.j) == false);  // a plain NaN is resolved to 0 first
    // Resolving has just turned the NaN into 0, so it is put back to show what clamping does with
    // one: it stays, and nothing is logged for it.
    b.j = NAN;
    p.ClampToMaxPathDynamicsXY(b);
    EXPECT_EQ(b.v, 100);
    EXPECT_EQ(b.a, 1000);
    EXPECT_EQ(b.d, 1000);   // equal to the maximum: untouched, no warning
    EXPECT_TRUE(std::isnan(b.j));
    // Two fields exceeded their maxima, v with 1e302 and a with 5000, hence two lines in field
    // order. The texts place the closing quote differently, so they do not share one template.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Reduced V value of constraint to 100.0 from 'maximum dynamic path XY'.");
    EXPECT_EQ(log.lines[1], "Reduced A value of constraint to 1000.0 from 'maximum dynamic path' XY.");
}

TEST_F(Params, InitialValuesAreStoredInRadiansAndReadThroughTheMap) {
    // Angular values are given in degrees and kept in radians: 5 degrees is 0.0873 and 35000
    // degrees is 610.865. The comparison is exact, so a conversion that rounds differently fails.
    EXPECT_EQ(p.Default(MoverDynamicsParameters::kA).v, 0.08726646259971645);
    EXPECT_EQ(p.Max(MoverDynamicsParameters::kC).j, 610.865238198015);
    EXPECT_EQ(p.Max(MoverDynamicsParameters::kC).v, 122.17304763960301);
    EXPECT_EQ(p.Max(MoverDynamicsParameters::kB).a, 1.7453292519943289);

    DynamicsBlock read{};
    // The length goes in as the buffer size and comes back as the size needed: 32 bytes for four
    // doubles. A buffer of 31 is refused and still learns the 32.
    uint32_t length = 32;
    HRESULT hr = -1;
    p.parameters.Read(&hr, dynamics_pid::kMaxX, &read, &length);
    EXPECT_EQ(hr, 0);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(read.j, 200000);
    length = 31;
    p.parameters.Read(&hr, dynamics_pid::kMaxX, &read, &length);
    EXPECT_EQ(uint32_t(hr), 0x98110705u);
    EXPECT_EQ(length, 32u);

    const DynamicsBlock written{1, 2, 3, 4};
    // A write of the wrong size must leave the stored block untouched, so the velocity is still
    // the initial 5.
    p.parameters.Write(&hr, dynamics_pid::kDefZ, &written, 31, false);
    EXPECT_EQ(uint32_t(hr), 0x98110705u);
    EXPECT_EQ(p.Default(MoverDynamicsParameters::kZ).v, 5);
    p.parameters.Write(&hr, dynamics_pid::kDefZ, &written, 32, false);
    EXPECT_EQ(hr, 0);
    EXPECT_EQ(p.Default(MoverDynamicsParameters::kZ).j, 4);
}

// Runs Validate four times on one object, so later steps build on the state left by earlier ones:
// a good set, a coordinate failure after replacements, a path failure before any, and a good set
// again.
TEST_F(Params, CheckReplacesInvalidMaximaAndFailsOnInconsistentDefaults) {
    EXPECT_EQ(p.Validate(), 0);
    p.Max(MoverDynamicsParameters::kX).a = 1e302;
    p.Max(MoverDynamicsParameters::kY).j = kInvalidMarker;
    // A NaN other than the invalid marker must survive, which shows that the marker is recognised
    // by more than being a NaN.
    const double otherNan = Bits(0x7FF8000000000123ull);
    p.Max(MoverDynamicsParameters::kY).v = otherNan;
    p.Default(MoverDynamicsParameters::kB).d = 2.0;  // above the B maximum of 100 degrees/s^2 (1.745 rad)
    // Holding a reference keeps the old limit alive, so a rebuilt one cannot get the same address
    // and the pointer comparisons below are reliable.
    const RtSharedPtr<DynLimit> before = p.maxCoordinateDynLimit;
    EXPECT_EQ(uint32_t(p.Validate()), 0x9811070Bu);
    // Replacements made before the failure stay.
    EXPECT_EQ(p.Max(MoverDynamicsParameters::kX).a, 20000);
    EXPECT_EQ(p.Max(MoverDynamicsParameters::kY).j, 200000);
    // Compared as bits, since a NaN is never equal to itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(p.Max(MoverDynamicsParameters::kY).v), 0x7FF8000000000123ull);
    EXPECT_EQ(p.maxCoordinateDynLimit.Get(), before.Get());  // not rebuilt
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "Invalid maximum dynamic X acceleration was replaced with  20000.0.");
    EXPECT_EQ(log.lines[1], "Invalid maximum dynamic Y jerk was replaced with  200000.0.");
    EXPECT_EQ(log.lines[2], "Inconsistent B dynamic parameter, default larger than max (error ID : 0x9811070b).");

    log.lines.clear();
    p.Default(MoverDynamicsParameters::kB).d = 0.1;
    // The default path velocity 150 exceeds the path maximum of 100. That check comes before the
    // coordinates are looked at, which is why the X velocity of 1e302 is still in place after the
    // failure.
    p.DefaultPath().v = 150;
    p.Max(MoverDynamicsParameters::kX).v = 1e302;
    EXPECT_EQ(uint32_t(p.Validate()), 0x9811070Bu);
    EXPECT_EQ(p.Max(MoverDynamicsParameters::kX).v, 1e302);  // failed before any replacement
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Inconsistent XY path dynamic parameter, default larger than max (error ID: 0x9811070b).");

    p.DefaultPath().v = 90;
    EXPECT_EQ(p.Validate(), 0);
    EXPECT_NE(p.maxCoordinateDynLimit.Get(), before.Get());
    const auto* coords = static_cast<const CoordinatesDynLimit*>(p.maxCoordinateDynLimit.Get());
    // One entry per coordinate, from X with id 0x11 to C with id 0x61. The velocity of 2000 in the
    // first also shows that 1e302 was replaced this time.
    ASSERT_EQ(coords->Entries().Count(), 6u);
    EXPECT_EQ(coords->Entries()[0].id.value, 0x11u);
    EXPECT_EQ(coords->Entries()[0].limits.velocity, 2000);
    EXPECT_EQ(coords->Entries()[5].id.value, 0x61u);
    EXPECT_EQ(coords->Entries()[5].limits.jerk, 610.865238198015);
}

TEST_F(Params, CompositionHoldsTheCommandAndTheMaxima) {
    // A null command adds no child; the container then holds the path maximum followed by the
    // coordinate maxima.
    RtSharedPtr<DynLimit> path = p.ComposePathMoveDynLimit(RtSharedPtr<DynLimit>());
    const auto* c = static_cast<const ContainerDynLimit*>(path.Get());
    ASSERT_EQ(c->Children().Count(), 2u);
    EXPECT_EQ(c->Children()[0].Get(), p.maxPathDynLimit.Get());
    EXPECT_EQ(c->Children()[1].Get(), p.maxCoordinateDynLimit.Get());

    RtSharedPtr<DynLimit> command = ConstructCoordinatesDynLimit();
    auto* cmd = static_cast<CoordinatesDynLimit*>(command.Get());
    auto entry = cmd->FindOrAdd(CoordinateId{kCoordinateKindDof, 0x31});
    ASSERT_NE(entry.entry, nullptr);
    entry.entry->limits = {kDefaultMarker, 3, kDefaultMarker, 7};
    // The command is moved away below, so its address is kept for the comparison; the container
    // owns the object from then on.
    DynLimit* raw = command.Get();
    RtSharedPtr<DynLimit> coord = p.ComposeCoordinateMoveDynLimit(std::move(command));
    const auto* cc = static_cast<const ContainerDynLimit*>(coord.Get());
    ASSERT_EQ(cc->Children().Count(), 2u);
    EXPECT_EQ(cc->Children()[0].Get(), raw);
    EXPECT_EQ(cc->Children()[1].Get(), p.maxCoordinateDynLimit.Get());
    // Markers are resolved in the command object itself: velocity and deceleration take the Z
    // defaults 5 and 20, while the explicit 3 and 7 stay.
    const auto& z = static_cast<const CoordinatesDynLimit*>(raw)->Entries()[0].limits;
    EXPECT_EQ(z.velocity, 5);  // default Z
    EXPECT_EQ(z.acceleration, 3);
    EXPECT_EQ(z.deceleration, 20);
    EXPECT_EQ(z.jerk, 7);
    // A rebuild leaves the composed container's members alive.
    EXPECT_EQ(p.Validate(), 0);
    // Validate has installed a new limit object, yet the container still refers to the one it was
    // composed with.
    EXPECT_NE(cc->Children()[1].Get(), p.maxCoordinateDynLimit.Get());
}

// Records each call as text in the order received, with the six decimals of std::to_string. The
// answer applies to SetInitialPosition alone, as the other calls return nothing.
struct RecordingMover final : IMoverPlacement {
    HRESULT answer = 0;
    std::vector<std::string> calls;
    HRESULT SetInitialPosition(double x, double y, double c, uint32_t part) override {
        calls.push_back("init " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(c) + " " +
                        std::to_string(part));
        return answer;
    }
    void SetStandstillZ(double v) override { calls.push_back("z " + std::to_string(v)); }
    void SetStandstillA(double v) override { calls.push_back("a " + std::to_string(v)); }
    void SetStandstillB(double v) override { calls.push_back("b " + std::to_string(v)); }
};

TEST(MoverParameterChecks, GeometryFailuresByTable) {
    const double deg = std::numbers::pi / 180;
    // Each case changes one field of an otherwise valid geometry; a null text means that the value
    // is accepted. Zero passes for gap and tolerance but not for width, height or modulus, and the
    // limit of -45 degrees itself is allowed.
    struct Case { const char* field; double value; const char* text; };
    const Case cases[] = {
        {"width", 0, "Invalid width: <= 0.0 (error ID : 0x9811070b)."},
        {"height", 0, "Invalid height: <= 0.0 (error ID : 0x9811070b)."},
        {"height", -1, "Invalid height: <= 0.0 (error ID : 0x9811070b)."},
        {"gap", -1e-9, "Invalid gap 2D: < 0.0 (error ID : 0x9811070b)."},
        {"gap", 0, nullptr},
        {"minc", -std::numbers::pi / 4, nullptr},
        {"minc", -46 * deg, "Invalid minimal c coordinate: > 0.0 or < -45.0 (error ID : 0x9811070b)."},
        {"minc", 0.01, "Invalid minimal c coordinate: > 0.0 or < -45.0 (error ID : 0x9811070b)."},
        {"maxc", 46 * deg, "Invalid maximal c coordinate: < 0.0 or > 45.0 (error ID : 0x9811070b)."},
        {"modulus", 0, "Invalid c coordinate modulus value: <= 0.0 (error ID : 0x9811070b)."},
        {"tolerance", -1, "Invalid c coordinate tolerance value: < 0.0 (error ID : 0x9811070b)."},
        {"tolerance", 0, nullptr},
    };
    for (const auto& c : cases) {
        LineLogger log;
        MoverGeometryParameters g;
        g.width = 100;
        g.height = 100;
        g.gap2D = 1;
        // Index 5 is the c coordinate.
        g.minCoordinates[5] = -0.1;
        g.maxCoordinates[5] = 0.1;
        g.cModulus = 2 * std::numbers::pi;
        g.cTolerance = 1e-3;
        g.logger = &log;
        // Picks the field by name; a name that matches none of the comparisons ends up at the
        // tolerance, so a new field needs its own branch.
        const std::string f = c.field;
        (f == "width" ? g.width : f == "height" ? g.height : f == "gap" ? g.gap2D : f == "minc" ? g.minCoordinates[5]
         : f == "maxc" ? g.maxCoordinates[5] : f == "modulus" ? g.cModulus : g.cTolerance) = c.value;
        const HRESULT hr = g.Validate();
        if (c.text) {
            EXPECT_EQ(uint32_t(hr), 0x9811070Bu) << f << " " << c.value;
            // Fatal, because the next line indexes the log.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0], c.text);
        } else {
            EXPECT_EQ(hr, 0) << f << " " << c.value;
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

TEST(MoverParameterChecks, InitialPositionSetsStandstillOnlyWhenPlaced) {
    LineLogger log;
    RecordingMover mover;
    MoverInitialPositionParameters ip;
    ip.x = 1;
    ip.y = 2;
    ip.c = 0.5;
    ip.partObjectId = 7;
    ip.z = 3;
    ip.a = 0.1;
    ip.b = 0.2;
    ip.mover = &mover;
    ip.logger = &log;
    EXPECT_EQ(ip.Validate(), 0);
    ASSERT_EQ(mover.calls.size(), 4u);
    EXPECT_EQ(mover.calls[0], "init 1.000000 2.000000 0.500000 7");
    EXPECT_EQ(mover.calls[1], "z 3.000000");
    EXPECT_EQ(mover.calls[2], "a 0.100000");
    EXPECT_EQ(mover.calls[3], "b 0.200000");
    mover.calls.clear();
    // The mover's own error code is not passed on: the caller gets the general parameter error,
    // and the standstill values are not sent.
    mover.answer = Hr(0x98110001u);
    EXPECT_EQ(uint32_t(ip.Validate()), 0x9811070Bu);
    EXPECT_EQ(mover.calls.size(), 1u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Invalid initial position or partOID (error ID : 0x9811070b).");
}

}  // namespace
