// The boot-data store of valve characteristic curves: the file path of a
// curve, its file image, and the asynchronous jobs that write a curve to
// its file and read it back through the system service. The requester
// starts a job and polls it once per cycle until it is finished; the result
// goes into the requester's command status.
#pragma once

#include <cstdint>

#include "axis/bootdata/async_file_client.h"
#include "axis/bootdata/boot_data_format.h"
#include "axis/valve/valve_requests.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_string.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrBootDataFailed = Hr(0x98118F52u);
inline constexpr HRESULT kHrBootDataTimedOut = Hr(0x98118124u);
inline constexpr HRESULT kHrBootDataInvalid = Hr(0x98118148u);
inline constexpr int64_t kBootDataTimeoutNs = 5000000000;
// What a requester may configure; the name and extension come on top.
inline constexpr uint64_t kBootDataMaxConfiguredChars = 255;
inline constexpr uint64_t kBootDataMaxPathChars = kBootDataMaxConfiguredChars + 23;  // "Object%08X.bootdata"

struct BootDataPath {
    RtString path;
    bool defaultFolder;
};

// Empty: "/KyCom/Object%08X" in the default folder. Ending in '/' or '\':
// the name and ".bootdata" appended; else ".bootdata" appended unless the
// path ends in it already. A configured path longer than 255 characters
// forms the empty path, which every start refuses with the invalid-path
// warning before anything is sent.
BootDataPath MakeBootDataPath(const RtString& configured, uint32_t objectId);
// 0x30000 for the default folder, else 0x10000; the open mode fills the
// low half.
uint32_t BootDataModeWord(bool defaultFolder);
// A path that stays below the boot folder: not absolute, no drive or device
// prefix, no ".." component, no control character, at most `maxChars`.
// The default folder's own path begins with its one separator.
bool IsConfinedBootDataPath(const char* path, uint64_t chars, bool defaultFolder, uint64_t maxChars);

// The curve's points as a file image; 0x98118F52 when the curve does not
// give its count or points.
HRESULT SerializeCurveToBootData(const ValveCurveFileRequest& request, RtVector<uint8_t>& image);

// Checks a file's bytes and hands its points to the curve; any fault
// completes the requester's status with 0x98118148 and leaves the curve as
// it was.
class BootDataReadHandler {
public:
    BootDataReadHandler(const ValveCurveFileRequest& request, McLogger* logger);
    ~BootDataReadHandler();
    BootDataReadHandler(const BootDataReadHandler&) = delete;
    BootDataReadHandler& operator=(const BootDataReadHandler&) = delete;

    void operator()(const uint8_t* data, uint64_t length);

private:
    void Fail();

    ValveCurveFileRequest request_;
    McLogger* logger_;
};

// A running write or read: open, one write or read, close.
class BootDataJob {
public:
    virtual ~BootDataJob();
    BootDataJob(const BootDataJob&) = delete;
    BootDataJob& operator=(const BootDataJob&) = delete;

    // Once per cycle of the requester's task.
    void Poll(int64_t timeNs);
    // The status is Done or Aborted.
    bool IsFinished() const;

    AsyncFileClient& Client() { return *client_; }

protected:
    BootDataJob(const ValveCurveFileRequest& request, uint32_t modeWord);

    // Opens the file; a refused open ends the job by its time-out.
    void Open(uint16_t openMode);
    void Finish(HRESULT code);
    // Failure codes of the service into the runtime's facility; a failure
    // never reads as success.
    static HRESULT MapFailure(uint32_t code);
    virtual void RunTransfer() = 0;   // step 0
    virtual void RunFinished() = 0;   // step 2

    enum Step : int32_t { kStepTransfer = 0, kStepClose = 1, kStepFinished = 2 };
    void Next(Step step) {
        nextStep_ = step;
        pending_ = 1;
    }

    ValveCurveFileRequest request_;
    uint8_t started_ = 0;
    int64_t startNs_ = 0;
    int64_t timeoutNs_ = kBootDataTimeoutNs;
    uint32_t modeWord_;
    RtSharedPtr<AsyncFileClient> client_;
    int32_t nextStep_ = kStepTransfer;
    uint8_t pending_ = 0;
    uint32_t failureCode_ = 0;
    uint8_t failed_ = 0;
    uint8_t over_ = 0;  // the job has completed the status
};

class BootDataWriteJob final : public BootDataJob {
public:
    BootDataWriteJob(const ValveCurveFileRequest& request, uint32_t modeWord, RtVector<uint8_t>&& image);
    void Start() { Open(kFileOpenWrite); }
    const RtVector<uint8_t>& Image() const { return image_; }

private:
    void RunTransfer() override;
    void RunFinished() override;

    RtVector<uint8_t> image_;
    uint32_t writeFailureCode_ = 0;
    uint8_t writeFailed_ = 0;
};

class BootDataReadJob final : public BootDataJob {
public:
    BootDataReadJob(const ValveCurveFileRequest& request, uint32_t modeWord, McLogger* logger);
    void Start() { Open(kFileOpenRead); }

private:
    void RunTransfer() override;
    void RunFinished() override;

    uint32_t maxReadLength_ = kBootDataMaxReadBytes;
    RtVector<uint8_t> received_;
    uint8_t receivedFlag_ = 0;
    BootDataReadHandler handler_;
    uint32_t readFailureCode_ = 0;
    uint8_t readFailed_ = 0;
};

struct BootDataStart {
    HRESULT result;  // 0: `job` runs
    RtSharedPtr<BootDataJob> job;
};

// The request's path is the file path MakeBootDataPath formed, its owner the
// requester's task Pex port. A path that would leave the boot folder is
// refused with 0x98118148 and a warning before anything is sent; a curve
// whose points cannot be read makes the write 0x98118F52. Neither touches
// the status.
BootDataStart StartBootDataWrite(const ValveCurveFileRequest& request, bool defaultFolder, McLogger* logger);
BootDataStart StartBootDataRead(const ValveCurveFileRequest& request, bool defaultFolder, McLogger* logger);
