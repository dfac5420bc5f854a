// The race programs log nothing: the prefix adapter's home pulls in the
// whole object framework, which these programs do not build.
#include "runtime/objects/mc_object_base.h"

// The fields are read here so that a compiler that sees every member of the
// class in this file does not call them unused.
void LogPrefixAdapter::Log(uint32_t, const char*, ...) {
    (void)logger_;
    (void)prefix_;
}
void LogPrefixAdapter::LogV(uint32_t, const char*, va_list) {
    (void)logger_;
    (void)prefix_;
}
