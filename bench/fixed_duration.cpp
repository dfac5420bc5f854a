// areas: profiles
// Fixed-duration planning, ns per call, for requests answered by different
// strategies of the cascade; the infeasible request runs all twelve, the
// slowest one found makes the cruise shapes plan and verify repeatedly.
#include <benchmark/benchmark.h>

#include "profiles/fixed_duration/fixed_duration.h"

namespace {

// Plans a transition between two motion states that has to last a given time, once per row of a
// table. The row index is the benchmark argument, and the row's name becomes the label of the
// result. All passes of a row write into the buffer of one profile, so neither creating the
// profile nor looking up the row is timed.
struct Case {
    const char* name;
    MotionState1D start;
    // Values are velocity, acceleration and position. Every start position in the table is 0, so
    // the target position is also the signed distance to travel.
    MotionState1D target;
    // Lower and upper bound in turn, for velocity, acceleration and jerk.
    LimitBox box;
    // The duration to be met. In the infeasible row the distance is 10, but a velocity of at most
    // 2 covers no more than 2 in a time of 1. The slowest row needs a mean velocity of about 17.13
    // / 10.03 = 1.71, which is below its upper bound of 2.03.
    double T;
};

// Requests that the cascade answers with the strategy of the given order.
const Case kCases[] = {
    {"order1LimitJerkThreePhase", {0, 0, 0}, {0, 0, 1}, {-2, 2, -1, 1, -1, 1}, 4.0},
    {"order2TwoPhase",
     {-0.46948010376539756, 0, 0},
     {1.7831103922994669, 2.0621783368260949, -0.014161211310101602},
     {-0.46948010376539756, 2.8998086259638249, -1.215111565321465, 2.740988598463447, -0.4475669848045864,
      4.1690353898799701},
     6.704658456013318},
    {"order3SymmetricThreePhase",
     {2.7843959073700728, -1.1013948267959432, 0},
     {0.79548390140024017, 0, -0.077720629683559403},
     {-2.9879957787074742, 2.7843959073700728, -2.4568445544309689, 0.44873559649411932, -4.1101205936505769,
      2.2120055599330435},
     16.123295138666933},
    {"order4AccelerationLimitFourPhase",
     {-2.9547664948282462, 0.0013913226736701634, 0},
     {-1.7178091661820549, 0, -0.02782694267762241},
     {-2.9547664948282462, 2.5715925922945368, -1.0052834092195113, 0.39226817162333122, -0.98371237737525385,
      2.3787260205142848},
     30.041294534088813},
    {"order5FourPhaseReversed",
     {0.087417430029855803, 0, 0},
     {0.7872912642834855, 0, -0.50624657933073791},
     {-1.8762979688695369, 0.7872912642834855, -1.9707238146839472, 1.2391067276351764, -2.9989781827194935,
      2.0065134482922082},
     2.9758646837792435},
    {"order6DoubleAccelerationLimit",
     {0.20578108947073614, 0, 0},
     {0, 0, -1.4425027078167854},
     {-2.6560567819398089, 0.77863207068978135, -1.0325604602443319, 0.80982835251073548, -3.6962753300897639,
      1.9135185727025927},
     3.0692549266414204},
    {"order7TransitionThenCruise",
     {2.577485379588822, 0, 0},
     {0, 0.36420358593789803, 0.42967611311615289},
     {-1.0536948155416956, 2.577485379588822, -3.1351130632411666, 1.6806781690958859, -2.103223534801105,
      1.2722874567501734},
     5.1192773779886931},
    {"order8CruiseThenTransition",
     {0, 0, 0},
     {1.657634290788196, 0, 2.9665568648480791},
     {-3.1322593781609731, 1.7192698393137213, -2.2968655889903351, 1.3520018739792163, -1.1359978608963288,
      5.0810286293832814},
     2.5651996020630592},
    {"order9TouchVelocityLimit",
     {0.094941568262806614, 0.13037628667633361, 0},
     {0.091928363822162809, -0.13216723892145363, 0.34212289531789153},
     {-0.10880161336553945, 0.16254760205655647, -0.49300730678425075, 0.8389663727058343, -0.12911879571660143,
      0.26292013539485498},
     2.4119574089894815},
    {"order11AccelerationLimitCruise",
     {716768.83444080991, 0, 0},
     {716752.18976041616, 2.964209254789917, 11515419.006808488},
     {-1000000, 1000000, -2.311882726977573, 5.5335332830797492, -0.15967462219935932, 5.4342675235206181},
     16.065887147815442},
    {"infeasibleWholeCascade", {0, 0, 0}, {0, 0, 10}, {-2, 2, -1, 1, -1, 1}, 1.0},
    // The slowest of some 200000 timed requests drawn from every shape at
    // and around its duration: the cruise shapes plan and verify in turn.
    {"slowestFound",
     {1.0074965558895705, 0, 3.6177559746956227},
     {-0.18877189503973929, 0, 17.132432128223527},
     {-0.52031350448638081, 2.0324696596065355, -0.3119649898250651, 2.3310570106736819, -0.81611214029822299,
      2.4661634453805918},
     10.032782889988527},
};

void BM_PlanFixedDurationTransition(benchmark::State& state) {
    // The index is not checked here; the registered range keeps it inside the table.
    const Case& c = kCases[state.range(0)];
    // Without the label the output would tell the rows apart by number only.
    state.SetLabel(c.name);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanFixedDurationTransition(c.start, c.target, c.box, c.T, b));
        // Handing over the record pointer makes the written phases count as used, so the compiler
        // cannot drop the stores.
        benchmark::DoNotOptimize(b.records);
    }
}
// DenseRange includes its upper end, hence the - 1: twelve rows give the arguments 0 to 11. A row
// added to the table is picked up without a change here.
BENCHMARK(BM_PlanFixedDurationTransition)->DenseRange(0, sizeof(kCases) / sizeof(kCases[0]) - 1);

}  // namespace
