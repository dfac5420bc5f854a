// The host's cam table and valve curve objects, standing in for those of
// the runtime: component objects served under their object ids from PREOP
// on, their points given as init parameters. The cam table answers both
// the couplings' interface and the JSON API's over one double-buffered
// table, and a Pex group that evaluates it through the couplings'
// interface for a tool outside; the valve curve answers
// IValveCharacteristicCurve over the axis layer's curve table.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "axis/cam/cam_table.h"
#include "axis/coupling/cam_table_interface.h"
#include "axis/valve/valve_curve_table.h"
#include "axis/valve/valve_objects.h"
#include "host/host_identity.h"
#include "runtime/component/component_interfaces.h"

inline constexpr Guid kClassIdHostCamTable = GuidFrom("05FF0300-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostCamTable = "Kvhost::HostCamTable";
inline constexpr Guid kClassIdHostValveCurve = GuidFrom("05FF0400-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostValveCurve = "Kvhost::HostValveCurve";

// Init parameters of the cam table: its points (bytes, 64 per point),
// periodic (bool), continuity (u16, 0 to 3; 2 when not given).
inline constexpr uint32_t kPidCamTablePoints = 0x05FF0050;
inline constexpr uint32_t kPidCamTablePeriodic = 0x05FF0051;
inline constexpr uint32_t kPidCamTableContinuity = 0x05FF0052;
inline constexpr uint32_t kHostCamTableMaxPoints = 4096;
// The host's Pex group of a cam table, for looking at it from outside as
// the couplings do: a ReadWrite with master coordinates (f64 each, 1 to
// 1024) answers {y, dy/dx, d2y/dx2} (3 f64) for each through the couplings'
// interface. Other groups or commands: 0x98110703; other write lengths:
// 0x98110705; a failed evaluation: its result, no answer.
inline constexpr uint32_t kPexGroupHostCamTableCouplings = 0x05FF0053;
inline constexpr uint32_t kHostCamTableMaxEvaluations = 1024;
// Init parameter of the valve curve: its points (bytes, 16 per point:
// f64 velocity, f64 spool position, in rising spool order).
inline constexpr uint32_t kPidValveCurvePoints = 0x05FF0060;

// The life cycle they share (the encoder axis too): a served object of
// class `kClassId`, served from PREOP on, the parameters read at INIT to
// PREOP by `Configure`.
template <const Guid& kClassId, class Base>
class HostCurveObject : public HostServedObject<kClassId>, public Base {
public:
    uint32_t AddRef() override { return this->AddRefObject(); }
    uint32_t Release() override { return this->ReleaseObject(); }
    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t, uint32_t*, void*, uint32_t) override { return kHrUnknownParameter; }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return kHrUnknownParameter; }

protected:
    virtual HRESULT Configure(const InitParameterList* list) = 0;
    // The object itself for the framework ids, `own` for the class's.
    HRESULT Hand(const Guid& iid, void** out);

    IObjectServer* server_ = nullptr;
};

class HostCamTable final : public HostCurveObject<kClassIdHostCamTable, IJsonCamTable>,
                           public ICamTable,
                           public IPexReadWrite {
public:
    HostCamTable() = default;
    uint32_t AddRef() override { return HostCurveObject::AddRef(); }
    uint32_t Release() override { return HostCurveObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    // The couplings' interface.
    bool IsPeriodic() override;
    HRESULT GetMasterRange(double* first, double* last) override;
    HRESULT Evaluate(double x, double* y, double* dy, double* ddy) override;

    // The JSON API's.
    HRESULT Evaluate(double x, double* y, double* dy, double* ddy, double* dddy) override;
    HRESULT SetPoints(const CamPoint* points, uint32_t count, bool periodic, uint16_t continuity) override;
    HRESULT GetInfo(CamTableInfo* info) override;
    HRESULT GetPoints(CamPoint* points, uint32_t count, uint32_t, uint32_t) override;
    HRESULT ModifyPoints(const CamPoint* points, uint32_t count, uint32_t first) override;
    HRESULT GetCharacteristics(double scale, CamTableCharacteristics* out) override;

    // The couplings' view from outside (kPexGroupHostCamTableCouplings).
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;

private:
    HRESULT Configure(const InitParameterList* list) override;
    // Builds the table from `points`; on a failure the points and the
    // table stay as they were. Called with the lock held.
    HRESULT Rebuild(std::vector<CamPoint> points, bool periodic, uint16_t continuity);

    std::mutex lock_;  // the points and settings; the table has its own locks
    std::vector<CamPoint> points_;
    bool periodic_ = false;
    uint16_t continuity_ = 2;
    CamCurveBuffer table_{nullptr};
};

class HostValveCurve final : public HostCurveObject<kClassIdHostValveCurve, IValveCharacteristicCurve> {
public:
    HostValveCurve();
    ~HostValveCurve() override;
    uint32_t AddRef() override { return HostCurveObject::AddRef(); }
    uint32_t Release() override { return HostCurveObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT EnableValveLinearization() override;
    HRESULT DisableValveLinearization() override;
    HRESULT ReadValveLinearization(bool* enabled) override;
    HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) override;
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override;
    HRESULT GetPointCount(uint32_t* count) override;
    HRESULT GetVelocityAt(double* velocity, double spool) override;

private:
    HRESULT Configure(const InitParameterList* list) override;

    ValveCurveTable* table_;
    std::atomic<bool> linearization_{false};
};

class HostCamTableClassFactory final : public HostClassFactory<HostCamTable> {
public:
    HostCamTableClassFactory() : HostClassFactory(kClassIdHostCamTable, kClassNameHostCamTable) {}
};

class HostValveCurveClassFactory final : public HostClassFactory<HostValveCurve> {
public:
    HostValveCurveClassFactory() : HostClassFactory(kClassIdHostValveCurve, kClassNameHostValveCurve) {}
};
