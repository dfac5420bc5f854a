// The objects of a linear-mover system: a track (KyRukStandard, built from
// one total rail length; KyRukCustom, which builds no geometry) and the mover
// blueprints below it (KyRukMoverBlueprint). A blueprint registers its body
// with its parent track through IRukMover at PREOP to SAFEOP and unregisters
// at SAFEOP to PREOP; the track hands every registered body its geometry
// and origin so the body builds its mover line, at once when the track has
// elements, else at the track's SAFEOP to OP. The blueprint converts
// positions between the track line and its mover line (ILegacyNcPosition).
//
// Movers are keyed by their object id, or by 16, 17, ... when the id is 0;
// the body records its key, so each mover is removed by the key it got.
#pragma once

#include <cstdint>

#include "kinematics/base/kin_model_base.h"
#include "kinematics/tracks/mover_blueprint.h"
#include "kinematics/tracks/ruk_track.h"
#include "runtime/component/cm_object_base.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_tree_map.h"

inline constexpr uint32_t kRukStandardClass = 0x05010091;
inline constexpr uint32_t kRukCustomClass = 0x0501010F;
inline constexpr uint32_t kRukMoverBlueprintClass = 0x05010110;

inline constexpr uint32_t kPidRukTrackOrigin = 0x05010080;
inline constexpr uint32_t kPidRukTotalRailLength = 0x05010021;
inline constexpr uint32_t kRukFirstAutoKey = 16;
inline constexpr double kRukStandardCurvesLength = 1000.0;

inline constexpr HRESULT kHrRukNotAMover = Hr(0x98118165u);
inline constexpr HRESULT kHrRukInvalidParameter = Hr(0x98118156u);

inline constexpr Guid kIidRukMover = GuidFrom("FDC29EE5-D640-41C3-B1C9-8E2921BCF21E");
inline constexpr Guid kIidRukMoverBlueprint = GuidFrom("6DBED7B0-23AB-4197-AAD0-615DF99BC958");

class IRukMover : public IComponentBase {
public:
    // The mover's IComponentObject: 0x98118165 without one or for an object
    // that is no blueprint; a failed mover-line build its code (nothing
    // registered).
    virtual HRESULT AddMover(IComponentObject* mover) = 0;  // 3
    // An unknown key changes nothing; always 0.
    virtual HRESULT RemoveMover(uint32_t key) = 0;  // 4

protected:
    ~IRukMover() = default;
};

class IRukMoverBlueprint : public IComponentBase {
public:
    virtual HRESULT GetBlueprint(RtSharedPtr<RukMoverBlueprint>& out) = 0;  // 3

protected:
    ~IRukMoverBlueprint() = default;
};

// The track's parameters on the model base: the origin, and for the standard
// track the total rail length with its derived straight (rail - 1000) / 2.
class CRukTrackModel : public CKinModelBase {
public:
    explicit CRukTrackModel(bool standard) : standard_(standard) {}

    int32_t DerivedValues() override;
    // Standard: a rail below 1000 or NaN is refused (1000 passes).
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    bool standard() const { return standard_; }

    double trackOrigin = 0.0;
    double totalRailLength = 0.0;
    double straightLength = 0.0;

private:
    bool standard_;
};

// What a track object owns: its model and parameter table, the geometry and
// the bodies of the registered movers by key.
class CRukTrackCore {
public:
    explicit CRukTrackCore(bool standard);
    ~CRukTrackCore();
    CRukTrackCore(const CRukTrackCore&) = delete;
    CRukTrackCore& operator=(const CRukTrackCore&) = delete;

    // BuildTrack, then every mover's line in ascending key order; the first
    // failure stops.
    HRESULT Activate();
    // Standard: the model's base step (no node: a parent id is only kept)
    // and the standard layout of the derived straight; custom: nothing.
    HRESULT BuildTrack();
    HRESULT SetParameter(uint32_t pid, uint32_t size, const void* data);
    HRESULT GetParameter(uint32_t pid, uint32_t size, void* data);

    // Registers the body under the key unless it or the key is there; the
    // line is built first when the track has elements, and its failure
    // leaves the body out.
    HRESULT AddBody(uint32_t key, const RtSharedPtr<RukMoverBlueprint>& body);
    void RemoveBody(uint32_t key);
    // The key of a registered body, else 0.
    uint32_t KeyOf(const RukMoverBlueprint* body) const;
    uint32_t TakeAutoKey() { return nextMoverKey_++; }

