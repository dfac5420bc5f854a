// Test objects of the environment devices and the part import: an
// environment that records every call, a link service, a neighbour state
// reader and a mover source.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "planar/environment/devices/neighbor_system.h"
#include "planar/environment/parts/part_import.h"

namespace device_test {

// A part whose answers are plain fields the test sets.
class Part final : public IEnvironmentPart {
public:
    explicit Part(uint32_t id) : id_(id) {}
    uint32_t ObjectId() const override { return id_; }
    bool AreTilesConnected() const override { return connected; }
    bool DistanceToPosition(const PlanarPosition&, double& d) const override {
        // The distance is written even when the answer is false, so a caller that ignores the
        // result would pick up a number it must not use.
        d = distance;
        return distanceOk;
    }
    void SetMayMove(bool on) override {
        mayMove = on;
        // Counts repeated calls with the same value as well.
        ++mayMoveCalls;
    }
    bool connected = true;
    double distance = 0.0;
    bool distanceOk = true;
    bool mayMove = true;
    int mayMoveCalls = 0;

private:
    uint32_t id_;
};

// Every call as one line with its values printed exactly ("%.17g").
class RecordingEnvironment final : public IPartEnvironment {
public:
    // A set error finishes the command and adds no part. A repeated id keeps the existing part, so
    // pointers to it and the fields a test has set on it survive.
    void AddPart(uint32_t partId, const CommandRef& status) override {
        Record("AddPart %u", partId);
        if (addPartError) return status.Status()->Complete(addPartError, 0);
        if (!parts.count(partId)) parts[partId] = MakeSharedInPlace<Part>(partId);
        status.SetState(kCommandDone, 0);
    }
    void AddStator(double x, double y, uint32_t partId, double w, double h, const CommandRef& status) override {
        Record("AddStator %.17g %.17g %u %.17g %.17g", x, y, partId, w, h);
        Finish(status, statorErrors);
    }
    void AddPosition(double x, double y, uint32_t cs, uint32_t partId, const CommandRef& status) override {
        Record("AddPosition %.17g %.17g %u %u", x, y, cs, partId);
        Finish(status, positionErrors);
    }
    PositionActivation ActivatePosition(uint16_t index, uint32_t partId) override {
        Record("ActivatePosition %u %u", unsigned(index), partId);
        return {activationCode == 0, activationCode};
    }
    EnvironmentPartLookup FindPartByOid(uint32_t partId) override {
        auto it = parts.find(partId);
        // Same code as the real model's failed lookup in the neighbour manager test, with an empty
        // pointer.
        if (it == parts.end()) return {int32_t(0x98118192u), {}};
        return {0, RtSharedPtr<IEnvironmentPart>(it->second)};
    }

    std::vector<std::string> calls;
    std::map<uint32_t, RtSharedPtr<Part>> parts;
    int32_t addPartError = 0;
    std::vector<int32_t> statorErrors;    // by call, 0 beyond
    std::vector<int32_t> positionErrors;  // by call, 0 beyond
    int32_t activationCode = 0;

private:
    template <class... A>
    void Record(const char* format, A... args) {
        // Large enough for the longest line: four doubles of at most 24 characters and an id of at
        // most 10 digits.
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        calls.emplace_back(line);
    }
    // Takes one entry from the front per call, so errors of {0, e} let the first call pass, fail
    // the second with e and let later ones pass.
    static void Finish(const CommandRef& status, std::vector<int32_t>& errors) {
        const int32_t e = errors.empty() ? 0 : errors.front();
        if (!errors.empty()) errors.erase(errors.begin());
        if (e != 0)
            status.Status()->Complete(e, 0);
        else
            status.SetState(kCommandDone, 0);
    }
};

// Only counts. It never answers, so an initialisation stays pending until the test calls
// CompleteInitialize.
class LinkService final : public INeighborLinkService {
public:
    void Establish(NeighborSystem&) override { ++establishCalls; }
    void DetectMovers(NeighborSystem&) override { ++detectCalls; }
    int establishCalls = 0, detectCalls = 0;
};

class StateReader final : public INeighborStateReader {
public:
    uint16_t ReadState() override { return state; }
    bool RequestState(uint16_t s) override {
        // Recorded before the answer, so a refused request shows up too.
        requested.push_back(s);
        return !refuse;
    }
    // The state in which a neighbour system counts as initialised, so a fresh reader is ready to
    // use.
    uint16_t state = kPlanarError;
    bool refuse = false;
    std::vector<uint16_t> requested;
};

class Movers final : public INeighborMoverSource {
public:
    uint64_t MoverCount() const override { return movers.size(); }
    // The index is not checked and must be below MoverCount().
    NeighborMoverView MoverAt(uint64_t i) const override { return movers[i]; }
    std::vector<NeighborMoverView> movers;
};

// Addresses differ only in the last net id byte and the port: Address(7, 851) is 5.1.2.3.1.7:851.
inline NuxAddress Address(uint8_t last, uint16_t port) { return NuxAddress{{5, 1, 2, 3, 1, last}, port}; }

}  // namespace device_test
