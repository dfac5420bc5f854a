// The group's class creator alone, for class tables that cannot take the
// group's headers along.
#pragma once

#include "runtime/interfaces/interfaces.h"

// The object with reference count 0, or null.
IComponentBase* CreateCmGroup();
