#include "coordinated/planning/blend_sample_check.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coordinated/planning/superposition_path_planner.h"

namespace {
namespace blend_sample_check_test {

using blend_sample_check::TableCell;
using blend_sample_check::TableIndex;
using blend_sample_check::TableStep;

constexpr uint32_t kCells = 3;
constexpr double kCycle = 0.002;

// A table of random quintics, one per coordinate and cell, and a sample on
// it: the active motion, the sample a cycle before and the progress.
struct Sample {
    std::vector<double> table = std::vector<double>(kCells * MotionJet::kCoordinates * 6 * 2, 0.0);
    TableCell cell{};
    MotionJet active, prev;
    BlendProgress p;
    uint32_t count = 0;
};

Sample MakeSample(std::mt19937& random, uint32_t count) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Sample s;
    s.count = count;
    for (uint32_t c = 0; c < kCells; ++c)
        for (uint32_t i = 0; i < MotionJet::kCoordinates; ++i)
            for (int k = 0; k < 6; ++k) s.table[TableIndex(c, i) + 2 * k] = u(random);
    const double h = 0.05;
    s.cell = {s.table.data(), 1, 0.5 + 0.4 * u(random), h, h * h, h * h * h};
    s.active.count = s.prev.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        s.active.p[i] = u(random);
        s.active.v[i] = u(random);
        s.active.a[i] = 10 * u(random);
        s.active.j[i] = 100 * u(random);
        s.prev.p[i] = s.active.p[i] - kCycle * u(random);
        s.prev.v[i] = s.active.v[i] - kCycle * 10 * u(random);
        s.prev.a[i] = s.active.a[i] - kCycle * 100 * u(random);
    }
    s.p = {0.5 + 0.5 * u(random), 2 * u(random), 0.5, 20 * u(random)};
    return s;
}

// The superposed sample from the table's terms, written out: the quintic
// q(t) over the cell and the chain rule of q(s(t)) with s' = v, s'' = a,
// s''' = j; the six checked values per coordinate.
struct Values {
    double x[6][MotionJet::kCoordinates] = {};
    double speed = 0, stride = 0;
};

Values Reference(const Sample& s) {
    Values r;
    const double t = s.cell.t, h = s.cell.h;
    const double v = s.p.velocity, a = s.p.acceleration, j = s.p.jerk;
    for (uint32_t i = 0; i < s.count; ++i) {
        const double* c = s.table.data() + TableIndex(s.cell.cell, i);
        double q = 0, d1 = 0, d2 = 0, d3 = 0;
        for (int k = 0; k < 6; ++k) {
            const double ck = c[2 * k];
            q += ck * std::pow(t, k);
            if (k >= 1) d1 += k * ck * std::pow(t, k - 1) / h;
            if (k >= 2) d2 += k * (k - 1) * ck * std::pow(t, k - 2) / (h * h);
            if (k >= 3) d3 += k * (k - 1) * (k - 2) * ck * std::pow(t, k - 3) / (h * h * h);
        }
        const double sp = s.active.p[i] + q, sv = s.active.v[i] + d1 * v;
        const double sa = s.active.a[i] + d2 * v * v + d1 * a;
        const double sj = s.active.j[i] + d3 * v * v * v + 3 * d2 * v * a + d1 * j;
        r.x[0][i] = sv;
        r.x[1][i] = sa;
        r.x[2][i] = sj;
        r.x[3][i] = (sp - s.prev.p[i]) / kCycle;
        r.x[4][i] = (sv - s.prev.v[i]) / kCycle;
        r.x[5][i] = (sa - s.prev.a[i]) / kCycle;
        if (i < 3) {
            r.speed += sv * sv;
            r.stride += r.x[3][i] * r.x[3][i];
        }
    }
    r.speed = std::sqrt(r.speed);
    r.stride = std::sqrt(r.stride);
    return r;
}

void SetBound(BlendSampleBounds& b, int m, uint32_t i, double bound) {
    b.singleSquared[m][i] = bound * bound;
}

