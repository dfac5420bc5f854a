// Module-wide interface references of the motion driver, each released when
// the module unloads:
// - the driver-check server: the object server the start got from the
//   loader, used by the driver check and its messages;
// - the log server: the module object's server while started, used by the
//   library messages and the module's function blocks;
// - the JSON application object, created on first use by the JSON
//   interface and released by the module stop.
#pragma once

#include "runtime/interfaces/interfaces.h"

IObjectServer*& DriverCheckServerRef();
IObjectServer*& LogServerRef();
IComponentBase*& JsonAppRef();

// Static initialiser: all three null, each with its destructor registered.
void InitModuleReferences();
