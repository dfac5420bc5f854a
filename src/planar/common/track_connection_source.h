// The face of an object that configures a track connection and delivers
// its in-connection data (a host object standing in for the neighbour's
// cyclic exchange). Plain types only: the object may live in another
// binary. The planar side keeps its own connection object with the source
// (SetHolder), so every track and mover resolving the id shares one.
#pragma once

#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"

// Chosen here.
inline constexpr Guid kIidTrackConnectionSource = GuidFrom("9B4E2D71-3C85-4A06-B7E9-51F0A8C6D432");

class ITrackConnectionSource : public IComponentBase {
public:
    // Six values: pose x, y, c and tangent x, y, c (c in degrees).
    virtual HRESULT GetConfiguredPose(double* values) = 0;             // 3
    // The 16 bytes of the neighbour's cyclic data.
    virtual HRESULT ReadInConnectionData(uint8_t* data) = 0;           // 4
    // 1 once the out side towards the neighbour is set up.
    virtual uint8_t IsOutConnectionReady() = 0;                        // 5
    // The planar side's holder: one reference kept until replaced, cleared
    // or the source goes.
    virtual HRESULT SetHolder(IComponentBase* holder) = 0;             // 6
    // The holder with a reference added, or null.
    virtual IComponentBase* GetHolder() = 0;                           // 7

protected:
    ~ITrackConnectionSource() = default;
};

// Chosen here: where a source takes the saved messages the connection sends
// towards the neighbour, each as 20 bytes (the 16-byte message, then its u32
// sequence number), in the order saved.
inline constexpr Guid kIidSavedMessageSink = GuidFrom("C61E0B38-7A94-4F2D-8E15-92D4A3F6B0E7");

class ISavedMessageSink : public IComponentBase {
public:
    virtual HRESULT TakeSavedMessage(const uint8_t* record, uint32_t length) = 0;  // 3

protected:
    ~ISavedMessageSink() = default;
};
