// Answers of a Pex peer as our clients read them: the result word, the
// bytes and the reported length of every answer to the asynchronous file
// client's open, read, write and close, to plain read-write, read and write
// requests of the Pex client and to the boot-data store's read and write jobs. The answers
// come either through a host task's port from the router (as the system
// service's answers would) or from a port that reports any length word and
// may fail its poll. Every accepted send completes exactly once, with what
// the answer held: a failure with a non-zero code, a read with the answer's
// own bytes and length (never more than asked for), an open with the handle
// only when the answer carries one; a refused send never completes; a job
// ends within its time and a curve changes only when the whole job succeeds;
// no handle stays out and nothing stays allocated.
#include <cstring>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_store.h"
#include "fuzz_support.h"
#include "host/pex_router.h"
#include "host/tasks.h"
#include "ortelia/ortelia.h"
#include "runtime/pexclient/nux_address.h"

namespace {
namespace pex_answers_fuzz {

// What the peer answered to one request, as the client must see it.
struct Answer {
    // `ForgetLast` sets this back to false before a request, which lets `Expect` tell a fresh
    // answer from that of an earlier one.
    bool given = false;     // the request reached the peer
    bool never = false;     // no answer comes: the client's time runs out
    bool pollFails = false; // the port's poll fails (raw port only)
    uint32_t result = 0;
    uint32_t word = 0;           // the length word the port reports
    std::vector<uint8_t> buffer; // the read buffer as the answer left it
    uint32_t group = 0;
    uint32_t offset = 0;
    // The bytes the client sent, kept so that a test can compare them with its payload.
    std::vector<uint8_t> written;
};

// Answers from the input: a kind byte, then the result, the length and the
// bytes.
Answer NextAnswer(FuzzInput& in, uint32_t readLength, bool rawPort) {
    Answer a;
    a.given = true;
    const uint8_t kind = in.Byte();
    // The kind byte is split up: bits 0 and 1 pick the result, bit 2 the width of the length, and
    // for the raw port bit 3 a free length word, bits 4 and 5 a failing poll, bits 6 and 7 a
    // missing answer.
    switch (kind & 3) {
        case 0: a.result = 0; break;
        case 1: a.result = in.Byte(); break;
        case 2: a.result = in.U16(); break;
        default: a.result = in.U32(); break;
    }
    const size_t want = (kind & 4) ? in.U16() : in.Byte();
    std::vector<uint8_t> data = in.Bytes(want);
    // The router drops a failure's bytes and keeps at most the read length.
    if (!rawPort && a.result != 0) data.clear();
    if (data.size() > readLength) data.resize(readLength);
    // The buffer has the full read length whatever the answer brings: 10 bytes for a read of 100
    // leave 90 zeros behind them.
    a.buffer.assign(readLength, 0);
    if (!data.empty()) std::memcpy(a.buffer.data(), data.data(), data.size());
    a.word = uint32_t(data.size());
    if (rawPort) {
        // The word may now claim more or less than the bytes present, for instance 0xFFFFFFFF for
        // a read of 4. `Expect` caps it at the read length.
        if (kind & 8) a.word = in.U32();
        a.pollFails = (kind & 0x30) == 0x30;
        // Takes both top bits and a further byte whose low three bits are zero. That further byte
        // is read from the input only when both top bits are set.
        a.never = (kind & 0xC0) == 0xC0 && (in.Byte() & 7) == 0;
    }
    return a;
}

// The system service at the router: answers each request from the input.
class ScriptedService final : public HostPexService {
public:
    FuzzInput* in = nullptr;
    Answer last;
    HostPexAnswer ReadWrite(uint32_t group, uint32_t offset, uint32_t readLength, const uint8_t* data,
                            uint32_t length) override {
        // The answer is kept in `last` before it is returned, so the test can work out the outcome
        // from the same data the client receives.
        last = NextAnswer(*in, readLength, false);
        last.group = group;
        last.offset = offset;
        last.written.assign(data, data + length);
        HostPexAnswer answer;
        answer.result = last.result;
        // Only the answer's own bytes go back, without the zero tail. `word` cannot exceed the
        // buffer here, because a free length word is drawn for the raw port alone.
        answer.data.assign(last.buffer.begin(), last.buffer.begin() + last.word);
        return answer;
    }
};

// A port that answers in its first poll with any length word, or fails
// the poll, or never answers.
class RawPort final : public ITaskPexPort {
public:
    FuzzInput* in = nullptr;
    Answer last;
    bool refuseHandle = false;
    bool refuseSend = false;

