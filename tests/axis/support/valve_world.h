// The axes the valve requests resolve: each answers the task parameter and
// the ids of its position controller, valve curve and active encoder on its
// served face, and IAxisAux slot 3 with a settable result; controller, curve
// and encoder stand-ins exist per axis and may be left out of the server.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "axis/support/request_fixtures.h"
#include "axis/valve/valve_requests.h"

class ValveServedAxis final : public FakeObject<IServedObject> {
public:
    std::map<uint32_t, uint32_t> params;
    uint32_t failingPid = 0;
    HRESULT failure = E_FAIL_;

    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid == failingPid) return failure;
        auto it = params.find(pid);
        if (it == params.end()) return kHrUnknownParameter;
        if (*length < 4) return kHrWrongSize;
        *length = 4;
        std::memcpy(data, &it->second, 4);
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

class ValveTestAux final : public FakeObject<IAxisAux> {
public:
    int32_t result = 0;
    int anchor = 0;  // what the handed-out port points at
    RtSharedPtr<int> owner = MakeShared<int>(0);
    int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) override {
        *port = RtSharedPtr<AxisGroupPort>(owner, reinterpret_cast<AxisGroupPort*>(&anchor));
        return result;
    }
};

class ValveTestController final : public FakeObject<IPositionController> {
public:
    bool enabled = true;
    HRESULT readResult = S_OK_;
    HRESULT ReadEnable(bool* value) override {
        if (Failed(readResult)) return readResult;
        *value = enabled;
        return S_OK_;
    }
    HRESULT Enable() override { return E_NOTIMPL_; }
    HRESULT Disable() override { return E_NOTIMPL_; }
    HRESULT ApplyVelocityDifference(double) override { return E_NOTIMPL_; }
};
class ValveTestCurve final : public FakeObject<IValveCharacteristicCurve> {
public:
    HRESULT EnableValveLinearization() override { return E_NOTIMPL_; }
    HRESULT DisableValveLinearization() override { return E_NOTIMPL_; }
    HRESULT ReadValveLinearization(bool*) override { return E_NOTIMPL_; }
    HRESULT SetPoints(const ValveCurvePair*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetPoints(ValveCurvePair*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetPointCount(uint32_t*) override { return E_NOTIMPL_; }
};

// One axis of the world, with its stand-ins.
struct ValveAxisEntry {
    explicit ValveAxisEntry(uint32_t oid) : axis(oid), encoder(0, 0), oid(oid) {}
    TestAxis axis;
    ValveServedAxis served;
    ValveTestAux aux;
    ValveTestController controller;
    ValveTestCurve curve;
    TestServedObject encoder;
    uint32_t oid;
};

struct ValveWorld {
    static constexpr uint32_t kMainOid = 0x01030010;
    static constexpr uint32_t kTask = 0x02030000;

    ValveWorld() {
        context.server = &server;
        context.logger = &logger;
        Add(kMainOid);
    }

    // An axis with everything present: ids oid + 1, + 2, + 3.
    ValveAxisEntry& Add(uint32_t oid, bool controller = true, bool curve = true, bool encoder = true) {
        axes.push_back(std::make_unique<ValveAxisEntry>(oid));
        ValveAxisEntry& e = *axes.back();
        e.served.params = {{kPidAxisTaskOid, kTask},
                           {kPidPositionControllerOid, oid + 1},
                           {kPidValveCurveOid, oid + 2},
                           {kPidActiveEncoderOid, oid + 3}};
        server.Serve(oid, kIidAxis, static_cast<IAxis*>(&e.axis));
        server.Serve(oid, kIidServedObject, static_cast<IServedObject*>(&e.served));
        server.Serve(oid, kIidAxisAux, static_cast<IAxisAux*>(&e.aux));
        if (controller) server.Serve(oid + 1, kIidPositionController, static_cast<IPositionController*>(&e.controller));
        if (curve) server.Serve(oid + 2, kIidValveCharacteristicCurve, static_cast<IValveCharacteristicCurve*>(&e.curve));
        if (encoder) server.Serve(oid + 3, kIidServedObject, static_cast<IServedObject*>(&e.encoder));
        return e;
    }
    ValveAxisEntry& Main() { return *axes.front(); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& e : logger.entries) t.push_back(e.text);
        return t;
    }
    bool AllReleased() const {
        for (const auto& e : axes) {
            if (e->served.refs != 1 || e->aux.refs != 1 || e->controller.refs != 1 || e->curve.refs != 1 ||
                e->encoder.refs != 1 || e->axis.refs != 1)
                return false;
        }
        return true;
    }

    FakeObjectServer server;
    CapturingLogger logger;
    RequestContext context;
    std::vector<std::unique_ptr<ValveAxisEntry>> axes;
};
