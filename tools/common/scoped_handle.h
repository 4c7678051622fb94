// Handles that close themselves: every kernel handle and loaded module a tool
// holds is owned by one of these, so no path can forget to close it.
#pragma once

#include <windows.h>

// Owns a value of Traits::Value and releases it with Traits::Release unless
// it is null.
template <typename Traits>
class Scoped {
public:
    using Value = typename Traits::Value;

    Scoped() = default;
    explicit Scoped(Value value) : value_(value) {}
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

    Value Get() const { return value_; }
    explicit operator bool() const { return value_ != Empty; }

    // Releases the value held, if any, and holds `value` instead.
    void Reset(Value value = Empty)
    {
        if (value_ != Empty) {
            Release(value_);
        }
        value_ = value;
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
    static void Release(Value value) { Traits::Release(value); }
    Value value_ = Empty;
};

struct HandleTraits {
    using Value = HANDLE;
    static void Release(HANDLE handle) { CloseHandle(handle); }
};

struct ModuleTraits {
    using Value = HMODULE;
    static void Release(HMODULE module) { FreeLibrary(module); }
};

// A kernel object handle (process, job, pipe, file, event): null when empty.
// Functions that fail with INVALID_HANDLE_VALUE must be checked before their
// result is put in one.
using ScopedHandle = Scoped<HandleTraits>;
// A loaded module, freed with FreeLibrary.
using ScopedModule = Scoped<ModuleTraits>;
