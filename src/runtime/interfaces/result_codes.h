// Result codes shared by the whole module: negative is failure, 0 success,
// 1 success with nothing done. The runtime's own codes use facility 0x9811.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT Hr(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK_ = 0;
inline constexpr HRESULT S_NOTHING_DONE = 1;

inline constexpr HRESULT E_NOTIMPL_ = Hr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE_ = Hr(0x80004002u);
inline constexpr HRESULT E_POINTER_ = Hr(0x80004003u);
inline constexpr HRESULT E_FAIL_ = Hr(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY_ = Hr(0x8007000Eu);

inline constexpr HRESULT kHrFlagsNotZero = Hr(0x98110702u);
inline constexpr HRESULT kHrUnknownParameter = Hr(0x98110703u);
inline constexpr HRESULT kHrBusy = Hr(0x98110704u);
inline constexpr HRESULT kHrWrongSize = Hr(0x98110705u);
inline constexpr HRESULT kHrNotGuarded = Hr(0x98110709u);
inline constexpr HRESULT kHrCreationFailed = Hr(0x9811070Au);
inline constexpr HRESULT kHrNullObject = Hr(0x9811070Bu);
inline constexpr HRESULT kHrNoParent = Hr(0x9811070Cu);
inline constexpr HRESULT kHrServerTooOld = Hr(0x9811070Eu);
inline constexpr HRESULT kHrInvalidState = Hr(0x98110712u);
inline constexpr HRESULT kHrInterfaceMissing = Hr(0x9811071Au);
inline constexpr HRESULT kHrNotFound = Hr(0x9811071Cu);
