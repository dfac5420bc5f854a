#include "host/host_output.h"

namespace {
constexpr size_t kDefaultTextBytes = 1u << 20;
constexpr size_t kDefaultLines = 1u << 14;
}  // namespace

HostOutput& HostOutput::Shared() {
    static HostOutput output;
    return output;
}

HostOutput::HostOutput() { Reserve(kDefaultTextBytes, kDefaultLines); }

void HostOutput::Reserve(size_t textBytes, size_t lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text_.size() < textBytes) text_.resize(textBytes);
    if (lines_.capacity() < lines) lines_.reserve(lines);
}

void HostOutput::Put(Writer writer, void* context, const char* head, size_t headSize, const char* text,
                     size_t size, const void* payload, size_t payloadSize) {
    if (!writer || payloadSize > kPayloadBytes) return;
    const size_t total = headSize + size;
    std::lock_guard<std::mutex> lock(mutex_);
    // Full: what is kept goes out now, in order, rather than growing or losing lines.
    if (lines_.size() == lines_.capacity() || total > text_.size() - textUsed_) FlushLocked();
    if (total > text_.size()) {
        // Longer than all the storage: written as it comes, after what was kept.
        std::string line;
        line.reserve(total);
        line.append(head, headSize).append(text, size);
        writer(context, line.data(), line.size(), payload);
        return;
    }
    char* at = text_.data() + textUsed_;
    if (headSize) std::memcpy(at, head, headSize);
    if (size) std::memcpy(at + headSize, text, size);
    if (Line* line = KeepLocked(writer, context, total, payload); line && payloadSize)
        std::memcpy(line->payload, payload, payloadSize);
}

HostOutput::Line* HostOutput::KeepLocked(Writer writer, void* context, size_t size, const void* payload) {
    if (depth_ == 0 && lines_.empty()) {
        writer(context, text_.data() + textUsed_, size, payload);
        return nullptr;
    }
    Line& line = lines_.emplace_back();
    line.writer = writer;
    line.context = context;
    line.textAt = textUsed_;
    line.textSize = size;
    textUsed_ += size;
    return &line;
}

void HostOutput::Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++depth_;
}

void HostOutput::Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ > 0 && --depth_ == 0) FlushLocked();
}

void HostOutput::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
}

size_t HostOutput::Kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

void HostOutput::FlushLocked() {
    for (const Line& line : lines_) line.writer(line.context, text_.data() + line.textAt, line.textSize, line.payload);
    lines_.clear();
    textUsed_ = 0;
}
