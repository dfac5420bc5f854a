#include "axis/bootdata/boot_data_store.h"

#include <cstring>
#include <utility>

#include "runtime/util/no_value.h"

namespace {
namespace boot_data_store_detail {

constexpr char kExtension[] = ".bootdata";
constexpr uint64_t kExtensionChars = sizeof kExtension - 1;
constexpr char kDefaultFolder[] = "/KyCom/";
constexpr const char* kInvalidPathMessage =
    "%s: Invalid file path '%s'. Only a path relative to the boot folder is allowed (error ID: 0x%08x).";
constexpr const char* kUnknownFormatMessage = "%s: Reading data from file '%s' failed (unknown file format)";
constexpr const char* kReadFailedMessage = "%s: Reading data from file '%s' failed (error ID: 0x%08x)";
constexpr const char* kTruncatedMessage =
    "%s: Reading data from file '%s' failed (the file holds %u of its %u points, error ID: 0x%08x)";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsWith(const char* text, uint64_t n, const char* suffix, uint64_t m) {
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// The requester's task port, counted; null when the owner has none.
ITaskPexPort* PortOf(const ValveCurveFileRequest& request) {
    IComponentBase* owner = request.owner.ref.Get();
    if (!owner) return nullptr;
    void* out = nullptr;
    if (Failed(owner->QueryInterface(kIidTaskPexPort, &out))) return nullptr;
    return static_cast<ITaskPexPort*>(out);
}

RtSharedPtr<AsyncFileClient> MakeClient(const ValveCurveFileRequest& request) {
    ITaskPexPort* port = PortOf(request);
    RtSharedPtr<AsyncFileClient> client = MakeSharedInPlace<AsyncFileClient>(port);
    if (port) port->Release();  // the client holds its own
    return client;
}

HRESULT CheckPath(const ValveCurveFileRequest& request, bool defaultFolder, McLogger* logger) {
    const RtString& path = request.filePath;
    if (IsConfinedBootDataPath(path.CStr(), path.CharCount(), defaultFolder, kBootDataMaxPathChars)) return S_OK_;
    if (logger) {
        // The refused path goes into one log line: control characters as '?'.
        RtVector<char> shown;
        shown.Resize(path.CharCount() + 1, '\0');
        for (uint64_t i = 0; i < path.CharCount(); ++i) {
            const unsigned char c = static_cast<unsigned char>(path.CStr()[i]);
            shown[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        }
        logger->Log(kLogTypeWarning, kInvalidPathMessage, request.name.CStr(), shown.Data(),
                    uint32_t(kHrBootDataInvalid));
    }
    return kHrBootDataInvalid;
}

}  // namespace boot_data_store_detail
}  // namespace

BootDataPath MakeBootDataPath(const RtString& configured, uint32_t objectId) {
    using namespace boot_data_store_detail;
    // "Object%08X"
    char name[15] = "Object";
    for (int i = 0; i < 8; ++i) name[6 + i] = "0123456789ABCDEF"[(objectId >> (28 - 4 * i)) & 0xF];
    name[14] = '\0';
    const uint64_t n = configured.CharCount();
    const char* text = configured.CStr();
    // Beyond the bound no path is formed: the empty one every start refuses.
    if (n > kBootDataMaxConfiguredChars) return {RtString(), false};
    if (n == 0) {
        RtString path(kDefaultFolder);
        path.AppendChars(name, std::strlen(name));
        return {std::move(path), true};
    }
    RtString path(configured);
    if (IsSeparator(text[n - 1])) {
        path.AppendChars(name, std::strlen(name));
        path.AppendChars(kExtension, kExtensionChars);
    } else if (!EndsWith(text, n, kExtension, kExtensionChars)) {
        path.AppendChars(kExtension, kExtensionChars);
    }
    return {std::move(path), false};
}

uint32_t BootDataModeWord(bool defaultFolder) { return (uint32_t(defaultFolder ? 1 : 0) << 17) + 0x10000u; }

bool IsConfinedBootDataPath(const char* path, uint64_t chars, bool defaultFolder, uint64_t maxChars) {
    using namespace boot_data_store_detail;
    if (!path || chars == 0 || chars > maxChars) return false;
    for (uint64_t i = 0; i < chars; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    uint64_t at = 0;
    // The default folder's path names the boot folder's root with one
    // separator; any other leading separator is an absolute or device path.
    if (defaultFolder && IsSeparator(path[0])) at = 1;
    if (at == chars || IsSeparator(path[at])) return false;
    if (chars - at >= 2 && path[at + 1] == ':') return false;  // "C:"
    for (uint64_t begin = at; begin <= chars;) {
        uint64_t end = begin;
        while (end < chars && !IsSeparator(path[end])) ++end;
        if (end - begin == 2 && path[begin] == '.' && path[begin + 1] == '.') return false;
        begin = end + 1;
    }
    return true;
}

HRESULT SerializeCurveToBootData(const ValveCurveFileRequest& request, RtVector<uint8_t>& image) {
    IValveCharacteristicCurve* curve = request.curve.ref.Get();
    if (!curve) return kHrBootDataFailed;
    uint32_t count = 0;
    if (Failed(curve->GetPointCount(&count)) || count > kBootDataMaxPoints) return kHrBootDataFailed;
    RtVector<ValveCurvePair> pairs;
    pairs.Resize(count, ValveCurvePair{kNoValueMarker, kNoValueMarker});
    if (count > 0 && Failed(curve->GetPoints(pairs.Data(), count))) return kHrBootDataFailed;
    image.Resize(BootDataImageBytes(count));
    WriteBootDataImage(image.Data(), pairs.Data(), count);
    return S_OK_;
}

BootDataReadHandler::BootDataReadHandler(const ValveCurveFileRequest& request, McLogger* logger)
    : request_(request), logger_(logger) {}

BootDataReadHandler::~BootDataReadHandler() { DestroyFileAccessContext(request_); }

void BootDataReadHandler::Fail() {
    if (request_.status.status) request_.status.status->Complete(kHrBootDataInvalid, request_.status.slot);
}

void BootDataReadHandler::operator()(const uint8_t* data, uint64_t length) {
    using namespace boot_data_store_detail;
    const BootDataView view = ParseBootData(data, length);
    const char* name = request_.name.CStr();
    const char* path = request_.filePath.CStr();
    if (view.layout == BootDataLayout::kUnknown) {
        if (logger_) logger_->Log(kLogTypeWarning, kUnknownFormatMessage, name, path);
        Fail();
        return;
    }
    // A count beyond the bytes read is a cut or damaged file: nothing of it
    // reaches the curve.
    if (view.storedCount > view.availableCount) {
        if (logger_)
            logger_->Log(kLogTypeWarning, kTruncatedMessage, name, path, view.availableCount, view.storedCount,
                         uint32_t(kHrBootDataInvalid));
        Fail();
        return;
    }
    RtVector<ValveCurvePair> pairs;
    pairs.Resize(view.storedCount);
    for (uint32_t i = 0; i < view.storedCount; ++i) pairs[i] = BootDataPoint(view, i);
    IValveCharacteristicCurve* curve = request_.curve.ref.Get();
    const HRESULT hr = curve ? curve->SetPoints(pairs.Data(), view.storedCount) : kHrBootDataInvalid;
    if (Failed(hr)) {
        if (logger_) logger_->Log(kLogTypeWarning, kReadFailedMessage, name, path, uint32_t(kHrBootDataInvalid));
        Fail();
    }
}

BootDataJob::BootDataJob(const ValveCurveFileRequest& request, uint32_t modeWord)
    : request_(request), modeWord_(modeWord), client_(boot_data_store_detail::MakeClient(request)) {}

BootDataJob::~BootDataJob() {
    client_.Reset();
    DestroyFileAccessContext(request_);
}

HRESULT BootDataJob::MapFailure(uint32_t code) {
    if (code < 2) return kHrBootDataFailed;
    return static_cast<HRESULT>(code | 0x98110000u);
}

bool BootDataJob::IsFinished() const {
    CommandStatus* status = request_.status.status.Get();
    if (!status) return true;
    const StatusSlot* slot = status->GetStatusSlot(request_.status.slot);
    if (!slot) return true;
    const int32_t state = LoadState(*slot);
    return state == kCommandDone || state == kCommandAborted;
}

void BootDataJob::Finish(HRESULT code) {
    over_ = 1;
    if (request_.status.status) request_.status.status->Complete(code, request_.status.slot);
}

void BootDataJob::Open(uint16_t openMode) {
    client_->Open(request_.filePath.CStr(), modeWord_, openMode, [this](const AsyncFileResult& r) {
        if (r.success) {
            Next(kStepTransfer);
        } else {
            failureCode_ = r.code;
            failed_ = 1;
        }
    });
}

void BootDataJob::Poll(int64_t timeNs) {
    if (over_) return;
    if (!started_) {
        started_ = 1;
        startNs_ = timeNs;
    }
    if (timeNs - startNs_ > timeoutNs_) {
        Finish(kHrBootDataTimedOut);
        return;
    }
    client_->Poll();
    if (failed_) {
        Finish(MapFailure(failureCode_));
        return;
    }
    if (!pending_ || client_->IsBusy()) return;
    pending_ = 0;
    switch (nextStep_) {
        case kStepTransfer:
            RunTransfer();
            break;
        case kStepClose:
            client_->Close([this](const AsyncFileResult& r) {
                if (r.success) {
                    Next(kStepFinished);
                } else {
                    failureCode_ = r.code;
                    failed_ = 1;
                }
            });
            break;
        default:
            RunFinished();
            over_ = 1;
            break;
    }
}

BootDataWriteJob::BootDataWriteJob(const ValveCurveFileRequest& request, uint32_t modeWord, RtVector<uint8_t>&& image)
    : BootDataJob(request, modeWord), image_(std::move(image)) {}

void BootDataWriteJob::RunTransfer() {
    client_->Write(image_.Data(), static_cast<uint32_t>(image_.Count()), [this](const AsyncFileResult& r) {
        if (!r.success) {
            writeFailureCode_ = r.code;
            writeFailed_ = 1;
        } else if (r.code != image_.Count()) {
            // A short write leaves a cut file: never a success.
            writeFailureCode_ = uint32_t(kHrBootDataFailed);
            writeFailed_ = 1;
        }
        Next(kStepClose);
    });
}

void BootDataWriteJob::RunFinished() {
    if (request_.status.status)
        request_.status.status->Complete(writeFailed_ ? MapFailure(writeFailureCode_) : S_OK_, request_.status.slot);
}

BootDataReadJob::BootDataReadJob(const ValveCurveFileRequest& request, uint32_t modeWord, McLogger* logger)
    : BootDataJob(request, modeWord), handler_(request, logger) {}

void BootDataReadJob::RunTransfer() {
    client_->Read(maxReadLength_, [this](const AsyncFileResult& r) {
        if (r.success) {
            received_.Resize(0);
            received_.Resize(r.length);
            if (r.length > 0) std::memcpy(received_.Data(), r.data, r.length);
            receivedFlag_ = 1;
        } else {
            readFailureCode_ = r.code;
            readFailed_ = 1;
        }
        Next(kStepClose);
    });
}

void BootDataReadJob::RunFinished() {
    if (receivedFlag_) handler_(received_.Data(), received_.Count());
    if (request_.status.status)
        request_.status.status->Complete(readFailed_ ? MapFailure(readFailureCode_) : S_OK_, request_.status.slot);
}

BootDataStart StartBootDataWrite(const ValveCurveFileRequest& request, bool defaultFolder, McLogger* logger) {
    using namespace boot_data_store_detail;
    const HRESULT path = CheckPath(request, defaultFolder, logger);
    if (Failed(path)) return {path, {}};
    RtVector<uint8_t> image;
    const HRESULT hr = SerializeCurveToBootData(request, image);
    if (Failed(hr)) return {hr, {}};
    RtSharedPtr<BootDataWriteJob> job =
        MakeSharedInPlace<BootDataWriteJob>(request, BootDataModeWord(defaultFolder), std::move(image));
    job->Start();
    return {S_OK_, std::move(job)};
}

BootDataStart StartBootDataRead(const ValveCurveFileRequest& request, bool defaultFolder, McLogger* logger) {
    using namespace boot_data_store_detail;
    const HRESULT path = CheckPath(request, defaultFolder, logger);
    if (Failed(path)) return {path, {}};
    RtSharedPtr<BootDataReadJob> job =
        MakeSharedInPlace<BootDataReadJob>(request, BootDataModeWord(defaultFolder), logger);
    job->Start();
    return {S_OK_, std::move(job)};
}
