// What the host prints during a cycle: kept in order, written after it,
// nothing lost when the storage fills, no heap taken on the way in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_output.h"
#include "host/requester_command.h"
#include "host/trace_service.h"
#include "runtime/commands/command_status.h"

// Heap allocations of the thread that asked for counting, seen through the
// sanitizer's allocator hooks (the test build runs under it); weak, so that a
// build without a sanitizer links and skips the count.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*)) __attribute__((weak));

namespace {
thread_local bool tCounting = false;
std::atomic<int64_t> gCounted{0};
void CountMalloc(const volatile void*, size_t) {
    if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
}
void IgnoreFree(const volatile void*) {}
bool InstallHeapHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
    return installed;
}
}  // namespace

namespace {

struct Written {
    std::vector<std::string> lines;
    static void Write(void* self, const char* text, size_t size, const void* payload) {
        std::string line(text, size);
        if (payload && size == 0) {
            int value = 0;
            std::memcpy(&value, payload, sizeof value);
            line = "payload " + std::to_string(value);
        }
        static_cast<Written*>(self)->lines.push_back(line);
    }
};

void Put(HostOutput& out, Written& to, const std::string& text) {
    out.Put(Written::Write, &to, text.data(), text.size());
}

TEST(HostOutput, LinesOfACycleAreWrittenAfterItInTheOrderMade) {
    HostOutput out;
    Written a, b;  // two streams, e.g. stdout and the trace's echo
    Put(out, a, "before");
    EXPECT_EQ(a.lines, std::vector<std::string>{"before"});  // outside a cycle: at once
    out.Enter();
    Put(out, a, "a1");
    out.Put(Written::Write, &b, "[7] ", 4, "trace", 5, nullptr, 0);
    out.Put(Written::Write, &a, 42);
    out.Enter();  // nested: only the outermost writes
    Put(out, b, "b2");
    out.Leave();
    EXPECT_EQ(a.lines.size(), 1u);
    EXPECT_TRUE(b.lines.empty());
    EXPECT_EQ(out.Kept(), 4u);
    out.Leave();
    EXPECT_EQ(a.lines, (std::vector<std::string>{"before", "a1", "payload 42"}));
    EXPECT_EQ(b.lines, (std::vector<std::string>{"[7] trace", "b2"}));
    EXPECT_EQ(out.Kept(), 0u);
}

// One stream shared by both sides shows the merged order.
TEST(HostOutput, OneSinkSeesStdoutAndTraceLinesMerged) {
    HostOutput out;
    Written pipe;
    out.Enter();
    for (int i = 0; i < 5; ++i) {
        Put(out, pipe, "line " + std::to_string(i));
        out.Put(Written::Write, &pipe, "[1] ", 4, std::to_string(i).data(), 1, nullptr, 0);
    }
    EXPECT_TRUE(pipe.lines.empty());
    out.Leave();
    ASSERT_EQ(pipe.lines.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pipe.lines[2 * i], "line " + std::to_string(i));
        EXPECT_EQ(pipe.lines[2 * i + 1], "[1] " + std::to_string(i));
    }
}

// Storage for two lines and 16 bytes: a cycle making more (text and
// payload lines) writes what is kept in place, in order, and loses nothing; a line longer than all the
// storage goes out as it comes.
TEST(HostOutput, AFullStorageWritesInPlaceAndLosesNothing) {
    HostOutput small;
    Written w;
    small.Reserve(16, 2);
    small.Enter();
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i) {
        expected.push_back("#" + std::to_string(i));
        Put(small, w, expected.back());
        // Payload lines among them fill the line storage too.
        if (i % 3 == 0) {
            small.Put(Written::Write, &w, 100 + i);
            expected.push_back("payload " + std::to_string(100 + i));
        }
    }
    expected.push_back(std::string(5000, 'x'));
    Put(small, w, expected.back());
    expected.push_back("last");
    Put(small, w, expected.back());
    small.Leave();
    EXPECT_EQ(w.lines, expected);
    // Outside a cycle, with nothing kept, a payload line is written at once.
    small.Put(Written::Write, &w, 7);
    expected.push_back("payload 7");
    EXPECT_EQ(w.lines, expected);
    EXPECT_EQ(small.Kept(), 0u);
}

