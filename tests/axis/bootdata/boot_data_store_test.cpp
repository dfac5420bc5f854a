#include "axis/bootdata/boot_data_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_fakes.h"
#include "axis/support/test_axis.h"
#include "runtime/util/no_value.h"

namespace {

constexpr uint32_t kCurveOid = 0x1234ABCD;

struct BootDataStoreFixture : ::testing::Test {
    MemoryFilePort port;
    VectorCurve curve;
    CapturingLogger logger;
    RtSharedPtr<CommandStatus> status = MakeSharedInPlace<BasicCommandStatus>();

    ValveCurveFileRequest Request(const std::string& configured, bool write) {
        ValveCurveFileRequest r;
        r.name = RtString(write ? "MC_ValveCharacteristicCurve_WriteDataToFile"
                                : "MC_ValveCharacteristicCurve_ReadDataFromFile");
        r.operation = write ? 1 : 0;
        curve.AddRef();
        r.curve.ref = InterfaceRef<IValveCharacteristicCurve>::Adopt(&curve);
        r.curve.oid = kCurveOid;
        BootDataPath p = MakeBootDataPath(RtString(configured.c_str()), kCurveOid);
        defaultFolder = p.defaultFolder;
        r.filePath = std::move(p.path);
        port.AddRef();
        r.owner.ref = InterfaceRef<IComponentBase>::Adopt(static_cast<ITaskPexPort*>(&port));
        r.status.status = status;
        return r;
    }

    // Polls every millisecond until the job is finished; false when it is
    // not within `cycles`.
    bool Run(BootDataJob& job, int cycles = 100) {
        for (int i = 0; i < cycles; ++i) {
            job.Poll(now);
            now += 1000000;
            if (job.IsFinished()) return true;
        }
        return false;
    }

    BootDataStart Write(const std::string& configured) {
        ValveCurveFileRequest r = Request(configured, true);
        return StartBootDataWrite(r, defaultFolder, &logger);
    }
    BootDataStart Read(const std::string& configured) {
        ValveCurveFileRequest r = Request(configured, false);
        return StartBootDataRead(r, defaultFolder, &logger);
    }
    int32_t State() const { return status->PrimaryState(); }
    uint32_t Error() const { return uint32_t(status->PrimaryErrorId()); }

