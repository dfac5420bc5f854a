// Every configuration in examples/, listed when the test program starts, so
// that an example added later is run too: kvhost runs each in simulated
// time, and each must end with "kvhost: ok" and exit status 0. Request texts
// for the clients live in examples/requests/, which is not walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "axis_trace_support.h"

namespace {

std::vector<std::string> ExampleFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(KV_TEST_EXAMPLE_DIR, error))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// A test name of the file's stem: letters and digits, the rest '_'.
std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class EveryExample : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(EveryExample, RunsToKvhostOk) {
    const std::string out =
        axis_trace_support::RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/" + GetParam() + " 2>&1");
    EXPECT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Examples, EveryExample, ::testing::ValuesIn(ExampleFiles()), CaseName);

// An empty list would walk nothing and pass: the folder must be found, with
// the README's first run in it.
TEST(EveryExampleFolder, HoldsTheReadmesFirstRun) {
    const std::vector<std::string> files = ExampleFiles();
    EXPECT_NE(std::find(files.begin(), files.end(), "mc_instance.json"), files.end()) << KV_TEST_EXAMPLE_DIR;
}
