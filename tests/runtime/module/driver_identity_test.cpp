#include "runtime/module/driver_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/module_fakes.h"

namespace {

std::string Formatted(const DriverIdentity& identity) {
    char buffer[kDriverIdentityTextSize];
    FormatDriverIdentity(buffer, identity);
    return buffer;
}

TEST(DriverIdentity, FormatsVersionsAsTheyAreLaidOut) {
    struct Case {
        uint64_t version;
        const char* text;
    };
    const Case cases[] = {
        {DriverVersion(3, 4, 67, 0), "Movarin [3.4.67]"},
        {DriverVersion(3, 4, 66, 0), "Movarin [3.4.66]"},
        {DriverVersion(3, 4, 67, 5), "Movarin [3.4.67.5]"},
        {DriverVersion(3, 4, 67, 0) | kDriverVersionPrefixBit, "Movarin [v3.4.67]"},
        {DriverVersion(127, 255, 65535, 254), "Movarin [127.255.65535.254]"},
        // Every version bit set is the unknown version.
        {DriverVersion(127, 255, 65535, 255), "Movarin [<unknown>]"},
        {kDriverVersionUnknown, "Movarin [<unknown>]"},
        {kDriverVersionUnknown | kDriverVersionPrefixBit, "Movarin [<unknown>]"},
        {0, "Movarin [0.0.0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Formatted({"Movarin", c.version}), c.text) << std::hex << c.version;
    EXPECT_EQ(DriverVersion(3, 4, 67, 0), 0x0304004300000000ull);
    // A long name is cut to 127 characters.
    const std::string name(200, 'n');
    EXPECT_EQ(Formatted({name.c_str(), 0}), name.substr(0, 127));
}

constexpr DriverIdentity kOwn{"Movarin", DriverVersion(3, 4, 67, 0)};
constexpr char kConflict66[] =
    "Incompatible combination of motion drivers detected: 'Movarin [3.4.67]' found 'Movarin [3.4.66]' already loaded "
    "(error ID: 0x98118122)!";
constexpr char kConflictUnknown[] =
    "Incompatible combination of motion drivers detected: 'Movarin [3.4.67]' found 'Movarin [<unknown>]' already "
    "loaded (error ID: 0x98118122)!";

TEST(MotionDriverCheck, AloneOrWithTheSameVersionTheDriverLoads) {
    DriverServer server;
    IObjectServer* ref = &server;
    EXPECT_TRUE(CheckMotionDriverConflict(&ref, kOwn));
    ASSERT_EQ(server.servedClassAsked.size(), 1u);
    EXPECT_EQ(server.servedClassAsked[0], GuidFrom("05030084-0000-0000-F000-000000000064"));

    server.OfferProvider();
    DriverServer::other = kOwn;
    EXPECT_TRUE(CheckMotionDriverConflict(&ref, kOwn));
    ASSERT_EQ(server.provider.released.size(), 1u);
    EXPECT_EQ(server.provider.released[0], kDriverIdentityFunctionId);
    EXPECT_TRUE(server.lines.empty());
    EXPECT_EQ(server.provider.refs, 1);
}

TEST(MotionDriverCheck, AnotherVersionIsAConflict) {
    DriverServer server;
    server.OfferProvider();
    IObjectServer* ref = &server;
    DriverServer::other = {"Movarin", DriverVersion(3, 4, 66, 0)};
    for (HRESULT answer : {S_OK_, S_NOTHING_DONE}) {
        server.lines.clear();
        server.provider.answer = answer;
        EXPECT_FALSE(CheckMotionDriverConflict(&ref, kOwn));
        ASSERT_EQ(server.lines.size(), 1u);
        EXPECT_EQ(server.lines[0].code, 148u);
        EXPECT_EQ(server.lines[0].text, kConflict66);
    }
    // A revision alone is another version too.
    DriverServer::other = {"Movarin", DriverVersion(3, 4, 67, 5)};
    EXPECT_FALSE(CheckMotionDriverConflict(&ref, kOwn));
}

TEST(MotionDriverCheck, AnOlderDriverWithoutIdentityIsFoundByItsMcInstanceClass) {
    struct Case {
        bool provider;
        HRESULT answer;
        bool withFunction;
    };
    // Misses of the identity lookup: no provider, a failure, a result above
    // 1, no function.
    const Case misses[] = {{false, S_OK_, true}, {true, kHrNotFound, true}, {true, 2, true}, {true, S_OK_, false}};
    for (const Case& c : misses) {
        for (HRESULT served : {S_OK_, S_NOTHING_DONE, E_FAIL_, HRESULT(2)}) {
            DriverServer server;
            if (c.provider) server.OfferProvider();
            server.provider.answer = c.answer;
            server.provider.withFunction = c.withFunction;
            server.servedClassResult = served;
            IObjectServer* ref = &server;
            const bool older = served == S_OK_ || served == S_NOTHING_DONE;
            EXPECT_EQ(CheckMotionDriverConflict(&ref, kOwn), !older);
            if (older) {
                ASSERT_EQ(server.lines.size(), 1u);
                EXPECT_EQ(server.lines[0].text, kConflictUnknown);
            } else {
                EXPECT_TRUE(server.lines.empty());
            }
            EXPECT_TRUE(server.provider.released.empty());
        }
    }
    IObjectServer* none = nullptr;
    EXPECT_FALSE(CheckMotionDriverConflict(&none, kOwn));
}

TEST(MotionDriverCheck, TheIdentityFunctionAnswersThePublishedIdentity) {
    DriverIdentity out{"x", 1};
    SetPublishedDriverIdentity(nullptr);
    EXPECT_EQ(GetDriverIdentity(&out), &out);
    EXPECT_EQ(out.name, nullptr);
    EXPECT_EQ(out.version, 0u);
    SetPublishedDriverIdentity(&kOwn);
    GetDriverIdentity(&out);
    EXPECT_STREQ(out.name, "Movarin");
    EXPECT_EQ(out.version, kOwn.version);
    EXPECT_EQ(GetDriverIdentity(nullptr), nullptr);
    SetPublishedDriverIdentity(nullptr);
}

}  // namespace
