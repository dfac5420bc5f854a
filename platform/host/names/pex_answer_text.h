// The answers of the Pex requests a configuration sends, in numbers: a
// point transform's joints and pose, a named parameter's value, a chart
// type, a position container's count and rows. What the host cannot name
// stays in hex only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/run_config.h"

// The decoded answer of `request` to `object` (its configured class and
// init parameters say what the bytes mean), or "" when there is nothing the
// host can name.
std::string DecodePexAnswer(const RunConfigObject& object, const RunConfigPex& request,
                            const std::vector<uint8_t>& answer);
