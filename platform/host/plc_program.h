// The configured PLC program of a run: the libraries' blocks bound through
// the function provider, called in every cycle of the program's task on
// references the host keeps for groups and axes. Before the calls the host
// copies each group's status area into its reference at 128, after them the
// reference's first 128 bytes into the group's input area, as the NC's part
// of a PLC reference. Each change of a block's outputs is printed; a trace
// file takes a row per call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/plc_declarations.h"
#include "host/plc_standin.h"
#include "host/run_config.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/task_interfaces.h"

class HostPlcProgram final : public ICyclicCallback {
public:
    using Print = std::function<void(const std::string&)>;
    static constexpr uint32_t kOrder = 50;       // before the group's execution
    static constexpr uint32_t kGroupReferenceBytes = 320;  // 128 of the PLC's, the group's status area
    static constexpr uint32_t kAxisReferenceBytes = 176;   // the axis id at 168

    HostPlcProgram(Host& host, const RunConfigPlc& config, Print print);
    ~HostPlcProgram() { Stop(); }
    HostPlcProgram(const HostPlcProgram&) = delete;
    HostPlcProgram& operator=(const HostPlcProgram&) = delete;

    bool OpenTrace(const std::string& path);
    // Binds the blocks and maps the groups' areas once every object is at
    // OP; the first problem, naming its entry, or empty.
    std::string Start();
    // Exits the blocks and gives everything back; before the walk down.
    void Stop();

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) override;

private:
    struct Output {
        const PlcFieldDeclaration* field;
        uint64_t last;
    };
    struct Block {
        const RunConfigPlcBlock* config;
        const PlcBlockDeclaration* decl;
        std::unique_ptr<PlcFunctionBlockInstance> instance;
        std::vector<Output> outputs;
        bool called = false;
    };
    struct Reference {
        const RunConfigPlcReference* config;
        alignas(8) uint8_t bytes[kGroupReferenceBytes];
        IDataArea* area = nullptr;
        const uint8_t* status = nullptr;
        uint8_t* input = nullptr;
        uint16_t lastState = 0;
    };

    void Apply(Block& b, const std::vector<RunConfigPlcInput>& inputs);
    void Report(Block& b, int64_t now);
    void Trace(const Block& b, int64_t now);

    Host& host_;
    const RunConfigPlc& config_;
    Print print_;
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<Reference>> references_;
    size_t nextStep_ = 0;
    ICyclicCaller* caller_ = nullptr;
    TaskRegistration registration_{};
    std::FILE* trace_ = nullptr;
};
