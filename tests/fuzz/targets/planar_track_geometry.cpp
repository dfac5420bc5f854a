// A planar track's geometry parameters as a configuration or a tool writes
// them: element records (points, lines, arcs with any numbers, records cut
// short, unknown tags, trailing bytes), start and end link lists of any
// length naming the other track, this one or none, the closed-loop flag and
// the connection ids, each with any size, at INIT or later, while the track
// is disabled or not; reads back with any buffer; the SAFEOP to OP build.
// A write is taken (0) or refused with a code and changes nothing: the
// parameter reads back as before (taken: as written, the elements recorded
// too) and, once a write after INIT was taken without links, a refused one
// leaves the same geometry built; a read never writes past its buffer; every
// line logged is one printable line; nothing is left allocated.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "planar/track/track_geometry_config.h"
#include "runtime/objects/mc_object_base.h"

namespace {
namespace planar_track_geometry_fuzz {

constexpr uint32_t kIds[] = {0x05030066, 0x050300D7, 0x050300D8, 0x050300D9, 0x050300DA, 0x0503016A, 0x0503016B};

struct Track {
    Track(int32_t id, FuzzLogger& logger)
        : adapter(logger, "track"), object(MakeTrackObject(id)), config(object, &adapter) {
        config.nodeState = [this] { return state; };
    }
    LogPrefixAdapter adapter;
    RtSharedPtr<TrackObject> object;
    TrackGeometryConfig config;
    uint16_t state = 1;
};

// A parameter as it reads back (the code, then the bytes).
std::vector<uint8_t> ReadBack(TrackGeometryConfig& config, uint32_t id, int32_t& code) {
    uint32_t size = 0;
    config.GetParameter(id, size, nullptr);
    std::vector<uint8_t> out(size);
    code = config.GetParameter(id, size, out.data());
    out.resize(code == 0 ? size : 0);
    return out;
}

void PutDouble(std::vector<uint8_t>& out, double v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
}

// Element records, mostly well formed, with numbers from the input.
std::vector<uint8_t> Elements(FuzzInput& in) {
    std::vector<uint8_t> out;
    const uint32_t records = in.Byte() % 6;
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t kind = in.Byte();
        const uint8_t* tag = kind < 80 ? kTrackLineTag : kind < 160 ? kTrackCircleTag : kTrackPointTag;
        const uint32_t doubles = tag == kTrackPointTag ? 3 : tag == kTrackLineTag ? 6 : 8;
        out.insert(out.end(), tag, tag + 16);
        if (kind >= 250) out[out.size() - 1 - in.Byte() % 16] ^= uint8_t(1 + in.Byte() % 255);    // no known tag
        for (uint32_t d = 0; d < doubles; ++d) PutDouble(out, FuzzPickValue(in));
        if (tag == kTrackCircleTag) {
            const uint8_t flag[8] = {uint8_t(in.Byte() & 1), in.Byte(), 0, 0, 0, 0, 0, 0};
            out.insert(out.end(), flag, flag + 8);
        }
        if (in.Byte() >= 240) out.resize(out.size() - 1 - in.Byte() % 24);    // cut short
    }
    if (in.Byte() >= 220) {
        const std::vector<uint8_t> tail = in.Bytes(in.Byte() % 40);
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

std::vector<uint8_t> Links(FuzzInput& in) {
    const uint8_t shape = in.Byte();
    const uint32_t names[] = {1, 2, in.U32()};
    if (shape < 60) {
        const uint32_t oid = names[in.Byte() % 3];
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&oid), reinterpret_cast<const uint8_t*>(&oid) + 4);
    }
    if (shape < 220) {
        std::vector<uint8_t> out;
        for (uint32_t i = in.Byte() % 3; i > 0; --i) {
            TrackLinkEntry e{names[in.Byte() % 3], in.Byte() % 3u, in.Byte() % 3u, uint8_t(in.Byte() & 1), {}};
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&e), reinterpret_cast<const uint8_t*>(&e) + 16);
        }
        return out;
    }
    return in.Bytes(in.Byte() % 48);
}

void CheckLines(const FuzzLogger& logger) {
    for (const std::string& line : logger.lines) FUZZ_CHECK(IsOnePrintableLine(line), line);
}

double GeometryLength(const Track& t) { return t.object->Path().geometry->GetLinearLength(); }

