#include "plclib/trelvan/path_blocks.h"

#include "plclib/common/plc_block.h"
#include "plclib/common/plc_markers.h"
#include "plclib/trelvan/path_data.h"
#include "plclib/trelvan/trelvan_ids.h"

namespace trelvan {

namespace {

using namespace plclib;

constexpr int32_t kHrNoBuffer = Hr(0x9811814Bu);
constexpr int32_t kHrNoRoom = Hr(0x9811814Du);
constexpr int32_t kHrAfterBlend = Hr(0x981181A0u);
constexpr int32_t kHrVelocity = Hr(0x98118146u);
constexpr int32_t kHrDynamics = Hr(0x98118140u);
constexpr int32_t kHrValue = Hr(0x98118148u);
constexpr int32_t kHrBufferMode = Hr(0x9811813Cu);
constexpr int32_t kHrTransitionMode = Hr(0x9811813Bu);
constexpr int32_t kHrTransitionParameters = Hr(0x9811814Eu);
constexpr int32_t kHrMissingArray = Hr(0x9811814Fu);
constexpr int32_t kHrNoPosition = Hr(0x98118196u);
constexpr int32_t kHrAuxPoint = Hr(0x98118164u);
constexpr int32_t kHrShortEndPoint = Hr(0x98118160u);

constexpr uint32_t kErrorIdNoPath = 0x814B;
constexpr uint32_t kErrorIdBufferMode = 0x813C;
constexpr uint32_t kErrorIdMissingArray = 0x814F;

constexpr uint32_t kEntryDwell = 103;
constexpr uint32_t kEntryBlocker = 107;
constexpr uint32_t kEntryLinear = 109;
constexpr uint32_t kEntryCircular = 110;
constexpr uint32_t kEntryBlending = 111;
constexpr uint32_t kEntryTransform = 58;

constexpr uint16_t kBufferAborting = 0;
constexpr uint16_t kBufferBuffered = 1;
constexpr uint16_t kTransitionNone = 0x1000;
constexpr uint16_t kTransitionOne = 0x1003;
constexpr uint16_t kTransitionTwo = 0x100A;
constexpr uint16_t kCircleBorder = 0x2000;
constexpr uint16_t kCircleCenter = 0x2001;
constexpr uint16_t kCircleRadius = 0x2002;

constexpr uint32_t kPathDataAt = 8;

bool IsIgnore(double x) { return HasBits(x, kIgnoreBits) || x == kPlcIgnore; }
bool IsMaximum(double x) { return HasBits(x, kMaximumBits) || x == kPlcMaximum; }

// ---- the shared checks -----------------------------------------------------

// A NaN that is no marker counts as plain and passes every comparison.
int32_t CheckDynamics(double v, double a, double d, double j) {
    if (IsPlcMarker(v) ? !IsMaximum(v) : v <= 0.0) return kHrVelocity;
    for (double x : {a, d})
        if (IsIgnore(x) || IsInvalidValue(x) || (!IsPlcMarker(x) && x < 1.0)) return kHrDynamics;
    if (IsInvalidValue(j) || (!IsPlcMarker(j) && j < 1.0)) return kHrDynamics;
    return 0;
}

// An f64 array in PLC memory: the PLC's pointer and its count of values.
struct PlcArray {
    const uint8_t* values;
    uint32_t count;