    // Counts from 0 and deletes nothing, as the port is a member of `World`. A count other than 0
    // at the end of the run is a reference lost or given back twice.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = iid == kIidTaskPexPort ? static_cast<ITaskPexPort*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE_;
        AddRef();
        return S_OK_;
    }
    HRESULT ReserveHandle(uint16_t* handle, uint32_t, uint32_t) override {
        // One handle, number 9, is out at a time. A second reservation before the first is
        // released or used up by a refused send fails.
        if (refuseHandle || live_) return E_FAIL_;
        *handle = 9;
        live_ = true;
        sent_ = false;
        return S_OK_;
    }
    HRESULT SendReadRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                            uint32_t second, uint32_t length, void* buffer) override {
        // Reads and writes go through the combined request with the other half empty, so one place
        // checks the handle, draws the answer and records what was sent.
        return SendReadWriteRequest(handle, invokeId, target, first, second, length, buffer, 0, nullptr);
    }
    HRESULT SendWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                             uint32_t second, uint32_t length, const void* data) override {
        return SendReadWriteRequest(handle, invokeId, target, first, second, 0, nullptr, length, data);
    }
    HRESULT SendReadWriteRequest(uint16_t handle, uint32_t, const NuxAddress*, uint32_t group, uint32_t offset,
                                 uint32_t readLength, void* readBuffer, uint32_t writeLength,
                                 const void* writeData) override {
        FUZZ_CHECK(handle == 9 && live_ && !sent_, "a send under the handle reserved for it");
        if (refuseSend) {
            // A refused send uses up the handle. A client that still released it afterwards would
            // trip the check in `ReleaseHandle`.
            live_ = false;
            return Hr(0x98110702u);
        }
        // The answer is drawn at the send and not at the poll, so the expected outcome is known
        // before the client polls for the first time.
        last = NextAnswer(*in, readLength, true);
        last.group = group;
        last.offset = offset;
        const uint8_t* w = static_cast<const uint8_t*>(writeData);
        last.written.assign(w, w + writeLength);
        // The client's own read buffer, written to in a later poll. It has to stay in place until
        // the request is finished.
        buffer_ = static_cast<uint8_t*>(readBuffer);
        sent_ = true;
        return S_OK_;
    }
    HRESULT PollResponse(uint16_t handle, uint32_t* result, uint32_t* word, void*) override {
        FUZZ_CHECK(handle == 9 && live_ && sent_, "a poll of a sent request");
        // A missing answer is tested before a failing poll, the same order as in `Expect`. An
        // answer with both set has to count as timed out.
        if (last.never) return Hr(0x9811071Eu);
        if (last.pollFails) return E_FAIL_;
        // Copies the whole read length, even when the length word says less or the result is a
        // failure. The client has to go by the result and the word, not by what appears in its
        // buffer.
        if (!last.buffer.empty()) std::memcpy(buffer_, last.buffer.data(), last.buffer.size());
        *result = last.result;
        *word = last.word;
        return S_OK_;
    }
    HRESULT ReleaseHandle(uint16_t handle) override {
        FUZZ_CHECK(handle == 9 && live_, "only a live handle goes back");
        // Valid with or without an answer, so a request that timed out or whose poll failed can
        // give its handle back as well.
        live_ = false;
        return S_OK_;
    }
    bool Live() const { return live_; }
    uint32_t refs_ = 0;

private:
    bool live_ = false;
    bool sent_ = false;
    uint8_t* buffer_ = nullptr;
};

// Names the same address under which the scripted service is routed, so requests sent through the
// router arrive there.
class FileServiceAddress final : public PexAddressSource {
public:
    void GetTargetAddress(NuxAddress* address) override {
        *address = MakeNuxAddress(kFileServiceNetIdLow, kFileServiceNetIdHigh, kFileServicePort);
    }
};

