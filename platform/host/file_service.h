// The host's stand-in for the runtime's file service, on a sandbox folder:
// Pex groups 120 open, 121 close, 122 read and 123 write. An open's offset
// carries the folder in its high half (1: the sandbox root, 3: the boot
// folder below it, ".bootdata" appended when the name lacks it) and the
// mode in its low half (17 read, 18 write: created or emptied); its data is
// the path with a terminating zero, and it answers a non-zero handle. Every
// path stays inside its folder: no absolute path, drive or device prefix,
// ".." component, control character or symbolic link on the way, bounded
// in length; files are regular files with one name (a hard link is refused
// as a path leaving the folder) and a read-open refuses one beyond the size
// bound (0x705). The fault table
// answers an error code instead of an operation, or cuts reads and writes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/pex_router.h"

inline constexpr uint32_t kHostFileGroupOpen = 120;
inline constexpr uint32_t kHostFileGroupClose = 121;
inline constexpr uint32_t kHostFileGroupRead = 122;
inline constexpr uint32_t kHostFileGroupWrite = 123;
inline constexpr uint32_t kHostFileRootFolder = 1;
inline constexpr uint32_t kHostFileBootFolder = 3;
inline constexpr uint32_t kHostFileOpenRead = 17;
inline constexpr uint32_t kHostFileOpenWrite = 18;

// Answers (Pex result codes).
inline constexpr uint32_t kHostFileErrorIo = 0x0700;         // the file system failed
inline constexpr uint32_t kHostFileErrorNoRoot = 0x0701;     // no sandbox folder set
inline constexpr uint32_t kHostFileErrorGroup = 0x0702;      // not a file group
inline constexpr uint32_t kHostFileErrorOffset = 0x0703;     // unknown handle, folder or mode
inline constexpr uint32_t kHostFileErrorSize = 0x0705;       // beyond the size bound
inline constexpr uint32_t kHostFileErrorPath = 0x0706;       // a path that would leave its folder (or a hard link)
inline constexpr uint32_t kHostFileErrorNotFound = 0x070C;   // no such file (or not a regular one)
inline constexpr uint32_t kHostFileErrorTooMany = 0x0712;    // every handle taken

inline constexpr size_t kHostFileMaxPathBytes = 511;         // without the terminator
inline constexpr uint64_t kHostFileMaxBytes = 1u << 20;
inline constexpr size_t kHostFileMaxOpen = 64;
inline constexpr const char* kHostFileBootFolderName = "Boot";

struct HostFileFaults {
    uint32_t openError = 0;  // non-zero: the answer instead of the operation
    uint32_t closeError = 0;
    uint32_t readError = 0;
    uint32_t writeError = 0;
    int64_t readLimit = -1;   // >= 0: a read gives at most this many bytes
    int64_t writeLimit = -1;  // >= 0: a write stores at most this many bytes
};

class HostFileService final : public HostPexService {
public:
    HostFileService() = default;
    ~HostFileService() override;  // closes what is open
    HostFileService(const HostFileService&) = delete;
    HostFileService& operator=(const HostFileService&) = delete;

    // The sandbox folder (it must exist); empty: every open is refused.
    // Files open under the previous root are closed.
    void SetRoot(const std::string& root);
    const std::string& Root() const { return root_; }
    void SetFaults(const HostFileFaults& faults);
    size_t OpenFiles() const;

    HostPexAnswer ReadWrite(uint32_t group, uint32_t offset, uint32_t readLength, const uint8_t* data,
                            uint32_t length) override;

private:
    HostPexAnswer Open(uint32_t offset, const uint8_t* data, uint32_t length);
    HostPexAnswer Close(uint32_t handle);
    HostPexAnswer Read(uint32_t handle, uint32_t readLength);
    HostPexAnswer Write(uint32_t handle, const uint8_t* data, uint32_t length);
    void CloseAll();

    mutable std::mutex mutex_;
    std::string root_;
    HostFileFaults faults_;
    std::map<uint32_t, int> files_;  // handle -> descriptor
    uint32_t nextHandle_ = 1;
};

// The checks of an open's path, as the service makes them: the path with
// '\\' read as '/' split into its components, or false. The boot folder
// takes one leading separator as its own root.
bool HostFileSplitPath(const std::string& path, bool bootFolder, std::vector<std::string>& components);
