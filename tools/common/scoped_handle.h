// Handles that close themselves: every kernel handle, loaded module, GDI
// object and block of global or local memory a tool holds is owned by one of
// these, so no path can forget to release it.
#pragma once

#include <windows.h>

// Which values are none, never released: null for most kinds; null and
// INVALID_HANDLE_VALUE for kernel handles and searches, since the functions
// that open them answer either when they fail.
struct NullIsNone {
    template <typename Value>
    static bool Holds(Value value)
    {
        return value != nullptr;
    }
};
struct InvalidIsNone {
    static bool Holds(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
};

// Owns a value of Traits::Value and releases it with Traits::Release. A value
// that is none (null; for a kernel handle or a search also
// INVALID_HANDLE_VALUE) is never released: the Scoped is then empty.
template <typename Traits>
class Scoped {
public:
    using Value = typename Traits::Value;

    Scoped() = default;
    explicit Scoped(Value value) : value_(Owned(value)) {}
    ~Scoped() { Reset(); }
    Scoped(Scoped const&) = delete;
    Scoped& operator=(Scoped const&) = delete;
    Scoped(Scoped&& other) noexcept : value_(other.Take()) {}
    Scoped& operator=(Scoped&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Take());
        }
        return *this;
    }

    // The value held; null when empty.
    Value Get() const { return value_; }
    explicit operator bool() const { return value_ != Empty; }

    // Releases the value held, if any, and holds `value` instead.
    void Reset(Value value = Empty)
    {
        if (value_ != Empty) {
            Traits::Release(value_);
        }
        value_ = Owned(value);
    }

    // Gives up ownership without releasing.
    Value Take()
    {
        Value const value = value_;
        value_ = Empty;
        return value;
    }

private:
    static constexpr Value Empty = nullptr;
    static Value Owned(Value value) { return Traits::Holds(value) ? value : Empty; }
    Value value_ = Empty;
};

// Functions that open a kernel object answer null when they fail, or
// INVALID_HANDLE_VALUE (CreateFile, CreateToolhelp32Snapshot): both are none.
// GetCurrentProcess's pseudo-handle has the same value as
// INVALID_HANDLE_VALUE, and is never closed either.
struct HandleTraits : InvalidIsNone {
    using Value = HANDLE;
    static void Release(HANDLE handle) { CloseHandle(handle); }
};

struct FindTraits : InvalidIsNone {
    using Value = HANDLE;
    static void Release(HANDLE find) { FindClose(find); }
};

struct ModuleTraits : NullIsNone {
    using Value = HMODULE;
    static void Release(HMODULE module) { FreeLibrary(module); }
};

template <typename Object>
struct GdiObjectTraits : NullIsNone {
    using Value = Object;
    static void Release(Object object) { DeleteObject(object); }
};

struct GlobalTraits : NullIsNone {
    using Value = HGLOBAL;
    static void Release(HGLOBAL memory) { GlobalFree(memory); }
};

template <typename Pointer>
struct LocalTraits : NullIsNone {
    using Value = Pointer;
    static void Release(Pointer memory) { LocalFree(memory); }
};

// A kernel object handle (process, job, pipe, file, event, snapshot), put in
// straight from the function that opened it.
using ScopedHandle = Scoped<HandleTraits>;
// A search of FindFirstFileW, ended with FindClose.
using ScopedFind = Scoped<FindTraits>;
// A loaded module, freed with FreeLibrary.
using ScopedModule = Scoped<ModuleTraits>;
// A GDI object (HFONT, HBITMAP, ...), deleted with DeleteObject.
template <typename Object>
using ScopedGdiObject = Scoped<GdiObjectTraits<Object>>;
// Global memory (GlobalAlloc), freed with GlobalFree unless handed over (to
// the clipboard, say) with Take.
using ScopedGlobal = Scoped<GlobalTraits>;
// Memory that Windows allocated for the caller and LocalFree frees
// (CommandLineToArgvW's list, FormatMessage's buffer), as the pointer type
// the function gives.
template <typename Pointer>
using ScopedLocal = Scoped<LocalTraits<Pointer>>;
