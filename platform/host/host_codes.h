// Result codes the host itself answers with: the system's conventional
// codes, named once here.
#pragma once

#include "runtime/interfaces/result_codes.h"

// The trace service refuses a text longer than it is configured to take.
inline constexpr HRESULT kHostHrTraceRefused = Hr(0x8007007Au);
// A class id, function id, object id or module information already taken.
inline constexpr HRESULT kHostHrAlreadyRegistered = Hr(0x800700B7u);
// The host's own objects (runtime system, real-time context) cannot be
// removed.
inline constexpr HRESULT kHostHrBuiltInObject = Hr(0x80070005u);

// Loader results.
inline constexpr HRESULT kHostHrModuleNotFound = Hr(0x8007007Eu);   // dlopen failed
inline constexpr HRESULT kHostHrExportMissing = Hr(0x8007007Fu);    // DllMain or DllGetKyCtrl missing
inline constexpr HRESULT kHostHrModuleInitFailed = Hr(0x8007045Au); // DllMain (attach) answered 0
inline constexpr HRESULT kHostHrModuleRaised = Hr(0x8000FFFFu);     // a call into the module raised
inline constexpr HRESULT kHostHrHandshakeRefused = Hr(0x80070005u); // wrong or missing handshake answer

// A mutex released by a task that does not hold it.
inline constexpr HRESULT kHostHrMutexNotOwner = Hr(0x80070120u);
// The real-time context asked for the current task outside any task.
inline constexpr HRESULT kHostHrNoCurrentTask = Hr(0x8007139Fu);
// A selector or argument the host does not know.
inline constexpr HRESULT kHostHrBadArgument = Hr(0x80070057u);

// A task's Pex port: no request handle free (or refused by the fault
// table), and a send the fault table refuses.
inline constexpr HRESULT kHostHrPexNoHandle = Hr(0x98110716u);
inline constexpr HRESULT kHostHrPexSendRefused = Hr(0x98110701u);
