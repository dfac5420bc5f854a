// Configurations by the names the classes give their parameters: a named
// entry gives the bytes its id form gives, a bad one is refused naming the
// entry, the class and the nearest names; the host's names agree with the
// classes the modules serve and with the sizes their own tables answer;
// `kvhost --describe` lists them; every example rewritten with names runs
// as its id form did; and the delta picker's decoded pose and joints hold
// to the delta's closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis/host_ptp_axis.h"
#include "axis_trace_support.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/names/parameter_names.h"
#include "host/run_config.h"
#include "movarin_host_support.h"
#include "pexdevice/host_pex_device.h"
#include "runtime/module/class_factory_table.h"

namespace {
namespace named_parameters_detail {

using axis_trace_support::RunKvhost;

constexpr char kTasks[] = R"([{"oid": "0x03010010", "name": "MET", "cycleTimeUs": 1000}])";

std::string WithParameters(const std::string& cls, const std::string& parameters) {
    return R"({"modules": ["Movarin.kmx"], "tasks": )" + std::string(kTasks) + R"(, "objects": [{"class": ")" + cls +
           R"(", "oid": "0x05010401", "name": "Arm", "parameters": [)" + parameters + R"(]}], "run": {"cycles": 1}})";
}

std::vector<uint8_t> ParsedBytes(const std::string& cls, const std::string& parameter, uint32_t& pid) {
    RunConfig c;
    std::string error;
    EXPECT_TRUE(ParseRunConfig(WithParameters(cls, parameter), c, error)) << parameter << ": " << error;
    if (c.objects.size() != 1 || c.objects[0].parameters.size() != 1) return {};
    pid = c.objects[0].parameters[0].pid;
    return c.objects[0].parameters[0].data;
}

std::string ParseError(const std::string& cls, const std::string& parameters) {
    RunConfig c;
    std::string error;
    EXPECT_FALSE(ParseRunConfig(WithParameters(cls, parameters), c, error)) << parameters;
    return error;
}

size_t TypeBytes(std::string_view type) {
    const size_t bracket = type.find('[');
    const std::string_view element = type.substr(0, bracket);
    const size_t count = bracket == std::string_view::npos ? 1 : std::stoul(std::string(type.substr(bracket + 1)));
    const size_t bytes = element == "f64" ? 8 : element == "u32" || element == "i32" ? 4 : element == "bool" ? 1 : 0;
    return bytes * count;
}

// The run's stdout without the one measured line of a run.
std::string Unmeasured(const std::string& out) {
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find("task load") == std::string::npos) kept += line + "\n";
    return kept;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The numbers after each name of a decoded line ("joints q1 1 q2 2 -> pose X 3").
std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> values;
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str() && *end == '\0') values.push_back(v);
    }
    return values;
}

std::string DecodedLine(const std::string& out, const std::string& entry) {
    const std::string key = entry + " decoded: ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
}

// The rotary delta: three equal arms at 0, 120 and 240 degrees about z, an
// inner arm L swinging down from the drive at distance d from the axis, an
// outer arm M to a platform joint at distance t from the tool point.
struct Delta {
    double L, M, d, t;

    // Centre of the sphere of radius M on which the tool point of arm k lies.
    void Centre(int k, double q, double c[3]) const {
        const double a = k * 2.0 * M_PI / 3.0, r = d - t + L * std::cos(q);
        c[0] = r * std::cos(a);
        c[1] = r * std::sin(a);
        c[2] = -L * std::sin(q);
    }

    // The tool point below the drives where the three spheres meet.
    void Forward(const double q[3], double p[3]) const {
        double c[3][3];
        for (int k = 0; k < 3; ++k) Centre(k, q[k], c[k]);
        auto n2 = [](const double* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; };
        // Differences of the sphere equations: two planes, x and y linear in z.
        const double a11 = 2 * (c[1][0] - c[0][0]), a12 = 2 * (c[1][1] - c[0][1]), a13 = 2 * (c[1][2] - c[0][2]);
        const double a21 = 2 * (c[2][0] - c[0][0]), a22 = 2 * (c[2][1] - c[0][1]), a23 = 2 * (c[2][2] - c[0][2]);
        const double b1 = n2(c[1]) - n2(c[0]), b2 = n2(c[2]) - n2(c[0]);
        const double det = a11 * a22 - a12 * a21;
        const double px = (b1 * a22 - b2 * a12) / det, qx = (a23 * a12 - a13 * a22) / det;
        const double py = (a11 * b2 - a21 * b1) / det, qy = (a21 * a13 - a11 * a23) / det;
        const double A = qx * qx + qy * qy + 1, B = 2 * (qx * (px - c[0][0]) + qy * (py - c[0][1]) - c[0][2]);
        const double C = (px - c[0][0]) * (px - c[0][0]) + (py - c[0][1]) * (py - c[0][1]) + c[0][2] * c[0][2] - M * M;
        p[2] = (-B - std::sqrt(B * B - 4 * A * C)) / (2 * A);
        p[0] = px + qx * p[2];
        p[1] = py + qy * p[2];
    }