    double At(uint32_t i) const {
        double v;
        std::memcpy(&v, values + 8 * size_t(i), sizeof v);
        return v;
    }
};

// `readable`: whether the entry fits the buffer; the values of an entry that
// cannot be appended are not read (its count may be anything).
int32_t CheckPlainArray(const PlcArray& a, bool readable) {
    if (!readable || !a.values) return 0;
    for (uint32_t i = 0; i < a.count; ++i)
        if (IsPlcMarker(a.At(i))) return kHrValue;
    return 0;
}

int32_t CheckTransition(uint16_t mode, const PlcArray& p, bool readable) {
    if (mode == kTransitionNone) return 0;
    if (mode != kTransitionOne && mode != kTransitionTwo) return kHrTransitionMode;
    if (p.count != (mode == kTransitionOne ? 1u : 2u)) return kHrTransitionParameters;
    if (!p.values) return kHrMissingArray;
    if (!readable) return 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        const double x = p.At(i);
        if (IsPlcMarker(x) || x < 0.0) return kHrTransitionParameters;
    }
    return 0;
}

int32_t CheckBufferMode(uint16_t mode, uint32_t count) {
    return mode == kBufferAborting && count > 0 ? kHrBufferMode : 0;
}
// The move blocks: buffered only without a transition, blending only with one.
int32_t CheckMoveBufferMode(uint16_t buffer, uint16_t transition, uint32_t count) {
    if (const int32_t r = CheckBufferMode(buffer, count)) return r;
    if (buffer == kBufferBuffered && transition != kTransitionNone) return kHrTransitionMode;
    if (buffer >= 18 && buffer <= 21 && transition == kTransitionNone) return kHrTransitionMode;
    return 0;
}

// ---- appending -------------------------------------------------------------

uint32_t U32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// No entry may follow a blending entry but a move. Walks the entries by their
// sizes; one that leaves the used part is a corrupted path.
int32_t CheckAfterBlend(const PathData& path) {
    const uint32_t count = path.Count();
    if (count == 0) return 0;
    // Only a used part within the buffer is walked; the room test refuses
    // any other.
    if (!path.Sound()) return kHrNoRoom;
    const uint8_t* buffer = path.Buffer();
    const uint64_t used = path.UsedSize();
    uint64_t at = kPathHeadBytes;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        if (at + 8 > used) return kHrNoRoom;
        const uint32_t size = U32At(buffer + at + 4);
        if (size < 8) return kHrNoRoom;
        at += size;
    }
    if (at + 8 > used) return kHrNoRoom;
    return U32At(buffer + at) == kEntryBlending ? kHrAfterBlend : 0;
}

// The extra bytes of an entry, asked of the source's writer; the handle is
// held for the append only.
class ExtraBytes {
public:
    explicit ExtraBytes(const uint8_t* record) {
        if (!record) return;
        uintptr_t face = 0;
        std::memcpy(&face, record + kExtraSourceInterfaceAt, sizeof face);
        if (face == 0) return;
        writer_ = reinterpret_cast<IPathExtraSource*>(face)->ExtraWriter();
        if (writer_) count_ = writer_->ExtraByteCount();
    }
    bool Present() const { return bool(writer_); }
    uint32_t Count() const { return count_; }
    void Write(uint8_t* to) {
        if (writer_) writer_->WriteExtraBytes(to);
    }

private:
    RtSharedPtr<IPathExtraWriter> writer_;
    uint32_t count_ = 0;
};

// The move entries' common part: dynamics, modes, invoke id.
struct MoveFields {
    double v, a, d, j;
    uint16_t buffer, transition;
    uint32_t invokeId;
};

template <class T>
void Put(uint8_t* entry, uint32_t at, const T& v) {
    std::memcpy(entry + at, &v, sizeof v);
}

// An entry to append: its size in 64 bits (the counts are the PLC's), its
// checks and its fill. The fill writes into zeroed bytes.
class Append {
public:
    Append(PathData& path, uint64_t size) : path_(path), size_(size) {
        // A path whose count was cleared starts again at its beginning.
        if (path_.HasBuffer() && path_.Count() == 0) path_.Empty();
    }
    bool HasBuffer() const { return path_.HasBuffer(); }
    uint32_t Count() const { return path_.Count(); }
    // Whether the entry fits: the arrays may be read.
    bool Fits() const { return path_.Sound() && size_ <= uint64_t(path_.Capacity() - path_.UsedSize()); }
    // Room test, then the head and the write position move and the entry
    // is zeroed at the old write position for the fill.
    uint8_t* Reserve() {
        if (!Fits()) return nullptr;
        uint8_t* entry = path_.WritePosition();
        const uint32_t size = uint32_t(size_);
        std::memset(entry, 0, size);
        path_.SetHead(path_.UsedSize() + size, path_.Count() + 1);
        path_.SetWritePosition(entry + size);
        return entry;
    }
    uint32_t Size() const { return uint32_t(size_); }

private:
    PathData& path_;
    uint64_t size_;
};

