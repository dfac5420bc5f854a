/*
 * Moves conversion results between the two jet layouts and carries them into the chart's memory,
 * first cache set 0, then the reference. A commit stores the six solved values, lets the chart
 * wrap the caller's coordinates against the old reference, and then makes the wrapped coordinates
 * the new one. The order matters, since the wrap measures against what the last step overwrites.
 * The readers at the end fetch cached values back, with the set chosen by the request's mode.
 */
#include "charts/base/chart_commit.h"

namespace {
namespace chart_commit_detail {

// Lo and Hi are the first and last order copied, 0 for position up to 3 for jerk. The velocity of
// coordinate 2 comes from v[6 * 1 + 2] = v[8]. The bound of 6 keeps i inside its block; a larger i
// would read values of the next order.
template <int Lo, int Hi>
void Unpack(const StackedJets6& source, CoordinateJet* destination, uint32_t count) {
    if (!destination) return;
    for (uint32_t i = 0; i < count && i < 6; ++i) {
        double* fields[4] = {&destination[i].pos, &destination[i].vel, &destination[i].acc, &destination[i].jerk};
        for (int k = Lo; k <= Hi; ++k) *fields[k] = source.v[6 * k + i];
    }
}

// The range starts at position, so Hi alone names it. Orders above Hi and coordinates from count
// up keep what the destination held; a caller that needs zeros there must clear it first.
template <int Hi>
void Pack(StackedJets6& destination, const CoordinateJet* source, uint32_t count) {
    if (!source) return;
    for (uint32_t i = 0; i < count && i < 6; ++i) {
        const double fields[4] = {source[i].pos, source[i].vel, source[i].acc, source[i].jerk};
        for (int k = 0; k <= Hi; ++k) destination.v[6 * k + i] = fields[k];
    }
}

// The wrap word of a commit: 1 is consumed, any other non-zero value stays.
bool TakeWrap(McsChartRequest* request) {
    if (request->wrap == 0) return false;
    // Reset before the wrap runs, so a wrap that then fails has still used up the request.
    if (request->wrap == kMcsWrapOnce) request->wrap = kMcsWrapNone;
    return true;
}

void MarkValid(CMcsChart* chart) {
    if (McsChartReference* r = chart->Reference()) r->valid = 1;
}

}  // namespace chart_commit_detail
}  // namespace

void UnpackStackedJetsPosVel(const StackedJets6& s, CoordinateJet* d, uint32_t n) { chart_commit_detail::Unpack<0, 1>(s, d, n); }
void UnpackStackedJetsVelAcc(const StackedJets6& s, CoordinateJet* d, uint32_t n) { chart_commit_detail::Unpack<1, 2>(s, d, n); }
void UnpackStackedJetsAccJerk(const StackedJets6& s, CoordinateJet* d, uint32_t n) { chart_commit_detail::Unpack<2, 3>(s, d, n); }
void UnpackStackedJetsPosVelAcc(const StackedJets6& s, CoordinateJet* d, uint32_t n) { chart_commit_detail::Unpack<0, 2>(s, d, n); }
void UnpackStackedJetsVelToJerk(const StackedJets6& s, CoordinateJet* d, uint32_t n) { chart_commit_detail::Unpack<1, 3>(s, d, n); }
void UnpackStackedJetsPosToJerk(const StackedJets6& s, CoordinateJet* d, uint32_t n) { chart_commit_detail::Unpack<0, 3>(s, d, n); }
void PackCoordinateJetsPosVel(StackedJets6& d, const CoordinateJet* s, uint32_t n) { chart_commit_detail::Pack<1>(d, s, n); }
void PackCoordinateJetsPosVelAcc(StackedJets6& d, const CoordinateJet* s, uint32_t n) { chart_commit_detail::Pack<2>(d, s, n); }
void PackCoordinateJetsPosToJerk(StackedJets6& d, const CoordinateJet* s, uint32_t n) { chart_commit_detail::Pack<3>(d, s, n); }