// A curve on the stack of `Job`: its reference counts are fixed values and releasing it frees
// nothing. `sets` counts the calls that replace the points, so a test can tell an untouched curve
// from one set to equal points.
class Curve final : public IValveCharacteristicCurve {
public:
    std::vector<ValveCurvePair> points;
    int sets = 0;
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
        ++sets;
        points.assign(pairs, pairs + count);
        return S_OK_;
    }
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override {
        // Asking for more points than there are fails and copies nothing, while asking for fewer
        // gives the first ones.
        if (count > points.size()) return E_FAIL_;
        if (count > 0) std::memcpy(pairs, points.data(), count * sizeof(ValveCurvePair));
        return S_OK_;
    }
    HRESULT GetPointCount(uint32_t* count) override {
        *count = uint32_t(points.size());
        return S_OK_;
    }
};

// One run: the port, the peer behind it and the answer of the last send.
struct World {
    bool raw = false;
    HostPexRouter router;
    ScriptedService service;
    HostTask task{HostTaskConfig{0x03010010, "fuzz", 1000000, 0, 0}};
    RawPort rawPort;

    // Returned without an added reference. Whoever keeps the port has to add one.
    ITaskPexPort* Port() { return raw ? static_cast<ITaskPexPort*>(&rawPort) : &task; }
    const Answer& Last() const { return raw ? rawPort.last : service.last; }
    // Has to run before each request whose outcome is checked. Otherwise a request that got lost
    // would be judged by the previous answer.
    void ForgetLast() {
        service.last = Answer{};
        rawPort.last = Answer{};
    }
    size_t HandlesOut() const { return raw ? (rawPort.Live() ? 1 : 0) : task.PexHandlesOut(); }
    void Faults(FuzzInput& in) {
        // Each fault needs its whole group of bits: 0x3A has bits 3 to 5 set, so sends are
        // refused, while its low bits give 3 polls until an answer. The settings stay in force
        // until the next call.
        const uint8_t f = in.Byte();
        HostPexFaults faults;
        faults.refuseHandle = (f & 0x07) == 0x07;
        faults.refuseSend = (f & 0x38) == 0x38;
        faults.neverAnswer = (f & 0xC0) == 0xC0 && (in.Byte() & 7) == 0;
        faults.answerPolls = 1 + (f & 3);
        router.SetFaults(faults);
        // The raw port takes over the two refusals only. Whether it answers or fails a poll is
        // drawn anew with each of its answers.
        rawPort.refuseHandle = faults.refuseHandle;
        rawPort.refuseSend = faults.refuseSend;
    }
};

// What a request completes with, from the answer the peer gave.
struct Outcome {
    bool timedOut;
    uint32_t error;   // 0: answered with success
    uint32_t length;  // the answer's own length, at most the read length
};

// Call this after an accepted send and before the next one, because it judges the last answer. The
// tests run in the order in which a client would meet the events: no answer, a failed poll, a
// failure result, then success.
Outcome Expect(const World& w, uint32_t readLength) {
    const Answer& a = w.Last();
    // Holds for unanswered requests too: the peer must have been asked even if its answer is then
    // held back.
    FUZZ_CHECK(a.given, "a sent request reaches the peer");
    const bool never = w.raw ? a.never : w.router.Faults().neverAnswer;
    if (never) return {true, kPexErrorTimedOut, 0};
    if (a.pollFails) return {false, kPexErrorGeneral, 0};
    if (a.result != 0) return {false, PexAnswerErrorCode(a.result), 0};
    // For a read of 4 bytes a reported word of 0xFFFFFFFF becomes 4, and a word of 3 stays 3.
    return {false, 0, a.word < readLength ? a.word : readLength};
}

// An answer of fewer than 4 bytes counts as 0, even if the buffer behind it holds other bytes.
uint32_t LeadingWord(const Answer& a, uint32_t length) {
    uint32_t v = 0;
    if (length >= 4) std::memcpy(&v, a.buffer.data(), 4);
    return v;
}

// A few polls more than the client's own limit, so a request that times out still completes within
// the loop.
constexpr int kPollBound = int(kPexPollLimit) + 8;

