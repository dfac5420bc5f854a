#include "host/names/pex_answer_text.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/names/parameter_names.h"

namespace {

constexpr uint32_t kGroupTransformPoint = 0x0503020D;
constexpr uint32_t kGroupContainerCount = 0x0503021C;
constexpr uint32_t kGroupContainerRows = 0x0503021E;
constexpr uint32_t kPidChartType = 0x0501007F;
constexpr uint32_t kPidContainerDataBytes = 0x05010020;
constexpr size_t kPointValues = 8;
constexpr size_t kPointWriteBytes = 88;  // eight values, the configuration, the direction
constexpr size_t kPointReadBytes = 80;
constexpr size_t kPointDirectionByte = 80;

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

double DoubleAt(const std::vector<uint8_t>& bytes, size_t offset) {
    double v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// The value the configuration gave the object for `pid` as a u32, or `otherwise`.
uint32_t ConfiguredU32(const RunConfigObject& object, uint32_t pid, uint32_t otherwise) {
    for (const RunConfigParameter& p : object.parameters)
        if (p.pid == pid && p.data.size() == 4) return U32At(p.data, 0);
    return otherwise;
}

std::string ChartText(uint32_t chart) {
    std::string text = std::to_string(chart);
    const std::vector<std::string> names = ChartCoordinateNames(chart);
    if (names.empty()) return text;
    text += " (";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? " " : "") + names[i];
    return text + ")";
}

// "q1 0.1 q2 0.2" or "X 1 Y 2": `count` values from `offset` on.
std::string Values(const std::vector<uint8_t>& bytes, size_t offset, size_t count,
                   const std::vector<std::string>& names, const char* prefix) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = i < names.size() ? names[i] : prefix + std::to_string(i + 1);
        text += (i ? " " : "") + name + " " + Number(DoubleAt(bytes, offset + 8 * i));
    }
    return text;
}

std::string PointText(const RunConfigObject& object, const RunConfigPex& request, const std::vector<uint8_t>& answer) {
    if (request.command != 9 || request.data.size() != kPointWriteBytes || answer.size() != kPointReadBytes) return "";
    const NamedClass* cls = FindNamedClass(object.className, object.classById);
    const uint32_t chart = ConfiguredU32(object, kPidChartType, cls ? cls->chartType : 0);
    const std::vector<std::string> pose = ChartCoordinateNames(chart);
    // A connector's chain or an unknown class: every slot of the record.
    const size_t joints = cls && cls->joints ? cls->joints : kPointValues;
    const size_t coordinates = pose.empty() ? kPointValues : pose.size();
    const bool forward = request.data[kPointDirectionByte] != 0;
    const std::string jointsIn = "joints " + Values(request.data, 0, joints, {}, "q");
    const std::string poseIn = "pose " + Values(request.data, 0, coordinates, pose, "c");
    if (forward) return jointsIn + " -> pose " + Values(answer, 0, coordinates, pose, "c");
    return poseIn + " -> joints " + Values(answer, 0, joints, {}, "q");
}

std::string TypedText(const NamedParameter& p, const std::vector<uint8_t>& answer) {
    const std::string_view type = p.type;
    std::string text = std::string(p.name) + " = ";
    if (type.rfind("f64", 0) == 0 && !answer.empty() && answer.size() % 8 == 0) {
        for (size_t i = 0; i < answer.size(); i += 8) text += (i ? ", " : "") + Number(DoubleAt(answer, i));
        return text;
    }
    if ((type == "u32" || type == "i32") && answer.size() == 4) {
        const uint32_t u = U32At(answer, 0);
        return text + (type == "u32" ? std::to_string(u) : std::to_string(static_cast<int32_t>(u)));
    }
    if (type == "bool" && answer.size() == 1) return text + (answer[0] ? "true" : "false");
    return "";
}

std::string ContainerRows(const RunConfigObject& object, const std::vector<uint8_t>& answer) {
    const uint32_t chart = ConfiguredU32(object, kPidChartType, 1);
    const size_t n = chart >> 8;  // a chart type's high byte counts its coordinates
    const size_t dataBytes = ConfiguredU32(object, kPidContainerDataBytes, 0);
    const size_t row = 16 * n + dataBytes;
    if (n == 0 || answer.empty() || answer.size() % row != 0) return "";
    std::string text;
    for (size_t r = 0; r * row < answer.size(); ++r) {
        const size_t at = r * row;
        text += (r ? "; " : "") + std::string("row ") + std::to_string(r) + ": (";
        for (size_t i = 0; i < 2 * n; ++i)
            text += (i == n ? ") (" : i ? " " : "") + Number(DoubleAt(answer, at + 8 * i));
        text += ")";
        if (dataBytes) {
            text += " data ";
            for (size_t i = 0; i < dataBytes; ++i) {
                char two[3];
                std::snprintf(two, sizeof two, "%02X", answer[at + 16 * n + i]);
                text += two;
            }
        }
    }
    return text;
}

bool IsContainer(const RunConfigObject& object) {
    const std::string& c = object.className;
    const std::string_view tail = "KyPositionContainer";
    return c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string DecodePexAnswer(const RunConfigObject& object, const RunConfigPex& request,
                            const std::vector<uint8_t>& answer) {
    if (request.command == 3) return "";
    if (request.group == kGroupTransformPoint) return PointText(object, request, answer);
    if (request.group == kPidChartType && answer.size() == 4) return "chart type " + ChartText(U32At(answer, 0));
    if (IsContainer(object)) {
        if (request.group == kGroupContainerCount && answer.size() == 4)
            return "count " + std::to_string(U32At(answer, 0));
        if (request.group == kGroupContainerRows) return ContainerRows(object, answer);
    }
    if (const NamedClass* cls = FindNamedClass(object.className, object.classById))
        if (const NamedParameter* p = FindNamedParameter(*cls, request.group)) return TypedText(*p, answer);
    return "";
}
