#include "host/config_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/tasks.h"

namespace {

constexpr uint32_t kPidCallerTaskOfObject = 0x03002060;
// After the client's own poll in the same cycle.
constexpr uint32_t kParameterCallOrder = 0xFFFF;

// Offsets in the controller's areas.
constexpr size_t kStatusName = 264;
constexpr size_t kStatusProgress = 788;
constexpr size_t kStatusDone = 792;
constexpr size_t kStatusFailed = 796;
constexpr size_t kStatusMessage = 800;
constexpr size_t kStatusFinish = 1324;
constexpr size_t kControlIndex = 0;
constexpr size_t kControlStart = 4;
constexpr size_t kControlBreak = 8;

std::string Hex(uint32_t v) { return RunLineHex(v); }

std::string Seconds(int64_t ns) { return RunLineSeconds(ns); }

std::string Bytes(const std::vector<uint8_t>& data) {
    std::string text;
    for (uint8_t b : data) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

uint32_t Word(const volatile uint8_t* area, size_t offset) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(area[offset + i]) << (8 * i);
    return v;
}

void PutWord(volatile uint8_t* area, size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) area[offset + i] = uint8_t(v >> (8 * i));
}

// A text field: up to its terminator or its end.
std::string Text(const volatile uint8_t* area, size_t offset) {
    std::string text;
    for (size_t i = 0; i < 256 && area[offset + i] != 0; ++i) text += char(area[offset + i]);
    return text;
}

}  // namespace

// One pexParameter step: registered on the client's caller task behind the
// client, it repeats the call each cycle until busy drops.
class HostRunSteps::ParameterCall final : public ICyclicCallback {
public:
    ParameterCall(const RunConfigPexParameter& config, IPexParameterRW* rw, Print print)
        : config_(config), rw_(rw), print_(std::move(print)), buffer_(config.write ? 0 : config.length, 0) {}
    ~ParameterCall() {
        Withdraw();
        if (rw_) rw_->Release();
    }

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }

    HRESULT Start(ICyclicCaller* task) {
        task_ = task;
        const HRESULT hr = task_->AddModule(&record_, this, 0, kParameterCallOrder);
        if (Failed(hr)) Withdraw();
        return hr;
    }

    HRESULT CycleUpdate(ITaskContext* task, uintptr_t, uint32_t) override {
        uint8_t busy = 1;
        const HRESULT hr = config_.write ? rw_->WriteParameter(config_.offset, config_.group, config_.length,
                                                               config_.data.data(), &busy)
                                         : rw_->ReadParameter(config_.offset, config_.group, config_.length,
                                                              buffer_.data(), &busy);
        if (Succeeded(hr) && busy) return S_OK_;
        int64_t now = 0;
        if (task) task->GetCurrentTime(&now);
        print_(Seconds(now) + " " + config_.entry + " " + (config_.write ? "write " : "read ") + Hex(config_.offset) +
               " of group " + Hex(config_.group) + ": result " + Hex(uint32_t(hr)) + ", " +
               std::to_string(config_.length) + " bytes: " + Bytes(config_.write ? config_.data : buffer_));
        done_ = true;
        Withdraw();
        return S_OK_;
    }

    void Withdraw() {
        if (task_ && record_.Registered()) task_->RemoveModule(&record_);
        record_ = {};
        if (task_) task_->Release();
        task_ = nullptr;
    }
    bool Done() const { return done_; }
    const RunConfigPexParameter& Config() const { return config_; }

private:
    const RunConfigPexParameter& config_;
    IPexParameterRW* rw_;
    Print print_;
    std::vector<uint8_t> buffer_;
    ICyclicCaller* task_ = nullptr;
    TaskRegistration record_{};
    bool done_ = false;
};

struct HostRunSteps::Controller {
    const RunConfigSelftest* config = nullptr;
    IDataArea* areas = nullptr;  // counted
    volatile uint8_t* status = nullptr;
    volatile uint8_t* control = nullptr;
    int mapped = 0;
    size_t next = 0;
    enum Phase { Idle, AwaitDone, AwaitClear } phase = Idle;
};

HostRunSteps::HostRunSteps(Host& host, const RunConfig& config, Print print)
    : host_(host), config_(config), print_(std::move(print)) {}

HostRunSteps::~HostRunSteps() { Finish(); }

