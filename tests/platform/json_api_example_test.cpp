// kvhost runs examples/json_api.json: the JSON requests of its `pex` list go
// to the JSON application on 0xF070 and their answers print as text; a text
// that is not JSON is refused unanswered.
#include <gtest/gtest.h>

#include <string>

#include "axis_trace_support.h"

TEST(JsonApiExample, RequestsAreAnsweredAsTheClientSeesThem) {
    using namespace axis_trace_support;
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/json_api.json");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {
             R"(pex[0] json: 0x00000000, 58 bytes: {"body":{"ping":true},"header":{"success":true,"error":0}})",
             R"(pex[1] json: 0x00000000, 109 bytes: [{"body":{"ping":true},"header":{"success":true,"error":0}},{"header":{"success":false,"error":-1743683256}}])",
             R"(pex[2] json: 0x00000000, 158 bytes: {"header":{"success":false,"error":-1743683256,"objectId":1000},"body":{"description":"App/Driver version mismatch detected. Please check package versions."}})",
             "pex[3] json: 0x98110706, refused",
             "no live allocation left, every server reference returned"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}