// Steps 6 and 7 of every append: the path's result and outputs, the block's.
void Report(PathData& path, PlcInstance& in, uint32_t errorAt, uint32_t errorIdAt, int32_t result) {
    path.SetLastResult(result);
    path.Refresh();
    const uint32_t id = PlcErrorId(result);
    in.Put<uint32_t>(errorIdAt, id);
    in.SetFlag(errorAt, id != 0);
}

void Refuse(PlcInstance& in, uint32_t errorAt, uint32_t errorIdAt, uint32_t errorId) {
    in.Put<uint32_t>(errorIdAt, errorId);
    in.SetFlag(errorAt, true);
}

// The arrays of a move entry in their order, copied behind the fixed part;
// the extra bytes last. Returns the offset of the extra bytes.
uint32_t WriteArrays(uint8_t* entry, uint32_t at, std::initializer_list<PlcArray> arrays, ExtraBytes& extra) {
    for (const PlcArray& a : arrays) {
        if (a.count > 0) std::memcpy(entry + at, a.values, 8 * size_t(a.count));
        at += 8 * a.count;
    }
    if (!extra.Present()) return 0;
    extra.Write(entry + at);
    return at;
}

void WriteMoveFields(uint8_t* entry, const MoveFields& m) {
    Put(entry, 8, m.invokeId);
    Put(entry, 16, PlcValueToNc(m.v));
    Put(entry, 24, PlcValueToNc(m.a));
    Put(entry, 32, PlcValueToNc(m.d));
    Put(entry, 40, PlcValueToNc(m.j));
    Put(entry, 48, m.buffer);
    Put(entry, 50, m.transition);
}

// ---- MC_PATH_DATA_REF ------------------------------------------------------

struct PathDataInit {
    static constexpr uint32_t kOnlineChangeCopy = 9, kBuffer = 16, kSize = 24, kRecord = 28;
};

void PathDataRefInit(void* parameters) {
    if (!parameters) return;
    PlcInstance record(static_cast<uint8_t*>(parameters), PathDataInit::kRecord);
    PathData path(CallInstance(parameters));
    if (!path.Linked()) return;
    if (!record.Flag(PathDataInit::kOnlineChangeCopy)) path.SetOutputs(0, 0);
    auto* buffer = reinterpret_cast<uint8_t*>(record.Get<uintptr_t>(PathDataInit::kBuffer));
    const uint32_t size = record.Get<uint32_t>(PathDataInit::kSize);
    if (buffer && size >= kPathHeadBytes) {
        path.Attach(buffer, size);
        path.Empty();
    } else {
        path.Detach();
    }
}

void PathDataRefMain(void* parameters) {
    PathData path(CallInstance(parameters));
    if (path.Linked()) path.Refresh();
}

void PathDataRefClear(void* parameters) {
    PathData path(CallInstance(parameters));
    if (!path.Linked()) return;
    if (path.HasBuffer()) path.Empty();
    path.SetOutputs(0, 0);
}

// Nothing of its own to give back: the buffer is the PLC program's.
void NothingToExit(void*) {}

// ---- the move blocks -------------------------------------------------------

