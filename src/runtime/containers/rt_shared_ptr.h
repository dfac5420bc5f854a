// Reference-counted handles: RtSharedPtr owns, RtWeakPtr observes. All
// handles to one object share an RtRefCountBlock whose counts change only
// atomically, because handles cross task boundaries.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_relocatable.h"

struct RtRefCountBlock;

// Operation table of a block, in table order.
struct RtRefCountOps {
    // Destroys the block; with flag bit 0 (kRtFreeBlock) also frees it.
    void (*destructor)(RtRefCountBlock* block, uint32_t flags);
    // Ends the managed object's life.
    void (*destroyObject)(RtRefCountBlock* block);
    // Destroys and frees the block.
    void (*deleteBlock)(RtRefCountBlock* block);
};
inline constexpr uint32_t kRtFreeBlock = 1;

// {ops, uses, weaks}; weaks carries an extra 1 while uses > 0, so the block
// outlives the object until the last handle of either kind is gone.
struct RtRefCountBlock {
    const RtRefCountOps* ops;
    std::atomic<uint32_t> uses;
    std::atomic<uint32_t> weaks;

    void AddUse() { uses.fetch_add(1, std::memory_order_relaxed); }
    void DropUse() {
        // The last use with no weak handle: no other handle is left through
        // which another thread could reach the counts, so they need no
        // locked steps (the counts read as after them). Both counts in one
        // load: read apart, a weak handle could lock and go between them.
        if (OnlyHandle()) {
            uses.store(0, std::memory_order_relaxed);
            ops->destroyObject(this);
            weaks.store(0, std::memory_order_relaxed);
            ops->deleteBlock(this);
            return;
        }
        if (uses.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            ops->destroyObject(this);
            DropWeak();
        }
    }
    void AddWeak() { weaks.fetch_add(1, std::memory_order_relaxed); }
    void DropWeak() {
        // Likewise the last weak count.
        if (weaks.load(std::memory_order_acquire) == 1 || weaks.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ops->deleteBlock(this);
    }
    bool OnlyHandle() const {
        uint64_t both = __atomic_load_n(reinterpret_cast<const uint64_t*>(&uses), __ATOMIC_ACQUIRE);
        return both == (uint64_t{1} << 32 | 1);
    }
    // A use for a weak handle: never revives a count that reached 0.
    bool TryAddUse() {
        uint32_t n = uses.load(std::memory_order_relaxed);
        while (n != 0) {
            if (uses.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
        }
        return false;
    }
};
static_assert(sizeof(RtRefCountBlock) == 16 && alignof(RtRefCountBlock) >= 8);
static_assert(offsetof(RtRefCountBlock, uses) % 8 == 0 && offsetof(RtRefCountBlock, weaks) == offsetof(RtRefCountBlock, uses) + 4);

// Separate form: the object is allocated on its own.
struct RtSeparateRefCountBlock : RtRefCountBlock {
    void* object;
};
static_assert(sizeof(RtSeparateRefCountBlock) == 24);

// In-place form: the object starts right after the two counts.
template <class T>
struct RtInPlaceRefCountBlock : RtRefCountBlock {
    alignas(T) unsigned char storage[sizeof(T)];
    T* Object() { return std::launder(reinterpret_cast<T*>(storage)); }
};

// A final class with DestructorIsIdle whose handles are released on hot
// paths opts in by declaring `std::true_type RtIdleRelease(const T*);` in its
// namespace next to its first declaration (found by argument lookup, never
// called): its handles then end the last in-place object themselves
// (DropUseOf), so it must be complete wherever one of them lets go.
template <class T>
concept RtIdleReleased = requires(const T* object) {
    { RtIdleRelease(object) } -> std::same_as<std::true_type>;
};

// A new separate block {ops, 1, 1, object}; null when the allocation fails.
RtSeparateRefCountBlock* RtRefCountAllocate(void* object, const RtRefCountOps* ops);

namespace detail {

inline void DestroyBlockOnly(RtRefCountBlock* block, uint32_t flags) {
    block->~RtRefCountBlock();
    if (flags & kRtFreeBlock) MemFree(block);
}
// The tables' deleteBlock: their destructor called directly, not through
// the table a second time.
inline void FreeBlockOnly(RtRefCountBlock* block) { DestroyBlockOnly(block, kRtFreeBlock); }

template <class T>
struct SeparateBlockOps {
    static void DestroyObject(RtRefCountBlock* block) {
        auto* b = static_cast<RtSeparateRefCountBlock*>(block);
        MemDelete(static_cast<T*>(b->object));
        b->object = nullptr;
    }
    static constexpr RtRefCountOps kTable{&DestroyBlockOnly, &DestroyObject, &FreeBlockOnly};
};

// A final class may tell when its destructor has nothing to do
// (`bool DestructorIsIdle() const`): its object then ends without it.
template <class T>
concept RtIdleDestructible = std::is_final_v<T> && requires(const T& object) {
    { object.DestructorIsIdle() } -> std::same_as<bool>;
};

template <class T>
struct InPlaceBlockOps {
    static void DestroyObject(RtRefCountBlock* block) {
        T* object = static_cast<RtInPlaceRefCountBlock<T>*>(block)->Object();
        if constexpr (RtIdleDestructible<T>) {
            if (object->DestructorIsIdle()) return;
        }
        object->~T();
    }
    static constexpr RtRefCountOps kTable{&DestroyBlockOnly, &DestroyObject, &FreeBlockOnly};
};

// The counts of a new block start at 1 and 1, in one store: the last
// release reads both in one load (OnlyHandle), which two stores still in
// flight could not hand on. No other thread sees the block yet.
inline void StartCounts(RtRefCountBlock* block, const RtRefCountOps* ops) {
    block->ops = ops;
    __atomic_store_n(reinterpret_cast<uint64_t*>(&block->uses), uint64_t{1} << 32 | 1, __ATOMIC_RELAXED);
}

template <class T>
RtInPlaceRefCountBlock<T>* NewInPlaceBlock() {
    auto* block = ::new (MemAllocOrRaise(sizeof(RtInPlaceRefCountBlock<T>))) RtInPlaceRefCountBlock<T>;
    StartCounts(block, &InPlaceBlockOps<T>::kTable);
    return block;
}

inline void AddUse(RtRefCountBlock* block) {
    if (block) block->AddUse();
}
inline void DropUse(RtRefCountBlock* block) {
    if (block) block->DropUse();
}

// DropUse from a handle of T. For a T that opts in (RtIdleReleased), the
// last handle of an in-place T whose destructor is idle frees the block
// here, without the table's two calls: no destructor runs, so nothing reads
// the counts any more.
template <class T>
inline void DropUseOf(RtRefCountBlock* block) {
    if constexpr (RtIdleReleased<T>) {
        static_assert(RtIdleDestructible<T>);
        if (block && block->ops == &InPlaceBlockOps<T>::kTable && block->OnlyHandle() &&
            static_cast<RtInPlaceRefCountBlock<T>*>(block)->Object()->DestructorIsIdle()) {
            MemFreeNonNull(block);
            return;
        }
    }
    DropUse(block);
}

}  // namespace detail

template <class T>
class RtWeakPtr;

// {object, block}, both null when empty. The object pointer may point into
// the middle of the managed object (a base or an interface).
template <class T>
class RtSharedPtr {
public:
    using element_type = T;

    RtSharedPtr() = default;
    RtSharedPtr(std::nullptr_t) {}
    RtSharedPtr(const RtSharedPtr& other) : object_(other.object_), block_(other.block_) { detail::AddUse(block_); }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    RtSharedPtr(const RtSharedPtr<U>& other) : object_(other.object_), block_(other.block_) {
        detail::AddUse(block_);
    }
    RtSharedPtr(RtSharedPtr&& other) noexcept : object_(other.object_), block_(other.block_) {
        other.object_ = nullptr;
        other.block_ = nullptr;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    RtSharedPtr(RtSharedPtr<U>&& other) noexcept : object_(other.object_), block_(other.block_) {
        other.object_ = nullptr;
        other.block_ = nullptr;
    }
    // Another view of the object that other manages (a member or interface).
    template <class U>
    RtSharedPtr(const RtSharedPtr<U>& other, T* object) : object_(object), block_(other.block_) {
        detail::AddUse(block_);
    }
    ~RtSharedPtr() { Reset(); }

    RtSharedPtr& operator=(const RtSharedPtr& other) {
        detail::AddUse(other.block_);
        RtRefCountBlock* previous = block_;
        object_ = other.object_;
        block_ = other.block_;
        detail::DropUseOf<T>(previous);
        return *this;
    }
    RtSharedPtr& operator=(RtSharedPtr&& other) noexcept {
        if (&other == this) return *this;
        RtRefCountBlock* previous = block_;
        object_ = other.object_;
        block_ = other.block_;
        other.object_ = nullptr;
        other.block_ = nullptr;
        detail::DropUseOf<T>(previous);
        return *this;
    }

    // Shares (object, block): one more use of block.
    void Set(T* object, RtRefCountBlock* block) {
        detail::AddUse(block);
        RtRefCountBlock* previous = block_;
        object_ = object;
        block_ = block;
        detail::DropUseOf<T>(previous);
    }
    // Adopts (object, block) with the use the caller holds.
    void Reset(T* object, RtRefCountBlock* block) {
        RtRefCountBlock* previous = block_;
        object_ = object;
        block_ = block;
        detail::DropUseOf<T>(previous);
    }
    void Reset() {
        RtRefCountBlock* previous = block_;
        object_ = nullptr;
        block_ = nullptr;
        detail::DropUseOf<T>(previous);
    }

    T* Get() const { return object_; }
    RtRefCountBlock* Block() const { return block_; }
    uint32_t UseCount() const { return block_ ? block_->uses.load(std::memory_order_relaxed) : 0; }
    explicit operator bool() const { return object_ != nullptr; }
    T* operator->() const { return object_; }
    template <class U = T>
        requires(!std::is_void_v<U>)
    U& operator*() const {
        return *object_;
    }

private:
    template <class U>
    friend class RtSharedPtr;
    friend class RtWeakPtr<T>;

    T* object_ = nullptr;
    RtRefCountBlock* block_ = nullptr;
};

template <class T, class U>
bool operator==(const RtSharedPtr<T>& a, const RtSharedPtr<U>& b) {
    return a.Get() == b.Get();
}

template <class T>
class RtWeakPtr {
public:
    RtWeakPtr() = default;
    RtWeakPtr(const RtSharedPtr<T>& shared) : object_(shared.object_), block_(shared.block_) { AddWeak(block_); }
    RtWeakPtr(const RtWeakPtr& other) : object_(other.object_), block_(other.block_) { AddWeak(block_); }
    RtWeakPtr(RtWeakPtr&& other) noexcept : object_(other.object_), block_(other.block_) {
        other.object_ = nullptr;
        other.block_ = nullptr;
    }
    ~RtWeakPtr() { Reset(); }

    RtWeakPtr& operator=(const RtWeakPtr& other) {
        AddWeak(other.block_);
        RtRefCountBlock* previous = block_;
        object_ = other.object_;
        block_ = other.block_;
        DropWeak(previous);
        return *this;
    }
    RtWeakPtr& operator=(RtWeakPtr&& other) noexcept {
        if (&other == this) return *this;
        RtRefCountBlock* previous = block_;
        object_ = other.object_;
        block_ = other.block_;
        other.object_ = nullptr;
        other.block_ = nullptr;
        DropWeak(previous);
        return *this;
    }
    RtWeakPtr& operator=(const RtSharedPtr<T>& shared) { return *this = RtWeakPtr(shared); }

    void Reset() {
        RtRefCountBlock* previous = block_;
        object_ = nullptr;
        block_ = nullptr;
        DropWeak(previous);
    }

    // A shared handle, or an empty one once the object is gone.
    RtSharedPtr<T> Lock() const {
        RtSharedPtr<T> shared;
        if (block_ && block_->TryAddUse()) shared.Reset(object_, block_);
        return shared;
    }
    // As Lock, but an expired handle raises 0xE8910005.
    RtSharedPtr<T> LockOrRaise() const {
        RtSharedPtr<T> shared = Lock();
        if (!shared.Block()) RaiseFatal(kRaiseExpiredHandle);
        return shared;
    }
    bool Expired() const { return !block_ || block_->uses.load(std::memory_order_acquire) == 0; }
    RtRefCountBlock* Block() const { return block_; }
    T* UnsafeGet() const { return object_; }

private:
    static void AddWeak(RtRefCountBlock* block) {
        if (block) block->AddWeak();
    }
    static void DropWeak(RtRefCountBlock* block) {
        if (block) block->DropWeak();
    }

    T* object_ = nullptr;
    RtRefCountBlock* block_ = nullptr;
};

template <class T>
struct RtRelocatable<RtSharedPtr<T>> : std::true_type {};
template <class T>
struct RtRelocatable<RtWeakPtr<T>> : std::true_type {};

// Separate form: the object first, then its block; when the block cannot be
// had the object is destroyed and freed before 0xE8910102 is raised.
template <class T, class... A>
RtSharedPtr<T> MakeShared(A&&... args) {
    T* object = MemNew<T>(std::forward<A>(args)...);
    RtSeparateRefCountBlock* block = RtRefCountAllocate(object, &detail::SeparateBlockOps<T>::kTable);
    if (!block) {
        MemDelete(object);
        RaiseAllocationFailed();
    }
    RtSharedPtr<T> shared;
    shared.Reset(object, block);
    return shared;
}

// In-place form: counts and object in one allocation.
template <class T, class... A>
RtSharedPtr<T> MakeSharedInPlace(A&&... args) {
    auto* block = detail::NewInPlaceBlock<T>();
    MemBlockGuard guard(block);
    T* object = ::new (static_cast<void*>(block->storage)) T(std::forward<A>(args)...);
    guard.Release();
    RtSharedPtr<T> shared;
    shared.Reset(object, block);
    return shared;
}

// In-place form whose object `build(storage)` constructs in the new storage
// and answers: what its constructor takes is worked out after the
// allocation, so none of it has to outlive that call. build must not raise.
template <class T, class Build>
[[gnu::always_inline]] inline RtSharedPtr<T> MakeSharedInPlaceBuilt(Build build) {
    auto* block = detail::NewInPlaceBlock<T>();
    T* object = build(static_cast<void*>(block->storage));
    RtSharedPtr<T> shared;
    shared.Reset(object, block);
    return shared;
}

// In-place form for a constructor that reports a result code through its
// first argument: a failure code frees the allocation and is raised.
template <class T, class... A>
RtSharedPtr<T> MakeSharedInPlaceChecked(A&&... args) {
    auto* block = detail::NewInPlaceBlock<T>();
    MemBlockGuard guard(block);
    HRESULT hr = S_OK_;
    T* object = ::new (static_cast<void*>(block->storage)) T(hr, std::forward<A>(args)...);
    guard.Release();
    if (Failed(hr)) {
        object->~T();
        MemFree(block);
        RaiseFatal(static_cast<uint32_t>(hr));
    }
    RtSharedPtr<T> shared;
    shared.Reset(object, block);
    return shared;
}

// Releases the handles of [first, last) from the last to the first.
template <class T>
void DestroySharedRefRange(RtSharedPtr<T>* first, RtSharedPtr<T>* last) {
    while (last != first) (--last)->~RtSharedPtr<T>();
}

// The slave lists of the coupling graph: three handles inline.
template <class T>
using SharedRefVector = RtInlineVector<RtSharedPtr<T>, 3>;