// Bounds half again above every value: the sample keeps them.
BlendSampleBounds Loose(const Values& r, uint32_t count) {
    BlendSampleBounds b;
    b.differences = 1;
    for (int m = 0; m < 6; ++m)
        for (uint32_t i = 0; i < count; ++i) SetBound(b, m, i, 1.5 * std::fabs(r.x[m][i]) + 1e-3);
    b.squared[0] = 2.25 * r.speed * r.speed;
    b.squared[1] = 2.25 * r.stride * r.stride;
    return b;
}

// Every variant of the step for the count, and the scalar check of the
// sample it wrote: one answer.
void ExpectAnswer(const Sample& s, const BlendSampleBounds& b, bool want, const std::string& what) {
    const double k = 1.0 / kCycle;
    std::vector<std::pair<const char*, int>> answers;
    MotionJet out;
    answers.emplace_back("generic", TableStep<0>(s.cell, s.p, s.active, s.prev, b, k, out));
    const Values r = Reference(s);
    for (uint32_t i = 0; i < s.count; ++i) {
        EXPECT_NEAR(out.v[i], r.x[0][i], 1e-9 * (1 + std::fabs(r.x[0][i]))) << what;
        EXPECT_NEAR(out.a[i], r.x[1][i], 1e-9 * (1 + std::fabs(r.x[1][i]))) << what;
        EXPECT_NEAR(out.j[i], r.x[2][i], 1e-9 * (1 + std::fabs(r.x[2][i]))) << what;
    }
    answers.emplace_back("scalar", SuperpositionPathPlanner::WithinBounds(out, s.prev, b, kCycle));
    if (s.count == 2) answers.emplace_back("two", TableStep<2>(s.cell, s.p, s.active, s.prev, b, k, out));
    if (s.count == 3) answers.emplace_back("three", TableStep<3>(s.cell, s.p, s.active, s.prev, b, k, out));
    for (const auto& [name, answer] : answers) EXPECT_EQ(answer, int(want)) << what << ", " << name;
}

// Samples of 2, 3, 5 and 12 coordinates: kept within loose bounds; refused
// when only one check's bound of one coordinate is below its value (the
// speed as a vector too, and per coordinate beyond the first three), and
// that refusal of a difference check gone when the sample has no sample
// before it.
TEST(BlendTableStep, EveryVariantGivesTheAnswerOfEachCheck) {
    std::mt19937 random(186);
    const char* names[6] = {"velocity", "acceleration", "jerk", "position step", "velocity step", "acceleration step"};
    for (const uint32_t count : {2u, 3u, 5u, 12u}) {
        for (int round = 0; round < 4; ++round) {
            const Sample s = MakeSample(random, count);
            const Values r = Reference(s);
            const BlendSampleBounds loose = Loose(r, count);
            const std::string base = std::to_string(count) + " coordinates, round " + std::to_string(round);
            ExpectAnswer(s, loose, true, base + ", loose");
            for (int m = 0; m < 6; ++m) {
                for (uint32_t i = 0; i < count; ++i) {
                    BlendSampleBounds b = loose;
                    SetBound(b, m, i, 0.5 * std::fabs(r.x[m][i]));
                    const std::string what = base + ", " + names[m] + " of coordinate " + std::to_string(i);
                    ExpectAnswer(s, b, false, what);
                    if (m >= 3) {
                        b.differences = 0;
                        ExpectAnswer(s, b, true, what + " without differences");
                    }
                }
            }
            // The path speeds: each coordinate within, the vector not.
            for (int k = 0; k < 2; ++k) {
                BlendSampleBounds b = loose;
                const double vector = k == 0 ? r.speed : r.stride;
                double largest = 0;
                for (uint32_t i = 0; i < count && i < 3; ++i) largest = std::fmax(largest, std::fabs(r.x[3 * k][i]));
                ASSERT_LT(largest, vector * (1 - 1e-9)) << base;
                const double bound = 0.5 * (largest + vector);
                b.squared[k] = bound * bound;
                ExpectAnswer(s, b, false, base + (k == 0 ? ", path speed" : ", path step"));
            }
        }
    }
}

}  // namespace blend_sample_check_test
}  // namespace
