#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform_fakes.h"
#include "runtime/services/static_objects.h"

namespace {

std::vector<int> g_ran;

template <int N>
void Destructor() {
    g_ran.push_back(N);
}

template <int... N>
constexpr std::array<StaticDestructor, sizeof...(N)> MakeDestructors(std::integer_sequence<int, N...>) {
    return {&Destructor<N>...};
}
// 130 distinct destructors; destructor i records i.
constexpr auto kDestructors = MakeDestructors(std::make_integer_sequence<int, 130>{});

constexpr StaticInitializerTable kEmptyTable{nullptr, 0, nullptr, 0};

void Attach(const StaticInitializerTable& table = kEmptyTable) {
    g_ran.clear();
    RunStaticInitializers(table);
}

std::string Caution(void* address) {
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Korvant: Caution! Too many static instances. Number of static objects exceeds #128. Destructor at "
                  "address 0x%016llX will not be called on shutdown!\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return expected;
}

TEST(StaticDestructors, RegistryHolds128AndRefusesTheRestWithACaution) {
    Attach();
    DebugCapture capture;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(RegisterStaticDestructor(kDestructors[i]), 0) << i;
    EXPECT_TRUE(capture.prints.empty());
    EXPECT_EQ(GetStaticOverflowCount(), 0);

    EXPECT_EQ(RegisterStaticDestructor(kDestructors[128]), -1);
    EXPECT_EQ(RegisterStaticDestructor(nullptr), -1);  // counted and reported the same way
    EXPECT_EQ(GetStaticOverflowCount(), 2);
    ASSERT_EQ(capture.prints.size(), 2u);
    EXPECT_EQ(capture.prints[0], Caution(reinterpret_cast<void*>(kDestructors[128])));
    EXPECT_EQ(capture.prints[1], Caution(nullptr));

    RunStaticDestructors();
    ASSERT_EQ(g_ran.size(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(g_ran[i], 127 - i);  // newest first; the refused one never runs
    EXPECT_EQ(GetStaticOverflowCount(), 0);

    g_ran.clear();
    RunStaticDestructors();  // the registry is empty now
    EXPECT_TRUE(g_ran.empty());
}

TEST(StaticDestructors, DetachWithEmptyRegistryRunsNothing) {
    Attach();
    RunStaticDestructors();
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(GetStaticOverflowCount(), 0);
}

// A module-wide object built by an initialiser, the way deliverables do it.
struct Counted {
    int value;
    explicit Counted(int v) : value(v) { g_ran.push_back(1000 + v); }
    ~Counted() { g_ran.push_back(2000 + value); }
};
alignas(Counted) unsigned char g_firstStorage[sizeof(Counted)];
alignas(Counted) unsigned char g_secondStorage[sizeof(Counted)];
Counted& First() { return *std::launder(reinterpret_cast<Counted*>(g_firstStorage)); }
Counted& Second() { return *std::launder(reinterpret_cast<Counted*>(g_secondStorage)); }

void InitFirst() {
    ::new (g_firstStorage) Counted(1);
    RegisterStaticDestructor([] { First().~Counted(); });
}
void InitSecond() {
    ::new (g_secondStorage) Counted(2);
    RegisterStaticDestructor([] { Second().~Counted(); });
}
void AtFirstStart() { g_ran.push_back(3000); }

constexpr StaticInitializer kAttachList[] = {nullptr, InitFirst, nullptr, InitSecond};
constexpr StaticInitializer kStartList[] = {AtFirstStart};
constexpr StaticInitializerTable kTable{kAttachList, 4, kStartList, 1};

TEST(StaticDestructors, InitialisersRunInTableOrderAndDestructorsInReverse) {
    Attach(kTable);
    EXPECT_EQ(g_ran, (std::vector<int>{1001, 1002}));
    RunStaticDestructors();
    EXPECT_EQ(g_ran, (std::vector<int>{1001, 1002, 2002, 2001}));
}

TEST(StaticDestructors, LateRegistrationsRunAtTheLastStopAndNotAgainAtDetach) {
    Attach(kTable);
    MarkStaticsStarted();
    EXPECT_EQ(g_ran.back(), 3000);
    ASSERT_EQ(RegisterStaticDestructor(kDestructors[10]), 0);
    ASSERT_EQ(RegisterStaticDestructor(kDestructors[11]), 0);

    g_ran.clear();
    RunLateStaticDestructors();
    EXPECT_EQ(g_ran, (std::vector<int>{11, 10}));
    g_ran.clear();
    RunLateStaticDestructors();  // nothing late is left
    EXPECT_TRUE(g_ran.empty());

    RunStaticDestructors();
    EXPECT_EQ(g_ran, (std::vector<int>{2002, 2001}));
}

TEST(StaticDestructors, ANewAttachStartsFromAFreshRegistry) {
    // A module image kept mapped across an unload is attached again: the
    // started mark of its first life must not turn the new statics into late
    // ones that the next stop would destroy.
    Attach(kTable);
    MarkStaticsStarted();
    RunStaticDestructors();

    Attach(kTable);
    RunLateStaticDestructors();
    EXPECT_EQ(g_ran, (std::vector<int>{1001, 1002}));
    RunStaticDestructors();
    EXPECT_EQ(g_ran, (std::vector<int>{1001, 1002, 2002, 2001}));
}

}  // namespace

namespace {
int g_firstStarts = 0;
void CountFirstStart() { ++g_firstStarts; }
}  // namespace

TEST(StaticDestructors, AStartAfterTheDetachRunsNoneOfTheUnloadedTable) {
    g_firstStarts = 0;
    {
        // The table lives only as long as its image, here this scope.
        const StaticInitializer atStart[] = {&CountFirstStart};
        const StaticInitializerTable table{nullptr, 0, atStart, 1};
        Attach(table);
        MarkStaticsStarted();
        EXPECT_EQ(g_firstStarts, 1);
        RunStaticDestructors();
    }
    MarkStaticsStarted();
    EXPECT_EQ(g_firstStarts, 1);
    RunStaticDestructors();
}
