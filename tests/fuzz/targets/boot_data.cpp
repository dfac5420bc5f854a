// Boot-data files as the store reads them: any bytes, handed to the read
// handler directly or read through a whole read job (open, read, close)
// over a port that answers with the bytes as the file. A reader written
// here from the file's definition decides what must be accepted; an
// accepted file reaches the curve bit for bit, anything else is refused
// with 0x98118148 and one printable line and leaves the curve untouched;
// nothing stays allocated.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_store.h"
#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "runtime/util/format.h"

namespace {
namespace boot_data_fuzz {

// `count` and `offset` describe the point pairs in the file and only mean something when
// `accepted` is true.
struct Expected {
    bool accepted;
    uint32_t count;
    size_t offset;
};

// Little-endian, so 01 00 00 00 reads as 1. There is no bounds check: the caller must know that at
// + 4 bytes exist. The casts come before the shifts because a byte of 0x80 or more shifted by 24
// does not fit a signed int.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Knows two layouts: the 16 header bytes, a word 1, the count and the points from byte 24; or just
// the word 1, the count and the points from byte 8. No file matches both, as one starts with 0xBC
// and the other with 0x01.
Expected Reference(const std::vector<uint8_t>& b) {
    static const uint8_t header[16] = {0xBC, 0, 3, 5, 0, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0x64};
    size_t offset = 0;
    uint32_t count = 0;
    if (b.size() >= 24 && std::memcmp(b.data(), header, 16) == 0 && Word(b, 16) == 1) {
        offset = 24;
        count = Word(b, 20);
    } else if (b.size() >= 8 && Word(b, 0) == 1) {
        offset = 8;
        count = Word(b, 4);
    } else {
        return {false, 0, 0};
    }
    // A pair takes 16 bytes. With the long layout, 40 bytes hold one pair (16 <= 40 - 24), while a
    // count of 2 needs 32 and is refused. A count of 0 and extra bytes behind the last pair are
    // accepted. The product is 64-bit because a count of 0x10000000 would wrap to 0 in 32 bits.
    // The subtraction cannot wrap, since both branches have checked the size.
    return {uint64_t(count) * 16 <= b.size() - offset, count, offset};
}

class Logger final : public McLogger {
public:
    Logger() : McLogger(nullptr, nullptr) {}
    std::vector<std::string> lines;
    void Log(uint32_t, const char* format, ...) override {
        char buffer[512];
        va_list args;
        va_start(args, format);
        FormatToBufferV(buffer, sizeof buffer, format, args);
        va_end(args);
        lines.push_back(buffer);
    }
};

// Lives on the target's stack, so the reference counting only returns fixed numbers and never
// deletes.
class Curve final : public IValveCharacteristicCurve {
public:
    std::vector<ValveCurvePair> points;
    int sets = 0;
    bool refuse = false;
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT EnableValveLinearization() override { return S_OK_; }
    HRESULT DisableValveLinearization() override { return S_OK_; }
    HRESULT ReadValveLinearization(bool* enabled) override {
        *enabled = false;
        return S_OK_;
    }
    HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) override {
        // Counted before the refusal, so `sets` tells how often the curve was asked, not how often
        // it took points.
        ++sets;
        if (refuse) return E_FAIL_;
        points.assign(pairs, pairs + count);
        return S_OK_;
    }
    HRESULT GetPoints(ValveCurvePair*, uint32_t) override { return E_FAIL_; }
    HRESULT GetPointCount(uint32_t*) override { return E_FAIL_; }
};

// Open answers handle 5, a read the file from its start, close nothing.
class FilePort final : public ITaskPexPort {
public:
    // Keeps a reference, not a copy: the file must outlive the port and stay unchanged while a job
    // reads it.
    explicit FilePort(const std::vector<uint8_t>& file) : file_(file) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = iid == kIidTaskPexPort ? static_cast<ITaskPexPort*>(this) : nullptr;
        return *out ? S_OK_ : E_NOINTERFACE_;
    }
    HRESULT ReserveHandle(uint16_t* handle, uint32_t, uint32_t) override {
        *handle = 1;
        return S_OK_;
    }
    // Plain reads and writes are refused; the port only serves requests that come as a combined
    // read and write.
    HRESULT SendReadRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t, void*) override {
        return E_NOTIMPL_;
    }
    HRESULT SendWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t,
                             const void*) override {
        return E_NOTIMPL_;
    }
    HRESULT SendReadWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t group, uint32_t offset,
                                 uint32_t readLength, void* buffer, uint32_t, const void*) override {
        // Every request except the open (group 120) must pass the handle 5 as its offset, or the
        // run ends here.
        FUZZ_CHECK(group == 120 || offset == 5, "the open's handle in use");
        length_ = 0;
        if (group == 120) {
            const uint32_t handle = 5;
            std::memcpy(buffer, &handle, 4);
            length_ = 4;
        } else if (group == 122) {
            // No read position is kept, so a second read would start at the first byte again. A
            // 10-byte file read with length 4 gives 4 bytes, with length 100 gives 10.
            length_ = file_.size() < readLength ? uint32_t(file_.size()) : readLength;
            if (length_ > 0) std::memcpy(buffer, file_.data(), length_);
        }
        return S_OK_;
    }
    // Answers at once with the length of the latest request, so it fits one request at a time.
    HRESULT PollResponse(uint16_t, uint32_t* result, uint32_t* word, void*) override {
        *result = 0;
        *word = length_;
        return S_OK_;
    }
    HRESULT ReleaseHandle(uint16_t) override { return S_OK_; }