bool SameLength(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void Run(FuzzInput& in) {
    FuzzLogger logger;
    Track a(1, logger), b(2, logger);
    Track* tracks[2] = {&a, &b};
    for (Track* t : tracks) {
        t->config.resolveTrack = [&a, &b](uint32_t oid, RtSharedPtr<TrackObject>& out) {
            if (oid != 1 && oid != 2) return int32_t(0x98118148u);
            out = oid == 1 ? a.object : b.object;
            return 0;
        };
        t->config.resolveConfig = [&a, &b](uint32_t oid, TrackGeometryConfig*& out) {
            if (oid != 1 && oid != 2) return int32_t(0x98118148u);
            out = oid == 1 ? &a.config : &b.config;
            return 0;
        };
    }
    // Per track: a write after INIT was taken while neither track stores a
    // link, so the geometry on the track is the stored one.
    bool builtFromStored[2] = {false, false};
    for (int op = 0; op < 24 && !in.Empty(); ++op) {
        const uint8_t which = in.Byte();
        Track& t = *tracks[which & 1];
        bool& built = builtFromStored[which & 1];
        const uint8_t kind = uint8_t(which >> 1) % 8;
        if (kind == 6) {
            t.state = in.Byte() < 200 ? 1 : uint16_t(in.Byte() % 8);
            continue;
        }
        if (kind == 7) {
            // SAFEOP to OP and back: the component's build under the lock.
            {
                RtSpinLockGuard guard(t.config.Lock());
                const int32_t r = t.config.BuildStart();
                if (r == 0) t.config.BuildEnd(true);
            }
            t.config.ResetBuildStates();
            builtFromStored[0] = builtFromStored[1] = false;
            continue;
        }
        if (kind == 5) {
            // A read with any buffer never writes past it.
            const uint32_t id = kIds[in.Byte() % 7];
            const uint32_t capacity = in.Byte() % 80;
            std::vector<uint8_t> buffer(capacity + 16, 0xA5);
            uint32_t size = capacity;
            const int32_t r = t.config.GetParameter(id, size, capacity ? buffer.data() : nullptr);
            for (uint32_t i = capacity; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == 0xA5, "a read past its buffer");
            FUZZ_CHECK(r == 0 || r < 0, "a read answers 0 or a failure code");
            if (r == 0) FUZZ_CHECK(size <= capacity, "a read reports more than its buffer holds");
            continue;
        }
        uint32_t id;
        std::vector<uint8_t> data;
        switch (kind) {
            case 0:
            case 1:
                id = 0x050300D7;
                data = Elements(in);
                break;
            case 2:
                id = in.Byte() & 1 ? 0x050300D8 : 0x050300D9;
                data = Links(in);
                break;
            case 3:
                id = 0x05030066;
                data = in.Bytes(in.Byte() < 220 ? 1 : in.Byte() % 4);
                if (data.size() == 1 && in.Byte() < 200) data[0] &= 1;
                break;
            default:
                id = in.Byte() & 1 ? 0x0503016A : 0x0503016B;
                data = in.Bytes(in.Byte() < 220 ? 4 : in.Byte() % 8);
                break;
        }
        const uint32_t lifeCycle = in.Byte() < 60 ? 1 : 2;
        int32_t codeBefore = 0;
        const std::vector<uint8_t> before = ReadBack(t.config, id, codeBefore);
        const std::vector<uint8_t> recordedBefore = ReadBack(t.config, 0x050300DA, codeBefore);
        const uint32_t sourceBefore = t.config.GeometrySource();
        const double lengthBefore = GeometryLength(t);
        const int32_t r = t.config.SetParameter(id, uint32_t(data.size()), data.empty() ? nullptr : data.data(), lifeCycle);
        int32_t code = 0;
        const std::vector<uint8_t> after = ReadBack(t.config, id, code);
        FUZZ_CHECK(code == 0, "a geometry parameter reads back");
        if (r != 0) {
            FUZZ_CHECK(r < 0, "a refusal is a failure code");
            FUZZ_CHECK(after == before, "a refused write changed its parameter");
            FUZZ_CHECK(ReadBack(t.config, 0x050300DA, code) == recordedBefore, "a refused write changed the record");
            FUZZ_CHECK(t.config.GeometrySource() == sourceBefore, "a refused write changed the geometry source");
            if (built && lifeCycle == 2) FUZZ_CHECK(SameLength(GeometryLength(t), lengthBefore), "a refused write left another geometry");
            continue;
        }
        if (id == 0x050300D7) {
            FUZZ_CHECK(after == data, "taken elements read back as written");
            FUZZ_CHECK(ReadBack(t.config, 0x050300DA, code) == data, "taken elements are the recorded ones");
        } else if (id == 0x050300D8 || id == 0x050300D9) {
            // Four bytes name one link; a read of the whole list gives 16 each.
            FUZZ_CHECK(data.size() == 4 ? after.size() == 16 : after == data, "taken links read back as written");
        } else {
            FUZZ_CHECK(after == data, "a taken value reads back as written");
        }
        built = lifeCycle == 2;
        // A link joins the other track's path too: neither is known then.
        for (Track* linked : tracks) {
            int32_t ignored = 0;
            if (ReadBack(linked->config, 0x050300D8, ignored).empty() &&
                ReadBack(linked->config, 0x050300D9, ignored).empty())
                continue;
            builtFromStored[0] = builtFromStored[1] = false;
        }
    }
    CheckLines(logger);
}

}  // namespace planar_track_geometry_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace planar_track_geometry_fuzz;
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        FuzzInput in(data, size);
        Run(in);
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "something is left allocated");
    return 0;
}
