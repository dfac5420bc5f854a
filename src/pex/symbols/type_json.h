// The JSON object that describes one data type: name, type name, comment,
// array bounds, members one level deep, enumeration values, size and
// attributes, keys in that order, a key left out when its part is empty.
#pragma once

#include <cstdint>

#include "pex/json/json_text.h"

// Writes the object as the writer's next value (the caller has written its
// key, or stands in an array). The entry must have passed the table's
// walker. False, nothing written, when no value may stand there.
bool WriteDataTypeJson(PexJsonWriter& writer, const uint8_t* entry);
