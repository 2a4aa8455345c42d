#include "serial/workerwake.h"

#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace WorkerWake
{
namespace
{
std::atomic<quint64> wakes{0};
}

int descriptor()
{
    // Made once, on first use, and kept for the life of the process.
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void notify()
{
    wakes.fetch_add(1);
    const uint64_t one = 1;
    const int fd = descriptor();
    if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
        // The counter is full: a wake is pending anyway.
    }
}

void clear()
{
    uint64_t count;
    const int fd = descriptor();
    while (fd >= 0 && ::read(fd, &count, sizeof count) > 0) {
    }
}

quint64 count()
{
    return wakes.load();
}
}
