// Method calls of function blocks and component interfaces: the input image
// (the bytes a client sent for the input parameters) and the output image
// (return value, then output parameters) laid onto a MethodCall record, the
// call in the register form or the stack-frame form, and the outputs brought
// back. No code is ever reached through a pointer read from symbol memory
// or from a table: the server's owner supplies a MethodInvoker that knows
// its objects and their functions by key.
#pragma once

#include <cstdint>

struct PexSymbolData;
class CPexWatchServerR0;

// A function of an object: the instance and its method index.
struct PexFunctionKey {
    void* object = nullptr;
    uint32_t index = 0;
};

enum class PexReturnKind : uint8_t { kNone, kInteger, kReal32, kReal64 };

class MethodInvoker {
public:
    virtual ~MethodInvoker() = default;
    // Whether the object has a function at `index` (and its interface
    // offset, by which an adjusted call moves the instance back).
    virtual bool HasFunction(const void* object, uint32_t index, int64_t* interfaceOffset) = 0;
    // Register form: `count` 64-bit arguments, floating where `floating[i]`.
    // The result: integer bits, a float in the low 4 bytes (kReal32) or a
    // double's bits (kReal64).
    virtual uint32_t CallRegisters(const PexFunctionKey& key, const uint64_t* args, const uint8_t* floating,
                                   uint32_t count, PexReturnKind kind, uint64_t* result) = 0;
    // Stack-frame form: the frame image (instance first), the context.
    virtual uint32_t CallFrame(const PexFunctionKey& key, uint8_t* frame, uint32_t size, uint64_t context) = 0;
    // An object the owner knows behind a stored value (an interface
    // reference), for a type GUID; null when none. Released by ReleaseObject.
    virtual void* ObjectOf(uint64_t, const uint8_t*) { return nullptr; }
    virtual void ReleaseObject(void*) {}
};

inline constexpr uint32_t kPexInlineSlots = 8;
// The type GUID of a zero-terminated string parameter.
inline constexpr uint8_t kPexStringGuid[16] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1A};

struct PexParamSlot {
    uint8_t* value;       // in the input image, the output image, or from the method
    uint8_t* output;      // in the output image
    const uint8_t* type;  // resolved data type or null
    uint32_t size;
    uint32_t declared;
    uint32_t align;
    uint8_t byRef;
    uint8_t floating;
    uint8_t input;
    uint8_t returnsRef;
    uint8_t variant;
};

struct MethodCall {
    PexSymbolData* block;
    const uint8_t* method;
    PexParamSlot ret;
    PexParamSlot* slots;
    uint16_t params;
    uint16_t bound;
    uint32_t consumed;
    uint32_t usedOutput;
    uint8_t* outputLimit;
    CPexWatchServerR0* server;
    PexParamSlot inlineSlots[kPexInlineSlots];
    bool allocated;
    bool outOfMemory;
    const uint8_t* paramEntries[kPexInlineSlots];  // the first parameter entries
    const uint8_t** paramTable;                    // all of them
};

// Parameter entry fields.
namespace param {
uint32_t Size(const uint8_t* p);
uint32_t Align(const uint8_t* p);
uint32_t PexType(const uint8_t* p);
uint32_t Flags(const uint8_t* p);
const uint8_t* Guid(const uint8_t* p);
uint16_t LengthIs(const uint8_t* p);
const char* Name(const uint8_t* p);
const char* TypeName(const uint8_t* p);
uint16_t TypeLength(const uint8_t* p);
}  // namespace param

inline constexpr uint32_t kParamInput = 0x1;
inline constexpr uint32_t kParamOutput = 0x2;
inline constexpr uint32_t kParamByRef = 0x4;
inline constexpr uint32_t kParamReturnsRef = 0x8;
inline constexpr uint32_t kParamBounds = 0x30;
inline constexpr uint32_t kParamTyped = 0x80;

inline constexpr uint32_t kMethodFrameForm = 0x1;
inline constexpr uint32_t kMethodOutsideAccess = 0x2;
inline constexpr uint32_t kMethodNotCallable = 0x4;
inline constexpr uint32_t kMethodReturnByGuid = 0x10;

// The parameter entries of a method (at most `max`); their number.
uint32_t MethodParameters(const uint8_t* method, const uint8_t** out, uint32_t max);

// The whole call. `key` is the code address: null object → 0x712.
uint32_t InvokeMethod(CPexWatchServerR0* server, PexSymbolData* block, const uint8_t* method,
                      const PexFunctionKey& key, void* instance, uint32_t inputLength, const uint8_t* input,
                      uint32_t* outputLength, uint8_t* output, uint64_t context, bool outputSizeMode);

// The steps, for the tests and the benchmarks.
MethodCall& InitMethodCall(MethodCall& call, CPexWatchServerR0* server, PexSymbolData* block,
                           const uint8_t* method, uint8_t* output, uint32_t outputSize);
void FreeMethodCall(MethodCall& call);
uint32_t BindMethodParameters(MethodCall& call, uint32_t inputLength, const uint8_t* input, uint32_t capacity,
                              uint8_t* output);
// The register form's argument list: count (parameters + 2) entries.
uint32_t BuildRegisterArguments(const MethodCall& call, void* instance, uint8_t* output, uint64_t* args,
                                uint8_t* floating, uint32_t capacity);
// The stack frame's layout: the frame size (rounded to 16), each slot's
// place (parameters, then bound slots) and the return value's place.
struct PexFrameLayout {
    uint32_t size;
    uint32_t returnAt;
    uint32_t dataArea;
};
uint32_t LayoutStackFrame(const MethodCall& call, uint32_t* places, uint32_t capacity, PexFrameLayout& layout);
