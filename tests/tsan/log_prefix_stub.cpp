// The race programs log nothing: the prefix adapter's home pulls in the
// whole object framework, which these programs do not build.
#include "runtime/objects/mc_object_base.h"

void LogPrefixAdapter::Log(uint32_t, const char*, ...) {}
void LogPrefixAdapter::LogV(uint32_t, const char*, va_list) {}