std::string HostRunSteps::Resolve(const std::function<IComponentObject*(uint32_t)>& find) {
    for (const RunConfigSet& s : config_.sets) setTargets_.push_back(find(s.oid));
    for (const RunConfigPexParameter& p : config_.pexParameters) {
        IComponentObject* o = find(p.oid);
        void* out = nullptr;
        if (!o || Failed(o->QueryInterface(kIidPexParameterRW, &out)) || !out)
            return p.entry + ".object: " + Hex(p.oid) + " takes no Pex parameter requests";
        static_cast<IComponentBase*>(out)->Release();
        parameterTargets_.push_back(o);
    }
    for (const RunConfigSelftest& t : config_.selftests) {
        IComponentObject* o = find(t.oid);
        void* out = nullptr;
        uint32_t status = 0, control = 0;
        if (!o || Failed(o->QueryInterface(kIidDataArea, &out)) || !out)
            return t.entry + ".object: " + Hex(t.oid) + " is no unit-test controller";
        auto c = std::make_unique<Controller>();
        c->config = &t;
        c->areas = static_cast<IDataArea*>(out);
        if (Failed(c->areas->QueryArea(1, &status)) || Failed(c->areas->QueryArea(2, &control)) ||
            status != kSelftestStatusBytes || control != kSelftestControlBytes) {
            c->areas->Release();
            return t.entry + ".object: " + Hex(t.oid) + " is no unit-test controller";
        }
        controllers_.push_back(std::move(c));
    }
    return {};
}

void HostRunSteps::AddTimed(int64_t timeNs, std::function<void()> action) {
    timed_.push_back({timeNs, std::move(action)});
}

void HostRunSteps::DoSet(const RunConfigSet& s) {
    IComponentObject* o = setTargets_[size_t(&s - config_.sets.data())];
    const HRESULT hr = o ? o->SetObjPara(s.pid, uint32_t(s.data.size()), s.data.data(), 0) : E_POINTER_;
    print_(Seconds(nowNs_) + " " + s.entry + " " + Hex(s.pid) + " of " + Hex(s.oid) + ": " + Hex(uint32_t(hr)));
}

void HostRunSteps::StartPexParameter(size_t i) {
    const RunConfigPexParameter& p = config_.pexParameters[i];
    IComponentObject* o = parameterTargets_[i];
    uint32_t taskOid = 0;
    uint32_t length = sizeof taskOid;
    void* rw = nullptr;
    void* task = nullptr;
    HRESULT hr = o->GetObjPara(kPidCallerTaskOfObject, &length, &taskOid, 0);
    if (Succeeded(hr)) hr = host_.server.GetObjectByOid(taskOid, kIidCyclicCaller, &task);
    if (Succeeded(hr) && !task) hr = E_NOINTERFACE_;
    if (Succeeded(hr)) hr = o->QueryInterface(kIidPexParameterRW, &rw);
    if (Failed(hr)) {
        if (task) static_cast<ICyclicCaller*>(task)->Release();
        print_(Seconds(nowNs_) + " " + p.entry + ": the caller task cannot be had (" + Hex(uint32_t(hr)) + ")");
        return;
    }
    auto call = std::make_unique<ParameterCall>(p, static_cast<IPexParameterRW*>(rw), print_);
    hr = call->Start(static_cast<ICyclicCaller*>(task));
    if (Failed(hr)) print_(Seconds(nowNs_) + " " + p.entry + ": cannot be called in its task (" + Hex(uint32_t(hr)) + ")");
    calls_.push_back(std::move(call));
}

bool HostRunSteps::ControllersBusy() const {
    for (const auto& c : controllers_) {
        if (c->phase != Controller::Idle) return true;
        if (c->next < c->config->runs.size() && c->config->runs[c->next].timeNs <= nowNs_) return true;
    }
    return false;
}

