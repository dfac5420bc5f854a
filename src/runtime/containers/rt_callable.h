// Type-erased callable of 64 bytes: 56 bytes of inline storage and the
// implementation pointer (null when empty, the own storage for an inline
// implementation, else a heap implementation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

// Only the specialization below has a body; it splits the signature into result and arguments.
template <class Signature>
class RtCallable;

// Move-only owner of one function object. The concrete type is known only to the Holder made in
// the constructor; all later work goes through its operation table. Since impl_ may point into the
// object itself, a move has to rebuild an inline implementation and cannot just copy the pointer.
template <class R, class... Args>
class RtCallable<R(Args...)> {
public:
    static constexpr size_t kStorageBytes = 56;

    struct Impl;
    // Operation table of an implementation, in table order.
    struct Ops {
        void (*deletingDestructor)(Impl* impl);
        R (*invoke)(Impl* impl, Args... args);
        int (*zero)(const Impl* impl);
        // heap false: destructor only; true: destroys and frees.
        void (*destroyImpl)(Impl* impl, bool heap);
        // A heap copy; null for implementations that cannot be copied.
        Impl* (*cloneToHeap)(const Impl* impl);
        // Move-constructs the implementation into another callable's storage.
        Impl* (*moveInto)(Impl* impl, void* storage);
    };
    // Common head of every Holder. Its table was set by the Holder that built it, which makes the
    // downcasts in the table's functions valid.
    struct Impl {
        const Ops* ops;
    };

    RtCallable() = default;
    RtCallable(std::nullptr_t) {}
    // The constraint keeps RtCallable itself out, so moves reach the move constructor and copies
    // the deleted one. Arguments that cannot be called with this signature are rejected at
    // overload resolution.
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, RtCallable> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    RtCallable(F&& f) {
        using H = Holder<std::decay_t<F>>;
        if constexpr (kFitsInline<H>) {
            impl_ = ::new (static_cast<void*>(storage_)) H(std::forward<F>(f));
        } else {
            impl_ = MemNew<H>(std::forward<F>(f));
        }
    }
    RtCallable(const RtCallable&) = delete;
    RtCallable& operator=(const RtCallable&) = delete;
    RtCallable(RtCallable&& other) noexcept { TakeFrom(other); }
    RtCallable& operator=(RtCallable&& other) noexcept {
        if (&other != this) {
            // The old implementation must go first, as TakeFrom overwrites impl_ and leaves it
            // alone when the other is empty.
            Destroy();
            TakeFrom(other);
        }
        return *this;
    }
    ~RtCallable() { Destroy(); }

    explicit operator bool() const { return impl_ != nullptr; }
    bool IsInline() const { return impl_ == OwnStorage(); }

    // Invoking an empty callable raises 0xE8910006.
    R operator()(Args... args) const {
        if (!impl_) RaiseFatal(kRaiseEmptyValue);
        // Calls through a const callable still pass a non-const implementation, so the function
        // object may change its own state.
        return impl_->ops->invoke(impl_, std::forward<Args>(args)...);
    }

    // Clears impl_ afterwards, so a repeated call, such as the destructor's after an explicit
    // Destroy, does nothing.
    void Destroy() {
        if (!impl_) return;
        impl_->ops->destroyImpl(impl_, !IsInline());
        impl_ = nullptr;
    }

private:
    template <class F>
    struct Holder : Impl {
        F fn;
        template <class G>
        explicit Holder(G&& g) : Impl{&kOps}, fn(std::forward<G>(g)) {}

        static void DeletingDestructor(Impl* impl) { MemDelete(static_cast<Holder*>(impl)); }
        static R Invoke(Impl* impl, Args... args) {
            // The cast also lets a void signature discard the function object's result.
            return static_cast<R>(static_cast<Holder*>(impl)->fn(std::forward<Args>(args)...));
        }
        static int Zero(const Impl*) { return 0; }
        static void DestroyImpl(Impl* impl, bool heap) {
            auto* h = static_cast<Holder*>(impl);
            if (heap) {
                MemDelete(h);
            } else {
                h->~Holder();
            }
        }
        static Impl* CloneToHeap(const Impl* impl) {
            // Decided at compile time, so a function object that can only be moved still compiles
            // here.
            if constexpr (std::is_copy_constructible_v<F>) {
                return MemNew<Holder>(static_cast<const Holder*>(impl)->fn);
            } else {
                return nullptr;
            }
        }
        static Impl* MoveInto(Impl* impl, void* storage) {
            return ::new (storage) Holder(std::move(static_cast<Holder*>(impl)->fn));
        }
        static constexpr Ops kOps{&DeletingDestructor, &Invoke, &Zero, &DestroyImpl, &CloneToHeap, &MoveInto};
    };

    // With an 8-byte table pointer, up to 48 bytes remain for the function object. The storage is
    // aligned to 8 only, and the move must not throw because MoveInto runs inside noexcept moves;
    // anything else goes to the heap.
    template <class H>
    static constexpr bool kFitsInline =
        sizeof(H) <= kStorageBytes && alignof(H) <= alignof(std::max_align_t) && alignof(H) <= 8 &&
        std::is_nothrow_move_constructible_v<H>;

    // Expects this callable to be empty. A heap implementation changes owner by pointer; the other
    // callable ends empty either way.
    void TakeFrom(RtCallable& other) {
        if (!other.impl_) return;
        if (other.IsInline()) {
            impl_ = other.impl_->ops->moveInto(other.impl_, storage_);
            // The moved-from object is still alive in the other's storage and needs its
            // destructor, but no free.
            other.impl_->ops->destroyImpl(other.impl_, false);
        } else {
            impl_ = other.impl_;
        }
        other.impl_ = nullptr;
    }

    const void* OwnStorage() const { return storage_; }

    // Left uninitialised; it holds an object only while impl_ points to it.
    alignas(8) unsigned char storage_[kStorageBytes];
    Impl* impl_ = nullptr;
};

// Two callables, the second one optional.
template <class First, class Second = First>
struct RtCallablePair {
    First first;
    Second second;
    // Separate from whether second is empty: the two-argument constructor sets it even for an
    // empty callable.
    bool secondEngaged = false;

    RtCallablePair() = default;
    explicit RtCallablePair(First f) : first(std::move(f)) {}
    RtCallablePair(First f, Second s) : first(std::move(f)), second(std::move(s)), secondEngaged(true) {}
    RtCallablePair(RtCallablePair&& other) noexcept : first(std::move(other.first)) {
        if (other.secondEngaged) {
            second = std::move(other.second);
            secondEngaged = true;
        }
    }
    RtCallablePair& operator=(RtCallablePair&& other) noexcept {
        if (&other != this) {
            // Done first so that no old second survives when the other pair has none engaged.
            DropSecond();
            first = std::move(other.first);
            if (other.secondEngaged) {
                second = std::move(other.second);
                secondEngaged = true;
            }
        }
        return *this;
    }
    // The second (when engaged) goes before the first.
    ~RtCallablePair() { DropSecond(); }

private:
    // Destroy leaves second empty, so its own destructor finds nothing more to do.
    void DropSecond() {
        if (secondEngaged) second.Destroy();
        secondEngaged = false;
    }
};
