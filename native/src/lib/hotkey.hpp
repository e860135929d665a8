#pragma once
// The quick-note shortcut record: the program's only shared in-memory state.
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace palvex::core {

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

// A lock that remembers a holder failing inside it. A holder that unwinds by an exception may
// have left the value half-changed, so the lock is marked broken and every later taker is
// refused with `poisoned_lock_text` instead of seeing that value.
template <class T> class PoisonLock {
public:
    explicit PoisonLock(T value) : value_(std::move(value)) {}

    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
                owner_->poisoned_ = true;
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonLock;
        explicit Guard(PoisonLock& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
        PoisonLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    Result<Guard> lock() {
        Guard guard(*this);
        if (poisoned_) return fail(std::string(poisoned_lock_text)); // the guard releases it
        return guard;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false; // guarded by mutex_
    T value_;
};

struct HotkeyState {
    std::string shortcut; // trimmed, otherwise as the user typed it (or the file, or the default)
    bool ok = false;      // registered with the system for this program
};

// Created once at set-up and kept by the shell as managed state for the life of the program.
class Hotkey : public PoisonLock<HotkeyState> {
public:
    Hotkey(std::string shortcut, bool ok) : PoisonLock(HotkeyState{std::move(shortcut), ok}) {}
};

} // namespace palvex::core