struct LinearLayout {
    static constexpr uint32_t kPosition = 16, kPositionCount = 24, kVelocity = 32, kAcceleration = 40,
                              kDeceleration = 48, kJerk = 56, kBufferMode = 64, kTransitionMode = 66,
                              kTransitionParameters = 72, kTransitionCount = 80, kInvokeId = 84, kExtra = 88,
                              kError = 96, kErrorId = 100, kSize = 104;
};
struct CircularLayout {
    static constexpr uint32_t kCircleMode = 16, kAuxPoint = 24, kAuxCount = 32, kEndPoint = 40, kEndCount = 48,
                              kPathChoice = 52, kVelocity = 56, kAcceleration = 64, kDeceleration = 72, kJerk = 80,
                              kBufferMode = 88, kTransitionMode = 90, kTransitionParameters = 96,
                              kTransitionCount = 104, kInvokeId = 108, kExtra = 112, kError = 120, kErrorId = 124,
                              kSize = 128;
};
struct BlendingLayout {
    static constexpr uint32_t kVelocity = 16, kAcceleration = 24, kDeceleration = 32, kJerk = 40, kBufferMode = 48,
                              kTransitionMode = 50, kTransitionParameters = 56, kTransitionCount = 64,
                              kInvokeId = 68, kExtra = 72, kError = 80, kErrorId = 84, kSize = 88;
};
// Dwell and blocker share their layout: a u32 value, the buffer mode.
struct ShortLayout {
    static constexpr uint32_t kValue = 16, kBufferMode = 20, kInvokeId = 24, kError = 28, kErrorId = 32, kSize = 40;
};
struct TransformPreparationLayout {
    static constexpr uint32_t kOid = 16, kError = 20, kErrorId = 24, kSize = 32;
};

PlcArray ArrayAt(const PlcInstance& in, uint32_t pointerAt, uint32_t countAt) {
    return {in.PointerAt(pointerAt), in.Get<uint32_t>(countAt)};
}

template <class L>
MoveFields MoveFieldsOf(const PlcInstance& in) {
    return {in.Get<double>(L::kVelocity),      in.Get<double>(L::kAcceleration),    in.Get<double>(L::kDeceleration),
            in.Get<double>(L::kJerk),          in.Get<uint16_t>(L::kBufferMode),    in.Get<uint16_t>(L::kTransitionMode),
            in.Get<uint32_t>(L::kInvokeId)};
}

// Linear (`direct` false) and direct moves: entry 109.
void LinearMain(void* parameters, bool direct) {
    using L = LinearLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    const uint8_t* ref = in.PointerAt(kPathDataAt);
    if (!ref) return Refuse(in, L::kError, L::kErrorId, kErrorIdNoPath);
    PathData path(ref);
    const PlcArray position = ArrayAt(in, L::kPosition, L::kPositionCount);
    const PlcArray transition = ArrayAt(in, L::kTransitionParameters, L::kTransitionCount);
    const MoveFields m = MoveFieldsOf<L>(in);
    ExtraBytes extra(in.PointerAt(L::kExtra));
    const uint64_t n = position.count, k = transition.count;
    Append append(path, 72 + 8 * (n + k) + extra.Count());
    const bool fits = append.Fits();
    int32_t r = 0;
    if (!append.HasBuffer())
        r = kHrNoBuffer;
    else if ((r = CheckDynamics(m.v, m.a, m.d, m.j)) != 0) {
    } else if (!position.values)
        r = kHrNoPosition;
    else if (!transition.values && transition.count > 0)
        r = kHrTransitionParameters;
    else if ((r = CheckMoveBufferMode(m.buffer, m.transition, append.Count())) != 0) {
    } else if ((r = CheckPlainArray(position, fits)) != 0) {
    } else if ((r = CheckPlainArray(transition, fits)) != 0) {
    } else if ((r = CheckTransition(m.transition, transition, fits)) != 0) {
    } else if (uint8_t* e = append.Reserve()) {
        Put(e, 0, kEntryLinear);
        Put(e, 4, append.Size());
        Put(e, 52, WriteArrays(e, 72, {position, transition}, extra));
        Put(e, 56, transition.count);
        Put(e, 60, uint32_t(72 + 8 * n));
        Put(e, 64, position.count);
        Put(e, 68, uint32_t(72));
        WriteMoveFields(e, m);
        Put(e, 12, uint8_t(direct));
        Put(e, 13, uint8_t(direct));
    } else {
        r = kHrNoRoom;
    }
    Report(path, in, L::kError, L::kErrorId, r);
}
void MoveLinearMain(void* parameters) { LinearMain(parameters, false); }
void MoveDirectMain(void* parameters) { LinearMain(parameters, true); }

