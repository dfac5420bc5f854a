// The run configuration reader on any text: it accepts or answers with one
// printable line, and what it accepts keeps every limit of the format.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/command_table.h"
#include "host/run_config.h"

namespace {

uint32_t U32At(const std::vector<uint8_t>& record, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, record.data() + at, 4);
    return v;
}

// The bytes a command's fields append behind its fixed record: a number
// list's values ({count, offset} in the field, the values at the fixed
// record's end), a path limit's 56-byte descriptor (its offset in the
// field, 0 when not given); a path's elements. Each lies inside the record.
size_t AppendedBytes(const HostCommandSpec& spec, const std::vector<uint8_t>& record) {
    if (std::string_view(spec.name) == kHostMovePathCommand) return record.size() - spec.size;
    size_t appended = 0;
    for (const HostCommandField& f : spec.fields) {
        if (!f.key) continue;
        if (f.kind == HostFieldKind::NumberList) {
            const uint32_t count = U32At(record, f.offset), offset = U32At(record, f.offset + 4);
            if (count == 0) continue;
            FUZZ_CHECK(count <= 6 && offset == spec.size && offset + 8 * size_t{count} <= record.size(),
                       "a number list behind the fixed record");
            appended += 8 * size_t{count};
        } else if (f.kind == HostFieldKind::Dynamics) {
            const uint32_t offset = U32At(record, f.offset);
            if (offset == 0) continue;
            FUZZ_CHECK(offset >= spec.size && size_t{offset} + 56 <= record.size(), "a dynamics descriptor inside the record");
            uint16_t version = 0, type = 0;
            std::memcpy(&version, record.data() + offset, 2);
            std::memcpy(&type, record.data() + offset + 2, 2);
            FUZZ_CHECK(version == 32 && type == 17 && U32At(record, offset + 4) == 56, "a dynamics descriptor's header");
            appended += 56;
        }
    }
    return appended;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RunConfig config;
    std::string error;
    // Small limits as well, so their refusals are reached by small inputs.
    RunConfigLimits limits;
    if (size > 0 && data[0] == ' ') limits = {64, 128, 5000};
    const bool ok = ParseRunConfig(text, config, error, limits);
    if (!ok) {
        FUZZ_CHECK(IsOnePrintableLine(error), "refusal \"" + error + "\"");
        return 0;
    }
    FUZZ_CHECK(error.empty(), error);
    FUZZ_CHECK(!config.modules.empty() && config.modules.size() <= kRunConfigMaxModules, "modules");
    FUZZ_CHECK(!config.tasks.empty() && config.tasks.size() <= kRunConfigMaxTasks, "tasks");
    FUZZ_CHECK(config.objects.size() <= kRunConfigMaxObjects, "objects");
    FUZZ_CHECK((config.cycles == 0) != (config.timeNs == 0), "exactly one of cycles and time");
    const int64_t end = config.EndTimeNs();
    FUZZ_CHECK(end > 0, "the run ends after its start");
    uint64_t total = 0;
    for (const RunConfigTask& t : config.tasks) {
        FUZZ_CHECK(t.oid != 0 && !t.name.empty() && t.name.size() <= kRunConfigMaxNameBytes, "task");
        FUZZ_CHECK(t.cycleTimeNs >= 1000 && t.cycleTimeNs <= 1000000000, "cycle time");
        total += (static_cast<uint64_t>(end) + static_cast<uint64_t>(t.cycleTimeNs) - 1) /
                 static_cast<uint64_t>(t.cycleTimeNs);
    }
    FUZZ_CHECK(total <= limits.maxRunCycles, "the run is bounded");
    for (const RunConfigObject& o : config.objects) {
        for (char c : o.name)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a name that breaks a message line");
        FUZZ_CHECK(o.parameters.size() <= kRunConfigMaxParameters, "parameters");
        uint64_t areaBytes = 0;
        for (const RunConfigParameter& p : o.parameters) {
            FUZZ_CHECK(p.data.size() <= kRunConfigMaxDataBytes + 1, "parameter size");
            if (p.pid != kRunConfigAreaDefinitionsPid) continue;
            for (size_t at = 0; at + 8 <= p.data.size(); at += 8) {
                uint32_t bytes = 0;
                for (int b = 0; b < 4; ++b) bytes |= uint32_t{p.data[at + 4 + b]} << (8 * b);
                FUZZ_CHECK(bytes <= limits.maxAreaBytes, "one data area");
                areaBytes += bytes;
            }
        }
        FUZZ_CHECK(areaBytes <= limits.maxObjectAreaBytes, "data areas of one object");
    }
    FUZZ_CHECK(config.pex.size() <= kRunConfigMaxPex, "Pex requests");
    for (const RunConfigPex& p : config.pex) {
        bool listed = false;
        for (const RunConfigObject& o : config.objects) listed = listed || o.oid == p.oid;
        FUZZ_CHECK(listed, "a Pex request to an object of the configuration");
        FUZZ_CHECK(p.command == 2 || p.command == 3 || p.command == 9, "a Pex command");
        FUZZ_CHECK(p.readLength <= kRunConfigMaxPexReadBytes, "a Pex read length");
        FUZZ_CHECK(p.command != 2 || p.data.empty(), "a read writes nothing");
    }
    FUZZ_CHECK(config.commands.size() <= kRunConfigMaxCommands, "commands");
    int64_t previous = 0;
    for (const RunConfigCommand& c : config.commands) {
        bool listed = false;
        for (const RunConfigObject& o : config.objects) listed = listed || o.oid == c.oid;
        FUZZ_CHECK(listed, "a command to an object of the configuration");
        FUZZ_CHECK(c.timeNs >= previous && c.timeNs < config.EndTimeNs(), "commands in order, before the end");
        previous = c.timeNs;
        // The record is the table's: its header names its type and size.
        const HostCommandSpec* spec = FindHostCommand(c.name.data(), c.name.size());
        FUZZ_CHECK(spec != nullptr, "a command of the table");
        FUZZ_CHECK(c.record.size() >= 16 && c.record.size() >= spec->size, "a command record of its size");
        uint32_t head[2];
        std::memcpy(head, c.record.data(), sizeof head);
        FUZZ_CHECK(head[0] == spec->type && head[1] == c.record.size(), "a command record's header");
        FUZZ_CHECK(c.record.size() == spec->size + AppendedBytes(*spec, c.record),
                   "a command record of its size and what its fields append");
        // The other objects it names are the configuration's (0: not given, or none).
        for (const HostCommandField& f : spec->fields) {
            if (!f.key || (f.kind != HostFieldKind::ObjectOid && f.kind != HostFieldKind::ObjectOidOrNone)) continue;
            const uint32_t named = U32At(c.record, f.offset);
            bool known = named == 0;
            for (const RunConfigObject& o : config.objects) known = known || o.oid == named;
            FUZZ_CHECK(known, "an object a command names is one of the configuration");
        }
    }
    return 0;
}
