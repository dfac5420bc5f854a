// The McInstance's view of the module's JSON application object. The
// application lives in an area above the runtime; the module installs the
// function that hands it out, and without one an McInstance runs without it.
#pragma once

#include <cstdint>

#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/task_interfaces.h"

// The task the JSON application runs on, its own object id, and its
// registration there.
inline constexpr uint32_t kOidJsonAppTask = 0x03000011;
inline constexpr uint32_t kOidJsonApp = 0x05030000;
inline constexpr uint32_t kCookieJsonApp = 250;
inline constexpr uint32_t kOrderJsonApp = 200;
inline constexpr char kJsonAppName[] = "JsonApp";

class IMcJsonApp : public IComponentBase {
public:
    // The application as a component object; not counted.
    virtual IServedObject* Served() = 0;
    virtual bool Initialised() = 0;
    // Takes the task and registers the application with the server; on
    // success the application is in PREOP, on failure in INIT.
    virtual HRESULT Initialise(IObjectServer* server) = 0;
    // Undoes Initialise; the application is in INIT afterwards.
    virtual void Shutdown() = 0;
    // The task, its registration record and the callback to register; the
    // task is null while the application is not initialised.
    virtual ICyclicCaller* Task() = 0;
    virtual TaskRegistration* TaskRecord() = 0;
    virtual ICyclicCallback* Callback() = 0;
    // Set by the McInstance that registers it with its task (OP) or takes
    // it off (PREOP).
    virtual void SetAppState(uint32_t state) = 0;

protected:
    ~IMcJsonApp() = default;
};

// A new reference to the module's single application, or null.
using JsonAppAccessor = IMcJsonApp* (*)();

void SetJsonAppAccessor(JsonAppAccessor accessor);
// Null when no accessor is installed or it gives none.
IMcJsonApp* TakeJsonApp();
