// The commands a configuration can send to an axis or a planar environment: by name, the request
// record each builds (type, size, fields at their offsets, presets), and the
// feedback and update channels the requester offers. A new command is one
// row of kHostCommandSpecs (command_table.cpp) and, for the axis to take it,
// one converter row of the host's axis owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plclib/brisko/ca_checks.h"

enum class HostFieldKind {
    Number,      // f64; a number or a special-number text ("#Default", ...)
    Integer32,   // i32
    Unsigned16,  // u16
    Unsigned32,  // u32 (an integer or a 0x text: part ids)
    DynLimit,    // four f64: {"velocity", "acceleration", "deceleration", "jerk"}
    BufferMode,  // u16 from its name ("Aborting", "Buffered", "BlendingLow", ...)
    Oid,         // u32: an object id, a number or a "0x..." text
    ObjectOid,   // an Oid that must name an object of the configuration
    ObjectOidOrNone,  // a u32 Oid, 0 for none, else an object of the configuration
    Unsigned32x3,  // three u32 (object ids, 0 for none): a list of three
    Number3,       // three f64: a list of three numbers
    // A list of 1 to 6 numbers behind the fixed record: {u32 count, u32
    // offset} at the field's offset, the record growing by the values.
    NumberList,
    Flag,  // u8: true or false
    // {"velocity", "acceleration", "deceleration", "jerk"} as a path limit's
    // descriptor behind the fixed record; the field holds its offset (u32).
    Dynamics,
    // 8 bytes: a Nux address "n.n.n.n.n.n:port" (net id, u16 port).
    NuxAddress,
};

struct HostCommandField {
    const char* key;
    uint32_t offset;  // in the record, the header counted
    HostFieldKind kind;
    bool required;
    // A Number not given: this value where the command has one, else #Invalid
    // (a Unsigned16 or Flag not given: this value where it has one, else 0).
    bool hasPreset = false;
    double preset = 0.0;
};

inline constexpr size_t kHostCommandMaxFields = 18;

struct HostCommandSpec {
    const char* name;
    uint32_t type;
    uint32_t size;
    uint32_t feedbackKind;
    uint32_t feedbackSize;
    uint32_t updateKind;
    uint32_t updateSize;
    // What a dynLimit's velocity is before it is read (the other three are
    // #Default); a Number field that is not given is #Invalid.
    double velocityPreset;
    HostCommandField fields[kHostCommandMaxFields];
    // A row that stands in for a PLC block runs the block's checks on its
    // record before it submits (none: nothing to check).
    const brisko::CaCheckTable* blockChecks = nullptr;
};

// The command that carries a path ("path": a list of elements) instead of
// fixed fields; its record is built by the configuration reader.
inline constexpr const char* kHostMovePathCommand = "MovePath";

const HostCommandSpec* FindHostCommand(const char* name, size_t length);
const HostCommandSpec* HostCommandSpecs(size_t* count);
// 0 when the row's record, sent to the object `target`, passes its block's
// checks (or it has none), else the ErrorID the block would show; such a row
// submits nothing.
uint32_t HostCommandBlockCheck(const HostCommandSpec& spec, const uint8_t* record, size_t size, uint32_t target);
// The buffer mode of a name; false for none.
bool HostBufferMode(const char* name, size_t length, uint16_t* mode);
