// Pex data type ids of the elementary types, as data-type entries carry them.
#pragma once

#include <cstdint>

enum PexTypeId : uint32_t {
    kPexTypeInt = 2,     // INT
    kPexTypeDint = 3,    // DINT
    kPexTypeReal = 4,    // REAL
    kPexTypeLreal = 5,   // LREAL
    kPexTypeSint = 16,   // SINT
    kPexTypeUsint = 17,  // USINT, BYTE
    kPexTypeUint = 18,   // UINT, WORD
    kPexTypeUdint = 19,  // UDINT, DWORD
    kPexTypeLint = 20,   // LINT
    kPexTypeUlint = 21,  // ULINT, LWORD
    kPexTypeString = 30, // STRING
    kPexTypeBool = 33,   // BOOL
};
