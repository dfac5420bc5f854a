// Storage for one module-wide object that a static initialiser builds at
// attach and its registered destructor tears down at detach. The storage is
// zero-initialised module data: no global constructor runs for it, so the
// object exists exactly between the two (runtime/static_objects.h).
#pragma once

#include <new>

template <class T>
class ModuleStatic {
public:
    template <class... Args>
    T& Construct(Args&&... args) {
        Destroy();
        T* object = ::new (static_cast<void*>(storage_)) T(static_cast<Args&&>(args)...);
        live_ = true;
        return *object;
    }
    void Destroy() {
        if (!live_) return;
        live_ = false;
        Object()->~T();
    }
    // Null outside attach..detach.
    T* Get() { return live_ ? Object() : nullptr; }
    const T* Get() const { return live_ ? Object() : nullptr; }

private:
    T* Object() { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* Object() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

    alignas(T) unsigned char storage_[sizeof(T)];
    bool live_;
};
