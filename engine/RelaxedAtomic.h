#pragma once

#include <atomic>

/**
    A value shared between the message thread and the audio thread without a lock.

    Every read and write is one whole-value relaxed atomic access: no torn values,
    and no ordering between different fields is implied or relied upon. It reads and
    assigns like a plain value, so the owner's fields keep their natural syntax.
*/
template <typename Type>
class RelaxedAtomic final
{
public:
    RelaxedAtomic() noexcept = default;
    RelaxedAtomic (Type initial) noexcept : value (initial) {}

    RelaxedAtomic (const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator= (const RelaxedAtomic&) = delete;

    Type load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (Type newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    operator Type() const noexcept { return load(); }

    RelaxedAtomic& operator= (Type newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    /** Stores desired only if the value still equals expected; on failure expected
        receives the current value. */
    bool compareExchange (Type& expected, Type desired) noexcept
    {
        return value.compare_exchange_strong (expected, desired, std::memory_order_relaxed, std::memory_order_relaxed);
    }

private:
    std::atomic<Type> value {};

    static_assert (std::atomic<Type>::is_always_lock_free, "Shared audio fields must be lock-free");
};