// Sends one request through the file client, works out from the peer's answer what must follow,
// and compares that with the completion and the client's file handle. The client is shared between
// calls, so a handle from an earlier open is used by later requests.
void FileOperation(World& w, FuzzInput& in, AsyncFileClient& client, uint8_t op) {
    int calls = 0;
    // Filled with 9s, so a completion that left a field unset would not pass for a proper result.
    AsyncFileResult got{9, 9, nullptr, 9};
    std::vector<uint8_t> bytes;
    AsyncFileCompletion completion = [&](const AsyncFileResult& r) {
        ++calls;
        got = r;
        // Copied during the call, so the comparison further down does not depend on the client's
        // buffer still being there.
        if (r.data) bytes.assign(r.data, r.data + r.length);
    };
    const uint32_t handleBefore = client.FileHandle();
    uint32_t readLength = 0;
    std::vector<uint8_t> payload;
    w.ForgetLast();
    bool sent = false;
    switch (op) {
        case 0: {
            std::vector<uint8_t> name = in.Bytes(in.Byte() % 24);
            std::string path(name.begin(), name.end());
            // `Open` takes a C string, so bytes after a zero never get sent. Without the cut, the
            // length check below would expect them.
            path = path.c_str();  // up to its first zero
            if (path.empty()) path = "f";
            readLength = 4;
            sent = client.Open(path.c_str(), in.U32(), in.U16(), std::move(completion));
            if (sent) {
                // The closing zero belongs to the request: the path "f" has to arrive as 2 bytes.
                FUZZ_CHECK(w.Last().group == kFileGroupOpen && w.Last().written.size() == path.size() + 1 &&
                               std::memcmp(w.Last().written.data(), path.c_str(), path.size() + 1) == 0,
                           "an open sends its path with its zero");
            }
            break;
        }
        case 1:
            readLength = in.U16() % 20000;
            sent = client.Read(readLength, std::move(completion));
            break;
        case 2:
            // The answer to a write is a 4-byte count, while the payload travels in the other
            // direction.
            readLength = 4;
            payload = in.Bytes(in.Byte());
            sent = client.Write(payload.empty() ? nullptr : payload.data(), uint32_t(payload.size()),
                                std::move(completion));
            if (sent) FUZZ_CHECK(w.Last().written == payload, "a write sends its bytes");
            break;
        default:
            readLength = 0;
            sent = client.Close(std::move(completion));
            break;
    }
    if (!sent) {
        // Polled a few more times to catch a completion that would arrive late for a request the
        // caller was told had not been sent.
        for (int i = 0; i < 3; ++i) client.Poll();
        FUZZ_CHECK(calls == 0 && !client.IsBusy(), "a refused send never completes");
        FUZZ_CHECK(client.FileHandle() == handleBefore, "a refused send keeps the handle");
        return;
    }
    // After an open, the file handle travels in the offset field. The open itself has no handle
    // yet and is left out.
    if (op != 0) FUZZ_CHECK(w.Last().offset == handleBefore, "requests after the open name its handle");
    const Outcome e = Expect(w, readLength);
    for (int i = 0; i < kPollBound && calls == 0; ++i) client.Poll();
    FUZZ_CHECK(calls == 1 && !client.IsBusy(), "an accepted send completes once");
    // Further polls after the end must not deliver the same answer twice.
    for (int i = 0; i < 2; ++i) client.Poll();
    FUZZ_CHECK(calls == 1, "and only once");
    if (e.error != 0) {
        FUZZ_CHECK(got.success == 0 && got.code == e.error && got.data == nullptr && got.length == 0,
                   "a failed answer completes with its code");
        // Applies to every operation: a failed close leaves the file open, and a failed open
        // leaves the earlier handle in place.
        FUZZ_CHECK(client.FileHandle() == handleBefore, "a failed answer keeps the handle");
        return;
    }
    const Answer& a = w.Last();
    switch (op) {
        case 0: {
            // Success with too few bytes is no open: 3 bytes give handle 0, which the client has
            // to report as a general failure.
            const uint32_t handle = LeadingWord(a, e.length);
            if (handle == 0) {
                FUZZ_CHECK(got.success == 0 && got.code == kPexErrorGeneral, "an open without a handle fails");
                FUZZ_CHECK(client.FileHandle() == handleBefore, "and opens nothing");
            } else {
                FUZZ_CHECK(got.success == 1 && client.FileHandle() == handle, "an open takes the answer's handle");
            }
            break;
        }
        case 1:
            FUZZ_CHECK(got.success == 1 && got.length == e.length, "a read hands the answer's own length");
            // The length is tested first, since an empty read leaves `bytes` without storage to
            // compare.
            FUZZ_CHECK(e.length == 0 || std::memcmp(bytes.data(), a.buffer.data(), e.length) == 0,
                       "a read hands the answer's bytes");
            break;
        case 2:
            FUZZ_CHECK(got.success == 1 && got.code == LeadingWord(a, e.length), "a write hands the count answered");
            break;
        default:
            FUZZ_CHECK(got.success == 1 && client.FileHandle() == 0, "a close lets the handle go");
            break;
    }
}

