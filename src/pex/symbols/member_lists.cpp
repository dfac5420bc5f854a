#include "pex/symbols/member_lists.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pex/symbols/symbol_lookup.h"
#include "runtime/services/memory.h"

namespace {

constexpr char kPointerTo[] = "POINTER TO ";
constexpr char kReferenceTo[] = "REFERENCE TO ";

bool Skipped(const uint8_t* sub) { return (dt::Flags(sub) & (kDtProperty | kDtStatic)) != 0; }

bool IsPointerName(const uint8_t* type) {
    const char* name = dt::Name(type);
    uint32_t n = dt::NameLength(type);
    return StartsWith(name, n, kPointerTo) || StartsWith(name, n, kReferenceTo);
}

// The stride of dimension d: the size divided by the counts of 0 to d.
uint64_t Stride(const uint8_t* arrayType, uint32_t d) {
    uint64_t product = 1;
    for (uint32_t k = 0; k <= d; ++k)
        if (uint32_t count = dt::DimCount(arrayType, k)) {
            product *= count;
            if (product > 0xFFFFFFFFull) return 0;
        }
    return dt::Size(arrayType) / product;
}

// The index text of one position: "[" or "," before it, "]" at the last.
uint32_t IndexText(char* out, const uint8_t* arrayType, uint32_t d, uint32_t position, bool first) {
    int64_t index = int64_t(dt::DimLower(arrayType, d)) + position;
    bool last = d + 1 == dt::Dimensions(arrayType);
    int n = std::snprintf(out, 32, "%s%" PRId64 "%s", first ? "[" : "", index, last ? "]" : ",");
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

class PersistentWalk {
public:
    PersistentWalk(const PexSymbolData& block, PexPersistentCursor& cursor, PexWalkBudget& budget, bool build)
        : block_(block), c_(cursor), budget_(budget), build_(build) {}

    void Members(uint32_t level, const uint8_t* type, uint32_t group, uint32_t offset, uint32_t depth) {
        if (!type || depth > kPexTypeDepthLimit || budget_.exhausted) return;
        if (dt::Dimensions(type)) {
            Elements("", 0, type, 0, level + 1, group, offset, depth);
            return;
        }
        if (dt::SubItems(type)) {
            const uint8_t* sub = dt::FirstSubItem(type);
            for (uint32_t i = 0, n = dt::SubItems(type); i < n && budget_.Take(); ++i, sub += dt::Length(sub)) {
                if (Skipped(sub)) continue;
                const uint8_t* subType = NamedType(&block_, sub);
                const uint32_t flags = dt::Flags(sub);
                // The entry's name length is a u16 and carries the point.
                if (dt::NameLength(sub) == 0xFFFF) continue;
                const uint32_t nameLength = dt::NameLength(sub) + 1u;
                const char* name = dt::Name(sub) - 1;  // "." is written in its place
                if (flags & kDtPersistent) {
                    uint16_t rf = static_cast<uint16_t>(level + 1);
                    bool bits = (flags & kDtBitSized) != 0;
                    if (bits) rf |= kPersistentBitValue;
                    if ((flags & kDtVariant) || (subType && (dt::Flags(subType) & kDtVariant))) rf |= kPersistentVariant;
                    if (flags & kDtPersistentFlag2000) rf |= kPersistentFlag2000;
                    const uint8_t* guid = dt::Guid(sub);
                    if (guid) rf |= kPersistentGuid;
                    uint32_t g = group, o = offset;
                    if (bits) {
                        if (!AddBitOffset(g, o, dt::Offs(sub))) g = o = 0;
                    } else {
                        o = offset + dt::Offs(sub);
                    }
                    Member(rf, dt::Size(sub), name, nameLength, guid, true, g, o);
                } else if (subType && (dt::Flags(subType) & kDtPersistent)) {
                    Member(static_cast<uint16_t>(level + 1), 0, name, nameLength, nullptr, false, 0, 0);
                    Members(level + 1, subType, group, offset + dt::Offs(sub), depth + 1);
                }
            }
            return;
        }
        if (dt::TypeLength(type) && !IsPointerName(type)) Members(level, NamedType(&block_, type), group, offset, depth + 1);
    }

private:
    void Elements(const char* prefix, uint32_t prefixLength, const uint8_t* arrayType, uint32_t d, uint32_t level,
                  uint32_t group, uint32_t offset, uint32_t depth) {
        const uint64_t stride = Stride(arrayType, d);
        const bool last = d + 1 == dt::Dimensions(arrayType);
        const uint8_t* elementType = last ? NamedType(&block_, arrayType) : nullptr;
        for (uint32_t p = 0, n = dt::DimCount(arrayType, d); p < n && budget_.Take(); ++p) {
            char name[300];
            std::memcpy(name, prefix, prefixLength);
            uint32_t length = prefixLength + IndexText(name + prefixLength, arrayType, d, p, d == 0);
            uint32_t at = static_cast<uint32_t>(offset + p * stride);
            if (last) {
                Record(static_cast<uint16_t>(level), 0, name, length, nullptr, false, 0, 0);
                Members(level, elementType, group, at, depth + 1);
            } else if (length < 260) {
                Elements(name, length, arrayType, d + 1, level, group, at, depth);
            }
        }
    }

    // A member record's name is "." and the member's name (passed one
    // character before it); an element node's its index text.
    void Member(uint16_t flags, uint32_t size, const char* name, uint32_t nameLength, const uint8_t* guid,
                bool data, uint32_t group, uint32_t offset) {
        Record(flags, size, name, nameLength, guid, data, group, offset, true);
    }
    void Record(uint16_t flags, uint32_t size, const char* name, uint32_t nameLength, const uint8_t* guid,
                bool data, uint32_t group, uint32_t offset, bool member = false) {
        if (!budget_.Take()) return;
        uint64_t area = data ? PersistentValueArea(size, (flags & kPersistentBitValue) != 0) : 0;
        uint64_t length = PersistentRecordLength(nameLength, area, guid != nullptr);
        ++c_.count;
        c_.bytes += length;
        if (!build_) return;
        WritePersistentRecord(c_.entries, flags, data ? size : 0, name, nameLength, guid, data);
        if (member) c_.entries[12] = '.';
        c_.entries += length;
        StoreU32(c_.locations, data ? group : 0);
        StoreU32(c_.locations + 4, data ? offset : 0);
        c_.locations += kPersistentLocationSize;
    }

    const PexSymbolData& block_;
    PexPersistentCursor& c_;
    PexWalkBudget& budget_;
    bool build_;
};

// Every element of an array over all its dimensions, by offset.
template <class Visit>
void ForEachElement(const uint8_t* arrayType, uint32_t d, uint32_t offset, PexWalkBudget& budget, Visit&& visit) {
    const uint64_t stride = Stride(arrayType, d);
    const bool last = d + 1 >= dt::Dimensions(arrayType);
    for (uint32_t p = 0, n = dt::DimCount(arrayType, d); p < n && budget.Take(); ++p) {
        uint32_t at = static_cast<uint32_t>(offset + p * stride);
        if (last) {
            visit(at);
        } else {
            ForEachElement(arrayType, d + 1, at, budget, visit);
        }
    }
}

void PutLocation(uint8_t* out, uint32_t& count, uint32_t group, uint32_t offset) {
    if (out) {
        StoreU32(out + 8 * uint64_t(count), group);
        StoreU32(out + 8 * uint64_t(count) + 4, offset);
    }
    ++count;
}

void InterfaceMembers(const PexSymbolData& block, const uint8_t* type, uint32_t group, uint32_t offset, uint8_t* out,
                      uint32_t& count, PexWalkBudget& budget, uint32_t depth);

void InterfaceElements(const PexSymbolData& block, const uint8_t* arrayType, uint32_t group, uint32_t offset,
                       uint8_t* out, uint32_t& count, PexWalkBudget& budget, uint32_t depth) {
    if (depth > kPexTypeDepthLimit || !dt::Dimensions(arrayType)) return;
    const uint8_t* element = NamedType(&block, arrayType);
    if (element && StartsWith(dt::Name(element), dt::NameLength(element), kPointerTo)) return;
    bool walk = element && (dt::Dimensions(element) || dt::SubItems(element));
    ForEachElement(arrayType, 0, offset, budget, [&](uint32_t at) {
        if (walk)
            InterfaceMembers(block, element, group, at, out, count, budget, depth + 1);
        else
            PutLocation(out, count, group, at);
    });
}

void InterfaceMembers(const PexSymbolData& block, const uint8_t* type, uint32_t group, uint32_t offset, uint8_t* out,
                      uint32_t& count, PexWalkBudget& budget, uint32_t depth) {
    if (!type || depth > kPexTypeDepthLimit || budget.exhausted) return;
    if (dt::Dimensions(type)) {
        InterfaceElements(block, type, group, offset, out, count, budget, depth);
        return;
    }
    const uint8_t* sub = dt::FirstSubItem(type);
    for (uint32_t i = 0, n = dt::SubItems(type); i < n && budget.Take(); ++i, sub += dt::Length(sub)) {
        if (Skipped(sub)) continue;
        const uint8_t* subType = NamedType(&block, sub);
        uint32_t at = offset + dt::Offs(sub);
        if (dt::Flags(sub) & kDtInterfacePointer) {
            if (!subType || !dt::Dimensions(subType)) {
                if (budget.Take()) PutLocation(out, count, group, at);
            } else {
                InterfaceElements(block, subType, group, at, out, count, budget, depth + 1);
            }
        } else if (subType && (dt::Flags(subType) & kDtInterfacePointer)) {
            InterfaceMembers(block, subType, group, at, out, count, budget, depth + 1);
        }
    }
}

void PutTracked(const PexSymbolData& block, const uint8_t* owner, uint32_t& count, const uint8_t* type,
                uint32_t offset, PexPointerRecord* records, PexWalkBudget& budget) {
    if (!budget.Take()) return;
    if (records) {
        PexPointerRecord& r = records[count];
        r.symbol = owner;
        r.offset = static_cast<int32_t>(offset);
        r.size = PointeeSize(block, type);
    }
    ++count;
}

void TrackedWalk(const PexSymbolData& block, const uint8_t* owner, uint32_t& count, const uint8_t* type,
                 uint32_t offset, PexPointerRecord* records, PexWalkBudget& budget, uint32_t depth);

void TrackedElements(const PexSymbolData& block, const uint8_t* owner, uint32_t& count, const uint8_t* arrayType,
                     uint32_t offset, PexPointerRecord* records, PexWalkBudget& budget, uint32_t depth) {
    if (depth > kPexTypeDepthLimit || !dt::Dimensions(arrayType)) return;
    const uint8_t* element = NamedType(&block, arrayType);
    if (!element) return;
    ForEachElement(arrayType, 0, offset, budget, [&](uint32_t at) {
        TrackedWalk(block, owner, count, element, at, records, budget, depth + 1);
    });
}

void TrackedWalk(const PexSymbolData& block, const uint8_t* owner, uint32_t& count, const uint8_t* type,
                 uint32_t offset, PexPointerRecord* records, PexWalkBudget& budget, uint32_t depth) {
    if (!type || depth > kPexTypeDepthLimit || budget.exhausted) return;
    if (dt::Dimensions(type)) {
        TrackedElements(block, owner, count, type, offset, records, budget, depth);
        return;
    }
    if (!dt::SubItems(type)) {
        const char* name = dt::Name(type);
        uint32_t n = dt::NameLength(type);
        if (IsPointerName(type) || (n == 5 && std::memcmp(name, "PVOID", 5) == 0))
            PutTracked(block, owner, count, type, offset, records, budget);
        return;
    }
    const uint8_t* sub = dt::FirstSubItem(type);
    for (uint32_t i = 0, n = dt::SubItems(type); i < n && budget.Take(); ++i, sub += dt::Length(sub)) {
        if (Skipped(sub)) continue;
        const uint8_t* subType = NamedType(&block, sub);
        if (!subType) continue;
        uint32_t at = offset + dt::Offs(sub);
        if (dt::Flags(sub) & kDtTrackedPointer) {
            if (!dt::Dimensions(subType))
                PutTracked(block, owner, count, subType, at, records, budget);
            else
                TrackedElements(block, owner, count, subType, at, records, budget, depth + 1);
        } else if (dt::Flags(subType) & kDtTrackedPointer) {
            TrackedWalk(block, owner, count, subType, at, records, budget, depth + 1);
        }
    }
}

class VariantWalk {
public:
    VariantWalk(const PexSymbolData& block, PexPathBuffer& path, PexPointerVector& out, PexWalkBudget& budget)
        : block_(block), path_(path), out_(out), budget_(budget) {}

    void Walk(const uint8_t* type, uint32_t group, uint32_t offset, bool persistent, uint32_t depth) {
        if (!type || depth > kPexTypeDepthLimit || budget_.exhausted) return;
        if (dt::Dimensions(type)) {
            Elements(type, 0, group, offset, persistent, depth);
            return;
        }
        const uint8_t* sub = dt::FirstSubItem(type);
        for (uint32_t i = 0, n = dt::SubItems(type); i < n && budget_.Take(); ++i, sub += dt::Length(sub)) {
            if (Skipped(sub)) continue;
            const uint32_t mark = path_.length;
            if (path_.Append(".", 1) && path_.Append(dt::Name(sub), dt::NameLength(sub))) {
                const uint8_t* subType = NamedType(&block_, sub);
                const bool flag = persistent || (dt::Flags(sub) & kDtPersistent);
                const uint32_t at = offset + dt::Offs(sub);
                if (dt::Flags(sub) & kDtVariant) {
                    if (!subType || !dt::Dimensions(subType))
                        Put(group, at, flag);
                    else
                        Elements(subType, 0, group, at, flag, depth + 1);
                } else if (subType && (dt::Flags(subType) & kDtVariant)) {
                    Walk(subType, group, at, flag, depth + 1);
                }
            }
            path_.length = mark;
            path_.text[mark] = 0;
        }
    }

private:
    void Elements(const uint8_t* arrayType, uint32_t d, uint32_t group, uint32_t offset, bool persistent,
                  uint32_t depth) {
        if (depth > kPexTypeDepthLimit) return;
        const uint64_t stride = Stride(arrayType, d);
        const bool last = d + 1 >= dt::Dimensions(arrayType);
        const uint8_t* element = last ? NamedType(&block_, arrayType) : nullptr;
        for (uint32_t p = 0, n = dt::DimCount(arrayType, d); p < n && budget_.Take(); ++p) {
            const uint32_t mark = path_.length;
            char index[32];
            uint32_t at = static_cast<uint32_t>(offset + p * stride);
            if (path_.Append(index, IndexText(index, arrayType, d, p, d == 0))) {
                if (!last) {
                    Elements(arrayType, d + 1, group, at, persistent, depth);
                } else if (element) {
                    if (element == block_.pVariantType)
                        Put(group, at, persistent);
                    else if (dt::Flags(element) & kDtVariant)
                        Walk(element, group, at, persistent, depth + 1);
                }
            }
            path_.length = mark;
            path_.text[mark] = 0;
        }
    }

    void Put(uint32_t group, uint32_t offset, bool persistent) {
        if (!budget_.Take()) return;
        if (PexVariantEntry* e = NewVariantEntry(path_.text, path_.length, group, offset, persistent)) {
            uint32_t n = out_.Count();
            out_.Resize(n + 1, e);
        }
    }

    const PexSymbolData& block_;
    PexPathBuffer& path_;
    PexPointerVector& out_;
    PexWalkBudget& budget_;
};

void VariantOffsets(const PexSymbolData& block, PexU32Vector& out, const uint8_t* type, uint32_t offset,
                    PexWalkBudget& budget, uint32_t depth) {
    if (!type || depth > kPexTypeDepthLimit || budget.exhausted) return;
    if (dt::Dimensions(type)) {
        const uint8_t* element = NamedType(&block, type);
        if (!element) return;
        ForEachElement(type, 0, offset, budget, [&](uint32_t at) {
            if (element == block.pVariantType)
                out.Append(at);
            else if (dt::Flags(element) & kDtVariant)
                VariantOffsets(block, out, element, at, budget, depth + 1);
        });
        return;
    }
    if (type == block.pVariantType) {
        if (budget.Take()) out.Append(offset);
        return;
    }
    const uint8_t* sub = dt::FirstSubItem(type);
    for (uint32_t i = 0, n = dt::SubItems(type); i < n && budget.Take(); ++i, sub += dt::Length(sub)) {
        if (Skipped(sub)) continue;
        const uint8_t* subType = NamedType(&block, sub);
        uint32_t at = offset + dt::Offs(sub);
        if (dt::Flags(sub) & kDtVariant) {
            if (!subType || !dt::Dimensions(subType)) {
                if (budget.Take()) out.Append(at);
            } else {
                VariantOffsets(block, out, subType, at, budget, depth + 1);
            }
        } else if (subType && (dt::Flags(subType) & kDtVariant)) {
            VariantOffsets(block, out, subType, at, budget, depth + 1);
        }
    }
}

}  // namespace

uint32_t WritePersistentRecord(uint8_t* at, uint16_t flags, uint32_t size, const char* name, uint32_t nameLength,
                               const uint8_t* guid, bool valueArea) {
    uint64_t area = valueArea ? PersistentValueArea(size, (flags & kPersistentBitValue) != 0) : 0;
    uint32_t length = static_cast<uint32_t>(PersistentRecordLength(nameLength, area, guid != nullptr));
    StoreU32(at, length);
    StoreU32(at + 4, size);
    StoreU16(at + 8, flags);
    StoreU16(at + 10, static_cast<uint16_t>(nameLength));
    std::memcpy(at + 12, name, nameLength);
    if (guid) {
        // At the value's size rounded up to 4: a zero-sized value puts it at
        // the start of its 4-byte area.
        uint64_t bytes = flags & kPersistentBitValue ? (uint64_t(size) + 7) / 8 : size;
        uint64_t start = 12 + ((uint64_t(nameLength) + 4) & ~uint64_t(3));
        std::memcpy(at + start + (valueArea ? (bytes + 3) & ~uint64_t(3) : 0), guid, kGuidSize);
    }
    return length;
}

void CountPersistentMembers(const PexSymbolData& block, const uint8_t* type, PexPersistentCursor& cursor,
                            PexWalkBudget& budget) {
    PersistentWalk(block, cursor, budget, false).Members(0, type, 0, 0, 0);
}

void BuildPersistentMembers(const PexSymbolData& block, uint32_t level, const uint8_t* type, uint32_t group,
                            uint32_t offset, PexPersistentCursor& cursor, PexWalkBudget& budget) {
    PersistentWalk(block, cursor, budget, true).Members(level, type, group, offset, 0);
}

void ListInterfacePointers(const PexSymbolData& block, const uint8_t* type, uint32_t group, uint32_t offset,
                           uint8_t* out, uint32_t& count, PexWalkBudget& budget) {
    InterfaceMembers(block, type, group, offset, out, count, budget, 0);
}

void ListInterfacePointerElements(const PexSymbolData& block, const uint8_t* arrayType, uint32_t group,
                                  uint32_t offset, uint8_t* out, uint32_t& count, PexWalkBudget& budget) {
    InterfaceElements(block, arrayType, group, offset, out, count, budget, 0);
}

uint32_t PointeeSize(const PexSymbolData& block, const uint8_t* type) {
    if (!type) return 0;
    if (dt::NameLength(type) == 5 && std::memcmp(dt::Name(type), "PVOID", 5) == 0) return 1;
    const uint8_t* pointee = NamedType(&block, type);
    return pointee ? dt::Size(pointee) : 0;
}

void ListTrackedPointers(const PexSymbolData& block, const uint8_t* owner, uint32_t& count, const uint8_t* type,
                         uint32_t offset, PexPointerRecord* records, PexWalkBudget& budget) {
    TrackedWalk(block, owner, count, type, offset, records, budget, 0);
}

void ListTrackedPointerElements(const PexSymbolData& block, const uint8_t* owner, uint32_t& count,
                                const uint8_t* arrayType, uint32_t offset, PexPointerRecord* records,
                                PexWalkBudget& budget) {
    TrackedElements(block, owner, count, arrayType, offset, records, budget, 0);
}

namespace {

constexpr uint64_t kRecordBound = 16u << 20;  // as the restore takes them

void AppendValueRecord(PexPointerVector& out, const PexPathBuffer& path, const uint8_t* bytes, uint32_t size) {
    const uint64_t length = 16 + (uint64_t(path.length) & ~uint64_t(3)) + ((uint64_t(size) + 3) & ~uint64_t(3));
    if (path.length > 0xFFFF || length > kRecordBound) return;
    auto* r = static_cast<uint8_t*>(MemAlloc(length));
    if (!r) return;
    std::memset(r, 0, length);
    StoreU32(r, static_cast<uint32_t>(length));
    StoreU32(r + 4, size);
    StoreU16(r + 10, static_cast<uint16_t>(path.length));
    std::memcpy(r + 12, path.text, path.length);
    std::memcpy(r + 16 + (path.length & ~3u), bytes, size);
    out.Resize(out.Count() + 1, r);
}

// A bit member's record: its bits from `bit` of `bytes`, the size in bits.
void AppendBitRecord(PexPointerVector& out, const PexPathBuffer& path, const uint8_t* bytes, uint64_t bit,
                     uint32_t bits) {
    const uint32_t n = (bits + 7) / 8;
    uint8_t local[64];
    if (n > sizeof local) return;
    std::memset(local, 0, n);
    for (uint32_t j = 0; j < bits; ++j) {
        const uint64_t b = bit + j;
        local[j / 8] |= static_cast<uint8_t>(((bytes[b / 8] >> (b % 8)) & 1u) << (j % 8));
    }
    const size_t before = out.Count();
    AppendValueRecord(out, path, local, n);
    if (out.Count() == before) return;
    auto* r = static_cast<uint8_t*>(out[out.Count() - 1]);
    StoreU32(r + 4, bits);
    StoreU16(r + 8, static_cast<uint16_t>(LoadU16(r + 8) | kPersistentBitValue));
}

void CollectValues(const PexSymbolData& block, PexPathBuffer& path, PexPointerVector& out, const uint8_t* type,
                   const uint8_t* value, uint64_t size, PexWalkBudget& budget, uint32_t depth) {
    // Aliases by their type name, not through pointers or references.
    while (type && !dt::Dimensions(type) && !dt::SubItems(type)) {
        if (depth++ > kPexTypeDepthLimit || !dt::TypeLength(type) || IsPointerName(type)) return;
        type = NamedType(&block, type);
    }
    if (!type || depth > kPexTypeDepthLimit) return;
    const uint32_t mark = path.length;
    if (dt::Dimensions(type)) {
        const uint8_t* element = NamedType(&block, type);
        const uint64_t count = dt::ElementProduct(type);
        const uint64_t stride = element ? dt::Size(element) : 0;
        if (!element || !stride) return;
        for (uint64_t k = 0; k < count && (k + 1) * stride <= size; ++k) {
            if (!budget.Take()) return;
            // The index text of position k, the last dimension running fastest.
            char text[16 * 12 + 2];
            uint32_t at = 0;
            uint64_t rest = k, below = count;
            for (uint16_t d = 0; d < dt::Dimensions(type); ++d) {
                const uint32_t n = dt::DimCount(type, d);
                if (!n) continue;
                below /= n;
                const uint64_t position = rest / below;
                rest %= below;
                at += static_cast<uint32_t>(std::snprintf(text + at, sizeof text - at, "%s%lld", at ? "," : "[",
                                                          static_cast<long long>(dt::DimLower(type, d) + position)));
                if (at >= sizeof text - 2) return;
            }
            text[at++] = ']';
            if (path.Append(text, at)) CollectValues(block, path, out, element, value + k * stride, stride, budget,
                                                     depth + 1);
            path.length = mark;
            path.text[mark] = 0;
        }
        return;
    }
    const uint8_t* item = dt::FirstSubItem(type);
    for (uint16_t i = 0; i < dt::SubItems(type); ++i, item += dt::Length(item)) {
        const uint32_t flags = dt::Flags(item);
        if ((flags & (kDtProperty | kDtStatic)) || !budget.Take()) continue;
        const uint64_t offs = dt::Offs(item), itemSize = dt::Size(item);
        if (flags & kDtBitSized) {
            // A bit member: its offset and size count bits.
            if (!(flags & kDtPersistent) || !itemSize || offs + itemSize > size * 8) continue;
            if (path.Append(".", 1) && path.Append(dt::Name(item), dt::NameLength(item)))
                AppendBitRecord(out, path, value, offs, static_cast<uint32_t>(itemSize));
            path.length = mark;
            path.text[mark] = 0;
            continue;
        }
        if (offs + itemSize > size) continue;  // not inside the value
        const uint8_t* itemType = dt::TypeLength(item) ? NamedType(&block, item) : nullptr;
        if (path.Append(".", 1) && path.Append(dt::Name(item), dt::NameLength(item))) {
            if (flags & kDtPersistent) {
                if (!(flags & kDtVariant)) AppendValueRecord(out, path, value + offs, static_cast<uint32_t>(itemSize));
            } else if (itemType && (dt::Flags(itemType) & kDtPersistent)) {
                CollectValues(block, path, out, itemType, value + offs, itemSize, budget, depth + 1);
            }
        }
        path.length = mark;
        path.text[mark] = 0;
    }
}

}  // namespace

void CollectPersistentValues(const PexSymbolData& block, PexPathBuffer& path, PexPointerVector& out,
                             const uint8_t* type, const uint8_t* value, uint64_t size, PexWalkBudget& budget) {
    if (value && size) CollectValues(block, path, out, type, value, size, budget, 0);
}

bool PexPathBuffer::Append(const char* s, uint32_t n) {
    if (uint64_t(length) + n + 1 > capacity) return false;
    std::memcpy(text + length, s, n);
    length += n;
    text[length] = 0;
    return true;
}

PexVariantEntry* NewVariantEntry(const char* path, uint32_t length, uint32_t group, uint32_t offset,
                                 bool persistent) {
    if (length > 0xFFFF) return nullptr;
    uint32_t size = ((length + 4) & ~3u) + kPexVariantEntryHeader;
    auto* e = static_cast<PexVariantEntry*>(MemAlloc(size));
    if (!e) return nullptr;
    std::memset(e, 0, size);
    e->length = size;
    e->group = group;
    e->offset = offset;
    e->flags = persistent ? 1 : 0;
    e->nameLength = static_cast<uint16_t>(length);
    std::memcpy(e->name, path, length);
    return e;
}

void CollectVariantMembers(const PexSymbolData& block, PexPathBuffer& path, PexPointerVector& out,
                           const uint8_t* type, uint32_t group, uint32_t offset, bool persistent,
                           PexWalkBudget& budget) {
    VariantWalk(block, path, out, budget).Walk(type, group, offset, persistent, 0);
}

void WalkVariantOffsets(const PexSymbolData& block, PexU32Vector& out, const uint8_t* type, uint32_t offset,
                        PexWalkBudget& budget) {
    VariantOffsets(block, out, type, offset, budget, 0);
}
