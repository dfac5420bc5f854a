// Sum-up requests: many reads, writes, read-writes and notification
// requests in one read-write request. Every length rule is checked in 64
// bits before any item runs: the item count is bounded by the write length
// over the item size before an item is read, and every item's length by
// what is left of the answer.
#include <cstring>

#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"
#include "runtime/pexclient/nux_address.h"

namespace {

// Checks a batch request as a whole, runs its items in order and answers with one packet: a small
// head per item where the group has one, then the data. The kSumRead and kSumReadLengths groups
// call PexReadValue directly. The others go through the ordinary request handlers with a loopback
// address, one item at a time, and each answer lands in a record registered in pending_ under the
// batch number. The two notification answer methods divide on that same loopback address, so
// sub-request answers stay inside and the rest go to CPexServer.
constexpr uint32_t kSumRead = 0xF080;
constexpr uint32_t kSumWrite = 0xF081;
constexpr uint32_t kSumReadWrite = 0xF082;
constexpr uint32_t kSumReadLengths = 0xF083;
constexpr uint32_t kSumReadPacked = 0xF084;
constexpr uint32_t kSumAdd = 0xF085;
constexpr uint32_t kSumDelete = 0xF086;

}  // namespace

bool IsSumUpGroup(uint32_t group) { return group >= kSumRead && group <= kSumDelete; }

// For a sub-request of SumUp, invokeId is the batch number that finds the waiting record, and the
// handle goes along as the item's value.
uint32_t CPexWatchServerR0::PexAddNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                                     uint32_t handle) {
    if (IsLoopbackNetId(*target)) return CompletePendingSubRequest(invokeId, result, handle);
    return CPexServer::PexAddNotificationAnswer(target, invokeId, result, handle);
}

uint32_t CPexWatchServerR0::PexDeleteNotificationAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) {
    if (IsLoopbackNetId(*target)) return DeliverLocalAnswer(invokeId, result, 0, nullptr);
    return CPexServer::PexDeleteNotificationAnswer(target, invokeId, result);
}

