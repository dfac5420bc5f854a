// Path items built directly (elements as the MovePath command carries them),
// start positions, a logger that keeps its messages, and a plain variant of
// the planner base that runs its jobs one after the other (no blending, a
// halt aborts what is planned). Shared by the tests and bench/.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "charts/classes/chart_factory.h"
#include "coordinated/planning/buffered_path_planner.h"
#include "coordinated/planning/path_planner_base.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "runtime/module/mc_logger.h"

namespace planning_test {

// The element's bytes in 8-byte words, so that its lists are aligned.
class ElementBytes final : public IElementHolder {
public:
    // Rounds up to whole words, so 81 bytes take 11 words. The zero fill means that fields
    // BuildElement does not write read as zero.
    explicit ElementBytes(uint32_t bytes) : words((bytes + 7) / 8, 0) {}
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
    std::vector<uint64_t> words;
};

// All four are magnitudes; PathBox adds the signs.
struct Dynamics {
    double v = 2.0, a = 4.0, d = 4.0, j = 40.0;
};

// Plain values from which BuildElement writes an element. Which of them reach the bytes depends on
// type: a linear element, for example, carries no circleMode, arcKind or aux.
struct MoveSpec {
    uint32_t type = kElementLinear;
    uint32_t id = 1;
    Dynamics dyn;
    int16_t buffer = kPathBufferBuffered;
    int16_t transition = kTransitionNone;
    std::vector<double> params;
    std::vector<double> targets;
    uint16_t circleMode = 0x2001;
    uint16_t arcKind = 0x3001;
    std::vector<double> aux;
};

// A move blended into the one before it at a corner distance.
inline MoveSpec CornerMove(std::vector<double> target, uint32_t id, int16_t transition, std::vector<double> params,
                           const Dynamics& d = {}) {
    // The type stays at its default, so the result is a linear move.
    MoveSpec m;
    m.id = id;
    m.dyn = d;
    m.targets = std::move(target);
    m.buffer = kPathBufferBlendingPrevious;
    m.transition = transition;
    m.params = std::move(params);
    return m;
}

// Writes a fixed head whose length depends on the type, then the lists as 8-byte doubles. Each
// head length is a multiple of 8, which keeps the doubles aligned in the word storage.
inline PathElementRef BuildElement(const MoveSpec& s) {
    const uint32_t head = s.type == kElementCircular ? 88 : (s.type == kElementBlend ? 64 : 72);
    // All three lists count towards the size, even one the type does not write. A circular element
    // with two targets and two aux values takes 88 + 32 = 120 bytes.
    const uint32_t size = head + 8 * uint32_t(s.params.size() + s.targets.size() + s.aux.size());
    RtSharedPtr<ElementBytes> bytes = MakeShared<ElementBytes>(size);
    uint8_t* p = bytes->data();
    // memcpy puts values of any type into the byte buffer without accessing it through a foreign
    // pointer type.
    auto put = [p](uint32_t at, const void* v, size_t n) { std::memcpy(p + at, v, n); };
    auto u32 = [&](uint32_t at, uint32_t v) { put(at, &v, 4); };
    auto f64 = [&](uint32_t at, double v) { put(at, &v, 8); };
    u32(0, s.type);
    u32(4, size);
    u32(8, s.id);
    f64(16, s.dyn.v);
    f64(24, s.dyn.a);
    f64(32, s.dyn.d);
    f64(40, s.dyn.j);
    put(48, &s.buffer, 2);
    put(50, &s.transition, 2);
    uint32_t at = head;
    // Appends one list at the running offset and records its count and offset in the head, so the
    // order of the calls fixes the layout. An empty list gets count 0 and the offset where the
    // next list begins: without params, both lists of a linear element point to 72.
    auto list = [&](uint32_t countField, uint32_t offsetField, const std::vector<double>& v) {
        u32(countField, uint32_t(v.size()));
        u32(offsetField, at);
        for (double x : v) f64(at, x), at += 8;
    };
    list(56, 60, s.params);
    // A type that is neither linear nor circular gets no target list, and its targets are dropped.
    if (s.type == kElementLinear) list(64, 68, s.targets);
    if (s.type == kElementCircular) {
        put(64, &s.circleMode, 2);
        put(66, &s.arcKind, 2);
        list(68, 72, s.targets);
        list(76, 80, s.aux);
    }
    PathElementRef ref;
    ref.data = bytes->data();
    ref.size = size;
    // data is a plain pointer into the word vector, so the holder has to keep that buffer alive,
    // and unresized, for as long as the reference is used.
    ref.holder = bytes;
    return ref;
}

// As a default argument this runs anew for each call, so items get separate statuses unless the
// caller passes one in. A test that wants to watch a status creates it first and keeps it.
inline RtSharedPtr<CommandStatus> NewStatus() { return MakeShared<BasicCommandStatus>(); }
inline StatusRef RefOf(const RtSharedPtr<CommandStatus>& s) { return StatusRef{s, 0}; }

inline RtSharedPtr<DynLimit> PathBox(const Dynamics& d, double scale = 1.0) {
    RtSharedPtr<PathXYZDynLimit> limit = MakeShared<PathXYZDynLimit>();
    // The order is minimum then maximum for velocity, acceleration and jerk, with the deceleration
    // as the lower acceleration bound. The default dynamics at scale 2 give {0, 4, -8, 8, -80,
    // 80}.
    limit->limits = {0.0, scale * d.v, -scale * d.d, scale * d.a, -scale * d.j, scale * d.j};
    return limit;
}

// A coordinate layout with one chart as MCS (its coordinates first).
struct Layout {
    RtSharedPtr<CMcsChart> chart;
    PathPlannerOptions options;
    // Null until SetLimits is called, and handed to items in that form.
    RtSharedPtr<PathPositionLimits> limits;

