// The Trelvan library's module object: the PLC library module with
// Trelvan's file name, version and function table.
#pragma once

#include "runtime/module/plc_library_module.h"
#include "runtime/services/static_objects.h"

extern const PlcLibraryDescription kTrelvanLibrary;

class TrelvanModule final : public PlcLibraryModule {
public:
    TrelvanModule() : PlcLibraryModule(kTrelvanLibrary) {}
};

// Trelvan's static initialisers, in load order.
const StaticInitializerTable& TrelvanStaticTable();
