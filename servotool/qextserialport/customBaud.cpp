// Rates without a Bxxx constant go through the kernel's termios2 interface. Kept in its own
// file because <asm/termbits.h> and <termios.h> cannot be included together.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

bool qextSetCustomBaud(int fd, int rate)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = unsigned(rate);
    tio.c_ospeed = unsigned(rate);
    return ioctl(fd, TCSETS2, &tio) == 0;
}
