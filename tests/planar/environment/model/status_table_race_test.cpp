// The part status table read from another thread while the model's cycle
// writes it: every record read is whole. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "planar/environment/model/environment_model.h"

namespace {

// The writer flips all three parts together between two states that differ in activeIndex, y and
// forceDisabled, so a record mixing the two matches none of the accepted combinations. Even rounds
// use index 1 with force-disable, odd rounds index 2 without it.
TEST(EnvironmentModelRace, StatusRecordsAreReadWhole) {
    RtSharedPtr<PlanarEnvironmentModel> m = PlanarEnvironmentModel::Create(nullptr);
    for (uint32_t id = 1; id <= 3; ++id) {
        m->AddPart(id, CommandRef());
        m->AddTile(0, 0, id, 240, 240, CommandRef());
        m->AddPosition(1000.0 * id, 0, 100, id, CommandRef());
        m->AddPosition(1000.0 * id, 5000, 100, id, CommandRef());
    }
    m->CyclicUpdate();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        uint8_t buffer[3 * sizeof(PartStatus)];
        while (!stop.load(std::memory_order_relaxed)) {
            uint32_t length = sizeof buffer;
            // A failed call or a length other than three records counts as torn and skips the
            // record checks, so a buffer that was not filled is never judged.
            if (m->GetParameter(kParamPartStatus, length, buffer) != 0 || length != sizeof buffer) {
                ++torn;
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                PartStatus st;
                // Copied out because the byte buffer has no alignment guarantee for PartStatus.
                std::memcpy(&st, buffer + i * sizeof st, sizeof st);
                // Index 1 stands at y 0 and is force-disabled, index 2 at y 5000.
                const bool whole = (st.activeIndex == 1 && st.y == 0.0 && st.forceDisabled == 1) ||
                                   (st.activeIndex == 2 && st.y == 5000.0 && st.forceDisabled == 0) ||
                                   (st.activeIndex == 0 && st.frameId == st.objectId);
                if (!whole) ++torn;
            }
            ++reads;
        }
    });
    // Runs past 2000 rounds until the reader has completed 50 reads, so a late thread start can't
    // leave the test idle. The break past 200000 ends the loop if reads keep failing.
    for (int round = 0; round < 2000 || reads.load() < 50; ++round) {
        const uint32_t index = 1 + uint32_t(round % 2);
        m->ForEachPart([&](const RtSharedPtr<PlanarPart>& p) {
            m->ActivatePosition(uint16_t(index), p->ObjectId());
            if (index == 1)
                p->ForceDisable();
            else
                p->AllowEnable();
        });
        m->CyclicUpdate();
        if (round > 200000) break;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
