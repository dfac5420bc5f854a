// KyPositionContainer: a component object that keeps a bounded list of
// positions in a CPositionStore built at PREOP to SAFEOP from its four
// parameters. Clients fill, read and shrink the list over Pex; other
// components reach it through IPositionContainer.
#pragma once

#include <cstdint>

#include "runtime/component/cm_object_base.h"
#include "runtime/component/cm_pex_services.h"
#include "coordinated/objects/position_store.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/module/class_factory_table.h"

inline constexpr uint32_t kPositionContainerClass = 0x05010162;
inline constexpr Guid kIidPositionContainer = GuidFrom("240F1779-58CE-497A-8CBE-13D66498896D");

inline constexpr uint32_t kPidPositionWord = 0x05010108;
inline constexpr uint32_t kPidPositionChartType = 0x0501007F;
inline constexpr uint32_t kPidPositionDataSize = 0x05010020;
inline constexpr uint32_t kPidPositionCapacity = 0x05010021;

inline constexpr uint32_t kPexGroupPositionCount = 0x0503021C;
inline constexpr uint32_t kPexGroupPositionRows = 0x0503021E;
inline constexpr uint32_t kPexGroupPositionAppend = 0x0503021F;
inline constexpr uint32_t kPexGroupPositionRemove = 0x05030220;

// Before the first PREOP to SAFEOP there is no store: the container answers
// as a store of capacity 0 from the current parameters (count 0, entries
// 0x98118F3C, GetStore empty).
class IPositionContainer : public IComponentBase {
public:
    virtual HRESULT GetStore(RtSharedPtr<CPositionStore>* out) = 0;                                 // 3
    virtual HRESULT GetPositionWidth(uint32_t* width) = 0;                                          // 4
    virtual HRESULT GetDataSize(uint32_t* size) = 0;                                                // 5
    virtual HRESULT GetCount(uint32_t* count) = 0;                                                  // 6
    virtual HRESULT GetEntry(uint32_t index, double* first, double* second, void* data) = 0;        // 7
    virtual HRESULT AppendEntry(const double* first, const double* second, const void* data) = 0;  // 8
    virtual HRESULT RemoveEntry(uint32_t index) = 0;                                                // 9

protected:
    ~IPositionContainer() = default;
};

class KyPositionContainer;

class PositionContainerFace final : public IPositionContainer {
public:
    explicit PositionContainerFace(KyPositionContainer& owner) : owner_(owner) {}
    PositionContainerFace(const PositionContainerFace&) = delete;
    PositionContainerFace& operator=(const PositionContainerFace&) = delete;

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT GetStore(RtSharedPtr<CPositionStore>* out) override;
    HRESULT GetPositionWidth(uint32_t* width) override;
    HRESULT GetDataSize(uint32_t* size) override;
    HRESULT GetCount(uint32_t* count) override;
    HRESULT GetEntry(uint32_t index, double* first, double* second, void* data) override;
    HRESULT AppendEntry(const double* first, const double* second, const void* data) override;
    HRESULT RemoveEntry(uint32_t index) override;

private:
    KyPositionContainer& owner_;
};

class KyPositionContainer final : public CCmObjectBase {
public:
    KyPositionContainer();
    ~KyPositionContainer() override;

    // Straight to the table over the parameter block, in every state.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) override;
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;

    IPositionContainer* Container() { return &face_; }
    // A use of the current store; empty before the first PREOP to SAFEOP.
    RtSharedPtr<CPositionStore> Store() const;
    const PositionStoreParams& Parameters() const { return params_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // A new, empty store from the parameters as they are now; a store above
    // kPositionStoreMaxBytes fails with 0x98110705 and keeps the old one.
    HRESULT SetObjStatePS(const InitParameterList* list) override;

private:
    friend class PositionContainerFace;

    PositionContainerFace face_;
    PositionStoreParams params_;
    RtSharedPtr<CPositionStore> store_;
    // Guards the handle only; the entries have the store's own lock.
    mutable RtSpinLock handleLock_{};
};

// The class's creator: null when the object's memory is exhausted.
IComponentBase* CreatePositionContainer();