    explicit Layout(McsChartType type = kMcsChartXY) : chart(CreateMcsChart(type)) {
        options.optionWord = type;
        options.mcsChart = chart;
        options.mcsCount = chart->GetDofCount();
    }
    void SetLimits(std::initializer_list<GroupPositionLimit> pairs) {
        // A new object on each call, so items made earlier keep the limits they were given. The
        // number of pairs is not compared with the chart's coordinates, which lets a test supply
        // too few.
        limits = MakeShared<PathPositionLimits>();
        for (const GroupPositionLimit& p : pairs) limits->pairs.PushBack(p);
    }

    PositionSet At(std::initializer_list<double> values) const {
        PositionSet set;
        set.entries[0].chart = chart;
        uint64_t i = 0;
        for (double v : values) set.entries[0].values[i++] = v;
        // Follows the number of values passed in, not the chart's coordinate count.
        set.entries[0].valueCount = i;
        set.entryCount = 1;
        return set;
    }

    // A move with the combined limit of its dynamics and twice that as the
    // maximum dynamics.
    RtSharedPtr<PathItem> Move(const MoveSpec& s, RtSharedPtr<CommandStatus> status = NewStatus()) const {
        RtSharedPtr<PathItem> item = MakePathItem<PathItem>();
        item->status = RefOf(status);
        item->element = BuildElement(s);
        item->pathDescriptor.chart = chart;
        item->targetDescriptor.chart = chart;
        item->combinedLimit = PathBox(s.dyn);
        item->maximumLimit = PathBox(s.dyn, 2.0);
        item->positionLimits = limits;
        return item;
    }
    RtSharedPtr<PathItem> Line(std::initializer_list<double> target, uint32_t id = 1, Dynamics d = {}) const {
        MoveSpec s;
        s.id = id;
        s.dyn = d;
        s.targets = target;
        return Move(s);
    }
};

inline RtSharedPtr<DwellItem> Dwell(double duration, uint32_t id = 7, bool aborting = false,
                                    RtSharedPtr<CommandStatus> status = NewStatus()) {
    RtSharedPtr<DwellItem> item = MakePathItem<DwellItem>();
    item->status = RefOf(status);
    item->duration = duration;
    item->elementId = id;
    item->aborting = aborting;
    return item;
}

// A blend option (element 111) for the next path move.
inline RtSharedPtr<BlendItem> BlendOption(int16_t transition, std::vector<double> params,
                                         int16_t buffer = kPathBufferBlendingPrevious,
                                         RtSharedPtr<CommandStatus> status = NewStatus()) {
    RtSharedPtr<BlendItem> item = MakePathItem<BlendItem>();
    item->status = RefOf(status);
    MoveSpec option;
    // A blend element has the short 64-byte head and carries only params, so one parameter makes
    // it 72 bytes long.
    option.type = kElementBlend;
    option.buffer = buffer;
    option.transition = transition;
    option.params = std::move(params);
    item->element = BuildElement(option);
    return item;
}

inline RtSharedPtr<BlockerItem> Blocker(uint32_t blockerId, uint32_t id = 9,
                                        RtSharedPtr<CommandStatus> status = NewStatus()) {
    RtSharedPtr<BlockerItem> item = MakePathItem<BlockerItem>();
    item->status = RefOf(status);
    item->blockerId = blockerId;
    item->elementId = id;
    return item;
}

inline RtSharedPtr<HaltItem> Halt(double deceleration, double jerk, RtSharedPtr<CommandStatus> status = NewStatus()) {
    RtSharedPtr<HaltItem> item = MakePathItem<HaltItem>();
    item->status = RefOf(status);
    item->deceleration = deceleration;
    item->jerk = jerk;
    return item;
}

inline int32_t StateOf(const RtSharedPtr<CommandStatus>& s) { return s->PrimaryState(); }
inline int32_t ErrorOf(const RtSharedPtr<CommandStatus>& s) { return s->PrimaryErrorId(); }

// Keeps every message, formatted.
class RecordingLogger final : public McLogger {
public:
    RecordingLogger() : McLogger(&noServer_, nullptr) {}
    void Log(uint32_t type, const char* format, ...) override {
        char text[512];
        va_list args;
        va_start(args, format);
        // Formatted at once, because the variable arguments are valid only during the call. Text
        // beyond 511 characters is cut off.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        messages.push_back({type, text});
    }
    struct Message {
        uint32_t type;
        std::string text;
    };
    std::vector<Message> messages;

private:
    IObjectServer* noServer_ = nullptr;
};

// The base's jobs one after the other from its ring: the next job begins
// when the active one ends, the idle job when none is left.
class SequentialPlanner final : public PathPlannerBase {
public:
    using PathPlannerBase::PathPlannerBase;

