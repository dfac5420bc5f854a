#include "selftest/pex_device_mock.h"

#include <cstring>

#include "pex/server/nux_port.h"

// Each step and indication traces its entry and exit (type 4).

#define KV_MOCK_TRACE(format, ...) logger_.Log(kMockTrace, "DaRu::CPexDeviceMock_KCOM::" format, ##__VA_ARGS__)

CPexDeviceMock_KCOM::CPexDeviceMock_KCOM() : KCyclicHarnessObject(kClassIdPexDeviceMock) {}

CPexDeviceMock_KCOM::~CPexDeviceMock_KCOM() {
    caller_.Remove();
    Port().Close();
}

HRESULT CPexDeviceMock_KCOM::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
    case kPidMockPort: return ReadParamValue(port_, length, data);
    case kPidMockPortInUse: {
        const uint16_t inUse = Port().GetPortNumber();
        return ReadParamValue(inUse, length, data);
    }
    case kPidMockValue4: return ReadParamValue(value4_, length, data);
    case kPidMockValue64: return ReadParamValue(value64_, length, data);
    case kPidMockValue32: return ReadParamValue(value32_, length, data);
    case kPidMockValue8: return ReadParamValue(value8_, length, data);
    case kPidHarnessCallerTask: return ReadParamValue(callerOid_, length, data);
    case kPidHarnessValue16: return ReadParamValue(value16_, length, data);
    case kPidHarnessLoggerLevel: return ReadParamValue(loggerLevel_, length, data);
    default: return kHrUnknownParameter;
    }
}

HRESULT CPexDeviceMock_KCOM::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    switch (pid) {
    case kPidMockPort: return WriteParamValue(port_, length, data);
    case kPidMockValue4: return WriteParamValue(value4_, length, data);
    case kPidMockValue64: return WriteParamValue(value64_, length, data);
    case kPidMockValue32: return WriteParamValue(value32_, length, data);
    case kPidMockValue8: return WriteParamValue(value8_, length, data);
    case kPidHarnessCallerTask: return WriteParamValue(callerOid_, length, data);
    case kPidHarnessValue16: return WriteParamValue(value16_, length, data);
    case kPidHarnessLoggerLevel: return WriteParamValue(loggerLevel_, length, data);
    default: return kHrUnknownParameter;  // parameter 2 is read only
    }
}

HRESULT CPexDeviceMock_KCOM::GetParameterPointer(uint32_t pid, uint32_t* size, uint8_t** pointer) {
    uint8_t* value;
    uint32_t valueSize;
    if (IsDataAreaPid(pid)) return kHrUnknownArea;
    if (pid == kPidMockValue64) {
        value = reinterpret_cast<uint8_t*>(&value64_);
        valueSize = sizeof value64_;
    } else if (pid == kPidMockValue32) {
        value = reinterpret_cast<uint8_t*>(&value32_);
        valueSize = sizeof value32_;
    } else if (pid == kPidMockValue8) {
        value = &value8_;
        valueSize = sizeof value8_;
    } else {
        return kHrUnknownParameter;
    }
    if (!size) return E_POINTER_;
    if (*size == 0) {
        if (pointer) return kHrUnknownArea;
        *size = valueSize;
        return S_OK_;
    }
    if (*size > valueSize) return kHrWrongSize;
    if (!pointer) return E_POINTER_;
    *pointer = value;
    return S_OK_;
}

HRESULT CPexDeviceMock_KCOM::TypedAccess(uint32_t pid, uint32_t* length, uint8_t** pointer) {
    return GetParameterPointer(pid, length, pointer);
}

HRESULT CPexDeviceMock_KCOM::SetObjStatePS(const InitParameterList* list) {
    KV_MOCK_TRACE("SetObjStatePS() >>> ");
    HRESULT hr = ApplyInitParameters(list);
    if (Failed(hr)) {
        Port().Close();
    } else {
        hr = Port().Open(Server(), port_, kNuxKeepType, false);
        if (Failed(hr)) Port().Close();
    }
    KV_MOCK_TRACE("SetObjStatePS() <<< hr=0x%08x", uint32_t(hr));
    return hr;
}