    const RukTrack& Track() const { return *track_; }
    const CRukTrackModel& Model() const { return model_; }
    uint64_t MoverCount() const { return movers_.Count(); }
    bool HasMover(uint32_t key) const { return movers_.Find(key) != nullptr; }

private:
    HRESULT BuildBody(RukMoverBlueprint& body);

    CRukTrackModel model_;
    RtSharedPtr<RukTrack> track_;
    FieldTable* table_;
    RtTreeMap<uint32_t, RtSharedPtr<RukMoverBlueprint>> movers_;
    uint32_t nextMoverKey_ = kRukFirstAutoKey;
};

class CKyRukTrack;

class CRukMoverFace final : public IRukMover {
public:
    explicit CRukMoverFace(CKyRukTrack& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT AddMover(IComponentObject* mover) override;
    HRESULT RemoveMover(uint32_t key) override;

private:
    CKyRukTrack& owner_;
};

// Parameters reach the track core in every state, OP included: no lock.
class CKyRukTrack : public CCmObjectBase {
public:
    explicit CKyRukTrack(uint32_t classId);
    ~CKyRukTrack() override;

    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) override;

    HRESULT AddMover(IComponentObject* mover);
    HRESULT RemoveMover(uint32_t key);

    CRukTrackCore& TrackCore() { return *core_; }
    uint64_t HeldMoverCount() const { return interfaces_.Count(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // The configuration lock as the base raises it, then Activate; a refused
    // step takes the raise back.
    HRESULT SetObjStateSO() override;

private:
    CRukMoverFace mover_;
    RtSharedPtr<CRukTrackCore> core_;
    RtTreeMap<uint32_t, IRukMoverBlueprint*> interfaces_;
};

class KyRukStandard final : public CKyRukTrack {
public:
    KyRukStandard() : CKyRukTrack(kRukStandardClass) {}
};

class KyRukCustom final : public CKyRukTrack {
public:
    KyRukCustom() : CKyRukTrack(kRukCustomClass) {}
};

class KyRukMoverBlueprint;

class CRukBlueprintFace final : public IRukMoverBlueprint {
public:
    explicit CRukBlueprintFace(KyRukMoverBlueprint& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT GetBlueprint(RtSharedPtr<RukMoverBlueprint>& out) override;

private:
    KyRukMoverBlueprint& owner_;
};

// The conversions of ILegacyNcPosition: 0x98118F76 before the track built
// the mover line, E_POINTER for a missing argument.
class CNcPositionFace final : public ILegacyNcPosition {
public:
    explicit CNcPositionFace(KyRukMoverBlueprint& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT TrackToMover(const NcPositionRecord* in, NcPositionRecord* out) override;
    HRESULT MoverToTrack(const NcPositionRecord* in, NcPositionRecord* out) override;
    HRESULT TrackToMoverDistance(const double* start, const double* distance, double* out) override;
    HRESULT MoverToTrackDistance(const double* start, const double* distance, double* out) override;

private:
    KyRukMoverBlueprint& owner_;
};

class KyRukMoverBlueprint final : public CCmObjectBase {
public:
    KyRukMoverBlueprint();
    ~KyRukMoverBlueprint() override;

    // Context other than 0: 0x98110702. A buffer below the parameter's size
    // gets the size and 0x98110705.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    // The exact size or 0x98110705; an unknown id with bit 0x8000 answers 1.
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) override;

    RukMoverBlueprint& Body() { return *body_; }
    const RtSharedPtr<RukMoverBlueprint>& BodyHandle() const { return body_; }
    bool IsRegistered() const { return track_ != nullptr; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // Registers with the parent when it is a track; the track's refusal is
    // the step's. A parent that is no track leaves the blueprint unregistered.
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

private:
    void DropTrack();

    CRukBlueprintFace blueprint_;
    CNcPositionFace position_;
    RtSharedPtr<RukMoverBlueprint> body_;
    IRukMover* track_ = nullptr;
};

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateRukStandard();
IComponentBase* CreateRukCustom();
IComponentBase* CreateRukMoverBlueprint();
