#include "pexdevice/persistence_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

HRESULT HostPersistentOutput::QueryInterface(const Guid&, void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE_;
}

IPexOutputStream* HostPersistentOutput::WriteBytes(const void* data, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (p && count) bytes.insert(bytes.end(), p, p + count);
    return this;
}

IPexOutputStream* HostPersistentOutput::WriteU32(uint32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return WriteBytes(b, 4);
}

HRESULT HostPersistentInput::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidPersistentData) {
        *out = static_cast<IPersistentData*>(this);
        return S_OK_;
    }
    return E_NOINTERFACE_;
}

IPexInputStream* HostPersistentInput::ReadBytes(void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t n = bytes_.size() - at_ < count ? bytes_.size() - at_ : count;
    if (n) std::memcpy(out, bytes_.data() + at_, n);
    if (count > n) std::memset(out + n, 0, count - n);
    at_ += n;
    return this;
}

IPexInputStream* HostPersistentInput::ReadU32(uint32_t* value) {
    uint8_t b[4];
    ReadBytes(b, 4);
    std::memcpy(value, b, 4);
    return this;
}

const void* HostPersistentInput::Take(uint32_t count) {
    if (count > kHostPersistentMaxTake || bytes_.size() - at_ < count) return nullptr;
    const uint8_t* p = bytes_.data() + at_;
    at_ += count;
    return p;
}

bool HostPersistentInput::Peek(void* buffer, uint32_t count) {
    if (bytes_.size() - at_ < count) return false;
    std::memcpy(buffer, bytes_.data() + at_, count);
    return true;
}

namespace {
std::string& Root() {
    static std::string root;
    return root;
}
}  // namespace

void SetHostPersistentRoot(const std::string& root) { Root() = root; }
const std::string& HostPersistentRoot() { return Root(); }

std::string HostPersistentPath(const std::string& root, uint32_t oid) {
    if (root.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%08X.dat", oid);
    return root + "/Persistent/" + name;
}

bool HostLoadPersistent(const std::string& root, uint32_t oid, std::vector<uint8_t>& bytes, bool* present) {
    bytes.clear();
    if (present) *present = false;
    if (root.empty()) return false;
    // The folder and the file are opened without following a link.
    const int dir = ::open((root + "/Persistent").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    char name[32];
    std::snprintf(name, sizeof name, "%08X.dat", oid);
    // Without blocking: a FIFO or a device of that name must not hold the
    // walk to OP. Only a regular file is read; it never blocks.
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (present) *present = fd >= 0 || errno != ENOENT;
    ::close(dir);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
              uint64_t(st.st_size) <= kHostPersistentMaxFile;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        bytes.resize(at);
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

bool HostSavePersistent(const std::string& root, uint32_t oid, const std::vector<uint8_t>& bytes) {
    if (root.empty()) return false;
    const std::string folder = root + "/Persistent";
    ::mkdir(folder.c_str(), 0755);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    char name[32], temp[40];
    std::snprintf(name, sizeof name, "%08X.dat", oid);
    std::snprintf(temp, sizeof temp, "%08X.tmp", oid);
    ::unlinkat(dir, temp, 0);
    const int fd = ::openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) ok = false;
        else at += static_cast<size_t>(n);
    }
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(dir, temp, dir, name) == 0;
    if (!ok) ::unlinkat(dir, temp, 0);
    ::close(dir);
    return ok;
}