    // Both drive angles of arm k that reach tool point p: in the arm's plane
    // the elbow (d + L cos q, -L sin q) lies at M from the platform joint.
    void Inverse(int k, const double p[3], double q[2]) const {
        const double a = k * 2.0 * M_PI / 3.0;
        const double jx = std::cos(a) * p[0] + std::sin(a) * p[1] + t, jy = -std::sin(a) * p[0] + std::cos(a) * p[1];
        const double jz = p[2], u = d - jx;
        const double A = 2 * u * L, B = 2 * L * jz, K = M * M - u * u - L * L - jy * jy - jz * jz;
        const double base = std::atan2(B, A), spread = std::acos(K / std::hypot(A, B));
        q[0] = base + spread;
        q[1] = base - spread;
    }
};

double Radians(double degrees) { return degrees * M_PI / 180.0; }

}  // namespace named_parameters_detail
}  // namespace

using namespace named_parameters_detail;

TEST(NamedParameters, ANamedEntryGivesTheBytesOfItsIdForm) {
    struct Case {
        const char* cls;
        const char* named;
        const char* byId;
    } cases[] = {
        {"Ky3_Qd6CoordinatedMotion_Core!KyS3D_CCC", R"({"name": "InnerArmLength", "value": 300.0})",
         R"({"pid": "0x05010020", "type": "f64", "value": 300.0})"},
        {"{05010130-0000-0000-f000-000000000064}", R"({"name": "CouplingMatrixEnable", "value": 0})",
         R"({"pid": "0x0501016A", "type": "u32", "value": 0})"},
        {"Ky3_Qd6CoordinatedMotion_Core!KyS2D_ZC", R"({"name": "DependentJointEnable", "value": -1})",
         R"({"pid": "0x0501016A", "type": "i32", "value": -1})"},
        {"Ky3_Qd6CoordinatedMotion_Core!KyS3D_XYZ", R"({"name": "LocalAxis2", "value": [0.5, 1, -2]})",
         R"({"pid": "0x05010021", "type": "bytes", "value": "000000000000E03F000000000000F03F00000000000000C0"})"},
        {"HostPtpAxis", R"({"name": "PositionLimitsEnabled", "value": true})",
         R"({"pid": "0x05FF0020", "type": "bool", "value": true})"},
        {"Kvhost::HostPexDevice", R"({"name": "Task", "value": "0x03000011"})",
         R"({"pid": "0x03002060", "type": "u32", "value": "0x03000011"})"},
    };
    for (const Case& c : cases) {
        uint32_t namedPid = 0, idPid = 0;
        const std::vector<uint8_t> named = ParsedBytes(c.cls, c.named, namedPid);
        const std::vector<uint8_t> byId = ParsedBytes(c.cls, c.byId, idPid);
        EXPECT_EQ(namedPid, idPid) << c.named;
        EXPECT_EQ(named, byId) << c.named;
        EXPECT_FALSE(named.empty()) << c.named;
    }
}

