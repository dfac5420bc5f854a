// areas: runtime
// The module's containers against the standard library's: hash map and
// ordered map insert, find and erase; growable array push and iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_tree_map.h"
#include "runtime/containers/rt_vector.h"

namespace {

// Distinct object-id-like keys in random order.
const std::vector<uint32_t>& Keys(size_t n) {
    // The vectors are kept per size for the life of the process. Nodes of a std::map do not move,
    // so a returned reference stays valid when another size is added later.
    static std::map<size_t, std::vector<uint32_t>> cache;
    auto& keys = cache[n];
    if (keys.empty()) {
        // The fixed seed gives every map type the same keys in the same order, so their rows can
        // be compared.
        std::mt19937 rng(12345);
        keys.resize(n);
        // The step of 7 keeps the keys distinct: 0x01000000, 0x01000007 and so on. At 16384 keys
        // the largest offset is 114681, far from wrapping 32 bits.
        for (size_t i = 0; i < n; ++i) keys[i] = 0x01000000u + static_cast<uint32_t>(i) * 7u;
        std::shuffle(keys.begin(), keys.end(), rng);
    }
    return keys;
}

// Adapters so that one benchmark body serves every map.
struct RtHash {
    RtHashMap<uint32_t, uint64_t> m;
    void Clear() { m.Clear(); }
    void Insert(uint32_t k, uint64_t v) { m.Insert(k, v); }
    const uint64_t* Find(uint32_t k) {
        // Find yields a position whose node is null when the key is absent. The adapter turns that
        // into the null pointer the other maps return.
        auto p = m.Find(k);
        return p.node ? &p.node->Value() : nullptr;
    }
    // This map erases by position, so the lookup is part of the measured erase, as it is inside
    // the standard map's erase by key.
    void Erase(uint32_t k) { m.Erase(m.Find(k)); }
};
struct StdHash {
    std::unordered_map<uint32_t, uint64_t> m;
    void Clear() { m.clear(); }
    void Insert(uint32_t k, uint64_t v) { m.emplace(k, v); }
    const uint64_t* Find(uint32_t k) {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    void Erase(uint32_t k) { m.erase(k); }
};
// It has no Clear, so it fits Insert, Find and Erase but not InsertWarm, which is registered for
// the hash maps alone.
struct RtTree {
    RtTreeMap<uint32_t, uint64_t> m;
    void Insert(uint32_t k, uint64_t v) { m.Insert(k, v); }
    const uint64_t* Find(uint32_t k) {
        auto* n = m.Find(k);
        return n ? &n->value : nullptr;
    }
    void Erase(uint32_t k) { m.Erase(k); }
};
struct StdTree {
    std::map<uint32_t, uint64_t> m;
    void Insert(uint32_t k, uint64_t v) { m.emplace(k, v); }
    const uint64_t* Find(uint32_t k) {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    void Erase(uint32_t k) { m.erase(k); }
};

// Each iteration starts from a new map, so the time includes growing it and destroying it at the
// end of the loop body. The lookup of the first key keeps the result in use.
template <class M>
void Insert(benchmark::State& state) {
    const auto& keys = Keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        M map;
        for (uint32_t k : keys) map.Insert(k, k);
        benchmark::DoNotOptimize(map.Find(keys[0]));
    }
    // Items are single keys: 1000 iterations over 64 keys count as 64000, which makes the small
    // and large rows comparable per key.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// Refilling a map that has held the keys before: the cyclic-path case, where
// the pooled map no longer allocates.
template <class M>
void InsertWarm(benchmark::State& state) {
    const auto& keys = Keys(static_cast<size_t>(state.range(0)));
    M map;
    // This untimed fill lets the map reach its full size before the loop. Clear inside the loop is
    // timed together with the refill.
    for (uint32_t k : keys) map.Insert(k, k);
    for (auto _ : state) {
        map.Clear();
        for (uint32_t k : keys) map.Insert(k, k);
        benchmark::DoNotOptimize(map.Find(keys[0]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

template <class M>
void Find(benchmark::State& state) {
    const auto& keys = Keys(static_cast<size_t>(state.range(0)));
    M map;
    for (uint32_t k : keys) map.Insert(k, k);
    for (auto _ : state) {
        uint64_t sum = 0;
        // The pointer is dereferenced without a test because every key was inserted above. Adding
        // up the values forces each one to be read.
        for (uint32_t k : keys) sum += *map.Find(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// Erase every key of a filled map; the refill is not timed.
template <class M>
void Erase(benchmark::State& state) {
    const auto& keys = Keys(static_cast<size_t>(state.range(0)));
    M map;
    for (auto _ : state) {
        // The erase loop leaves the map empty, so each refill starts from the same state. Pausing
        // and resuming has a cost of its own per iteration, which weighs more on 64 keys than on
        // 16384.
        state.PauseTiming();
        for (uint32_t k : keys) map.Insert(k, k);
        state.ResumeTiming();
        for (uint32_t k : keys) map.Erase(k);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// Both sizes must stay above zero, because PushBack dereferences begin() and the insert benchmarks
// read keys[0].
constexpr int64_t kSmall = 64;
constexpr int64_t kLarge = 16384;

BENCHMARK(Insert<RtHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Insert<StdHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(InsertWarm<RtHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(InsertWarm<StdHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Find<RtHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Find<StdHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Erase<RtHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Erase<StdHash>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Insert<RtTree>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Insert<StdTree>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Find<RtTree>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Find<StdTree>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Erase<RtTree>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Erase<StdTree>)->Arg(kSmall)->Arg(kLarge);

// begin and end make the adapter usable in the range-based for of Iterate, so both arrays run the
// same loop.
struct RtArray {
    RtVector<double> v;
    void Push(double x) { v.PushBack(x); }
    const double* begin() const { return v.begin(); }
    const double* end() const { return v.end(); }
};
struct StdArray {
    std::vector<double> v;
    void Push(double x) { v.push_back(x); }
    auto begin() const { return v.begin(); }
    auto end() const { return v.end(); }
};

template <class V>
void PushBack(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        V v;
        // Nothing is reserved beforehand, so the time includes every reallocation on the way to n
        // elements.
        for (size_t i = 0; i < n; ++i) v.Push(static_cast<double>(i));
        benchmark::DoNotOptimize(&*v.begin());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

template <class V>
void Iterate(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    V v;
    // Filled once before timing, so the loop measures reading alone. For 64 elements each pass
    // sums 0 to 63, which is 2016.
    for (size_t i = 0; i < n; ++i) v.Push(static_cast<double>(i));
    for (auto _ : state) {
        double sum = 0;
        for (double x : v) sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(PushBack<RtArray>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(PushBack<StdArray>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Iterate<RtArray>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Iterate<StdArray>)->Arg(kSmall)->Arg(kLarge);

}  // namespace
