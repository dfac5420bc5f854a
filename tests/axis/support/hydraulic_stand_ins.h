// Stand-ins of the objects a valve characterisation watches on a hydraulic
// axis: the curve object (linearisation flag and points, refusing what the
// curve table refuses), the position controller and the encoder with its
// dead time compensation. Every value and result is settable by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "axis/support/test_axis.h"
#include "axis/valve/identification/kycom_parameter_guards.h"

// Three fakes answer the interfaces from plain public fields, so a test can set a state or a
// failing result and then read back what was called. The curve object's SetPoints loads the one
// table that GetPointCount and GetPoints read, and HydraulicAxisSim evaluates that same table
// while `enabled` is set. An injected failure returns before the fake's main state changes:
// switch, points and mode stay as they were.
class HydraulicCurveObject final : public FakeObject<IValveCharacteristicCurve> {
public:
    HydraulicCurveObject() : table(MakeValveCurveTable()) {}
    ~HydraulicCurveObject() { FreeValveCurveTable(table); }
    // The destructor frees `table`, so a copy holding the same pointer would free it twice.
    HydraulicCurveObject(const HydraulicCurveObject&) = delete;
    HydraulicCurveObject& operator=(const HydraulicCurveObject&) = delete;

    HRESULT EnableValveLinearization() override {
        enabled = true;
        // Repeated calls are kept too: enabling twice adds two entries although `enabled` changes
        // once.
        history.push_back(true);
        return S_OK_;
    }
    HRESULT DisableValveLinearization() override {
        enabled = false;
        history.push_back(false);
        return S_OK_;
    }
    HRESULT ReadValveLinearization(bool* value) override {
        if (Failed(readResult)) return readResult;
        *value = enabled;
        return S_OK_;
    }
    HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) override {
        // Counts attempts, not successes: a call refused through `setResult` or by the table is
        // included.
        ++copies;
        if (Failed(setResult)) return setResult;
        return LoadValveCurvePoints(*table, pairs, count).ok ? S_OK_ : E_FAIL_;
    }
    HRESULT GetPointCount(uint32_t* count) override {
        if (Failed(countResult)) return countResult;
        *count = CountValveCurvePoints(*table);
        return S_OK_;
    }
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override {
        RtVector<ValveCurvePair> all;
        CollectValveCurvePoints(*table, all);
        // Asking for fewer points than the table holds is allowed and gives the leading ones. With
        // 5 points, a count of 3 copies the first three and a count of 6 fails without writing to
        // `pairs`.
        if (count > all.Count()) return E_FAIL_;
        std::memcpy(pairs, all.Data(), count * sizeof(ValveCurvePair));
        return S_OK_;
    }

    ValveCurveTable* table;
    bool enabled = false;
    HRESULT readResult = S_OK_;
    HRESULT setResult = S_OK_;
    // Fails GetPointCount alone; GetPoints takes its own count from the table and ignores this.
    HRESULT countResult = S_OK_;
    int copies = 0;
    std::vector<bool> history;  // every switch, in order
};

class HydraulicPositionController final : public FakeObject<IPositionController> {
public:
    HRESULT ReadEnable(bool* value) override {
        if (Failed(readResult)) return readResult;
        *value = enabled;
        return S_OK_;
    }
    HRESULT Enable() override {
        if (Failed(switchResult)) return switchResult;
        enabled = true;
        return S_OK_;
    }
    HRESULT Disable() override {
        // One result governs both directions, so a failing switch leaves `enabled` at its previous
        // value.
        if (Failed(switchResult)) return switchResult;
        enabled = false;
        return S_OK_;
    }
    HRESULT ApplyVelocityDifference(double d) override {
        // Recorded whether or not the controller is enabled.
        differences.push_back(d);
        return S_OK_;
    }
    bool enabled = true;
    HRESULT readResult = S_OK_;
    HRESULT switchResult = S_OK_;
    std::vector<double> differences;
};

// Answers 'Dead Time Compensation' (or 0x98110703 without it).
class HydraulicEncoder final : public FakeObject<IServedObject> {
public:
    uint32_t mode = 2;
    bool supported = true;
    HRESULT readResult = S_OK_;
    int writes = 0;

    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        // Checked before `readResult`, so an unsupported encoder reports the unknown parameter
        // even when a read failure is set.
        if (pid != kPidDeadTimeCompensation || !supported) return kHrUnknownParameter;
        if (Failed(readResult)) return readResult;
        // A larger buffer is accepted and its length cut to the bytes written, 8 becoming 4; a
        // write, in contrast, must be exactly 4 bytes.
        if (*length < 4) return kHrWrongSize;
        *length = 4;
        std::memcpy(data, &mode, 4);
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        if (pid != kPidDeadTimeCompensation || !supported) return kHrUnknownParameter;
        if (length != 4) return kHrWrongSize;
        // Stands after the checks, so refused writes are not counted.
        ++writes;
        std::memcpy(&mode, data, 4);
        return S_OK_;
    }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};
