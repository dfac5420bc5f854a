/*
 * Binds a function block's main, init and exit functions through a provider and calls them on
 * zeroed memory that the instance owns. Create derives the two further ids from the main id and
 * hands the object over only when all three have code. Init, Main and Exit then build a parameter
 * record on the stack and call through the pointers bound there. Destruction gives the functions
 * back but does not run the block's exit function, so Exit has to come first where that is wanted.
 */
#include "host/plc_standin.h"

#include <cstring>

#include "host/host_codes.h"

namespace {

// Indexes shared by ids_, code_ and bound_; the loops over 0 to 2 rely on there being three.
enum { kMain, kInit, kExit };

// XORs the name into the id, so a seven-letter name changes bytes 0 to 6. The init and exit ids of
// one block differ from each other in bytes 3 and 4, where "IN" stands against "EX".
FunctionId Fold(const FunctionId& id, const char* name) {
    FunctionId r = id;
    for (size_t i = 0; name[i]; ++i) r.bytes[i % sizeof r.bytes] ^= static_cast<uint8_t>(name[i]);
    return r;
}

}  // namespace

FunctionId PlcBlockInitId(const FunctionId& mainId) { return Fold(mainId, "FB_INIT"); }
FunctionId PlcBlockExitId(const FunctionId& mainId) { return Fold(mainId, "FB_EXIT"); }

// The storage is rounded up to whole max_align_t elements: where one takes 32 bytes, an instance
// of 40 gets 64. size_ keeps the 40, and Get and Set check against that.
PlcFunctionBlockInstance::PlcFunctionBlockInstance(IPlcFunctionProvider& functions, size_t size)
    : functions_(functions),
      size_(size),
      storage_((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)),
      instance_(reinterpret_cast<uint8_t*>(storage_.data())) {
    // Value-initialised elements leave their padding as it was.
    std::memset(instance_, 0, storage_.size() * sizeof(std::max_align_t));
}

PlcFunctionBlockInstance::~PlcFunctionBlockInstance() { Unbind(); }

void PlcFunctionBlockInstance::Unbind() {
    for (int i = 0; i < 3; ++i)
        if (bound_[i]) {
            (void)functions_.ReleaseFunction(ids_[i]);
            // Cleared so that a second call releases nothing twice.
            bound_[i] = false;
        }
}

HRESULT PlcFunctionBlockInstance::Create(IPlcFunctionProvider& functions, const FunctionId& mainId,
                                         size_t instanceSize, std::unique_ptr<PlcFunctionBlockInstance>* out) {
    if (!out) return E_POINTER_;
    out->reset();
    if (instanceSize < sizeof(void*)) return kHostHrBadArgument;
    std::unique_ptr<PlcFunctionBlockInstance> block(new PlcFunctionBlockInstance(functions, instanceSize));
    block->ids_[kMain] = mainId;
    block->ids_[kInit] = PlcBlockInitId(mainId);
    block->ids_[kExit] = PlcBlockExitId(mainId);
    for (int i = 0; i < 3; ++i) {
        void* code = nullptr;
        uint32_t p1 = 0, p2 = 0;
        HRESULT hr = functions.GetFunction(block->ids_[i], &code, &p1, &p2);
        if (Failed(hr)) return hr;  // the destructor gives back what is bound
        // Marked before the code is looked at, so that a function found without code is given back
        // too.
        block->bound_[i] = true;
        if (!code) return kHrNotFound;
        block->code_[i] = reinterpret_cast<PlcFunction>(code);
    }
    *out = std::move(block);
    return S_OK_;
}

// Always the record with room for init inputs (zero when none are given):
// a block that takes them reads them on every init.
void PlcFunctionBlockInstance::Init(bool initRetains, bool onlineChangeCopy) {
    Init(initRetains, onlineChangeCopy, nullptr, 0);
}

void PlcFunctionBlockInstance::Init(bool initRetains, bool onlineChangeCopy, const void* initInputs, size_t bytes) {
    constexpr size_t kInputsAt = 16;
    alignas(8) uint8_t record[kInputsAt + 48] = {};
    PlcInitParameters head{instance_, static_cast<uint8_t>(initRetains), static_cast<uint8_t>(onlineChangeCopy)};
    std::memcpy(record, &head, sizeof head);
    // Inputs beyond 48 bytes are cut, shorter ones leave zeros behind them.
    if (initInputs) std::memcpy(record + kInputsAt, initInputs, bytes < 48 ? bytes : 48);
    code_[kInit](record);
}

HRESULT PlcFunctionBlockInstance::CallMethod(const FunctionId& id) {
    void* code = nullptr;
    uint32_t p1 = 0, p2 = 0;
    const HRESULT hr = functions_.GetFunction(id, &code, &p1, &p2);
    if (Failed(hr)) return hr;
    if (code) {
        PlcMainParameters p{instance_};
        reinterpret_cast<PlcFunction>(code)(&p);
    }
    (void)functions_.ReleaseFunction(id);
    return code ? S_OK_ : kHrNotFound;
}

void PlcFunctionBlockInstance::Main() {
    PlcMainParameters p{instance_};
    code_[kMain](&p);
}

void PlcFunctionBlockInstance::Exit(bool inCopyCode) {
    PlcExitParameters p{instance_, static_cast<uint8_t>(inCopyCode)};
    code_[kExit](&p);
}