// The auxiliary point of a circle whose end point has two coordinates.
int32_t CheckPlanarAux(uint16_t mode, const PlcArray& aux, bool readable) {
    if (mode == kCircleBorder || mode == kCircleCenter) {
        if (aux.count == 2) return CheckPlainArray(aux, readable);
        if (!readable) return 0;
        return IsPlcMarker(aux.At(0)) || IsPlcMarker(aux.At(1)) || !IsIgnore(aux.At(2)) ? kHrAuxPoint : 0;
    }
    if (mode == kCircleRadius) {
        if (aux.count != 3) return kHrMissingArray;
        if (!readable) return 0;
        return aux.At(0) != 0.0 || aux.At(1) != 0.0 || IsPlcMarker(aux.At(2)) ? kHrAuxPoint : 0;
    }
    return 0;
}

void CircularMain(void* parameters) {
    using L = CircularLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    const uint8_t* ref = in.PointerAt(kPathDataAt);
    const PlcArray end = ArrayAt(in, L::kEndPoint, L::kEndCount);
    const PlcArray aux = ArrayAt(in, L::kAuxPoint, L::kAuxCount);
    const PlcArray transition = ArrayAt(in, L::kTransitionParameters, L::kTransitionCount);
    const MoveFields m = MoveFieldsOf<L>(in);
    if (!ref) return Refuse(in, L::kError, L::kErrorId, kErrorIdNoPath);
    for (const PlcArray& a : {end, transition, aux})
        if (!a.values && a.count > 0) return Refuse(in, L::kError, L::kErrorId, kErrorIdMissingArray);
    if (m.buffer == kBufferAborting) return Refuse(in, L::kError, L::kErrorId, kErrorIdBufferMode);
    PathData path(ref);
    ExtraBytes extra(in.PointerAt(L::kExtra));
    const uint64_t n = end.count, k = aux.count, t = transition.count;
    Append append(path, 88 + 8 * (n + k + t) + extra.Count());
    const bool fits = append.Fits();
    int32_t r = 0;
    if (!append.HasBuffer())
        r = kHrNoBuffer;
    else if ((r = CheckDynamics(m.v, m.a, m.d, m.j)) != 0) {
    } else if ((r = CheckMoveBufferMode(m.buffer, m.transition, append.Count())) != 0) {
    } else if ((r = CheckPlainArray(end, fits)) != 0) {
    } else if ((r = CheckPlainArray(transition, fits)) != 0) {
    } else if ((r = CheckTransition(m.transition, transition, fits)) != 0) {
    } else if (!end.values)
        r = kHrNoPosition;
    else if (!aux.values)
        r = kHrAuxPoint;
    else if (aux.count != 2 && aux.count != 3)
        r = kHrMissingArray;
    else if (end.count > 2)
        r = CheckPlainArray(aux, fits);
    else if (end.count == 2)
        r = CheckPlanarAux(in.Get<uint16_t>(L::kCircleMode), aux, fits);
    else
        r = kHrShortEndPoint;
    if (r == 0) {
        if (uint8_t* e = append.Reserve()) {
            Put(e, 0, kEntryCircular);
            Put(e, 4, append.Size());
            Put(e, 52, WriteArrays(e, 88, {end, aux, transition}, extra));
            Put(e, 56, transition.count);
            Put(e, 60, uint32_t(88 + 8 * (n + k)));
            Put(e, 64, in.Get<uint16_t>(L::kCircleMode));
            Put(e, 66, in.Get<uint16_t>(L::kPathChoice));
            Put(e, 68, end.count);
            Put(e, 72, uint32_t(88));
            Put(e, 76, aux.count);
            Put(e, 80, uint32_t(88 + 8 * n));
            WriteMoveFields(e, m);
        } else {
            r = kHrNoRoom;
        }
    }
    Report(path, in, L::kError, L::kErrorId, r);
}