TEST(NamedParameters, AMisspeltOrMixedEntryIsRefusedNamingTheEntryTheClassAndTheNearestNames) {
    const std::string ccc = "Ky3_Qd6CoordinatedMotion_Core!KyS3D_CCC";
    const std::string entry = "objects[0] (\"Arm\").parameters[1]";
    const std::string good = R"({"pid": 1, "type": "u8", "value": 0}, )";
    struct Case {
        std::string cls;
        std::string parameter;
        std::string message;
    } cases[] = {
        {ccc, R"({"name": "InnerArmLenght", "value": 300.0})",
         entry + ".name: unknown parameter \"InnerArmLenght\" of class KyS3D_CCC (nearest: InnerArmLength, "
                 "OuterArmLength, MidArmLength)"},
        {ccc, R"({"name": "innerarmlength", "value": 300.0})",
         entry + ".name: unknown parameter \"innerarmlength\" of class KyS3D_CCC (nearest: InnerArmLength,"},
        {ccc, R"({"name": "InnerArmLength", "pid": "0x05010020", "value": 300.0})",
         entry + ": gives \"name\" and \"pid\"; a named parameter takes its id and type from the class"},
        {ccc, R"({"name": "InnerArmLength", "type": "f64", "value": 300.0})", entry + ": gives \"name\" and \"type\""},
        {ccc, R"({"name": "InnerArmLength", "value": "300"})", entry + ".value: must be a number"},
        {ccc, R"({"name": "InnerArmLength"})", entry + ": missing \"value\""},
        {ccc, R"({"name": "", "value": 1})", entry + ".name: must not be empty"},
        {"Ky3_Qd6CoordinatedMotion_Core!KyS3D_XYZ", R"({"name": "LocalAxis1", "value": [1, 0]})",
         entry + ".value: must be an array of 3 values (f64[3])"},
        {"Ky3_Qd6CoordinatedMotion_Core!KyS3D_XYZ", R"({"name": "LocalAxis1", "value": [1, 0, true]})",
         entry + ".value[2]: must be a number"},
        {"MCInstance_KCOM", R"({"name": "Task", "value": 1})",
         entry + ".name: class \"MCInstance_KCOM\" has no named parameters"},
        // The short name after the library's "!" does not name a class in a
        // configuration, so its parameters have no names there either.
        {"KyS3D_CCC", R"({"name": "InnerArmLength", "value": 1})",
         entry + ".name: class \"KyS3D_CCC\" has no named parameters"},
    };
    for (const Case& c : cases) {
        const std::string error = ParseError(c.cls, good + c.parameter);
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.parameter << "\n" << error;
    }
}

TEST(NamedParameters, TheNamesAgreeWithTheServedClassesAndTheSizesTheirOwnTablesAnswer) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx"), S_OK_);
    IComponentObject* machine = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), 0x05010400, 0, "Machine", &machine), S_OK_);
    ASSERT_EQ(WalkComponentObject(host.server, machine, kHostStateOp, nullptr), S_OK_);
    size_t checked = 0;
    const auto factories = host.server.ClassFactories();
    for (const NamedClass* c : NamedClasses()) {
        if (std::string_view(c->factoryName).rfind("Kvhost::", 0) == 0) continue;  // the host's own, below
        const ObjectServer::ClassFactoryEntry* served = nullptr;
        for (const auto& f : factories)
            if (GuidText(f.classId) == "{" + std::string(c->classId) + "}") served = &f;
        ASSERT_NE(served, nullptr) << c->factoryName;
        const char* name = nullptr;
        ASSERT_EQ(served->provider->GetClassName(served->classId, &name), S_OK_);
        EXPECT_STREQ(name, c->factoryName);

        IComponentObject* object = nullptr;
        ASSERT_EQ(CreateComponentObject(host.server, served->classId, 0x05010401, 0, "Probe", &object), S_OK_)
            << c->factoryName;
        // Its parameters answer from PREOP on.
        ASSERT_EQ(WalkComponentObject(host.server, object, kHostStatePreop, nullptr), S_OK_) << c->factoryName;
        // The class's own table takes the id at the size of the name's type,
        // and refuses one byte more.
        for (const NamedParameter& p : c->parameters) {
            const uint8_t zeros[256] = {};
            const uint32_t size = static_cast<uint32_t>(TypeBytes(p.type));
            EXPECT_EQ(object->SetObjPara(p.pid, size, zeros, 0), S_OK_) << c->factoryName << " " << p.name;
            EXPECT_EQ(object->SetObjPara(p.pid, size + 1, zeros, 0), kHrWrongSize) << c->factoryName << " " << p.name;
            ++checked;
        }
        EXPECT_EQ(WalkComponentObject(host.server, object, kHostStateInit, nullptr), S_OK_);
        object->Release();
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(WalkComponentObject(host.server, machine, kHostStateInit, nullptr), S_OK_);
    machine->Release();
    host.loader.UnloadAll();
    EXPECT_TRUE(host.CheckLeaks().Clean());

    const NamedClass* axis = FindNamedClass("Kvhost::HostPtpAxis", false);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ("{" + std::string(axis->classId) + "}", GuidText(kClassIdHostPtpAxis));
    const NamedClass* device = FindNamedClass("HostPexDevice", false);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ("{" + std::string(device->classId) + "}", GuidText(kClassIdHostPexDevice));
}

