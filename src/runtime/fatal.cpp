/*
 * Funnels the fatal helpers into KyRaise, which throws KyRaised when non-continuable and otherwise
 * returns 0.
 */
#include "runtime/fatal.h"

#include "ortelia/ortelia.h"

int32_t KyRaise(uint32_t code, uint32_t flags, uint32_t argCount, const uint64_t* args) {
    // Caps at the 15 slots of KyRaiseRecord::args, so 20 becomes 15.
    if (argCount > 15) argCount = 15;
    if (flags & kRaiseNonContinuable) throw KyRaised(code, flags, argCount, args);
    return 0;
}

uint32_t RaiseIfFlagged(uint8_t flag, uint32_t code) {
    if (flag) KyRaise(code, kRaiseNonContinuable, 0, nullptr);
    return code;
}

void RaiseFatalError(uint32_t n) {
    // For n = 17 the code is 0xE8810011.
    RaiseIfFlagged(1, FatalErrorCode(n));
    TrapUnreachable();
}

void RaiseAllocationFailed() { RaiseFatal(kRaiseAllocationFailed); }

void RaiseFatal(uint32_t code) {
    KyRaise(code, kRaiseNonContinuable, 0, nullptr);
    // KyRaise can return by its signature; the trap upholds [[noreturn]].
    TrapUnreachable();
}
