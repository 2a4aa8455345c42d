#ifndef WORKERWAKE_H
#define WORKERWAKE_H

#include <QtGlobal>

#include <atomic>

// The serial worker sleeps on its port and on one process-wide wake descriptor between two
// exchanges. A store of a flag the worker must see at once (a posted request, a pressed E-stop, a
// stop of a motion page) wakes it, so its waits need not look at the flags in short slices.
namespace WorkerWake
{
// The descriptor to poll for reading; -1 when none could be made (the worker then only looks at
// its flags when a wait ends).
int descriptor();
// Wakes the worker from its wait. Thread-safe.
void notify();
// Empties the descriptor after a wake-up.
void clear();
// Wakes so far. A wait of an exchange takes a wake meant for the flags: a worker that compares
// this count before and after its exchanges knows a flag may have been set meanwhile.
quint64 count();
}

// A flag of the shared store whose every store wakes the worker. Reads and writes are those of
// std::atomic<T> (release on set, acquire on read by default).
template <typename T>
class WakingAtomic
{
public:
    constexpr WakingAtomic(T value = T()) noexcept
        : m_value(value)
    {
    }
    WakingAtomic(const WakingAtomic &) = delete;
    WakingAtomic &operator=(const WakingAtomic &) = delete;

    T operator=(T value) noexcept
    {
        store(value);
        return value;
    }
    operator T() const noexcept { return m_value.load(); }
    T load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return m_value.load(order); }
    void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        m_value.store(value, order);
        WorkerWake::notify();
    }
    T exchange(T value, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        const T old = m_value.exchange(value, order);
        WorkerWake::notify();
        return old;
    }
    bool compare_exchange_strong(T &expected, T desired) noexcept
    {
        const bool swapped = m_value.compare_exchange_strong(expected, desired);
        if (swapped)
            WorkerWake::notify();
        return swapped;
    }

private:
    std::atomic<T> m_value;
};

#endif // WORKERWAKE_H