// A line of another thread while a cycle runs waits behind the cycle's.
TEST(HostOutput, AnotherThreadsLineWaitsForTheCycle) {
    HostOutput out;
    Written w;
    out.Enter();
    Put(out, w, "cycle 1");
    std::thread([&] { Put(out, w, "port"); }).join();
    Put(out, w, "cycle 2");
    EXPECT_TRUE(w.lines.empty());
    out.Leave();
    EXPECT_EQ(w.lines, (std::vector<std::string>{"cycle 1", "port", "cycle 2"}));
}

// The trace's file gets its lines after the cycle too.
TEST(HostOutput, TraceLinesOfACycleReachTheFileAfterIt) {
    const std::string path = ::testing::TempDir() + "host_output_trace.txt";
    std::remove(path.c_str());
    {
        TraceService trace;
        trace.SetEcho(false);
        ASSERT_TRUE(trace.SetFile(path));
        auto read = [&] {
            std::ifstream in(path);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        };
        HostOutput::Shared().Enter();
        trace.Note("in the cycle %d", 1);
        EXPECT_EQ(read(), "");
        HostOutput::Shared().Leave();
        EXPECT_EQ(read(), "kvhost: in the cycle 1\n");
    }
    std::remove(path.c_str());
}

// 100 commands changing state in one cycle, told as the run tells them:
// their lines are kept as values and take no heap until written.
TEST(HostOutput, CommandChangesOfACycleTakeNoHeap) {
    if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "no sanitizer's allocator hooks to count with";
    HostOutput& out = HostOutput::Shared();
    struct Kept {
        int index;
        HostCommandChange change;
    };
    std::vector<std::string> written;
    static std::vector<std::string>* sink = nullptr;
    sink = &written;
    const HostOutput::Writer write = [](void*, const char*, size_t, const void* payload) {
        Kept k;
        std::memcpy(&k, payload, sizeof k);
        sink->push_back(std::to_string(k.index) + ": " + DescribeCommandChange(k.change));
    };
    std::vector<HostRequesterCommand*> commands;
    for (int i = 0; i < 100; ++i) {
        auto* c = new HostRequesterCommand(std::vector<uint8_t>(16, 0), 0x201, 12, 0, 0);
        c->report = [i, &out, write](const HostCommandChange& change) { out.Put(write, nullptr, Kept{i, change}); };
        commands.push_back(c);
    }
    ASSERT_TRUE(InstallHeapHooks());
    {
        tCounting = true;
        auto* probe = new std::string(64, 'x');  // the hooks do count
        tCounting = false;
        delete probe;
        ASSERT_GE(gCounted.exchange(0), 1);
    }
    out.Reserve(1u << 20, 1u << 14);
    out.Enter();
    tCounting = true;
    for (int i = 0; i < 100; ++i) {
        const int32_t record[3] = {kCommandActive, i % 3 ? 0 : int32_t(0x98110706u), 1};
        HRESULT hr = -1;
        commands[i]->CommandWriteFeedback(&hr, record, sizeof record);
        EXPECT_EQ(hr, S_OK_);
        commands[i]->CommandComplete(i % 2 ? -5 : 0);
    }
    tCounting = false;
    EXPECT_EQ(gCounted.load(), 0);
    EXPECT_TRUE(written.empty());
    out.Leave();
    ASSERT_EQ(written.size(), 150u);
    EXPECT_EQ(written[0], "0: Active, error 0x98110706, in sync");
    EXPECT_EQ(written[1], "1: Active, in sync");
    EXPECT_EQ(written[2], "1: refused (0xFFFFFFFB)");
    for (HostRequesterCommand* c : commands) {
        c->report = nullptr;
        c->Release();
    }
}

}  // namespace
