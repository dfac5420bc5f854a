// Trelvan's PLC functions, bound by id through the host's provider and
// called with their parameter block: input at 0, IdentInGroup at 8.
#include <gtest/gtest.h>

#include <cstring>

#include "support/trelvan_host.h"

namespace {

// kind and value are the expected halves of the result.
struct Call {
    const char* function;
    uint32_t input;
    uint32_t kind, value;
};

TEST(IdentInGroupTest, FunctionsNameTheMember) {
    TrelvanHost trelvan;
    // Inputs 1 to 6 of the first function map to 512 + input - 1, so 6 gives 517, and the values
    // tried outside give 0. The next two take 1 off and wrap, so 0 becomes 0xFFFFFFFF; the last
    // drops the upper part, 0xAB0041 leaving 0x41.
    const Call calls[] = {
        {"MCSIDX_TO_IDENTINGROUP", 1, 1, 512},      {"MCSIDX_TO_IDENTINGROUP", 6, 1, 517},
        {"MCSIDX_TO_IDENTINGROUP", 0, 1, 0},        {"MCSIDX_TO_IDENTINGROUP", 7, 1, 0},
        {"MCSIDX_TO_IDENTINGROUP", 0xFFFFFFFF, 1, 0}, {"ACSIDX_TO_IDENTINGROUP", 0, 2, 0xFFFFFFFF},
        {"ACSIDX_TO_IDENTINGROUP", 3, 2, 2},        {"UDINT_TO_IDENTINGROUP", 1, 3, 0},
        {"UDINT_TO_IDENTINGROUP", 0, 3, 0xFFFFFFFF}, {"MCSAXISTYPE_TO_IDENTINGROUP", 0xAB0041, 1, 0x41},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.input));
        const FunctionId id = trelvan.IdOf(c.function);
        void* code = nullptr;
        uint32_t p1 = 0, p2 = 0;
        ASSERT_EQ(trelvan.functions->GetFunction(id, &code, &p1, &p2), S_OK_);
        ASSERT_NE(code, nullptr);
        alignas(8) uint8_t parameters[16];
        // Several expected values are 0, so the fill keeps a result the function never wrote from
        // passing as one.
        std::memset(parameters, 0xEE, sizeof parameters);
        std::memcpy(parameters, &c.input, 4);
        reinterpret_cast<PlcFunction>(code)(parameters);
        uint32_t kind, value;
        std::memcpy(&kind, parameters + 8, 4);
        std::memcpy(&value, parameters + 12, 4);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(value, c.value);
        // Gives back what GetFunction handed out, once per row.
        EXPECT_EQ(trelvan.functions->ReleaseFunction(id), S_OK_);
    }
}

}  // namespace