    bool defaultFolder = false;
    int64_t now = 1000;
};

std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

std::vector<ValveCurvePair> SomePoints(uint32_t n) {
    std::vector<ValveCurvePair> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back({std::ldexp(double(i) - 3.25, int(i % 7)), -1.0 + 2.0 * i / (n + 1)});
    if (n > 2) v[1] = {kNoValueMarker, kNoValueMarker};
    return v;
}

bool SameBits(const std::vector<ValveCurvePair>& a, const std::vector<ValveCurvePair>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

TEST(BootDataPathRules, NamesExtensionsAndModeWords) {
    struct Row {
        const char* configured;
        const char* path;
        bool defaultFolder;
    };
    for (Row row : {Row{"", "/KyCom/Object1234ABCD", true}, Row{"data\\", "data\\Object1234ABCD.bootdata", false},
                    Row{"data/", "data/Object1234ABCD.bootdata", false}, Row{"x.bootdata", "x.bootdata", false},
                    Row{"x.BOOTDATA", "x.BOOTDATA.bootdata", false}, Row{"curves/x", "curves/x.bootdata", false},
                    Row{"x.bootdata.old", "x.bootdata.old.bootdata", false}}) {
        BootDataPath p = MakeBootDataPath(RtString(row.configured), kCurveOid);
        EXPECT_STREQ(p.path.CStr(), row.path) << row.configured;
        EXPECT_EQ(p.defaultFolder, row.defaultFolder) << row.configured;
    }
    EXPECT_STREQ(MakeBootDataPath(RtString(""), 0x0000000F).path.CStr(), "/KyCom/Object0000000F");
    EXPECT_EQ(BootDataModeWord(true), 0x30000u);
    EXPECT_EQ(BootDataModeWord(false), 0x10000u);
}

TEST(BootDataPathRules, ConfinementOfPathsBelowTheBootFolder) {
    struct Row {
        std::string path;
        bool defaultFolder;
        bool confined;
    };
    const std::vector<Row> rows = {
        {"a/b.bootdata", false, true},     {"a..b/...", false, true},       {"/KyCom/Object1", true, true},
        {"../x", false, false},            {"/etc/x", false, false},        {"C:\\data\\", false, false},
        {"a/../../b", false, false},       {"\\\\srv\\x", false, false},    {"a\\..", false, false},
        {"..", false, false},              {"a\x01" "b", false, false},     {"a\x7f", false, false},
        {"//KyCom/x", true, false},        {"/../x", true, false},          {"/etc/x", false, false},
        {"", false, false},                {std::string(278, 'a'), false, true},
        {std::string(279, 'a'), false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsConfinedBootDataPath(row.path.c_str(), row.path.size(), row.defaultFolder, kBootDataMaxPathChars),
                  row.confined)
            << row.path;
}

// A path as the warning shows it: one line, control characters as '?'.
std::string Shown(std::string path) {
    for (char& c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return path;
}

TEST_F(BootDataStoreFixture, PathsLeavingTheBootFolderAreRefusedBeforeAnythingIsSent) {
    for (const char* bad : {"../x", "/etc/x", "C:\\data\\", "a/../../b", "\\\\srv\\x", "a\x02.bootdata", "a\nb"}) {
        for (bool write : {true, false}) {
            logger.entries.clear();
            BootDataStart s = write ? Write(bad) : Read(bad);
            EXPECT_EQ(uint32_t(s.result), 0x98118148u) << bad;
            EXPECT_FALSE(s.job);
            ASSERT_EQ(logger.entries.size(), 1u);
            EXPECT_EQ(logger.entries[0].type, kLogTypeWarning);
            const std::string expected = std::string(write ? "MC_ValveCharacteristicCurve_WriteDataToFile"
                                                           : "MC_ValveCharacteristicCurve_ReadDataFromFile") +
                                         ": Invalid file path '" + Shown(MakeBootDataPath(RtString(bad), kCurveOid).path.CStr()) +
                                         "'. Only a path relative to the boot folder is allowed (error ID: 0x98118148).";
            EXPECT_EQ(logger.entries[0].text, expected);
            EXPECT_EQ(logger.entries[0].text.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(port.reserved, 0);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(State(), kCommandInit);
    EXPECT_EQ(port.refs, 1);
    EXPECT_EQ(curve.refs, 1);
}

// The bound is on the configured path, whatever the name and extension add
// to it: 255 characters pass in every form, 256 and more are refused before
// anything is sent.
TEST_F(BootDataStoreFixture, ConfiguredPathsBeyond255CharactersAreRefusedBeforeAnythingIsSent) {
    struct Row {
        std::string configured;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {std::string(255, 'a'), true},
        {std::string(254, 'a') + "/", true},
        {std::string(246, 'a') + ".bootdata", true},
        {std::string(256, 'a'), false},
        {std::string(255, 'a') + "/", false},
        {std::string(247, 'a') + ".bootdata", false},
        {std::string(260, 'a'), false},
        {std::string(268, 'a') + "/", false},
        {std::string(269, 'a'), false},
        {std::string(600, 'a'), false},
    };
    for (const Row& row : rows) {
        for (bool write : {true, false}) {
            SCOPED_TRACE(testing::Message() << row.configured.size() << (write ? " write" : " read"));
            logger.entries.clear();
            port.sent.clear();
            BootDataStart s = write ? Write(row.configured) : Read(row.configured);
            if (row.accepted) {
                ASSERT_EQ(s.result, S_OK_);
                ASSERT_TRUE(s.job);
                EXPECT_EQ(port.sent.size(), 1u);
                EXPECT_TRUE(logger.entries.empty());
                s.job.Reset();
                continue;
            }
            EXPECT_EQ(uint32_t(s.result), 0x98118148u);
            EXPECT_FALSE(s.job);
            EXPECT_TRUE(port.sent.empty());
            ASSERT_EQ(logger.entries.size(), 1u);
            EXPECT_EQ(logger.entries[0].type, kLogTypeWarning);
        }
    }
    EXPECT_EQ(port.refs, 1);
    EXPECT_EQ(curve.refs, 1);
}

TEST_F(BootDataStoreFixture, WritingATwoPointCurveSendsOpenWriteClose) {
    curve.points = {{-0.5, -1.0}, {0.75, 1.0}};
    BootDataStart s = Write("");
    ASSERT_EQ(s.result, S_OK_);
    ASSERT_EQ(port.sent.size(), 1u);
    const SentPexRequest& open = port.sent[0];
    EXPECT_EQ(open.group, 120u);
    EXPECT_EQ(open.offset, 0x00030012u);
    EXPECT_EQ(open.readLength, 4u);
    const char path[] = "/KyCom/Object1234ABCD";
    EXPECT_EQ(open.data, Bytes(path, sizeof path));
    const uint8_t target[8] = {0x7F, 0x00, 0x00, 0x01, 0x01, 0x01, 0x10, 0x27};
    EXPECT_EQ(Bytes(&open.target, 8), Bytes(target, 8));

    ASSERT_TRUE(Run(*s.job));
    EXPECT_EQ(State(), kCommandDone);
    EXPECT_EQ(Error(), 0u);
    ASSERT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(port.sent[1].group, 123u);
    EXPECT_EQ(port.sent[1].offset, 7u);
    EXPECT_EQ(port.sent[2].group, 121u);
    EXPECT_EQ(port.sent[2].offset, 7u);
    const std::vector<uint8_t>& file = port.files["/KyCom/Object1234ABCD.bootdata"];
    ASSERT_EQ(file.size(), 56u);
    const uint8_t head[24] = {0xBC, 0x00, 0x03, 0x05, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x64, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 24), Bytes(head, 24));
    double values[4];
    std::memcpy(values, file.data() + 24, 32);
    EXPECT_EQ(values[0], -0.5);
    EXPECT_EQ(values[1], -1.0);
    EXPECT_EQ(values[2], 0.75);
    EXPECT_EQ(values[3], 1.0);
    s.job.Reset();
    EXPECT_EQ(port.refs, 1);
    EXPECT_EQ(curve.refs, 1);
}

TEST_F(BootDataStoreFixture, AnEmptyCurveWritesTheHeaderAlone) {
    BootDataStart s = Write("empty/");
    ASSERT_EQ(s.result, S_OK_);
    EXPECT_EQ(port.sent[0].offset, 0x00010012u);
    ASSERT_TRUE(Run(*s.job));
    EXPECT_EQ(State(), kCommandDone);
    EXPECT_EQ(port.files["empty/Object1234ABCD.bootdata"].size(), 24u);
}

TEST_F(BootDataStoreFixture, RoundTripsKeepEveryBit) {
    for (uint32_t n : {0u, 1u, 7u, 1001u}) {
        for (const char* where : {"", "curves/axis1"}) {
            curve.points = SomePoints(n);
            const std::vector<ValveCurvePair> written = curve.points;
            status = MakeSharedInPlace<BasicCommandStatus>();
            BootDataStart w = Write(where);
            ASSERT_EQ(w.result, S_OK_);
            ASSERT_TRUE(Run(*w.job));
            ASSERT_EQ(Error(), 0u);
            curve.points.assign(3, ValveCurvePair{9.0, 9.0});
            status = MakeSharedInPlace<BasicCommandStatus>();
            BootDataStart r = Read(where);
            ASSERT_EQ(r.result, S_OK_);
            ASSERT_TRUE(Run(*r.job));
            EXPECT_EQ(State(), kCommandDone);
            EXPECT_EQ(Error(), 0u) << n << " " << where;
            EXPECT_TRUE(SameBits(curve.points, written)) << n << " " << where;
        }
    }
}

TEST_F(BootDataStoreFixture, AReadOfAConfiguredPathOpensForReadingWithTheFullLength) {
    port.files["curves/a.bootdata"] = {};
    BootDataStart s = Read("curves/a");
    ASSERT_EQ(s.result, S_OK_);
    EXPECT_EQ(port.sent[0].offset, 0x00010011u);
    ASSERT_TRUE(Run(*s.job));
    ASSERT_GE(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[1].group, 122u);
    EXPECT_EQ(port.sent[1].readLength, 16040u);
}

TEST_F(BootDataStoreFixture, ServiceErrorsMapIntoTheRuntimeFacilityAndNeverReadAsDone) {
    struct Row {
        uint32_t group;
        uint32_t error;
        bool write;
        uint32_t expected;
        size_t sent;  // requests the job made
    };
    for (Row row : {Row{120, 0x0704, true, 0x98110704u, 1}, Row{120, 0x070C, false, 0x9811070Cu, 1},
                    Row{123, 0x0705, true, 0x98110705u, 3}, Row{122, 0x0706, false, 0x98110706u, 3},
                    Row{121, 0x0710, true, 0x98110710u, 3}, Row{120, 1, true, 0x98118F52u, 1},
                    Row{123, 1, true, 0x98118F52u, 3}}) {
        port.groupError = {{row.group, row.error}};
        port.sent.clear();
        port.files["x.bootdata"] = {};
        status = MakeSharedInPlace<BasicCommandStatus>();
        curve.points = SomePoints(4);
        const std::vector<ValveCurvePair> before = curve.points;
        BootDataStart s = row.write ? Write("x") : Read("x");
        ASSERT_EQ(s.result, S_OK_);
        ASSERT_TRUE(Run(*s.job));
        EXPECT_EQ(State(), kCommandDone);
        EXPECT_EQ(Error(), row.expected) << row.group << " " << row.error;
        // Write and read failures only after the file was closed.
        EXPECT_EQ(port.sent.size(), row.sent) << row.group;
        if (row.sent == 3) {
            EXPECT_EQ(port.sent.back().group, 121u);
        }
        EXPECT_TRUE(SameBits(curve.points, before));
    }
}

TEST_F(BootDataStoreFixture, AShortWriteIsAFailureAfterTheClose) {
    curve.points = SomePoints(3);
    port.handler = [](const SentPexRequest& r) {
        MemoryFilePort::Answer a;
        uint32_t v = r.group == 120 ? 7u : r.group == 123 ? uint32_t(r.data.size() - 1) : 0u;
        if (r.group != 121) {
            a.data.resize(4);
            std::memcpy(a.data.data(), &v, 4);
        }
        return a;
    };
    BootDataStart s = Write("x");
    ASSERT_TRUE(Run(*s.job));
    EXPECT_EQ(Error(), 0x98118F52u);
    EXPECT_EQ(port.sent.back().group, 121u);
}

TEST_F(BootDataStoreFixture, ACurveWithoutCountOrPointsStartsNoWrite) {
    curve.points = SomePoints(2);
    for (int which : {0, 1}) {
        curve.countFailure = which == 0 ? E_FAIL_ : 0;
        curve.pointsFailure = which == 1 ? E_FAIL_ : 0;
        BootDataStart s = Write("x");
        EXPECT_EQ(uint32_t(s.result), 0x98118F52u);
        EXPECT_FALSE(s.job);
    }
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(State(), kCommandInit);
    EXPECT_TRUE(logger.entries.empty());
}

TEST_F(BootDataStoreFixture, NoAnswerWithinFiveSecondsTimesOut) {
    port.answerPolls = -1;
    curve.points = SomePoints(2);
    BootDataStart s = Write("x");
    ASSERT_EQ(s.result, S_OK_);
    s.job->Poll(0);
    s.job->Poll(kBootDataTimeoutNs);
    EXPECT_FALSE(s.job->IsFinished());
    s.job->Poll(kBootDataTimeoutNs + 1);
    EXPECT_TRUE(s.job->IsFinished());
    EXPECT_EQ(Error(), 0x98118124u);
    // The request still out goes back to the port with the job.
    s.job.Reset();
    EXPECT_EQ(port.Live(), 0u);
    EXPECT_EQ(port.refs, 1);
}

TEST_F(BootDataStoreFixture, ARefusedOpenEndsByTheTimeOut) {
    port.refuseHandle = true;
    BootDataStart s = Read("x");
    ASSERT_EQ(s.result, S_OK_);
    EXPECT_FALSE(Run(*s.job, 50));
    s.job->Poll(now + kBootDataTimeoutNs);
    EXPECT_EQ(Error(), 0x98118124u);
}

TEST_F(BootDataStoreFixture, AnOpenAnswerWithoutAHandleIsAFailure) {
    port.handler = [](const SentPexRequest&) { return MemoryFilePort::Answer{}; };
    BootDataStart s = Read("x");
    ASSERT_TRUE(Run(*s.job));
    EXPECT_EQ(Error(), 0x98110700u);
    EXPECT_EQ(port.sent.size(), 1u);
}

std::vector<uint8_t> Image(uint32_t count, const std::vector<ValveCurvePair>& points) {
    std::vector<uint8_t> v(BootDataImageBytes(uint32_t(points.size())));
    WriteBootDataImage(v.data(), points.data(), uint32_t(points.size()));
    std::memcpy(v.data() + 20, &count, 4);
    return v;
}

struct ReadCase {
    const char* what;
    std::vector<uint8_t> file;
    bool accepted;
    std::string message;  // the warning's text after "<name>: Reading data from file 'x.bootdata' failed "
};

TEST_F(BootDataStoreFixture, TheReaderAcceptsBothFormsAndRefusesDamagedFiles) {
    const std::vector<ValveCurvePair> three = SomePoints(3);
    std::vector<uint8_t> legacy(8 + 48);
    const uint32_t one = 1, three_ = 3;
    std::memcpy(legacy.data(), &one, 4);
    std::memcpy(legacy.data() + 4, &three_, 4);
    std::memcpy(legacy.data() + 8, three.data(), 48);
    std::vector<uint8_t> version2 = Image(3, three);
    version2[16] = 2;
    std::vector<uint8_t> cut = Image(3, three);
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> huge = Image(0xFFFFFFFFu, three);
    std::vector<uint8_t> longer = Image(3, three);
    longer.resize(longer.size() + 5, 0xEE);
    const std::vector<ReadCase> cases = {
        {"current", Image(3, three), true, ""},
        {"legacy", legacy, true, ""},
        {"trailing bytes", longer, true, ""},
        {"version 2", version2, false, "(unknown file format)"},
        {"empty", {}, false, "(unknown file format)"},
        {"header only", std::vector<uint8_t>(kBootDataHeader, kBootDataHeader + 16), false, "(unknown file format)"},
        {"cut", cut, false, "(the file holds 2 of its 3 points, error ID: 0x98118148)"},
        {"count beyond", huge, false, "(the file holds 3 of its 4294967295 points, error ID: 0x98118148)"},
    };
    for (const ReadCase& c : cases) {
        port.files["x.bootdata"] = c.file;
        curve.points = {{5.0, 5.0}};
        logger.entries.clear();
        status = MakeSharedInPlace<BasicCommandStatus>();
        BootDataStart s = Read("x");
        ASSERT_TRUE(Run(*s.job)) << c.what;
        EXPECT_EQ(State(), kCommandDone) << c.what;
        if (c.accepted) {
            EXPECT_EQ(Error(), 0u) << c.what;
            EXPECT_TRUE(SameBits(curve.points, three)) << c.what;
            EXPECT_TRUE(logger.entries.empty()) << c.what;
        } else {
            EXPECT_EQ(Error(), 0x98118148u) << c.what;
            EXPECT_EQ(curve.points.size(), 1u) << c.what;
            ASSERT_EQ(logger.entries.size(), 1u) << c.what;
            EXPECT_EQ(logger.entries[0].text,
                      "MC_ValveCharacteristicCurve_ReadDataFromFile: Reading data from file 'x.bootdata' failed " +
                          c.message)
                << c.what;
        }
    }
}

TEST_F(BootDataStoreFixture, ACurveThatRefusesThePointsFailsTheRead) {
    port.files["x.bootdata"] = Image(3, SomePoints(3));
    curve.setFailure = E_FAIL_;
    BootDataStart s = Read("x");
    ASSERT_TRUE(Run(*s.job));
    EXPECT_EQ(Error(), 0x98118148u);
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].text,
              "MC_ValveCharacteristicCurve_ReadDataFromFile: Reading data from file 'x.bootdata' failed (error ID: "
              "0x98118148)");
}

}  // namespace
