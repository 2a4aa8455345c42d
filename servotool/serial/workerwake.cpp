#include "serial/workerwake.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace WorkerWake
{
int descriptor()
{
    // Made once, on first use, and kept for the life of the process.
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void notify()
{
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
}