    void AbortAll(int32_t errorId, const PositionSet& standstill) override {
        queue_.AbortAll(errorId);
        AbortPlannedJobs(errorId);
        // The local reference keeps the job alive while it aborts and until the active job has
        // been cleared.
        const RtSharedPtr<IPathJob> active = activeJob_;
        if (active) active->Abort(errorId);
        SetActiveJob({});
        // From here on the idle job supplies the positions, so it must hold the standstill before
        // the next evaluation samples it.
        if (idleJob_) idleJob_->HoldPositions(standstill);
    }
    bool ResetTimeBaseIfIdle() override {
        // An active job is sampled relative to timeBase_, so moving the base under it would make
        // its time jump. Jobs still waiting in the ring do not prevent the reset.
        if (activeJob_) return false;
        timeBase_ = lastEvaluatedTime_ = 0;
        return true;
    }
    HRESULT Evaluate(CMotionState& state, double time, int order) override {
        // Repeats because a job may end before the requested time; the remainder then goes to the
        // next job or to the idle job within the same call.
        for (;;) {
            if (!activeJob_) {
                RtSharedPtr<IPathJob> next;
                {
                    // The lock covers only the access to the ring; Begin runs without it.
                    MutexHandleGuard guard(jobMutex_);
                    if (!jobRing_.Empty()) next = jobRing_.Front();
                }
                if (next) {
                    // The job is popped only after Begin has succeeded, so a failed start leaves
                    // it at the front for the next call. When a job has just ended in this call,
                    // state holds that job's last sample.
                    const HRESULT r = next->Begin(state);
                    if (r < 0) return r;
                    {
                        MutexHandleGuard guard(jobMutex_);
                        jobRing_.Pop();
                    }
                    SetActiveJob(next);
                }
            }
            const RtSharedPtr<IPathJob> job = GetActiveOrIdleJob();
            const JobSample s = job->Sample(time - timeBase_, state, order);
            // An invalid sample returns its error before lastEvaluatedTime_ is updated.
            if (!s.valid) return s.error;
            info_ = activeJob_ ? s.info : IdleJobInfo();
            if (s.ended && activeJob_) {
                // Advances the base by the ended job's own time, not to the requested time, so
                // nothing is lost between jobs. With base 10, s.time 0.4 and a request for 10.5,
                // the base becomes 10.4 and the next job is sampled at 0.1.
                timeBase_ += s.time;
                SetActiveJob({});
                bool more = false;
                {
                    MutexHandleGuard guard(jobMutex_);
                    more = !jobRing_.Empty();
                }
                if (!more) {
                    PositionSet end;
                    // job still refers to the ended job although the active one has been cleared.
                    // If it yields no end state, the idle job keeps the positions it had.
                    if (job->GetEndState(end)) idleJob_->HoldPositions(end);
                }
                continue;
            }
            // While idle the base follows the clock, so a later job counts from the last idle
            // evaluation: idle at 5.0 and called again at 5.001, a new job is sampled at 0.001.
            if (!activeJob_) timeBase_ = time;
            lastEvaluatedTime_ = time;
            return S_OK_;
        }
    }
    JobInfo GetActiveJobInfo() override { return info_; }
    void GetJobInfoList(JobInfoList& out, uint32_t) override { out.count = 0; }
    HRESULT ResetPlanning() override { return S_OK_; }
    // Aborts the planned jobs with error 0 and reports done immediately. The dynamics arguments
    // are not used, and halts lets a test count the calls.
    HRESULT Halt(const StatusRef& status, double, double, double) override {
        ++halts;
        AbortPlannedJobs(0);
        SetStatusState(status, kCommandDone, 0);
        return S_OK_;
    }
    HRESULT AppendPathJob(const RtSharedPtr<PathItem>& item, const RtSharedPtr<PathSegmentCore>& segment,
                          const RtSharedPtr<BlendItem>& blend) override {
        return PlanPathJobFromStandstill(item, segment, blend);
    }
    void OnBlockerReleased(uint64_t position) override { released.push_back(position); }

    uint64_t PlannedCount() {
        MutexHandleGuard guard(jobMutex_);
        return jobRing_.Count();
    }
    RtSharedPtr<IPathJob> Planned(uint64_t i) {
        // The returned shared reference keeps the job usable after the lock is released, even once
        // it has left the ring.
        MutexHandleGuard guard(jobMutex_);
        return jobRing_.At(i);
    }
    RtSharedPtr<IPathJob> Active() { return GetActiveOrIdleJob(); }

    int halts = 0;
    std::vector<uint64_t> released;

private:
    // Starts as the idle info, so GetActiveJobInfo has an answer before the first Evaluate.
    JobInfo info_ = IdleJobInfo();
};

inline PathPlannerSettings Settings(uint32_t perCycle = 3, uint32_t capacity = 1000) {
    PathPlannerSettings s;
    s.commandsPerCycle = perCycle;
    s.jobCapacity = capacity;
    return s;
}

}  // namespace planning_test
