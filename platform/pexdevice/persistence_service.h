// The host's persistence service: the output and input streams of persistent
// data with IPersistentData on the input stream (one shared position), over
// bytes in memory that are loaded from and saved to a file below the
// sandbox folder (Persistent/<oid>.dat). The streams are not counted
// objects: their owner keeps them for the pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/interfaces/persistence_interfaces.h"

inline constexpr uint32_t kHostPersistentMaxTake = 65536;
inline constexpr uint64_t kHostPersistentMaxFile = 64u << 20;

class HostPersistentOutput final : public IPexOutputStream {
public:
    std::vector<uint8_t> bytes;
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override;
    uint32_t Release() override { return 1; }
    IPexOutputStream* WriteBytes(const void* data, uint32_t count) override;
    IPexOutputStream* WriteU32(uint32_t value) override;
};

class HostPersistentInput final : public IPexInputStream, public IPersistentData {
public:
    explicit HostPersistentInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override { return 1; }
    IPexInputStream* ReadBytes(void* buffer, uint32_t count) override;
    IPexInputStream* ReadU32(uint32_t* value) override;
    const void* Take(uint32_t count) override;
    bool Peek(void* buffer, uint32_t count) override;

    size_t Position() const { return at_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// The sandbox folder of the run (the configuration's fileRoot); empty: no
// persistence.
void SetHostPersistentRoot(const std::string& root);
const std::string& HostPersistentRoot();

// The file of a device below the sandbox folder; empty without a root.
std::string HostPersistentPath(const std::string& root, uint32_t oid);
// False when there is no root, no file, or the file is not a regular one
// within the size bound (the bytes are then empty). `present` tells whether
// something of that name was there (a file that could not be taken, a FIFO).
bool HostLoadPersistent(const std::string& root, uint32_t oid, std::vector<uint8_t>& bytes,
                        bool* present = nullptr);
// Written to a temporary file and renamed, so a crash leaves the old file.
bool HostSavePersistent(const std::string& root, uint32_t oid, const std::vector<uint8_t>& bytes);
