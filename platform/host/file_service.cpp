#include "host/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
namespace file_service_detail {

HostPexAnswer Error(uint32_t code) { return {code, {}}; }

HostPexAnswer Word(uint32_t v) {
    HostPexAnswer a;
    a.data.resize(4);
    std::memcpy(a.data.data(), &v, 4);
    return a;
}

// Closes a descriptor at the end of a scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Take() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// One folder further down: never through a link; created for writing.
int Descend(int dir, const std::string& name, bool create) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

}  // namespace file_service_detail
}  // namespace


bool HostFileSplitPath(const std::string& path, bool bootFolder, std::vector<std::string>& components) {
    components.clear();
    if (path.empty() || path.size() > kHostFileMaxPathBytes) return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) return false;
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    size_t at = 0;
    if (bootFolder && p[0] == '/') at = 1;
    if (at < p.size() && p[at] == '/') return false;          // absolute, "\\server", "//"
    if (p.size() - at >= 2 && p[at + 1] == ':') return false;  // "C:"
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(at, end - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") components.push_back(part);
        at = end + 1;
    }
    return !components.empty();
}

HostFileService::~HostFileService() { CloseAll(); }

void HostFileService::CloseAll() {
    for (auto& f : files_) ::close(f.second);
    files_.clear();
}

void HostFileService::SetRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseAll();
    root_ = root;
}

void HostFileService::SetFaults(const HostFileFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

size_t HostFileService::OpenFiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}

HostPexAnswer HostFileService::ReadWrite(uint32_t group, uint32_t offset, uint32_t readLength, const uint8_t* data,
                                         uint32_t length) {
    using namespace file_service_detail;
    std::lock_guard<std::mutex> lock(mutex_);
    switch (group) {
        case kHostFileGroupOpen:
            return faults_.openError ? Error(faults_.openError) : Open(offset, data, length);
        case kHostFileGroupClose:
            return faults_.closeError ? Error(faults_.closeError) : Close(offset);
        case kHostFileGroupRead:
            return faults_.readError ? Error(faults_.readError) : Read(offset, readLength);
        case kHostFileGroupWrite:
            return faults_.writeError ? Error(faults_.writeError) : Write(offset, data, length);
        default:
            return Error(kHostFileErrorGroup);
    }
}

HostPexAnswer HostFileService::Open(uint32_t offset, const uint8_t* data, uint32_t length) {
    using namespace file_service_detail;
    if (root_.empty()) return Error(kHostFileErrorNoRoot);
    const uint32_t folder = offset >> 16;
    const uint32_t mode = offset & 0xFFFF;
    if ((folder != kHostFileRootFolder && folder != kHostFileBootFolder) ||
        (mode != kHostFileOpenRead && mode != kHostFileOpenWrite))
        return Error(kHostFileErrorOffset);
    // The path and its one terminator, nothing behind it.
    if (!data || length == 0 || length - 1 > kHostFileMaxPathBytes || data[length - 1] != 0 ||
        std::memchr(data, 0, length - 1) != nullptr)
        return Error(kHostFileErrorPath);
    std::string path(reinterpret_cast<const char*>(data), length - 1);
    const bool boot = folder == kHostFileBootFolder;
    if (boot && !EndsWith(path, ".bootdata")) path += ".bootdata";
    std::vector<std::string> parts;
    if (!HostFileSplitPath(path, boot, parts)) return Error(kHostFileErrorPath);
    if (files_.size() >= kHostFileMaxOpen) return Error(kHostFileErrorTooMany);

    const bool write = mode == kHostFileOpenWrite;
    Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return Error(kHostFileErrorIo);
    std::vector<std::string> folders;
    if (boot) folders.push_back(kHostFileBootFolderName);
    folders.insert(folders.end(), parts.begin(), parts.end() - 1);
    for (const std::string& name : folders) {
        const int next = Descend(dir.Get(), name, write);
        const int error = errno;
        dir.Reset(next);
        if (next < 0)
            return Error(error == ELOOP || error == ENOTDIR ? kHostFileErrorPath
                         : error == ENOENT                  ? kHostFileErrorNotFound
                                                            : kHostFileErrorIo);
    }
    // Non-blocking at first, so a FIFO planted in the folder cannot hold the
    // open; anything but a regular file is refused before it is changed.
    Fd file(::openat(dir.Get(), parts.back().c_str(),
                     (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (file.Get() < 0)
        return Error(errno == ELOOP ? kHostFileErrorPath : errno == ENOENT ? kHostFileErrorNotFound : kHostFileErrorIo);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Error(kHostFileErrorNotFound);
    // A second name may lie outside the sandbox: writing would change it.
    if (st.st_nlink > 1) return Error(kHostFileErrorPath);
    if (!write && uint64_t(st.st_size) > kHostFileMaxBytes) return Error(kHostFileErrorSize);
    if (write && ::ftruncate(file.Get(), 0) != 0) return Error(kHostFileErrorIo);
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Error(kHostFileErrorIo);

    while (nextHandle_ == 0 || files_.count(nextHandle_)) ++nextHandle_;
    const uint32_t handle = nextHandle_++;
    files_[handle] = file.Take();
    return Word(handle);
}

HostPexAnswer HostFileService::Close(uint32_t handle) {
    using namespace file_service_detail;
    auto it = files_.find(handle);
    if (it == files_.end()) return Error(kHostFileErrorOffset);
    const int rc = ::close(it->second);
    files_.erase(it);
    return rc == 0 ? HostPexAnswer{} : Error(kHostFileErrorIo);
}

HostPexAnswer HostFileService::Read(uint32_t handle, uint32_t readLength) {
    using namespace file_service_detail;
    auto it = files_.find(handle);
    if (it == files_.end()) return Error(kHostFileErrorOffset);
    uint64_t want = readLength < kHostFileMaxBytes ? readLength : kHostFileMaxBytes;
    if (faults_.readLimit >= 0 && uint64_t(faults_.readLimit) < want) want = uint64_t(faults_.readLimit);
    HostPexAnswer a;
    a.data.resize(want);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(it->second, a.data.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(kHostFileErrorIo);
        if (n == 0) break;
        got += size_t(n);
    }
    a.data.resize(got);
    return a;
}

HostPexAnswer HostFileService::Write(uint32_t handle, const uint8_t* data, uint32_t length) {
    using namespace file_service_detail;
    auto it = files_.find(handle);
    if (it == files_.end()) return Error(kHostFileErrorOffset);
    if (length > 0 && !data) return Error(kHostFileErrorSize);
    const off_t at = ::lseek(it->second, 0, SEEK_CUR);
    if (at < 0) return Error(kHostFileErrorIo);
    if (uint64_t(at) + length > kHostFileMaxBytes) return Error(kHostFileErrorSize);
    uint64_t n = length;
    if (faults_.writeLimit >= 0 && uint64_t(faults_.writeLimit) < n) n = uint64_t(faults_.writeLimit);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(it->second, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return Error(kHostFileErrorIo);
        done += size_t(w);
    }
    return Word(uint32_t(done));
}