void PlainRequest(World& w, FuzzInput& in) {
    FileServiceAddress address;
    PexClient pex(&address);
    pex.SetPort(w.Port());
    // The kind: read-write, read (no data written) or write (nothing read).
    const uint8_t kind = in.Byte() % 3;
    const uint32_t group = in.U32();
    const uint32_t offset = in.U32();
    const uint32_t readLength = kind == 2 ? 0 : in.U16() % 20000;
    std::vector<uint8_t> payload = kind == 1 ? std::vector<uint8_t>{} : in.Bytes(in.Byte());
    int calls = 0;
    // Starts at -1, which matches neither success nor a completion that was skipped.
    int32_t status = -1;
    uint64_t handed = 0;
    std::vector<uint8_t> bytes;
    w.ForgetLast();
    PexCompletion completion = [&](int32_t s, const void* data, uint64_t length) {
        ++calls;
        status = s;
        handed = length;
        if (data) bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    };
    const void* written = payload.empty() ? nullptr : payload.data();
    // Mind the order of the arguments: `SendRead` and `SendWrite` take the offset before the
    // group, `SubmitPexReadWrite` the group before the offset.
    PexSubmitResult sent =
        kind == 1   ? pex.SendRead(offset, group, readLength, std::move(completion))
        : kind == 2 ? pex.SendWrite(offset, group, uint32_t(payload.size()), written, std::move(completion))
                    : pex.SubmitPexReadWrite(group, offset, readLength, uint32_t(payload.size()), written,
                                             std::move(completion));
    if (sent.status != 0) {
        // A refused send returns no request object, so `sent.request` may be used only past this
        // branch.
        FUZZ_CHECK(!sent.request && pex.PendingCount() == 0, "a refused send keeps nothing");
        pex.Poll();
        FUZZ_CHECK(calls == 0, "a refused send never completes");
        return;
    }
    const Outcome e = Expect(w, readLength);
    for (int i = 0; i < kPollBound && calls == 0; ++i) pex.Poll();
    FUZZ_CHECK(calls == 1 && pex.PendingCount() == 0 && sent.request->Done(), "a sent request completes once");
    // The completion's status is signed. It is compared as unsigned so that codes with the top bit
    // set match.
    FUZZ_CHECK(uint32_t(status) == e.error, "with the answer's code");
    if (e.error != 0) {
        FUZZ_CHECK(handed == 0 && bytes.empty() && sent.request->AnswerLength() == 0, "a failure hands no bytes");
        return;
    }
    if (kind == 2) {
        FUZZ_CHECK(handed == 0 && bytes.empty(), "a write's completion hands no data");
        FUZZ_CHECK(w.Last().written == payload, "a write sends its bytes");
        return;
    }
    FUZZ_CHECK(sent.request->AnswerLength() == e.length, "the answer's own length, bounded by the read length");
    // The completion gets the buffer at its full size, unlike `AnswerLength`. For a read of 100
    // answered with 10 bytes, the length is 10, yet 100 bytes are handed over, the last 90 being
    // zero.
    FUZZ_CHECK(handed == readLength && bytes.size() == readLength, "the whole buffer goes to the completion");
    FUZZ_CHECK(readLength == 0 || std::memcmp(bytes.data(), w.Last().buffer.data(), readLength) == 0,
               "the buffer as the answer left it");
}

ValveCurveFileRequest MakeRequest(Curve& curve, World& w, RtSharedPtr<CommandStatus>& status) {
    ValveCurveFileRequest request;
    request.name = RtString("Fuzz");
    // `Adopt` takes over a reference without adding one. The curve needs none added because its
    // counts are fixed, but the port counts for real, hence the `AddRef` before it is adopted
    // below.
    request.curve.ref = InterfaceRef<IValveCharacteristicCurve>::Adopt(&curve);
    request.filePath = RtString("fuzz.bootdata");
    w.Port()->AddRef();
    request.owner.ref = InterfaceRef<IComponentBase>::Adopt(w.Port());
    request.status.status = status;
    return request;
}

