// The Brisko library's module object: the PLC library module with
// Brisko's file name, version and function table.
#pragma once

#include "runtime/module/plc_library_module.h"
#include "runtime/services/static_objects.h"

extern const PlcLibraryDescription kBriskoLibrary;

class BriskoModule final : public PlcLibraryModule {
public:
    BriskoModule() : PlcLibraryModule(kBriskoLibrary) {}
};

// Brisko's static initialisers, in load order.
const StaticInitializerTable& BriskoStaticTable();