void BlendingMain(void* parameters) {
    using L = BlendingLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    const uint8_t* ref = in.PointerAt(kPathDataAt);
    if (!ref) return Refuse(in, L::kError, L::kErrorId, kErrorIdNoPath);
    PathData path(ref);
    const PlcArray transition = ArrayAt(in, L::kTransitionParameters, L::kTransitionCount);
    const MoveFields m = MoveFieldsOf<L>(in);
    ExtraBytes extra(in.PointerAt(L::kExtra));
    Append append(path, 64 + 8 * uint64_t(transition.count) + extra.Count());
    const bool fits = append.Fits();
    int32_t r = 0;
    if (!append.HasBuffer())
        r = kHrNoBuffer;
    else if ((r = CheckAfterBlend(path)) != 0) {
    } else if ((r = CheckDynamics(m.v, m.a, m.d, m.j)) != 0) {
    } else if (!transition.values && transition.count > 0)
        r = kHrTransitionParameters;
    else if ((r = CheckMoveBufferMode(m.buffer, m.transition, append.Count())) != 0) {
    } else if ((r = CheckPlainArray(transition, fits)) != 0) {
    } else if ((r = CheckTransition(m.transition, transition, fits)) != 0) {
    } else if (uint8_t* e = append.Reserve()) {
        Put(e, 0, kEntryBlending);
        Put(e, 4, append.Size());
        Put(e, 52, WriteArrays(e, 64, {transition}, extra));
        Put(e, 56, transition.count);
        Put(e, 60, uint32_t(64));
        WriteMoveFields(e, m);
    } else {
        r = kHrNoRoom;
    }
    Report(path, in, L::kError, L::kErrorId, r);
}

// ---- dwell, blocker, transform ---------------------------------------------

// Dwell (`blocker` false) and blocker entries.
void ShortEntryMain(void* parameters, bool blocker) {
    using L = ShortLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    const uint8_t* ref = in.PointerAt(kPathDataAt);
    const uint32_t value = in.Get<uint32_t>(L::kValue);
    const uint16_t buffer = in.Get<uint16_t>(L::kBufferMode);
    if (!ref || (blocker && value == 0)) return Refuse(in, L::kError, L::kErrorId, kErrorIdValue);
    if (buffer != kBufferAborting && buffer != kBufferBuffered)
        return Refuse(in, L::kError, L::kErrorId, kErrorIdBufferMode);
    PathData path(ref);
    Append append(path, blocker ? 24 : 32);
    int32_t r = 0;
    if (!append.HasBuffer())
        r = kHrNoBuffer;
    else if ((r = CheckAfterBlend(path)) != 0) {
    } else if (blocker && value == 0)
        r = kHrValue;
    else if ((r = CheckBufferMode(buffer, append.Count())) != 0) {
    } else if (uint8_t* e = append.Reserve()) {
        Put(e, 0, blocker ? kEntryBlocker : kEntryDwell);
        Put(e, 4, append.Size());
        Put(e, 8, in.Get<uint32_t>(L::kInvokeId));
        if (blocker) {
            Put(e, 12, value);
            Put(e, 16, uint8_t(1));  // add the blocker
            Put(e, 18, buffer);
        } else {
            Put(e, 16, double(value) * 0.001);
            Put(e, 24, buffer);
        }
    } else {
        r = kHrNoRoom;
    }
    Report(path, in, L::kError, L::kErrorId, r);
}
void DwellMain(void* parameters) { ShortEntryMain(parameters, false); }
void BlockerMain(void* parameters) { ShortEntryMain(parameters, true); }

void TransformPreparationMain(void* parameters) {
    using L = TransformPreparationLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    const uint8_t* ref = in.PointerAt(kPathDataAt);
    if (!ref) return Refuse(in, L::kError, L::kErrorId, kErrorIdValue);
    PathData path(ref);
    Append append(path, 16);
    int32_t r = 0;
    if (!append.HasBuffer()) {
        r = kHrNoBuffer;
    } else if (uint8_t* e = append.Reserve()) {
        Put(e, 0, kEntryTransform);
        Put(e, 4, append.Size());
        Put(e, 8, in.Get<uint32_t>(L::kOid));
    } else {
        r = kHrNoRoom;
    }
    Report(path, in, L::kError, L::kErrorId, r);
}

// ---- init values -----------------------------------------------------------

