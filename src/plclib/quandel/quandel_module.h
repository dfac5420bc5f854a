// The Quandel library's module object: the PLC library module with
// Quandel's file name, version and function table.
#pragma once

#include "runtime/module/plc_library_module.h"
#include "runtime/services/static_objects.h"

extern const PlcLibraryDescription kQuandelLibrary;

class QuandelModule final : public PlcLibraryModule {
public:
    QuandelModule() : PlcLibraryModule(kQuandelLibrary) {}
};

// Quandel's static initialisers, in load order.
const StaticInitializerTable& QuandelStaticTable();