// Runs one boot-data job to its end. `write` selects saving the curve to the file, otherwise the
// curve is loaded from the peer's answers.
void Job(World& w, FuzzInput& in, bool write) {
    Curve curve;
    const uint8_t points = in.Byte() % 4;
    // Three points come out as (0, 0), (1, 0.25) and (2, 0.5). With none, the job runs on an empty
    // curve.
    for (uint8_t i = 0; i < points; ++i) curve.points.push_back({double(i), double(i) / 4});
    const std::vector<ValveCurvePair> before = curve.points;
    FuzzLogger logger;
    RtSharedPtr<CommandStatus> status = MakeSharedInPlace<BasicCommandStatus>();
    ValveCurveFileRequest request = MakeRequest(curve, w, status);
    {
        BootDataStart s =
            write ? StartBootDataWrite(request, false, &logger) : StartBootDataRead(request, false, &logger);
        FUZZ_CHECK(s.result == S_OK_ && s.job, "the job starts");
        // Polled each 1 ms until past the job's own time-out, which ends a
        // job whose step could not even be sent.
        int64_t t = 0;
        // `t` counts milliseconds and `Poll` takes nanoseconds. The clock is simulated, so 5.2
        // seconds pass without waiting.
        for (; t < 5200 && !s.job->IsFinished(); ++t) s.job->Poll(t * 1000000);
        FUZZ_CHECK(s.job->IsFinished(), "a job ends within its time");
        // A failed job also reaches Done. Whether it worked shows in the error id alone.
        FUZZ_CHECK(status->PrimaryState() == kCommandDone, "the job ends as Done");
        const uint32_t error = uint32_t(status->PrimaryErrorId());
        // Failure codes must have the top bit set, so a small result word from the peer cannot be
        // passed on unchanged.
        FUZZ_CHECK(error == 0 || (error & 0x80000000u) != 0, "a job's failure never reads as success");
        if (write) {
            FUZZ_CHECK(curve.sets == 0, "a write leaves the curve alone");
        } else if (error == 0) {
            FUZZ_CHECK(curve.sets == 1, "a read that succeeds sets the curve once");
        } else {
            // The points are compared bit for bit with the copy taken before the job, so a read
            // that broke off halfway must not have left part of a curve behind.
            FUZZ_CHECK(curve.points.size() == before.size() &&
                           (before.empty() ||
                            std::memcmp(curve.points.data(), before.data(), before.size() * sizeof(ValveCurvePair)) ==
                                0),
                       "a failed read leaves the curve's points");
        }
        for (const std::string& line : logger.lines) FUZZ_CHECK(IsOnePrintableLine(line), "one printable line");
    }
    // Runs after the block above has destroyed the job, which worked on this request's file
    // context.
    DestroyFileAccessContext(request);
}

}  // namespace pex_answers_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fz = pex_answers_fuzz;
    FuzzInput in(data, size);
    // Taken before the world is built and compared after it is gone, so its own allocations cancel
    // out.
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    {
        fz::World w;
        w.raw = in.Byte() & 1;
        w.service.in = &in;
        w.rawPort.in = &in;
        // The service is routed in both modes. With the raw port chosen, requests simply do not
        // pass through the router.
        w.router.Route(MakeNuxAddress(kFileServiceNetIdLow, kFileServiceNetIdHigh, kFileServicePort), &w.service);
        w.task.SetPexRouter(&w.router);
        {
            // The client lives in a block of its own, because it may hold the port and has to be
            // gone before the references are counted.
            AsyncFileClient client(w.Port());
            for (int step = 0; step < 24 && !in.Empty(); ++step) {
                // 0 to 3 are file operations, 4 a plain request, 5 new fault settings, 6 a job
                // that reads and 7 one that writes.
                const uint8_t op = in.Byte() % 8;
                if (op < 4) {
                    fz::FileOperation(w, in, client, op);
                } else if (op == 4) {
                    fz::PlainRequest(w, in);
                } else if (op == 5) {
                    w.Faults(in);
                } else {
                    fz::Job(w, in, op == 7);
                }
                // Checked after each step, so a handle lost by a time-out or a refused send shows
                // at the step that lost it.
                FUZZ_CHECK(w.HandlesOut() == 0, "no handle stays out");
            }
        }
        FUZZ_CHECK(w.rawPort.refs_ == 0 && w.task.OutstandingReferences() == 0, "every port reference given back");
        w.task.SetPexRouter(nullptr);
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == blocks, "nothing left allocated");
    return 0;
}
