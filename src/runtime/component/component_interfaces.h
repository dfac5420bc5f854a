// The interfaces of the component objects that the object server creates,
// names and walks through their life cycle, and the data-area and parameter
// interfaces that motion objects offer beside them. Operations stand in
// vtable slot order. Shared by module code and host.
#pragma once

#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/module_interfaces.h"  // kIidComponentObject, kIidServedObject

// The byte block of initial parameter values a state request may carry
// (runtime/init_parameter_list.h has its layout and reader).
struct InitParameterList;

inline constexpr Guid kIidDataArea = GuidFrom("03000012-0000-0000-E000-000000000064");
inline constexpr Guid kIidObjectParameters = GuidFrom("03000018-0000-0000-E000-000000000064");
inline constexpr Guid kIidIdEnumeration = GuidFrom("00000038-0000-0000-E000-000000000064");
inline constexpr Guid kIidPexReadWrite = GuidFrom("00000041-0000-0000-E000-000000000064");

// {00000002}: the component object as the object server drives it.
class IComponentObject : public IComponentBase {
public:
    virtual HRESULT GetClassId(Guid* classId) = 0;                    // 3
    virtual HRESULT GetObjectId(uint32_t* oid) = 0;                   // 4
    virtual HRESULT GetObjectName(char* buffer, uint32_t length) = 0;  // 5
    virtual HRESULT SetObjectId(uint32_t oid) = 0;                    // 6
    virtual HRESULT SetObjectName(const char* name) = 0;              // 7
    // One step at a time between neighbouring states; `server` and `list`
    // are used by the INIT to PREOP step.
    virtual HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) = 0;  // 8
    virtual HRESULT GetObjState(uint32_t* state) = 0;                                                       // 9
    virtual HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) = 0;             // 10
    virtual HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) = 0;        // 11
    virtual HRESULT GetParentId(uint32_t* oid) = 0;                                                         // 12
    virtual HRESULT SetParentId(uint32_t oid) = 0;                                                          // 13

protected:
    ~IComponentObject() = default;
};

// {00000012}: the same table, the form under which the object server hands
// objects out by object id.
class IServedObject : public IComponentObject {
protected:
    ~IServedObject() = default;
};

// {03000012}: direct pointers into an object's data areas, each mapping
// holding the object in OP.
class IDataArea : public IComponentBase {
public:
    virtual HRESULT MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) = 0;  // 3
    virtual HRESULT UnmapArea() = 0;                                                                   // 4
    virtual HRESULT QueryArea(uint32_t area, uint32_t* size) = 0;                                      // 5

protected:
    ~IDataArea() = default;
};

// {03000018}: parameter access without flags, and typed access to the bytes
// behind a data-area parameter id.
class IObjectParameters : public IComponentBase {
public:
    virtual HRESULT CheckParameterRange(uint32_t pid, uint32_t length) = 0;             // 3
    virtual HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data) = 0;         // 4
    virtual HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data) = 0;    // 5
    virtual HRESULT TypedAccess(uint32_t pid, uint32_t* length, uint8_t** pointer) = 0;  // 6

protected:
    ~IObjectParameters() = default;
};

// {00000038}: the ids an object names, one per index.
class IIdEnumeration : public IComponentBase {
public:
    // 0 with the id and the index advanced; 1 past the last id.
    virtual HRESULT NextId(uint32_t* index, uint32_t* id) = 0;  // 3

protected:
    ~IIdEnumeration() = default;
};

inline constexpr Guid kIidObjectCategoryIndex = GuidFrom("0000003A-0000-0000-E000-000000000064");

// The object ids of one category, handed out in turn.
class IObjectIdEnumerator : public IComponentBase {
public:
    // Up to `count` ids into `ids`, their number into `*fetched`; 0 when all
    // `count` were written, 1 when fewer.
    virtual HRESULT Next(uint32_t count, uint32_t* ids, uint32_t* fetched) = 0;  // 3

protected:
    ~IObjectIdEnumerator() = default;
};

// {0000003A} of the object server: the added objects whose IIdEnumeration
// names a category.
class IObjectCategoryIndex : public IComponentBase {
public:
    // A counted enumerator over the ids of the category's objects.
    virtual HRESULT EnumerateCategory(uint32_t category, IObjectIdEnumerator** out) = 0;  // 3

protected:
    ~IObjectCategoryIndex() = default;
};

// ---- Pex parameter exchange -------------------------------------------------

// Pex commands, the 32-bit value at byte 12 of a request header.
inline constexpr uint32_t kPexCommandRead = 2;
inline constexpr uint32_t kPexCommandWrite = 3;
inline constexpr uint32_t kPexCommandReadWrite = 9;

// What the requester's side puts before a request: the target object id at
// byte 0, an invoke id at byte 4 (echoed, never read by handlers), the
// command at byte 12.
struct PexRequestHeader {
    uint32_t targetOid;
    uint32_t invokeId;
    uint32_t reserved;
    uint32_t command;
};
static_assert(sizeof(PexRequestHeader) == 16);

// The requester's side of one request: a handler that succeeds answers once,
// with the data it read.
class IPexAnswerTarget : public IComponentBase {
public:
    virtual HRESULT PexReadWriteRes(const PexRequestHeader* header, HRESULT result, uint32_t length,
                                    const void* data) = 0;  // 3

protected:
    ~IPexAnswerTarget() = default;
};

// {00000041}: Read, Write and ReadWrite requests on an index group. A
// handler answers success through the answer target and returns that call's
// result; a failure it returns unanswered.
class IPexReadWrite : public IComponentBase {
public:
    virtual HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                    uint32_t readLength, uint32_t writeLength, const void* writeData,
                                    uint32_t context) = 0;  // 3

protected:
    ~IPexReadWrite() = default;
};
