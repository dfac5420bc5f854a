// Dynamic-limit descriptors as a PLC or a client sends them: any bytes, read
// only within the count given beside them. A descriptor is built or refused
// with one of the two descriptor codes; one that is built writes itself back,
// that form builds again and writes the same bytes, a buffer one byte short
// gets nothing, and nothing stays allocated afterwards.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "ortelia/ortelia.h"

namespace {
namespace dynlimit_descriptors_fuzz {

constexpr uint8_t kGuard = 0x5A;

bool IsDescriptorCode(HRESULT hr) { return hr == kHrDynLimitBadDescriptor || hr == kHrDynLimitUnknownType; }

// The written form, with guard bytes behind it that must stay untouched.
std::vector<uint8_t> WrittenForm(const DynLimit& limit) {
    const uint32_t n = limit.GetDescriptorSize();
    std::vector<uint8_t> out(n + 8, kGuard);
    FUZZ_CHECK(limit.WriteDescriptor(out.data(), n) == S_OK_, "writing into a buffer of its own size");
    for (size_t i = n; i < out.size(); ++i) FUZZ_CHECK(out[i] == kGuard, "written beyond the descriptor");
    if (n > 0) {
        std::vector<uint8_t> tight(n, kGuard);
        FUZZ_CHECK(limit.WriteDescriptor(tight.data(), n - 1) == kHrDynLimitBadDescriptor, "one byte short");
        for (uint8_t b : tight) FUZZ_CHECK(b == kGuard, "written though it did not fit");
    }
    out.resize(n);
    return out;
}

}  // namespace dynlimit_descriptors_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fz = dynlimit_descriptors_fuzz;
    if (size > 1u << 16) return 0;
    // An allocation of exactly the input's size, so any read past it is seen.
    std::vector<uint8_t> exact(data, data + size);
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    {
        DynLimitResult r = CreateDynLimit(exact.empty() ? nullptr : exact.data(), uint32_t(size));
        FUZZ_CHECK(r.hr == S_OK_ || fz::IsDescriptorCode(r.hr), "result code");
        FUZZ_CHECK((r.hr == S_OK_) == bool(r.limit), "a limit exactly on success");
        if (r.limit) {
            FUZZ_CHECK(r.limit->GetDescriptorSize() <= size, "written form longer than the input");
            const std::vector<uint8_t> first = fz::WrittenForm(*r.limit);
            DynLimitResult again = CreateDynLimit(first.data(), uint32_t(first.size()));
            FUZZ_CHECK(again.hr == S_OK_, "the written form builds again");
            FUZZ_CHECK(again.limit->GetKind() == r.limit->GetKind(), "kind kept");
            const std::vector<uint8_t> second = fz::WrittenForm(*again.limit);
            FUZZ_CHECK(first == second, "the written form writes itself");
            RtSharedPtr<DynLimit> copy = r.limit->Clone();
            FUZZ_CHECK(copy && fz::WrittenForm(*copy) == first, "a clone writes the same bytes");
        }
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == live, "blocks left allocated");
    return 0;
}