HRESULT CommitPoseResult(CMcsChart* chart, McsChartRequest* request, double* positions, const double* sixValues) {
    const bool commit = request->mode == kMcsModeCommit;
    // Stored before the wrap, so the cache keeps the values as solved even when the wrap fails.
    // The derivatives in set 0 keep their earlier contents.
    if (commit && sixValues)
        if (McsJetCache* cache = chart->JetCache())
            for (int i = 0; i < 6; ++i) cache->sets[0][i].pos = sixValues[i];
    // Leaves before TakeWrap, so a wrap-once request stays pending.
    if (!positions) return S_OK_;
    HRESULT hr = S_OK_;
    // Not tied to commit mode: in the other modes the caller still gets wrapped positions, while
    // the reference stays as it was.
    if (chart_commit_detail::TakeWrap(request)) {
        hr = chart->WrapPositionsToReference(positions);
        if (Failed(hr)) return hr;
    }
    if (!commit) return hr;
    if (McsChartReference* r = chart->Reference()) {
        // Needs one position per descriptor. The derivatives of the reference jets are left alone.
        for (uint64_t i = 0; i < r->descriptors.Count(); ++i) r->descriptors[i]->reference.pos = positions[i];
    }
    chart_commit_detail::MarkValid(chart);
    return S_OK_;
}

HRESULT CommitStackedJetsResult(CMcsChart* chart, McsChartRequest* request, CoordinateJet* jets,
                                const StackedJets6& result) {
    const bool commit = request->mode == kMcsModeCommit;
    if (commit)
        if (McsJetCache* cache = chart->JetCache())
            for (int i = 0; i < 6; ++i)
                cache->sets[0][i] = {result.v[i], result.v[6 + i], result.v[12 + i], result.v[18 + i]};
    if (!jets) return S_OK_;
    HRESULT hr = S_OK_;
    if (chart_commit_detail::TakeWrap(request)) {
        hr = chart->WrapJetsToReference(jets);
        if (Failed(hr)) return hr;
    }
    if (!commit) return hr;
    return SetReferenceJets(chart, jets);
}

HRESULT SetReferenceJets(CMcsChart* chart, const CoordinateJet* jets) {
    McsChartReference* r = chart->Reference();
    // A missing reference counts as success, so the result does not tell a caller that nothing was
    // stored.
    if (!r || !jets) return S_OK_;
    for (uint64_t i = 0; i < r->descriptors.Count(); ++i) r->descriptors[i]->reference = jets[i];
    r->valid = 1;
    return S_OK_;
}

HRESULT SetReferencePositions(CMcsChart* chart, const double* positions) {
    McsChartReference* r = chart->Reference();
    if (!r || !positions) return S_OK_;
    for (uint64_t i = 0; i < r->descriptors.Count(); ++i) r->descriptors[i]->reference.pos = positions[i];
    r->valid = 1;
    return S_OK_;
}

void GetCachedPositions(const CMcsChart* chart, double* sixValues, const McsChartRequest* request) {
    // Zeros come first, so a missing cache, a null request or mode 0 reads as six zeros.
    for (int i = 0; i < 6; ++i) sixValues[i] = 0.0;
    const McsJetCache* cache = chart->JetCache();
    if (!cache || !request) return;
    int set = -1;
    if (request->mode == kMcsModeCached || request->mode == kMcsModeCommit) set = 0;
    if (request->mode == kMcsModePreset) set = 1;
    if (set < 0) return;
    for (int i = 0; i < 6; ++i) sixValues[i] = cache->sets[set][i].pos;
}

void GetCachedJetsStacked(const CMcsChart* chart, const McsChartRequest* request, StackedJets6& out) {
    const McsJetCache* cache = chart->JetCache();
    if (!cache || !request) return;
    if (request->mode == kMcsModeCached || request->mode == kMcsModeCommit) {
        for (int i = 0; i < 6; ++i) {
            const CoordinateJet& j = cache->sets[0][i];
            out.v[i] = j.pos;
            out.v[6 + i] = j.vel;
            out.v[12 + i] = j.acc;
            out.v[18 + i] = j.jerk;
        }
    } else if (request->mode == kMcsModePreset) {
        // The preset holds positions only: every derivative order reads zero.
        for (int i = 0; i < 6; ++i) {
            out.v[i] = cache->sets[1][i].pos;
            out.v[6 + i] = out.v[12 + i] = out.v[18 + i] = 0.0;
        }
    }
}

StackedJets6 LoadCachedJetsStacked(const CMcsChart* chart, const McsChartRequest* request) {
    StackedJets6 out = {};
    GetCachedJetsStacked(chart, request, out);
    return out;
}
