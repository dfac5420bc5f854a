// The host's file service behind the tasks' Pex ports: the router and its
// fault table, the confinement of paths to the sandbox folder, and the
// boot-data store's round trips through it.
#include "host/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_store.h"
#include "host/host.h"
#include "host/host_codes.h"
#include "runtime/util/format.h"
#include "runtime/util/no_value.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFileTestTask = 0x03010010;
// With no file configured, the store's path is built from this id: the round-trip test expects
// Boot/KyCom/Object1234ABCD.bootdata, the id in upper-case hex digits.
constexpr uint32_t kFileTestCurveOid = 0x1234ABCD;

// The terminating zero travels as part of the request and counts in its length. The service
// refuses a path without it, so tests of such paths build their bytes by hand instead.
std::vector<uint8_t> PathBytes(const std::string& path) {
    std::vector<uint8_t> v(path.begin(), path.end());
    v.push_back(0);
    return v;
}

// An answer shorter than four bytes gives 0. An open that failed without data therefore yields
// handle 0, which the tests tell from a real handle by expecting nonzero. The copy avoids an
// unaligned read of the byte buffer.
uint32_t WordOf(const HostPexAnswer& a) {
    uint32_t v = 0;
    if (a.data.size() >= 4) std::memcpy(&v, a.data.data(), 4);
    return v;
}

// A missing file gives an empty vector, the same as an empty file, so comparing with nonempty
// content also proves that the file exists.
std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh sandbox folder, with a folder beside it that no path may reach.
struct SandboxFolder {
    SandboxFolder() {
        // mkdtemp writes the folder's final name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kv_files_XXXXXX";
        base = mkdtemp(pattern);
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
    }
    ~SandboxFolder() {
        // The overload with an error code keeps a failed cleanup from throwing out of the
        // destructor. Symbolic links that a test planted are removed themselves, not what they
        // point to.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base, root, outside;
};

struct FileServiceFixture : ::testing::Test {
    // Declared before the service, so the folder is created first and removed last, after the
    // service is gone. Google Test builds a new fixture for each test, so neither files nor
    // handles carry over.
    SandboxFolder sandbox;
    HostFileService service;
    FileServiceFixture() { service.SetRoot(sandbox.root.string()); }