HRESULT CPexDeviceMock_KCOM::SetObjStateSO() {
    KV_MOCK_TRACE("SetObjStateSO() >>> ");
    const HRESULT hr = AddModuleToCaller();
    KV_MOCK_TRACE("SetObjStateSO() <<< hr=0x%08x", uint32_t(hr));
    return hr;
}

HRESULT CPexDeviceMock_KCOM::SetObjStateOS() {
    KV_MOCK_TRACE("SetObjStateOS() >>> ");
    RemoveModuleFromCaller();
    KV_MOCK_TRACE("SetObjStateOS() <<< hr=0x%08x", 0u);
    return S_OK_;
}

HRESULT CPexDeviceMock_KCOM::SetObjStateSP() {
    KV_MOCK_TRACE("SetObjStateSP() >>> ");
    Port().Close();
    KV_MOCK_TRACE("SetObjStateSP() <<< hr=0x%08x", 0u);
    return S_OK_;
}

HRESULT CPexDeviceMock_KCOM::AddModuleToCaller() {
    KV_MOCK_TRACE("AddModuleToCaller() >>> ");
    HRESULT hr = kHrNoCallerTask;
    if (callerOid_ != 0) {
        hr = caller_.Acquire(Server(), callerOid_);
        if (Succeeded(hr)) hr = caller_.Register(static_cast<ICyclicCallback*>(this));
    }
    KV_MOCK_TRACE("AddModuleToCaller() <<< hr=0x%08x", uint32_t(hr));
    if (Failed(hr)) RemoveModuleFromCaller();
    return hr;
}

void CPexDeviceMock_KCOM::RemoveModuleFromCaller() {
    KV_MOCK_TRACE("RemoveModuleFromCaller() >>> ");
    caller_.Remove();
    KV_MOCK_TRACE("RemoveModuleFromCaller() <<< ");
}

HRESULT CPexDeviceMock_KCOM::CycleUpdate(ITaskContext*, uintptr_t, uint32_t) {
    Drain();
    return S_OK_;
}

void CPexDeviceMock_KCOM::PexReadInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                                     uint32_t length) {
    KV_MOCK_TRACE("PexReadInd() >>> oid=0x%08x, invokeId=%d, indexGroup=0x%08x, indexOffset=0x%08x, cbLength=%d",
                  ObjectId(), int32_t(invokeId), group, offset, int32_t(length));
    if (group != ObjectId()) {
        CPexDevice::PexReadInd(source, invokeId, group, offset, length);
    } else if (void* buffer = PexAllocBuffer(length)) {
        uint32_t got = length;
        const HRESULT hr = GetObjPara(offset, &got, buffer, 0);
        if (Succeeded(hr))
            PexReadAnswer(source, invokeId, 0, got, buffer);
        else
            PexReadAnswer(source, invokeId, PexCodeOf(hr), 0, nullptr);
        PexFreeBuffer(buffer);
    } else {
        PexReadAnswer(source, invokeId, kPexNoBuffer, 0, nullptr);
    }
    KV_MOCK_TRACE("PexReadInd() <<< ");
}

void CPexDeviceMock_KCOM::PexWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                                      uint32_t length, const void* data) {
    KV_MOCK_TRACE(
        "PexWriteInd() >>> oid=0x%08x, invokeId=%d, indexGroup=0x%08x, indexOffset=0x%08x, cbLength=%d, "
        "pData=0x%08x",
        ObjectId(), int32_t(invokeId), group, offset, int32_t(length),
        uint32_t(reinterpret_cast<uintptr_t>(data)));
    if (group != ObjectId()) {
        CPexDevice::PexWriteInd(source, invokeId, group, offset, length, data);
    } else {
        const HRESULT hr = SetObjPara(offset, length, data, 0);
        PexWriteAnswer(source, invokeId, Succeeded(hr) ? 0 : PexCodeOf(hr));
    }
    KV_MOCK_TRACE("PexWriteInd() <<< ");
}

IComponentBase* CreatePexDeviceMock() { return static_cast<IServedObject*>(NewComObject<CPexDeviceMock_KCOM>()); }