void HostRunSteps::PollControllers() {
    for (auto& c : controllers_) {
        const auto& runs = c->config->runs;
        for (bool again = true; again;) {
            again = false;
            if (c->phase == Controller::Idle && c->next < runs.size() && runs[c->next].timeNs <= nowNs_) {
                if (!c->status) {
                    uint8_t* s = nullptr;
                    uint8_t* k = nullptr;
                    if (Succeeded(c->areas->MapArea(kSelftestStatusBytes, 0, 1, &s))) ++c->mapped;
                    if (Succeeded(c->areas->MapArea(kSelftestControlBytes, 0, 2, &k))) ++c->mapped;
                    if (!s || !k) {
                        print_(c->config->entry + ": the data areas cannot be mapped");
                        c->next = runs.size();
                        break;
                    }
                    c->status = s;
                    c->control = k;
                }
                const RunConfigSelftestRun& r = runs[c->next];
                PutWord(c->control, kControlIndex, r.index);
                PutWord(c->control, kControlBreak, r.breakOnFailure ? 1 : 0);
                PutWord(c->control, kControlStart, 1);
                print_(Seconds(nowNs_) + " " + r.entry + " (index " + std::to_string(r.index) + "): started");
                c->phase = Controller::AwaitDone;
            } else if (c->phase == Controller::AwaitDone && Word(c->status, kStatusDone) != 0) {
                const RunConfigSelftestRun& r = runs[c->next];
                print_(Seconds(nowNs_) + " " + r.entry + " (index " + std::to_string(r.index) + "): \"" +
                       Text(c->status, kStatusName) + "\", progress " + std::to_string(Word(c->status, kStatusProgress)) +
                       ", done " + std::to_string(Word(c->status, kStatusDone)) + ", failed " +
                       std::to_string(Word(c->status, kStatusFailed)) + ", finish result " +
                       std::to_string(Word(c->status, kStatusFinish)) + ", message \"" +
                       Text(c->status, kStatusMessage) + "\"");
                PutWord(c->control, kControlStart, 0);
                c->phase = Controller::AwaitClear;
            } else if (c->phase == Controller::AwaitClear && Word(c->status, kStatusDone) == 0) {
                c->phase = Controller::Idle;
                ++c->next;
                again = true;
            }
        }
    }
}

void HostRunSteps::RunUntil(int64_t end, const std::function<void(int64_t)>& span, const std::atomic<bool>* stop) {
    for (const RunConfigSet& s : config_.sets) AddTimed(s.timeNs, [this, &s] { DoSet(s); });
    for (size_t i = 0; i < config_.pexParameters.size(); ++i)
        AddTimed(config_.pexParameters[i].timeNs, [this, i] { StartPexParameter(i); });
    for (const auto& c : controllers_)
        for (const RunConfigSelftestRun& r : c->config->runs) AddTimed(r.timeNs, [this] { PollControllers(); });
    std::stable_sort(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) { return a.timeNs < b.timeNs; });

    auto advance = [&](int64_t until) {
        while (host_.tasks.NextTimeNs() < until && !(stop && stop->load())) {
            if (!ControllersBusy()) {
                span(until);
                nowNs_ = until;
                return;
            }
            // One time slot at a time while a runner watches.
            nowNs_ = host_.tasks.NextTimeNs();
            span(nowNs_ + 1);
            PollControllers();
        }
        nowNs_ = std::max(nowNs_, until);
    };
    for (Timed& t : timed_) {
        if (t.timeNs >= end) break;
        advance(t.timeNs);
        if (stop && stop->load()) return;
        t.action();
    }
    advance(end);
}

void HostRunSteps::Finish() {
    for (auto& call : calls_) {
        if (!call->Done()) print_(call->Config().entry + ": still busy at the run's end");
        call->Withdraw();
    }
    calls_.clear();
    for (auto& c : controllers_) {
        if (c->next < c->config->runs.size())
            print_(c->config->runs[c->next].entry + ": not finished at the run's end");
        if (c->control) PutWord(c->control, kControlStart, 0);
        for (; c->mapped > 0; --c->mapped) c->areas->UnmapArea();
        c->status = c->control = nullptr;
        c->areas->Release();
    }
    controllers_.clear();
}

void HostRunSteps::ReportLoadUnits() {
    for (const auto& t : host_.tasks.Tasks()) {
        if (t->LoadUnits() == 0) continue;
        std::string text;
        for (const auto& [at, units] : t->LoadUnitCycles())
            text += (text.empty() ? "" : ", ") + std::to_string(units) + " in the cycle at " + Seconds(at);
        print_("task \"" + t->Name() + "\" (" + Hex(t->Oid()) + ") load units: " + std::to_string(t->LoadUnits()) +
               " (" + text + ")");
    }
}

std::string RunLineHex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string RunLineSeconds(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
    return text;
}
