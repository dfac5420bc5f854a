// What one build of the motion driver calls itself: its file name, version,
// driver identity and version text. Compiled into each module file with that
// file's settings, so a second module file can carry another version.
#pragma once

#include "runtime/module/driver_identity.h"
#include "runtime/interfaces/module_interfaces.h"

struct MovarinBuild {
    const char* fileName;
    ModuleVersionRecord version;
    DriverIdentity identity;
    const char* versionText;  // "3.4.67.0"
    // Test builds only: classes whose core is not built take a generic one.
    bool genericCores;
};

extern const MovarinBuild kMovarinBuild;