// W is the byte count at d and R the room for the answer. Offset carries the item count, except
// that kSumRead also takes zero, which asks for data without per-item results. Each path ends in
// one answer, from fail or from SendAnswerPacket.
void CPexWatchServerR0::SumUp(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                              uint32_t R, uint32_t W, const uint8_t* d) {
    auto fail = [&](uint32_t r) { PexReadWriteAnswer(source, invokeId, r, 0, nullptr); };
    const uint32_t item = group == kSumReadWrite ? 16 : group == kSumAdd ? 40 : group == kSumDelete ? 4 : 12;
    uint64_t n = offset;
    // The item count first, from the write length.
    if (group == kSumRead || group == kSumReadLengths || group == kSumReadPacked) {
        if (W == 0 || W % 12) return fail(kPexErrBadSize);
        n = W / 12;
        // W = 36 makes three items: kSumRead then accepts offset 0 or 3, the other two reads only
        // 3.
        if (group == kSumRead ? (offset != 0 && offset != n) : offset != n) return fail(kPexErrBadOffset);
    } else if (n * item > W) {
        return fail(kPexErrBadSize);
    }
    uint64_t sumRead = 0, sumWrite = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* it = d + i * item;
        if (group == kSumReadWrite) {
            sumRead += LoadU32(it + 8);
            sumWrite += LoadU32(it + 12);
        } else if (group != kSumAdd && group != kSumDelete) {
            // The write lengths of kSumWrite are added up here too, which is why its check below
            // compares W with sumRead.
            sumRead += LoadU32(it + 8);
        }
    }
    uint64_t answerSize = 0;
    bool ok = true;
    switch (group) {
        // Reads of 4, 2 and 8 bytes need R = 3 * 4 + 14 = 26 with results and R = 14 without.
        case kSumRead: ok = R == (offset ? 4 * n : 0) + sumRead; answerSize = R; break;
        case kSumReadLengths: ok = R == 8 * n + sumRead; answerSize = R; break;
        case kSumReadPacked: ok = R >= 8 * n + sumRead; answerSize = 8 * n + sumRead; break;
        case kSumWrite: ok = W == 12 * n + sumRead && R >= 4 * n; answerSize = 4 * n; break;
        case kSumReadWrite: ok = W == 16 * n + sumWrite && R >= 8 * n + sumRead; answerSize = 8 * n + sumRead; break;
        case kSumAdd: ok = W == 40 * n && R >= 8 * n; answerSize = 8 * n; break;
        case kSumDelete: ok = W == 4 * n && R >= 4 * n; answerSize = 4 * n; break;
        default: return fail(kPexErrNotSupported);
    }
    // Where ok holds, answerSize is at most R, so narrowing it to 32 bits below loses nothing.
    if (!ok || answerSize > kPexMaxReadLength) return fail(kPexErrBadSize);
    const uint32_t count = static_cast<uint32_t>(n);
    auto* packet = static_cast<uint8_t*>(AllocAnswerPacket(static_cast<uint32_t>(answerSize), 0));
    if (!packet) return fail(kPexErrNoMemory);
    uint8_t* out = packet + 40;
    std::memset(out, 0, answerSize);
    uint32_t answerLength = static_cast<uint32_t>(answerSize);

    if (group == kSumRead || group == kSumReadLengths) {
        const uint32_t head = group == kSumRead ? (offset ? 4 : 0) : 8;
        uint8_t* data = out + uint64_t(head) * count;
        uint32_t whole = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* it = d + i * 12;
            const uint32_t length = LoadU32(it + 8);
            uint32_t got = length;
            const uint32_t r = PexReadValue(LoadU32(it), LoadU32(it + 4), &got, data);
            // A failed item still fills its whole field, with zeros, so no partly read bytes go
            // out.
            if (r || got > length) {
                std::memset(data, 0, length);
                got = length;
            } else {
                std::memset(data + got, 0, length - got);
            }
            // Without heads there is no place for an item's result, so the first failure ends the
            // batch and becomes the result of the whole answer, with length 0.
            if (head == 0 && r) {
                whole = r;
                break;
            }
            if (head) StoreU32(out + i * head, r);
            if (head == 8) StoreU32(out + i * 8 + 4, r ? length : got);
            // The step is the requested length, not the one read: a 2-byte value read into an
            // 8-byte item leaves six zero bytes, and the next item starts at 8.
            data += length;
        }
        StoreU32(packet + 32, whole);
        StoreU32(packet + 36, whole ? 0 : answerLength);
        SendAnswerPacket(true, source, invokeId, packet);
        return;
    }

    // Through loopback sub-requests, answered into the waiting record.
    const uint32_t batch = __atomic_add_fetch(&activeRequests_, 1, __ATOMIC_SEQ_CST);
    PexWaitingRecord waiting{kPexErrAccessRefused, 0, nullptr};
    const bool withRequester = group == kSumAdd || group == kSumDelete;
    // The table works with the address of a local record, so the entry must be removed before this
    // method returns.
    if (!pending_.InsertOrUpdate(batch, &waiting, withRequester ? source : nullptr)) {
        PexFreeBuffer(packet);
        return fail(kPexErrNoFreeEntry);
    }
    NuxAddress loop{};
    loop.netId[0] = loop.netId[1] = 255;
    const uint32_t head = group == kSumWrite || group == kSumDelete ? 4 : 8;
    uint8_t* data = out + uint64_t(head) * count;
    const uint8_t* input = d + uint64_t(item) * count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* it = d + uint64_t(i) * item;
        // Reset for each item, or one that gets no answer would repeat the result of the item
        // before it.
        waiting.result = kPexErrAccessRefused;
        waiting.lengthOrValue = 0;
        waiting.data = nullptr;
        switch (group) {
            case kSumReadPacked:
                // Goes in as the room at data and is read back after the call as the length to
                // report and to advance by.
                waiting.lengthOrValue = LoadU32(it + 8);
                waiting.data = data;
                PexReadInd(&loop, batch, LoadU32(it), LoadU32(it + 4), LoadU32(it + 8));
                break;
            case kSumWrite:
                PexWriteInd(&loop, batch, LoadU32(it), LoadU32(it + 4), LoadU32(it + 8), input);
                input += LoadU32(it + 8);
                break;
            case kSumReadWrite:
                waiting.lengthOrValue = LoadU32(it + 8);
                waiting.data = data;
                PexReadWriteInd(&loop, batch, LoadU32(it), LoadU32(it + 4), LoadU32(it + 8), LoadU32(it + 12), input);
                input += LoadU32(it + 12);
                break;
            case kSumAdd: {
                uint8_t attributes[32];
                std::memcpy(attributes, it + 8, 32);
                PexAddNotificationInd(&loop, batch, LoadU32(it), LoadU32(it + 4), attributes);
                break;
            }
            case kSumDelete:
                PexDeleteNotificationInd(&loop, batch, LoadU32(it));
                break;
        }
        StoreU32(out + uint64_t(i) * head, waiting.result);
        if (head == 8) StoreU32(out + uint64_t(i) * 8 + 4, waiting.lengthOrValue);
        if (group == kSumReadPacked || group == kSumReadWrite) data += waiting.lengthOrValue;
    }
    pending_.Remove(batch);
    // Packed data leaves no gaps: two reads of 8 and 4 bytes that yield 2 and 4 give 16 + 6 = 22
    // bytes, not the 28 allocated.
    if (group == kSumReadPacked || group == kSumReadWrite) answerLength = static_cast<uint32_t>(data - out);
    StoreU32(packet + 36, answerLength);
    SendAnswerPacket(true, source, invokeId, packet);
}
