// The host's tasks and the clock that drives them. Time is simulated: the
// next cycle is always that of the task whose clock is furthest behind (the
// one added first among equals), so any run is the same every time; the
// paced run keeps that order and waits for the wall clock. Tests drive
// single tasks with Tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/object_server.h"
#include "host/tasks.h"

class HostScheduler {
public:
    using Clock = std::chrono::steady_clock;

    // The tasks' Pex ports send through `router` (none: no service answers).
    explicit HostScheduler(ObjectServer& server, HostPexRouter* router = nullptr) : server_(server), router_(router) {}
    ~HostScheduler();  // takes every task off the server
    HostScheduler(const HostScheduler&) = delete;
    HostScheduler& operator=(const HostScheduler&) = delete;

    // Makes a task and serves it under its object id; kHostHrAlreadyRegistered
    // when the id is taken, kHostHrBadArgument for a cycle time that is not
    // positive.
    HRESULT AddTask(const HostTaskConfig& config, HostTask** out = nullptr);
    HostTask* Find(uint32_t oid) const;
    const std::vector<std::unique_ptr<HostTask>>& Tasks() const { return tasks_; }

    // One cycle of the task `oid`; kHrNotFound when there is none.
    HRESULT Tick(uint32_t oid);
    // The next cycle in simulated time; false when there is no task.
    bool Step();
    // The clock of the task that runs next; INT64_MAX without tasks.
    int64_t NextTimeNs() const;
    // Cycles until every task's clock has reached `timeNs`.
    void RunUntil(int64_t timeNs);
    // The same cycles in the same order, each started no earlier in real
    // time than its simulated start, counted from the first; ends early,
    // after the cycle running, once `stop` is set.
    void RunUntilPaced(int64_t timeNs, const std::atomic<bool>* stop = nullptr);
    // The clock a paced run keeps to: the wall clock unless a test gives its
    // own, one that moves on as it is read (its times lie in the wall
    // clock's past, so the run never waits for them).
    void SetClock(std::function<Clock::time_point()> now);
    // In a paced run, whether the next cycle's time has come: between-cycles
    // work that comes in parts stops then. False outside a paced run.
    bool NextCycleDue() const { return pacing_ && now_() >= due_; }
    // Of the paced cycles so far: the most one started after its time, and
    // how many started more than their task's cycle time late.
    int64_t MostLateNs() const { return mostLateNs_; }
    uint64_t LateCycles() const { return lateCycles_; }

    // Work for the thread that runs the cycles, done before each cycle and,
    // in a paced run, whenever Wake is called while it waits for the next:
    // never during a cycle. Set while no cycle runs; empty: none.
    void SetBetweenCycles(std::function<void()> work) { between_ = std::move(work); }
    // Any thread: the paced wait does the work at once.
    void Wake();

private:
    HostTask* Next() const;  // the task whose clock is furthest behind

    ObjectServer& server_;
    HostPexRouter* router_;
    std::vector<std::unique_ptr<HostTask>> tasks_;
    std::function<void()> between_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    Clock::time_point due_{};
    bool pacing_ = false;
    int64_t mostLateNs_ = 0;
    uint64_t lateCycles_ = 0;
    std::mutex wakeMutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
};