constexpr InputDefault kLinearDefaults[] = {
    {LinearLayout::kVelocity, kPlcInvalid},  {LinearLayout::kAcceleration, kPlcDefault},
    {LinearLayout::kDeceleration, kPlcDefault}, {LinearLayout::kJerk, kPlcDefault},
    {LinearLayout::kTransitionMode, kTransitionNone, 2}};
constexpr InputDefault kCircularDefaults[] = {
    {CircularLayout::kPathChoice, 0x3001, 2},      {CircularLayout::kVelocity, kPlcInvalid},
    {CircularLayout::kAcceleration, kPlcDefault},  {CircularLayout::kDeceleration, kPlcDefault},
    {CircularLayout::kJerk, kPlcDefault},          {CircularLayout::kTransitionMode, kTransitionNone, 2}};
constexpr InputDefault kBlendingDefaults[] = {
    {BlendingLayout::kVelocity, kPlcInvalid},  {BlendingLayout::kAcceleration, kPlcDefault},
    {BlendingLayout::kDeceleration, kPlcDefault}, {BlendingLayout::kJerk, kPlcDefault},
    {BlendingLayout::kTransitionMode, kTransitionNone, 2}};
constexpr InputDefault kShortDefaults[] = {{ShortLayout::kBufferMode, kBufferBuffered, 2}};

template <uint32_t Size, const InputDefault* Defaults = nullptr, uint32_t Count = 0>
void PreparationInit(void* parameters) {
    if (!InitIsOnlineChangeCopy(parameters)) InitFields(CallInstance(parameters), Size, Defaults, Count);
}

template <size_t N>
constexpr uint32_t CountOf(const InputDefault (&)[N]) {
    return uint32_t(N);
}

// The init functions: every field cleared, the inputs' init values set.
constexpr PlcFunction kLinearInit = &PreparationInit<LinearLayout::kSize, kLinearDefaults, CountOf(kLinearDefaults)>;
constexpr PlcFunction kCircularInit =
    &PreparationInit<CircularLayout::kSize, kCircularDefaults, CountOf(kCircularDefaults)>;
constexpr PlcFunction kBlendingInit =
    &PreparationInit<BlendingLayout::kSize, kBlendingDefaults, CountOf(kBlendingDefaults)>;
constexpr PlcFunction kShortInit = &PreparationInit<ShortLayout::kSize, kShortDefaults, CountOf(kShortDefaults)>;
constexpr PlcFunction kTransformInit = &PreparationInit<TransformPreparationLayout::kSize>;

}  // namespace

#define TRELVAN_PATH_BLOCK(name, main, init)                                                             \
    const FunctionBlock kMc##name = {&k##name##Stored, &kTrelvanMask, &main, init, &NothingToExit, \
                                     KV_FUNCTION_BLOCK_EXPORTS(MC_##name)}

const FunctionBlock kMcPathDataRef = {&kPathDataRefStored,
                                      &kTrelvanMask,
                                      &PathDataRefMain,
                                      &PathDataRefInit,
                                      &NothingToExit,
                                      KV_FUNCTION_BLOCK_EXPORTS(MC_PATH_DATA_REF),
                                      "CLEARPATH",
                                      &PathDataRefClear,
                                      "MC_PATH_DATA_REF__ClearPath"};

TRELVAN_PATH_BLOCK(MoveLinearAbsolutePreparation, MoveLinearMain, kLinearInit);
TRELVAN_PATH_BLOCK(MoveDirectPreparation, MoveDirectMain, kLinearInit);
TRELVAN_PATH_BLOCK(MoveCircularAbsolutePreparation, CircularMain, kCircularInit);
TRELVAN_PATH_BLOCK(MoveBlendingPreparation, BlendingMain, kBlendingInit);
TRELVAN_PATH_BLOCK(DwellTimePreparation, DwellMain, kShortInit);
TRELVAN_PATH_BLOCK(BlockerPreparation, BlockerMain, kShortInit);
TRELVAN_PATH_BLOCK(SetCoordinateTransformPreparation, TransformPreparationMain, kTransformInit);

}  // namespace trelvan