TEST(NamedParameters, DescribeListsAClassesParametersAndTheClassesThatHaveThem) {
    const std::string out = RunKvhost("--describe KyS3D_CCC");
    for (const char* line : {"KyS3D_CCC (Ky3_Qd6CoordinatedMotion_Core!KyS3D_CCC, "
                             "{05010130-0000-0000-F000-000000000064}): 10 named parameters\n",
                             "\n  0x05010020  InnerArmLength             f64     default 0\n",
                             "\n  0x05010021  MidArmLength               f64     default 0\n",
                             "\n  0x05010022  OuterArmLength             f64     default 0\n",
                             "\n  0x0501016A  CouplingMatrixEnable       u32     default 1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("\nexit status 0\n"), std::string::npos) << out;
    // Every spelling a person may use of one class.
    for (const char* cls : {"Ky3_Qd6CoordinatedMotion_Core!KyS3D_CCC", "05010130-0000-0000-F000-000000000064",
                            "Kvhost::HostPtpAxis", "HostPtpAxis"})
        EXPECT_NE(RunKvhost(std::string("--describe ") + cls).find(" named parameters\n  0x"), std::string::npos) << cls;

    const std::string all = RunKvhost("--describe");
    EXPECT_NE(all.find("  KyS3D_CCC            10  Ky3_Qd6CoordinatedMotion_Core!KyS3D_CCC\n"), std::string::npos)
        << all;
    EXPECT_NE(all.find("  HostPtpAxis          22  Kvhost::HostPtpAxis\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\nexit status 0\n"), std::string::npos);

    const std::string unknown = RunKvhost("--describe KyS3D_CCX");
    EXPECT_NE(unknown.find("kvhost: no class with named parameters is called \"KyS3D_CCX\""), std::string::npos)
        << unknown;
    EXPECT_NE(unknown.find("\nexit status 2\n"), std::string::npos) << unknown;
}

TEST(NamedParameters, TheMisspeltNameEndsKvhostWithOneMessageAndStatusTwo) {
    const std::string path = ::testing::TempDir() + "misspelt_name.json";
    std::ofstream(path) << WithParameters("Ky3_Qd6CoordinatedMotion_Core!KyS3D_CCC",
                                          R"({"name": "InnerArmLenght", "value": 300.0})");
    const std::string out = RunKvhost("run " + path);
    EXPECT_EQ(out, "kvhost: " + path +
                       ": objects[0] (\"Arm\").parameters[0].name: unknown parameter \"InnerArmLenght\" of class "
                       "KyS3D_CCC (nearest: InnerArmLength, OuterArmLength, MidArmLength)\n\nexit status 2\n");
}

// Each example that names parameters against the id form it had: the same
// lines (but the measured task load), and for the axis the same trace.
TEST(NamedParameters, EveryExampleWithNamesRunsAsItsIdFormDid) {
    const std::string byId = std::string(KV_TEST_CONFIG_DIR) + "/by_id";
    size_t compared = 0;
    for (const auto& e : std::filesystem::directory_iterator(byId)) {
        const std::string file = e.path().filename().string();
        const std::string example = std::string(KV_TEST_EXAMPLE_DIR) + "/" + file;
        ASSERT_TRUE(std::filesystem::exists(example)) << file;
        EXPECT_NE(FileText(example).find("\"name\": \"", FileText(example).find("\"parameters\"")),
                  std::string::npos)
            << file << " names none of its parameters";
        const std::string namedTrace = ::testing::TempDir() + "named_" + file + ".csv";
        const std::string idTrace = ::testing::TempDir() + "id_" + file + ".csv";
        const std::string named = RunKvhost("run " + example + " --axis-trace " + namedTrace);
        const std::string ids = RunKvhost("run " + e.path().string() + " --axis-trace " + idTrace);
        EXPECT_NE(named.find("kvhost: ok\n\nexit status 0\n"), std::string::npos) << file << "\n" << named;
        EXPECT_EQ(Unmeasured(named), Unmeasured(ids)) << file;
        EXPECT_EQ(FileText(namedTrace), FileText(idTrace)) << file;
        ++compared;
    }
    EXPECT_GE(compared, 9u);
    // The axis's trace is there to compare: one row per millisecond.
    EXPECT_GT(FileText(::testing::TempDir() + "named_axis_move.json.csv").size(), 30000u);
}

TEST(NamedParameters, TheDeltaPickersPoseAndJointsHoldToTheDeltasClosedForm) {
    const std::string path = std::string(KV_TEST_EXAMPLE_DIR) + "/delta_picker.json";
    RunConfig config;
    std::string error;
    ASSERT_TRUE(LoadRunConfig(path, config, error)) << error;
    Delta delta{};
    for (const RunConfigObject& o : config.objects) {
        if (o.name != "Picker") continue;
        for (const RunConfigParameter& p : o.parameters) {
            ASSERT_EQ(p.data.size(), 8u);
            double v;
            std::memcpy(&v, p.data.data(), 8);
            double* field = p.pid == 0x05010020 ? &delta.L : p.pid == 0x05010021 ? &delta.M
                          : p.pid == 0x05010022 ? &delta.d : p.pid == 0x05010023 ? &delta.t : nullptr;
            ASSERT_NE(field, nullptr) << std::hex << p.pid;
            *field = v;
        }
    }
    ASSERT_GT(delta.L, 0.0);
    ASSERT_GT(delta.M, 0.0);

    const std::string out = RunKvhost("run " + path);
    ASSERT_NE(out.find("kvhost: ok\n"), std::string::npos) << out;
    // Forward: the joints written (degrees) to the pose.
    const std::string forward = DecodedLine(out, "pex[0]");
    ASSERT_EQ(forward.rfind("joints q1 ", 0), 0u) << out;
    ASSERT_NE(forward.find(" -> pose X "), std::string::npos) << forward;
    const std::vector<double> f = Numbers(forward);
    ASSERT_EQ(f.size(), 6u) << forward;
    const double q[3] = {Radians(f[0]), Radians(f[1]), Radians(f[2])};
    double p[3];
    delta.Forward(q, p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[3 + i], p[i], 1e-6) << forward;

    // Backward: the pose written to the joints, each on one of its arm's two
    // branches, and back through the forward to the pose.
    const std::string backward = DecodedLine(out, "pex[1]");
    ASSERT_EQ(backward.rfind("pose X ", 0), 0u) << out;
    const std::vector<double> b = Numbers(backward);
    ASSERT_EQ(b.size(), 6u) << backward;
    const double pose[3] = {b[0], b[1], b[2]};
    double joints[3];
    for (int k = 0; k < 3; ++k) {
        joints[k] = Radians(b[3 + k]);
        double branches[2];
        delta.Inverse(k, pose, branches);
        const double nearest = std::min(std::fabs(std::remainder(joints[k] - branches[0], 2 * M_PI)),
                                        std::fabs(std::remainder(joints[k] - branches[1], 2 * M_PI)));
        EXPECT_LT(nearest, 1e-8) << "arm " << k << ": " << backward;
    }
    double again[3];
    delta.Forward(joints, again);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], pose[i], 1e-6) << backward;
}

