// A PLC stand-in: binds a function block's three functions by id through a
// PLC function provider (the object server's over every loaded module) and
// calls them on instance memory it owns, the way a PLC runtime calls them:
// with one pointer to a parameter record whose first field is the instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <memory>
#include <vector>

#include "runtime/interfaces/module_interfaces.h"

// Parameter records of the three calls.
struct PlcMainParameters {
    void* instance;
};
struct PlcInitParameters {
    void* instance;
    uint8_t initRetains;       // 8
    uint8_t onlineChangeCopy;  // 9
};
struct PlcExitParameters {
    void* instance;
    uint8_t inCopyCode;  // 8
};
static_assert(offsetof(PlcInitParameters, initRetains) == 8 && offsetof(PlcInitParameters, onlineChangeCopy) == 9);
static_assert(offsetof(PlcExitParameters, inCopyCode) == 8);

// The ids of a block's init and exit method: the main id with "FB_INIT" or
// "FB_EXIT" folded in (byte i into byte i mod 16).
FunctionId PlcBlockInitId(const FunctionId& mainId);
FunctionId PlcBlockExitId(const FunctionId& mainId);

class PlcFunctionBlockInstance {
public:
    ~PlcFunctionBlockInstance();  // gives the functions back
    PlcFunctionBlockInstance(const PlcFunctionBlockInstance&) = delete;
    PlcFunctionBlockInstance& operator=(const PlcFunctionBlockInstance&) = delete;

    // Binds main, init and exit of the block `mainId` and makes a zeroed
    // instance of `instanceSize` bytes (at least the instance pointer's
    // size, aligned for any type). The provider's code when a function is
    // missing (nothing stays bound), kHostHrBadArgument for a size below 8.
    static HRESULT Create(IPlcFunctionProvider& functions, const FunctionId& mainId, size_t instanceSize,
                          std::unique_ptr<PlcFunctionBlockInstance>* out);

    void Init(bool initRetains = false, bool onlineChangeCopy = false);
    // Init with the block's own init inputs, which follow the two flags from
    // offset 16 of the call record (at most 48 bytes).
    void Init(bool initRetains, bool onlineChangeCopy, const void* initInputs, size_t bytes);
    // Calls the block's method `id` once: bound, called with the instance,
    // given back. The provider's code when it has no such function.
    HRESULT CallMethod(const FunctionId& id);
    void Main();
    void Exit(bool inCopyCode = false);

    uint8_t* Instance() { return instance_; }
    size_t Size() const { return size_; }
    // The field of type T at `offset`; checked against the instance size.
    template <class T>
    T Get(size_t offset) const {
        T v{};
        if (offset <= size_ && sizeof(T) <= size_ - offset) std::memcpy(&v, instance_ + offset, sizeof v);
        return v;
    }
    template <class T>
    bool Set(size_t offset, const T& v) {
        if (offset > size_ || sizeof(T) > size_ - offset) return false;
        std::memcpy(instance_ + offset, &v, sizeof v);
        return true;
    }

private:
    PlcFunctionBlockInstance(IPlcFunctionProvider& functions, size_t size);
    void Unbind();

    IPlcFunctionProvider& functions_;
    FunctionId ids_[3]{};
    PlcFunction code_[3]{};
    bool bound_[3]{};
    size_t size_;
    std::vector<std::max_align_t> storage_;  // zeroed, suitably aligned
    uint8_t* instance_;
};
