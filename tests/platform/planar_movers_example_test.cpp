// kvhost runs of examples/planar_movers.json changed where a mover's
// configuration must be refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "axis_trace_support.h"

namespace {

using axis_trace_support::RunKvhost;

std::string Example(const std::string& name) {
    std::ifstream in(std::string(KV_TEST_EXAMPLE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Mover 1's pointer entries reordered: the status record's pointer at bit 0
// and the presence pointer at bit 56 share a byte. The write is refused and
// the run fails before any pointer is handed out; nothing is written
// through a garbled pointer.
TEST(PlanarMoversExample, OverlappingPointerEntriesAreRefused) {
    std::string config = Example("planar_movers.json");
    const std::string entries = "06C0030540000000000000000100000007C0030540000000400000000100000008C";
    const size_t at = config.find(entries);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, entries.size(), "07C0030540000000000000000100000006C0030540000000380000000100000008C");
    const std::string path = ::testing::TempDir() + "planar_movers_overlap.json";
    std::ofstream(path) << config;
    const std::string out = RunKvhost("run " + path + " 2>&1");
    EXPECT_NE(out.find("KySetObjPara failed ('Mover 1' OID 0x05030300) hr = 0x98110706, PID = 0x03007001"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("kvhost: FAILED\n\nexit status 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    EXPECT_NE(out.find("no live allocation left"), std::string::npos) << out;
}

}  // namespace