// The other answers the examples read, against what the examples wrote: the
// container's rows are the entries written (the second one removed), its
// count and chart type are numbers, and a connector's point is named by the
// chart its configuration gives it.
TEST(NamedParameters, TheContainerAndConnectorAnswersAreDecodedAsWritten) {
    const std::string path = std::string(KV_TEST_EXAMPLE_DIR) + "/position_container.json";
    RunConfig config;
    std::string error;
    ASSERT_TRUE(LoadRunConfig(path, config, error)) << error;
    // Each entry written: five doubles, five doubles, three data bytes.
    auto row = [&](size_t entry, size_t index) {
        const std::vector<uint8_t>& d = config.pex[entry].data;
        std::string text = "row " + std::to_string(index) + ": (";
        for (size_t i = 0; i < 10; ++i) {
            double v;
            std::memcpy(&v, d.data() + 8 * i, 8);
            char number[32];
            std::snprintf(number, sizeof number, "%.10g", v);
            text += (i == 5 ? ") (" : i ? " " : "") + std::string(number);
        }
        char data[8];
        std::snprintf(data, sizeof data, "%02X%02X%02X", d[80], d[81], d[82]);
        return text + ") data " + data;
    };
    const std::string out = RunKvhost("run " + path);
    ASSERT_NE(out.find("kvhost: ok\n"), std::string::npos) << out;
    EXPECT_EQ(DecodedLine(out, "pex[4]"), "count 3");
    EXPECT_EQ(DecodedLine(out, "pex[6]"), "count 2");
    EXPECT_EQ(DecodedLine(out, "pex[7]"), row(0, 0) + "; " + row(2, 1));
    EXPECT_EQ(DecodedLine(out, "pex[8]"), "chart type 1281");
    EXPECT_EQ(out.find("pex[0] decoded"), std::string::npos) << "a write answers nothing to decode";

    const std::string nodes = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/node_elements.json");
    const std::string point = DecodedLine(nodes, "pex[0]");
    ASSERT_NE(point.find(" -> pose X "), std::string::npos) << nodes;
    EXPECT_NE(point.find(" Z "), std::string::npos);
    EXPECT_NE(point.find(" C "), std::string::npos);
    EXPECT_EQ(Numbers(point).size(), 12u) << point;  // every slot of the record in, the chart's four out
    EXPECT_EQ(DecodedLine(nodes, "pex[1]"), "chart type 1024 (X Y Z C)");
}
