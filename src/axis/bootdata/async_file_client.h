// Files of the runtime's system service, reached with Pex read-write
// requests on the local router: one open, read or write and close of one
// file at a time. Each operation sends one request and returns at once;
// Poll picks the answer up and calls the operation's completion, so
// completions run in the task that polls.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/pexclient/pex_client.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kFileGroupOpen = 120;
inline constexpr uint32_t kFileGroupClose = 121;
inline constexpr uint32_t kFileGroupRead = 122;
inline constexpr uint32_t kFileGroupWrite = 123;
inline constexpr uint16_t kFileOpenRead = 17;
inline constexpr uint16_t kFileOpenWrite = 18;
// The system service: net id 127.0.0.1.1.1, port 10000.
inline constexpr uint32_t kFileServiceNetIdLow = 0x0100007Fu;
inline constexpr uint16_t kFileServiceNetIdHigh = 0x0101;
inline constexpr uint16_t kFileServicePort = 10000;

// What a completion receives. Open, write and close: on success `code` is
// the answer's value (the count written for a write); on failure the
// service's error code, 0 for a request that ended without an answer. A
// successful read hands the bytes the answer held in `data` and `length`.
struct AsyncFileResult {
    uint8_t success;
    uint32_t code;
    const uint8_t* data;
    uint64_t length;
};
using AsyncFileCompletion = RtCallable<void(const AsyncFileResult&)>;

class AsyncFileClient {
public:
    // Takes a reference on the port.
    explicit AsyncFileClient(ITaskPexPort* port);
    // A request still in flight goes uncalled; its handle goes back to the
    // port.
    virtual ~AsyncFileClient();  // 0
    AsyncFileClient(const AsyncFileClient&) = delete;
    AsyncFileClient& operator=(const AsyncFileClient&) = delete;

    // Each is false, sends nothing and never completes while a request is
    // in flight or when the send is refused. The open mode replaces the low
    // 16 bits of the mode word.
    virtual bool Open(const char* path, uint32_t modeWord, uint16_t openMode, AsyncFileCompletion completion);  // 1
    virtual bool Write(const uint8_t* data, uint32_t length, AsyncFileCompletion completion);  // 2
    virtual bool Read(uint32_t maxLength, AsyncFileCompletion completion);                     // 3
    virtual bool Close(AsyncFileCompletion completion);                                        // 4
    virtual bool IsBusy() const;                                                               // 5
    // Polls the Pex client and delivers a finished request.
    virtual void Poll();  // 6

    uint32_t FileHandle() const { return handle_; }

private:
    enum class Kind : uint8_t { kOpen, kClose, kRead, kWrite };

    // The Pex client reads the target under the lock at every send.
    class AddressAccessor final : public PexAddressSource {
    public:
        AddressAccessor();
        ~AddressAccessor() override;
        AddressAccessor(const AddressAccessor&) = delete;
        AddressAccessor& operator=(const AddressAccessor&) = delete;
        void GetTargetAddress(NuxAddress* address) override;
        void SetTargetAddress(const NuxAddress& address);

    private:
        RtSpinLock lock_{};
        NuxAddress address_{};
    };

    struct FileRequest {
        FileRequest(Kind k, AsyncFileCompletion c) : kind(k), completion(static_cast<AsyncFileCompletion&&>(c)) {}
        Kind kind;
        RtSharedPtr<PexPendingRequest> pex;
        AsyncFileCompletion completion;
        AsyncFileResult result{0, 0, nullptr, 0};
        uint8_t finished = 0;
    };

    bool Send(Kind kind, uint32_t group, uint32_t offset, uint32_t readLength, uint32_t writeLength,
              const void* writeData, AsyncFileCompletion completion);
    void OnAnswer(FileRequest& request, int32_t status, const uint8_t* data);

    AddressAccessor address_;
    PexClient pex_;
    ITaskPexPort* port_;
    uint32_t handle_ = 0;
    RtSharedPtr<FileRequest> inFlight_;
};
