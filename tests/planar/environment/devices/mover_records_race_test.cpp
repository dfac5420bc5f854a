// The environment's mover records read from another thread while movers
// attach and detach: every read is whole records of live movers. Also
// built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "planar/environment/component/environment_data.h"

namespace {

class RaceMover final : public IEnvironmentMover {
public:
    // Mode 108 is published as 107, so the reader's check for 107 also notices a record that
    // skipped the conversion.
    explicit RaceMover(int32_t id) { status.ownerId = id, status.motionMode = 108; }
    EnvironmentMoverStatus status;
    EnvironmentMoverStatus Status() const override { return status; }
    NuxAddress System() const override { return {}; }
};

TEST(EnvironmentDataRace, MoverRecordsAreReadWhole) {
    PlanarEnvironmentData data(RtSharedPtr<IPartEnvironment>(), nullptr);
    RtSharedPtr<RaceMover> a = MakeSharedInPlace<RaceMover>(0x100), b = MakeSharedInPlace<RaceMover>(0x200);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        // Room for both movers, so a read never fails for lack of space.
        MoverRecord records[2];
        while (!stop.load(std::memory_order_relaxed)) {
            uint32_t length = sizeof records;
            if (data.GetParameter(kParamMoverRecords, length, records) != 0 || length % sizeof(MoverRecord) != 0) {
                ++torn;
                continue;
            }
            for (uint32_t i = 0; i < length / sizeof(MoverRecord); ++i)
                if ((records[i].moverId != 0x100 && records[i].moverId != 0x200) || records[i].motionMode != 107)
                    ++torn;
            ++reads;
        }
    });
    // Runs at least 20000 rounds and on until 50 reads were made; the break below ends it if the
    // reader hardly gets to run.
    for (int round = 0; round < 20000 || reads.load() < 50; ++round) {
        // The pattern repeats every six rounds. Rounds 0 and 1 detach what they attached, round 2
        // leaves b, round 3 leaves a, rounds 4 and 5 leave b, and round 6 empties the list again,
        // so the reader meets zero, one and two movers.
        data.Manager().AttachMover(RtSharedPtr<IEnvironmentMover>(round % 2 ? a : b));
        data.Manager().DetachMover(round % 3 ? a.Get() : b.Get());
        if (round > 2000000) break;
    }
    // Must come before the join, which would otherwise wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without a completed read the check above would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
