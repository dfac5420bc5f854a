// The axis the request tests resolve through the object server: IAxis hands
// out an axis object with a programmable state and "unusable" answer under
// a settable slot result; the served face answers the task parameter; the
// parameter provider has settable maxima, defaults per block name, limits
// and feed permissions. Also a cam table stand-in over a cam table built
// from given points, and a logger that keeps every message as the module's
// formatter writes it.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "axis/cam/cam_table.h"
#include "axis/coupling/cam_table_interface.h"
#include "axis/requests/axis_interfaces.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/mc_logger.h"
#include "runtime/platform_fakes.h"
#include "runtime/util/format.h"

class TestAxisObject final : public AxisObject {
public:
    AxisStateSample sample{true, 0, 0.0, 0.0, 0.0};
    bool unusable = false;
    AxisStateSample GetStateAtTime(int64_t, int32_t) override { return sample; }
    bool IsUnusable() override { return unusable; }
};

class TestAxis final : public FakeObject<IAxis> {
public:
    explicit TestAxis(uint32_t oid) : object(MakeShared<TestAxisObject>()), oid_(oid) {
        Answer(kIidAxis, static_cast<IAxis*>(this));
    }

    int32_t slotResult = 0;
    bool handOutEmpty = false;
    int32_t idResult = 0;
    RtSharedPtr<TestAxisObject> object;

    int32_t GetAxis(RtSharedPtr<AxisObject>* axis) override {
        if (handOutEmpty) {
            axis->Reset();
        } else {
            *axis = object;
        }
        return slotResult;
    }
    int32_t GetAxisId(uint32_t* oid) override {
        *oid = oid_;
        return idResult;
    }

private:
    uint32_t oid_;
};

// A served component object answering one 4-byte parameter.
class TestServedObject final : public FakeObject<IServedObject> {
public:
    TestServedObject(uint32_t pid, uint32_t value) : pid_(pid), value_(value) {}
    HRESULT readResult = S_OK_;

    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid != pid_) return kHrUnknownParameter;
        if (*length < sizeof value_) {
            *length = sizeof value_;
            return kHrWrongSize;
        }
        *length = sizeof value_;
        std::memcpy(data, &value_, sizeof value_);
        return readResult;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }

private:
    uint32_t pid_;
    uint32_t value_;
};

// The cam table object as the couplings read it: slots 3 to 5 over a cam
// table built from the points a test gives (none: every read fails).
class TestCamTable final : public FakeObject<ICamTable> {
public:
    TestCamTable() : table_(nullptr) {
        Answer(kIidComponentBase, static_cast<ICamTable*>(this));
        Answer(kIidCamTable, static_cast<ICamTable*>(this));
    }
    // Linear segments through (master, slave) pairs.
    HRESULT SetLinearPoints(const std::vector<std::pair<double, double>>& points, bool periodic) {
        std::vector<CamPoint> p(points.size());
        const double ignore = std::bit_cast<double>(0x7FF8000010BE5E10ull);
        for (size_t i = 0; i < points.size(); ++i) {
            p[i] = CamPoint{};
            p[i].FunctionType = static_cast<int16_t>(i + 1 < points.size() ? MotionFunctionType::Linear
                                                                            : MotionFunctionType::Undefined);
            p[i].MasterPosition = points[i].first;
            p[i].SlavePosition = points[i].second;
            p[i].SlaveVelocity = p[i].SlaveAcceleration = p[i].SlaveJerk = p[i].SymmetryFactor = ignore;
        }
        return BuildCamTable(table_, {p.data(), uint32_t(p.size())}, periodic, 0);
    }
    bool IsPeriodic() override { return table_.IsPeriodic(); }
    HRESULT GetMasterRange(double* first, double* last) override {
        if (!table_.IsValid() || table_.ActiveCount() == 0) return kHrCamInvalidTable;
        *first = table_.ActivePoint(0).MasterPosition;
        *last = table_.ActivePoint(table_.ActiveCount() - 1).MasterPosition;
        return S_OK_;
    }
    HRESULT Evaluate(double x, double* y, double* dy, double* ddy) override {
        if (!table_.IsValid()) return kHrCamInvalidTable;
        double jerk = 0;
        return table_.Evaluate(x, y, dy, ddy, &jerk);
    }

private:
    CamTable table_;
};

class TestParameterProvider final : public AxisParameterProvider {
public:
    DynamicLimits maxima{2000.0, 5000.0, 5000.0, 100000.0};
    DynamicLimits fallbackDefaults{100.0, 1000.0, 1000.0, 10000.0};
    std::map<std::string, DynamicLimits> defaults;  // per block name
    PositionLimits limits{true, -1000.0, 1000.0};
    bool feedPositive = true;
    bool feedNegative = true;
    double moduloPeriod = 360.0;
    double moduloTolerance = 1e-9;
    std::vector<std::string> defaultsAskedFor;

    DynamicLimits GetMaxDynamics() override { return maxima; }
    DynamicLimits GetDefaultDynamics(const char* blockName, const DynamicLimits&) override {
        defaultsAskedFor.emplace_back(blockName);
        auto it = defaults.find(blockName);
        return it == defaults.end() ? fallbackDefaults : it->second;
    }
    PositionLimits GetPositionLimits() override { return limits; }
    bool IsFeedEnabledPositive() override { return feedPositive; }
    bool IsFeedEnabledNegative() override { return feedNegative; }
    double GetModuloPeriod() override { return moduloPeriod; }
    double GetModuloTolerance() override { return moduloTolerance; }
};

// Keeps each message with its type, formatted by the module's formatter.
class CapturingLogger final : public McLogger {
public:
    CapturingLogger() : McLogger(nullptr, nullptr) {}
    struct Entry {
        uint32_t type;
        std::string text;
        std::string format;
    };
    std::vector<Entry> entries;

    void Log(uint32_t type, const char* format, ...) override {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        FormatToBufferV(buffer, sizeof buffer, format, args);
        va_end(args);
        entries.push_back({type, buffer, format});
    }
};
