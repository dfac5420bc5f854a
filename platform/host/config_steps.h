// The timed steps of a configured run beside its commands: parameter
// writes, Pex parameter requests through a client test object (called in
// its caller task's cycles until no longer busy) and test runs of a
// unit-test controller, made as an outside runner makes them through the
// controller's data areas. Each prints what came of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/run_config.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/task_interfaces.h"

// The controller's data areas as a runner reads them.
inline constexpr uint32_t kSelftestStatusBytes = 1584;
inline constexpr uint32_t kSelftestControlBytes = 24;

// How a run's lines show a result code or object id, and a time.
std::string RunLineHex(uint32_t v);
std::string RunLineSeconds(int64_t ns);

class HostRunSteps {
public:
    using Print = std::function<void(const std::string&)>;
    HostRunSteps(Host& host, const RunConfig& config, Print print);
    ~HostRunSteps();
    HostRunSteps(const HostRunSteps&) = delete;
    HostRunSteps& operator=(const HostRunSteps&) = delete;

    // Finds the objects the steps go to; the first problem, naming its
    // entry, or empty.
    std::string Resolve(const std::function<IComponentObject*(uint32_t)>& find);
    // Another timed action (a command), run in the order of all times.
    void AddTimed(int64_t timeNs, std::function<void()> action);
    // Runs the tasks to `end`, each step at the first cycle at or after its
    // time; `span` runs the tasks up to a time.
    void RunUntil(int64_t end, const std::function<void(int64_t)>& span, const std::atomic<bool>* stop);
    // Withdraws what still waits and gives the data areas back; before the
    // walk down.
    void Finish();
    // The cycles in which load units were added, per task.
    void ReportLoadUnits();

private:
    class ParameterCall;
    struct Controller;

    void DoSet(const RunConfigSet& s);
    void StartPexParameter(size_t i);
    void PollControllers();
    bool ControllersBusy() const;

    Host& host_;
    const RunConfig& config_;
    Print print_;
    int64_t nowNs_ = 0;
    std::vector<IComponentObject*> setTargets_;
    std::vector<IComponentObject*> parameterTargets_;
    std::vector<std::unique_ptr<ParameterCall>> calls_;
    std::vector<std::unique_ptr<Controller>> controllers_;
    struct Timed {
        int64_t timeNs;
        std::function<void()> action;
    };
    std::vector<Timed> timed_;
};
