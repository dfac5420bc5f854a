// Brisko's and Quandel's function tables as the host registers them: three
// functions per block under the block's export names, each bound by its id.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/plc_host.h"

namespace {

struct LibraryCase {
    const char* file;
    std::set<std::string> blocks;
};

TEST(LibraryFunctionsTest, EachBlockExportsItsThreeFunctions) {
    const LibraryCase cases[] = {
        {"Brisko.kmx",
         {"MC_HaltCA", "MC_MoveAbsoluteCA", "MC_MoveRelativeCA", "MC_GearInPosCA", "MC_ActivateTrack",
          "MC_ReadTrackPosition"}},
        {"Quandel.kmx", {"MC_RegisterCompensation", "MC_TransformPosition"}},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.file);
        PlcLibraryHost libs({c.file});
        std::set<std::string> exports;
        for (const auto& e : libs.host.server.Functions()) {
            const char* name = nullptr;
            ASSERT_EQ(libs.functions->GetExportName(e.id, &name), S_OK_);
            exports.insert(name);
        }
        std::set<std::string> expected;
        for (const std::string& b : c.blocks)
            for (const char* suffix : {"__main", "__FB_init", "__FB_exit"}) expected.insert(b + suffix);
        EXPECT_EQ(exports, expected);
        EXPECT_EQ(libs.host.server.Functions().size(), 3 * c.blocks.size());
        // Every block binds through the host's own declaration of it.
        for (const std::string& b : c.blocks) {
            PlcBlock block(libs, b.c_str());
            EXPECT_EQ(block.Instance().Size(), block.Declaration().size);
        }
    }
}

}  // namespace