private:
    const std::vector<uint8_t>& file_;
    uint32_t length_ = 0;
};

}  // namespace boot_data_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fz = boot_data_fuzz;
    FuzzInput in(data, size);
    // Bit 0 selects the whole read job, bit 1 a curve that refuses its points, so 3 means both;
    // the other bits have no effect. An empty input gives mode 0 and an empty file.
    const uint8_t mode = in.Byte();
    const bool throughJob = mode & 1;
    std::vector<uint8_t> file = in.Rest();
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    {
        fz::Curve curve;
        curve.refuse = mode & 2;
        // A marker point: if it is still there afterwards, nothing replaced the curve's content.
        curve.points = {{7.0, 7.0}};
        fz::Logger logger;
        fz::FilePort port(file);
        RtSharedPtr<CommandStatus> status = MakeSharedInPlace<BasicCommandStatus>();
        // Declared after the curve, the logger and the port, so it is destroyed before them and
        // what it points to outlives it.
        ValveCurveFileRequest request;
        request.name = RtString("Fuzz");
        request.curve.ref = InterfaceRef<IValveCharacteristicCurve>::Adopt(&curve);
        request.filePath = RtString("fuzz.bootdata");
        request.owner.ref = InterfaceRef<IComponentBase>::Adopt(static_cast<ITaskPexPort*>(&port));
        request.status.status = status;

        // What the reader got to see. Through the job this is cut to kBootDataMaxReadBytes below,
        // so a longer file whose points reach past that limit is expected to be refused.
        std::vector<uint8_t> seen = file;
        if (throughJob) {
            BootDataStart s = StartBootDataRead(request, false, &logger);
            FUZZ_CHECK(s.result == S_OK_ && s.job, "read start");
            // Each poll finds its answer ready, so 20 are the limit for open, read and close
            // together.
            for (int64_t t = 0; t < 20 && !s.job->IsFinished(); ++t) s.job->Poll(t);
            FUZZ_CHECK(s.job->IsFinished(), "a read answered at once ends within its cycles");
            if (seen.size() > kBootDataMaxReadBytes) seen.resize(kBootDataMaxReadBytes);
        } else {
            BootDataReadHandler handler(request, &logger);
            handler(file.empty() ? nullptr : file.data(), file.size());
        }
        const fz::Expected e = fz::Reference(seen);
        const uint32_t error = uint32_t(status->PrimaryErrorId());
        // A good file with a refusing curve belongs in the other branch: it must end with the same
        // error as a bad file, but with one SetPoints call instead of none.
        if (e.accepted && !curve.refuse) {
            FUZZ_CHECK(error == 0, "an accepted file completes without error");
            FUZZ_CHECK(logger.lines.empty(), "an accepted file logs nothing");
            FUZZ_CHECK(curve.sets == 1 && curve.points.size() == e.count, "the stored count reaches the curve");
            // Compared as bytes because the points may be NaN, which is unequal to itself, or
            // -0.0, which equals 0.0. A count of 0 skips the comparison.
            FUZZ_CHECK(e.count == 0 || std::memcmp(curve.points.data(), seen.data() + e.offset, 16u * e.count) == 0,
                       "the points bit for bit");
        } else {
            FUZZ_CHECK(error == 0x98118148u, "a refused file completes with 0x98118148");
            FUZZ_CHECK(logger.lines.size() == 1 && IsOnePrintableLine(logger.lines[0]), "one printable line");
            FUZZ_CHECK(curve.sets == (e.accepted ? 1 : 0), "nothing of a refused file reaches the curve");
            FUZZ_CHECK(curve.points.size() == 1 && curve.points[0].linear == 7.0, "the curve keeps its points");
        }
        // Done holds for refused files as well: the refusal shows in the error id, not in the
        // state.
        if (throughJob) FUZZ_CHECK(status->PrimaryState() == kCommandDone, "the read job ends as Done");
        DestroyFileAccessContext(request);
    }
    // Counted outside the inner block, once the request, the status and the job are gone.
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == blocks, "nothing left allocated");
    return 0;
}