    // An open is index group 120, with the folder in the upper 16 bits of the offset and the mode
    // in the lower: folder 1 with mode 18 gives 0x10012. The four bytes asked for hold the new
    // handle.
    HostPexAnswer Open(const std::string& path, uint32_t folder, uint32_t mode) {
        const std::vector<uint8_t> p = PathBytes(path);
        return service.ReadWrite(120, folder << 16 | mode, 4, p.data(), uint32_t(p.size()));
    }
    // The handle takes the place of the index offset. The answer's word is the number of bytes
    // taken, which can be less than was sent when a write limit is set.
    HostPexAnswer Write(uint32_t h, const std::vector<uint8_t>& d) {
        return service.ReadWrite(123, h, 4, d.data(), uint32_t(d.size()));
    }
    // n is only an upper bound: the size of the returned data tells how much was read, and a short
    // read is no error.
    HostPexAnswer Read(uint32_t h, uint32_t n) { return service.ReadWrite(122, h, n, nullptr, 0); }
    HostPexAnswer Close(uint32_t h) { return service.ReadWrite(121, h, 0, nullptr, 0); }
};

TEST_F(FileServiceFixture, OpenWriteReadCloseInBothFolders) {
    // Mode 18 opens for writing and 17 for reading. Both kinds of slash separate folders, and the
    // write-open creates a and a/b on its way, since the sandbox starts empty.
    HostPexAnswer w = Open("a\\b/c.txt", 1, 18);
    ASSERT_EQ(w.result, 0u);
    const uint32_t h = WordOf(w);
    EXPECT_NE(h, 0u);
    HostPexAnswer n = Write(h, {1, 2, 3, 4, 5});
    EXPECT_EQ(n.result, 0u);
    EXPECT_EQ(WordOf(n), 5u);
    EXPECT_EQ(Close(h).result, 0u);
    EXPECT_EQ(FileBytes(sandbox.root / "a/b/c.txt"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    HostPexAnswer r = Open("a/b/c.txt", 1, 17);
    ASSERT_EQ(r.result, 0u);
    HostPexAnswer data = Read(WordOf(r), 100);
    EXPECT_EQ(data.data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Close(WordOf(r)).result, 0u);
    // The answer in r still holds the number of the closed handle, so these two calls use a stale
    // one. It must be refused rather than reach a file again.
    EXPECT_EQ(Close(WordOf(r)).result, kHostFileErrorOffset);
    EXPECT_EQ(Read(WordOf(r), 4).result, kHostFileErrorOffset);

    // The boot folder appends the extension and takes one leading separator.
    HostPexAnswer b = Open("/KyCom/Object1", 3, 18);
    ASSERT_EQ(b.result, 0u);
    EXPECT_EQ(Close(WordOf(b)).result, 0u);
    EXPECT_TRUE(fs::is_regular_file(sandbox.root / "Boot/KyCom/Object1.bootdata"));
    // The name already carries the extension, which must not be appended a second time: the
    // read-open finds the file just written. This handle stays open on purpose and is the one
    // counted next, so the earlier ones must all have been dropped.
    HostPexAnswer again = Open("KyCom/Object1.bootdata", 3, 17);
    EXPECT_EQ(again.result, 0u);
    EXPECT_EQ(service.OpenFiles(), 1u);
}

TEST_F(FileServiceFixture, PathsThatWouldLeaveTheFolderAreRefused) {
    struct Row {
        std::string path;
        uint32_t folder;
    };
    // The folder matters as well as the text: "/x" is refused in folder 1, while folder 3 accepts
    // one leading separator, as in "/KyCom/Object1", but not the two of "//x". A parent step is
    // refused with either slash, also behind a folder name as in "a/../../outside/x".
    const std::vector<Row> rows = {
        {"../outside/x", 1}, {"/etc/passwd", 1}, {"C:\\data\\x", 1}, {"a/../../outside/x", 1},
        {"\\\\srv\\x", 1},   {"//x", 3},         {"/../x", 3},       {"a\\..\\..\\x", 3},
        {"a\tb", 1},         {"..", 1},          {"", 1},            {std::string(512, 'a'), 1},
        {"/x", 1},
    };
    for (const Row& row : rows)
        for (uint32_t mode : {17u, 18u})
            EXPECT_EQ(Open(row.path, row.folder, mode).result, kHostFileErrorPath) << row.path;
    // The error code alone would not show that nothing was touched: a write-open that checked too
    // late could have created a file here before refusing.
    EXPECT_TRUE(fs::is_empty(sandbox.outside));
    EXPECT_EQ(service.OpenFiles(), 0u);

    // The path's own bytes: one terminator at the end, nothing behind it.
    const uint8_t embedded[] = {'a', 0, 'b', 0};
    // These calls go past the Open helper because PathBytes would add its own terminator. Offset
    // 0x10012 is folder 1 with mode 18. The first array ends in a zero as it should but has
    // another at index 1, which would cut the name to "a" for a C string function.
    EXPECT_EQ(service.ReadWrite(120, 0x10012, 4, embedded, 4).result, kHostFileErrorPath);
    const uint8_t unterminated[] = {'a', 'b'};
    EXPECT_EQ(service.ReadWrite(120, 0x10012, 4, unterminated, 2).result, kHostFileErrorPath);
    EXPECT_EQ(service.ReadWrite(120, 0x10012, 4, nullptr, 0).result, kHostFileErrorPath);
}

TEST_F(FileServiceFixture, LinksAndOtherFilesAreNeverFollowed) {
    fs::create_directory_symlink(sandbox.outside, sandbox.root / "away");
    std::ofstream(sandbox.outside / "secret") << "x";
    fs::create_symlink(sandbox.outside / "secret", sandbox.root / "link");
    // The link is tried as a folder on the way and, further down, as the last part of the path.
    // Followed here, the write-open would create "new" in the outside folder.
    EXPECT_EQ(Open("away/new", 1, 18).result, kHostFileErrorPath);
    EXPECT_EQ(Open("away/secret", 1, 17).result, kHostFileErrorPath);
    EXPECT_EQ(Open("link", 1, 18).result, kHostFileErrorPath);
    EXPECT_EQ(Open("link", 1, 17).result, kHostFileErrorPath);
    // Here the boot folder itself is the link. Nothing in this test has opened folder 3 before, so
    // the service meets the link where it would otherwise make its own folder.
    fs::create_directory_symlink(sandbox.outside, sandbox.root / "Boot");
    EXPECT_EQ(Open("KyCom/x", 3, 18).result, kHostFileErrorPath);
    // A plain read-open of a FIFO waits until some writer opens it, so this case would hang the
    // test if the service opened it that way. Like a folder, the FIFO is answered as not found,
    // not as a path error.
    ASSERT_EQ(mkfifo((sandbox.root / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Open("fifo", 1, 17).result, kHostFileErrorNotFound);
    fs::create_directory(sandbox.root / "dir");
    EXPECT_EQ(Open("dir", 1, 17).result, kHostFileErrorNotFound);
    // The write-open of "link" would have emptied this file if it had been followed. The entry
    // count of 1 below shows in turn that "new" was not created beside it.
    EXPECT_EQ(FileBytes(sandbox.outside / "secret"), (std::vector<uint8_t>{'x'}));
    EXPECT_EQ(fs::directory_entry(sandbox.outside).exists(), true);
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.outside), fs::directory_iterator()), 1);
}

// A name that shares its file with another (a hard link planted in the
// sandbox) is refused either way: a write-open would truncate the other.
TEST_F(FileServiceFixture, FilesWithMoreThanOneLinkAreRefused) {
    std::ofstream(sandbox.outside / "secret") << "keep";
    fs::create_hard_link(sandbox.outside / "secret", sandbox.root / "twin");
    fs::create_directories(sandbox.root / "Boot/KyCom");
    fs::create_hard_link(sandbox.outside / "secret", sandbox.root / "Boot/KyCom/Object1.bootdata");
    // Reading is refused as well as writing, and in both folders, so the boot folder's added
    // extension opens no second way to the shared file.
    for (uint32_t mode : {17u, 18u}) {
        EXPECT_EQ(Open("twin", 1, mode).result, kHostFileErrorPath) << mode;
        EXPECT_EQ(Open("KyCom/Object1", 3, mode).result, kHostFileErrorPath) << mode;
    }
    EXPECT_EQ(FileBytes(sandbox.outside / "secret"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(service.OpenFiles(), 0u);
    // Once the other names are gone the file is the sandbox's own.
    fs::remove(sandbox.outside / "secret");
    // The file had three names: outside/secret, twin and Object1.bootdata. With two of them
    // removed its link count is 1, and the same write-open that was refused above succeeds.
    fs::remove(sandbox.root / "Boot/KyCom/Object1.bootdata");
    HostPexAnswer w = Open("twin", 1, 18);
    ASSERT_EQ(w.result, 0u);
    EXPECT_EQ(Close(WordOf(w)).result, 0u);
}

// A file beyond the size bound is refused at open for reading; one at the
// bound is served whole, and a write-open may still replace the big one.
TEST_F(FileServiceFixture, FilesBeyondTheSizeBoundAreNotOpenedForReading) {
    for (uint64_t size : {kHostFileMaxBytes, kHostFileMaxBytes + 1, 3 * kHostFileMaxBytes}) {
        const fs::path p = sandbox.root / "planted";
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out << std::string(size, 'z');
        }
        HostPexAnswer r = Open("planted", 1, 17);
        if (size > kHostFileMaxBytes) {
            EXPECT_EQ(r.result, kHostFileErrorSize) << size;
            // A refused open must not keep a place in the table of open files.
            EXPECT_EQ(service.OpenFiles(), 0u);
            continue;
        }
        ASSERT_EQ(r.result, 0u);
        EXPECT_EQ(Read(WordOf(r), uint32_t(kHostFileMaxBytes)).data.size(), kHostFileMaxBytes);
        // The read before took the whole file and moved the position to its end, so a further read
        // gives no data.
        EXPECT_TRUE(Read(WordOf(r), 100).data.empty());
        EXPECT_EQ(Close(WordOf(r)).result, 0u);
    }
    // The last pass of the loop left the file at three times the bound. Opening for writing cuts
    // it to nothing, so the old size does not matter, as the final size of 0 confirms.
    HostPexAnswer w = Open("planted", 1, 18);
    ASSERT_EQ(w.result, 0u);
    EXPECT_EQ(Close(WordOf(w)).result, 0u);
    EXPECT_EQ(fs::file_size(sandbox.root / "planted"), 0u);
}

TEST_F(FileServiceFixture, ModesHandlesSizesAndTheFaultTable) {
    // Folder 2 and mode 19 are both unknown. Since folder and mode share the index offset, either
    // one gives the offset error.
    EXPECT_EQ(Open("x", 2, 17).result, kHostFileErrorOffset);
    EXPECT_EQ(Open("x", 1, 19).result, kHostFileErrorOffset);
    EXPECT_EQ(Open("missing", 1, 17).result, kHostFileErrorNotFound);
    // A read-open reports missing parent folders as not found, where a write-open would create
    // them.
    EXPECT_EQ(Open("no/such/x", 1, 17).result, kHostFileErrorNotFound);
    EXPECT_EQ(service.ReadWrite(124, 0, 0, nullptr, 0).result, kHostFileErrorGroup);

    const uint32_t h = WordOf(Open("big", 1, 18));
    // Two halves fill the file exactly to the bound, so the single byte after them is the first
    // one too many. The bound applies to the file's total size, not to one request. The full file
    // is used again below for reading.
    std::vector<uint8_t> chunk(kHostFileMaxBytes / 2, 0xAB);
    EXPECT_EQ(WordOf(Write(h, chunk)), chunk.size());
    EXPECT_EQ(WordOf(Write(h, chunk)), chunk.size());
    EXPECT_EQ(Write(h, {1}).result, kHostFileErrorSize);
    EXPECT_EQ(Close(h).result, 0u);

    HostFileFaults faults;
    // The limits shorten a transfer without failing it: of 4 bytes sent 2 are taken, and of 100
    // asked for 3 come back.
    faults.readLimit = 3;
    faults.writeLimit = 2;
    service.SetFaults(faults);
    const uint32_t w = WordOf(Open("cut", 1, 18));
    EXPECT_EQ(WordOf(Write(w, {1, 2, 3, 4})), 2u);
    Close(w);
    const uint32_t r = WordOf(Open("big", 1, 17));
    EXPECT_EQ(Read(r, 100).data.size(), 3u);
    Close(r);
    // Starting from a new record drops the limits, so the open error acts alone. It is returned
    // unchanged, although the file is there and could be opened.
    faults = HostFileFaults{};
    faults.openError = 0x0704;
    service.SetFaults(faults);
    EXPECT_EQ(Open("big", 1, 17).result, 0x0704u);

    service.SetFaults(HostFileFaults{});
    std::vector<uint32_t> handles;
    // The same file may be open many times, each time with its own handle. The table can be filled
    // to exactly its size only because the handles used before were closed. A failed open would
    // leave a 0 in the list.
    for (size_t i = 0; i < kHostFileMaxOpen; ++i) handles.push_back(WordOf(Open("big", 1, 17)));
    EXPECT_EQ(Open("big", 1, 17).result, kHostFileErrorTooMany);
    for (uint32_t x : handles) EXPECT_NE(x, 0u);
    // Setting the root also drops the open handles: the count falls from kHostFileMaxOpen to 0
    // without a single close.
    service.SetRoot("");
    EXPECT_EQ(service.OpenFiles(), 0u);
    EXPECT_EQ(Open("big", 1, 17).result, kHostFileErrorNoRoot);
}

class FileTestLogger final : public McLogger {
public:
    FileTestLogger() : McLogger(nullptr, nullptr) {}
    std::vector<std::string> texts;
    // The text is formatted at once because the variable arguments are valid only during the call.
    // The first argument is not kept.
    void Log(uint32_t, const char* format, ...) override {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        FormatToBufferV(buffer, sizeof buffer, format, args);
        va_end(args);
        texts.push_back(buffer);
    }
};

// A curve that lives as a member of the fixture, so its reference counts are fixed numbers and
// Release never deletes it. The store sees only the interface, while the tests set and read the
// points directly.
class FileTestCurve final : public IValveCharacteristicCurve {
public:
    std::vector<ValveCurvePair> points;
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
        points.assign(pairs, pairs + count);
        return S_OK_;
    }
    // Copies as many pairs as asked for without looking at the size, so the caller must stay
    // within GetPointCount. The bytes are copied as they are, which the bit comparisons rely on.
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override {
        std::memcpy(pairs, points.data(), count * sizeof *pairs);
        return S_OK_;
    }
    HRESULT GetPointCount(uint32_t* count) override {
        *count = uint32_t(points.size());
        return S_OK_;
    }
};

// The store on a host task's Pex port, the host's file service behind it.
struct HostBootDataFixture : ::testing::Test {
    SandboxFolder sandbox;
    Host host;
    HostTask* task = nullptr;
    FileTestCurve curve;
    FileTestLogger logger;
    RtSharedPtr<CommandStatus> status;

    HostBootDataFixture() {
        host.files.SetRoot(sandbox.root.string());
        HostTaskConfig config;
        config.oid = kFileTestTask;
        config.name = "MET";
        // ASSERT_EQ returns from the function when it fails, which does not compile in a
        // constructor, so a failure is only recorded here.
        EXPECT_EQ(host.tasks.AddTask(config, &task), S_OK_);
    }

    BootDataStart Start(const std::string& configured, bool write) {
        // Each job gets its own status, so Run cannot pick up the error of an earlier one.
        status = MakeSharedInPlace<BasicCommandStatus>();
        ValveCurveFileRequest r;
        r.name = RtString("MC_ValveCharacteristicCurve_ReadDataFromFile");
        r.operation = write ? 1 : 0;
        // Adopt takes over a reference without adding one, so AddRef is called by hand beside it,
        // here and for the task below. Without the task's, its count would not balance at the end
        // of the round-trip test.
        r.curve.ref = InterfaceRef<IValveCharacteristicCurve>::Adopt(&curve);
        curve.AddRef();
        r.curve.oid = kFileTestCurveOid;
        BootDataPath p = MakeBootDataPath(RtString(configured.c_str()), kFileTestCurveOid);
        // Only the path is moved out of p. Its defaultFolder is still read in the return line,
        // where it tells the store which folder the path belongs to.
        r.filePath = std::move(p.path);
        task->AddRef();
        r.owner.ref = InterfaceRef<IComponentBase>::Adopt(task->AsComponent());
        r.status.status = status;
        return write ? StartBootDataWrite(r, p.defaultFolder, &logger) : StartBootDataRead(r, p.defaultFolder, &logger);
    }
    // The job to its end, polled once per cycle of the task's clock.
    uint32_t Run(const std::string& configured, bool write) {
        // A job that cannot start returns its own result code; otherwise the caller gets the error
        // id of the finished job's status, with 0 for success.
        BootDataStart s = Start(configured, write);
        if (Failed(s.result)) return uint32_t(s.result);
        // The clock is simulated: it moves one cycle per poll, so time-outs pass without real
        // waiting. The bound of 6000 polls ends the loop for a job that never finishes, and the
        // check after it then fails.
        for (int i = 0; i < 6000 && !s.job->IsFinished(); ++i) {
            s.job->Poll(task->NowNs());
            task->SetNowNs(task->NowNs() + task->CycleTimeNs());
        }
        EXPECT_TRUE(s.job->IsFinished());
        return uint32_t(status->PrimaryErrorId());
    }
};

std::vector<ValveCurvePair> FilePoints(uint32_t n) {
    std::vector<ValveCurvePair> v;
    // The sines fill the digits of a double, so lost bits would show. The second values rise
    // strictly between -1 and 1: for n = 2 they are -0.5 and 0. From 7 points on, the fourth is a
    // pair of no-value markers, which must survive the file too.
    for (uint32_t i = 0; i < n; ++i) v.push_back({std::sin(double(i)) * 1e3, -1.0 + 2.0 * (i + 1) / (n + 2)});
    if (n >= 7) v[3] = {kNoValueMarker, kNoValueMarker};
    return v;
}

TEST_F(HostBootDataFixture, RoundTripsThroughTheSandboxKeepEveryBitAndTheLayout) {
    for (uint32_t n : {0u, 1u, 7u, 1001u}) {
        for (const std::string& where : {std::string(""), std::string("curves/axis1")}) {
            curve.points = FilePoints(n);
            const std::vector<ValveCurvePair> written = curve.points;
            ASSERT_EQ(Run(where, true), 0u) << n << " " << where;
            const fs::path file = where.empty() ? sandbox.root / "Boot/KyCom/Object1234ABCD.bootdata"
                                                : sandbox.root / "curves/axis1.bootdata";
            const std::vector<uint8_t> bytes = FileBytes(file);
            // 16 bytes of header, 4 of version and 4 of count make 24, then each point takes two
            // doubles, 16 bytes. Seven points give 136 bytes.
            ASSERT_EQ(bytes.size(), 24u + 16u * n);
            EXPECT_EQ(std::memcmp(bytes.data(), kBootDataHeader, 16), 0);
            uint32_t version = 0, count = 0;
            std::memcpy(&version, bytes.data() + 16, 4);
            std::memcpy(&count, bytes.data() + 20, 4);
            EXPECT_EQ(version, 1u);
            EXPECT_EQ(count, n);
            // An empty vector's data pointer may be null, which memcmp must not be given even for
            // length 0.
            if (n > 0) {
                EXPECT_EQ(std::memcmp(bytes.data() + 24, written.data(), 16u * n), 0);
            }

            // Two unrelated points make sure the read replaces both the count and the values; for
            // n = 0 it must leave the curve empty.
            curve.points.assign(2, ValveCurvePair{8.0, 8.0});
            ASSERT_EQ(Run(where, false), 0u) << n << " " << where;
            ASSERT_EQ(curve.points.size(), written.size());
            if (n > 0) {
                EXPECT_EQ(std::memcmp(curve.points.data(), written.data(), 16u * n), 0);
            }
        }
    }
    EXPECT_EQ(host.files.OpenFiles(), 0u);
    // Every job must have given back its Pex handles and its reference to the task, over all sizes
    // and both places.
    EXPECT_EQ(task->PexHandlesOut(), 0u);
    EXPECT_EQ(task->OutstandingReferences(), 0);
}

TEST_F(HostBootDataFixture, ServiceFaultsReachTheStatusAndADamagedFileChangesNothing) {
    curve.points = FilePoints(5);
    const std::vector<ValveCurvePair> good = curve.points;
    ASSERT_EQ(Run("x", true), 0u);

    HostFileFaults faults;
    faults.openError = 0x0704;
    host.files.SetFaults(faults);
    // The service's code comes back in the lower 16 bits: 0x0704 becomes 0x98110704.
    EXPECT_EQ(Run("x", false), 0x98110704u);

    // Cut while reading: refused, the curve stays.
    faults = HostFileFaults{};
    // 24 + 64 + 3 = 91 of the file's 104 bytes: the head, four whole points and three bytes of the
    // fifth. The head still promises five, which the log text reports.
    faults.readLimit = 24 + 16 * 4 + 3;
    host.files.SetFaults(faults);
    // A single point stands in for the curve in use, so loading even the four whole points would
    // change the size checked below.
    curve.points = {{1.0, 1.0}};
    EXPECT_EQ(Run("x", false), 0x98118148u);
    EXPECT_EQ(curve.points.size(), 1u);
    ASSERT_FALSE(logger.texts.empty());
    EXPECT_NE(logger.texts.back().find("failed (the file holds 4 of its 5 points"), std::string::npos);

    // Cut while writing: a failure, never Done without an error.
    faults = HostFileFaults{};
    // 30 of 104 bytes get through, the head and six bytes of the first point. The cut file stays
    // on disk, so the read after the faults are cleared is refused as damaged.
    faults.writeLimit = 30;
    host.files.SetFaults(faults);
    curve.points = good;
    EXPECT_EQ(Run("x", true), 0x98118F52u);
    host.files.SetFaults(HostFileFaults{});
    EXPECT_EQ(Run("x", false), 0x98118148u);

    faults = HostFileFaults{};
    // The data is written in full here and only the close fails, which still must end the job with
    // an error.
    faults.closeError = 0x0710;
    host.files.SetFaults(faults);
    EXPECT_EQ(Run("y", true), 0x98110710u);
    host.files.SetFaults(HostFileFaults{});
    EXPECT_EQ(Run("missing", false), 0x9811070Cu);
    EXPECT_EQ(task->PexHandlesOut(), 0u);
}

TEST_F(HostBootDataFixture, ThePortsFaultsEndTheJobByATimeOut) {
    curve.points = FilePoints(2);
    for (int which = 0; which < 3; ++which) {
        HostPexFaults faults;
        // Each pass sets exactly one fault: no handle to be had, a send refused, or an answer that
        // never comes.
        faults.refuseHandle = which == 0;
        faults.refuseSend = which == 1;
        faults.neverAnswer = which == 2;
        host.pex.SetFaults(faults);
        // Refused sends never complete; an answer that never comes ends at
        // the Pex client's poll limit, well inside the store's five seconds.
        EXPECT_EQ(Run("x", true), which == 2 ? 0x98110719u : 0x98118124u) << which;
        EXPECT_EQ(task->PexHandlesOut(), 0u) << which;
    }
    // The file may be absent or empty, but must hold no data: a job that never received a file
    // handle has nothing to write to.
    EXPECT_FALSE(fs::exists(sandbox.root / "x.bootdata") && fs::file_size(sandbox.root / "x.bootdata") > 0);

    // Answers some polls later still arrive.
    HostPexFaults late;
    late.answerPolls = 7;
    host.pex.SetFaults(late);
    EXPECT_EQ(Run("x", true), 0u);
    // 24 bytes of head and two points of 16.
    EXPECT_EQ(fs::file_size(sandbox.root / "x.bootdata"), 56u);
}

TEST_F(HostBootDataFixture, TheTaskPortRoutesByAddressAndReleasesItsHandles) {
    void* out = nullptr;
    ASSERT_EQ(task->AsComponent()->QueryInterface(kIidTaskPexPort, &out), S_OK_);
    auto* port = static_cast<ITaskPexPort*>(out);
    uint16_t handle = 0xFFFF;
    ASSERT_EQ(port->ReserveHandle(&handle, 120, 0), S_OK_);
    EXPECT_NE(handle, 0);
    const NuxAddress nowhere = MakeNuxAddress(0x0100007Fu, 0x0101, 851);
    uint32_t buffer = 0;
    // Sending to an address with no service behind it still succeeds. The failure comes with the
    // answer, so a caller must poll to learn of it.
    ASSERT_EQ(port->SendReadWriteRequest(handle, 1, &nowhere, 120, 0x10011, 4, &buffer, 0, nullptr), S_OK_);
    uint32_t result = 4, word = 0;
    ASSERT_EQ(port->PollResponse(handle, &result, &word, nullptr), S_OK_);
    EXPECT_EQ(result, kHostPexNoService);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(port->ReleaseHandle(handle), S_OK_);
    // A released handle is dead for both calls, but with different codes: releasing it again is
    // not found, polling it is a bad argument.
    EXPECT_EQ(port->ReleaseHandle(handle), kHrNotFound);
    EXPECT_EQ(port->PollResponse(handle, &result, &word, nullptr), kHostHrBadArgument);
    std::vector<uint16_t> all(kHostPexHandles);
    // Reserving the full number works only if the handle released above went back to the table.
    // One more is then refused.
    for (uint16_t& h : all) ASSERT_EQ(port->ReserveHandle(&h, 0, 0), S_OK_);
    EXPECT_EQ(port->ReserveHandle(&handle, 0, 0), kHostHrPexNoHandle);
    for (uint16_t h : all) port->ReleaseHandle(h);
    EXPECT_EQ(task->PexHandlesOut(), 0u);
    // Gives back the reference that QueryInterface handed out with the port.
    port->Release();
}

}  // namespace
