/* A standard Modbus RTU slave made with libmodbus, for testing the worker against a drive it was
 * not written with. It serves every holding register from 0 to 0xFFFF, each starting at
 * mbslaveValue(address) (the test computes the same), answers at once, and prints every request
 * it gets as one line of hex on stdout ("req 0103..."), flushed, so the test can see what was
 * written and how often.
 *
 * usage: mbslave DEVICE BAUD [SLAVE]
 */
#include <modbus.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static volatile sig_atomic_t stopping = 0;

static void onSignal(int sig)
{
    (void)sig;
    stopping = 1;
}

/* Below 0x8000, so a signed and an unsigned reading agree, and never 0. */
static unsigned short mbslaveValue(unsigned address)
{
    return (unsigned short)((address * 7919u + 4321u) % 30011u + 1u);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s DEVICE BAUD [SLAVE]\n", argv[0]);
        return 2;
    }
    const int slave = argc > 3 ? atoi(argv[3]) : 1;
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);

    modbus_t *ctx = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, slave) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "mbslave: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t *map = modbus_mapping_new(0, 0, 0x10000, 0);
    if (!map) {
        fprintf(stderr, "mbslave: no memory\n");
        return 1;
    }
    for (unsigned a = 0; a < 0x10000; ++a)
        map->tab_registers[a] = mbslaveValue(a);
    printf("ready\n");
    fflush(stdout);

    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stopping) {
        const int n = modbus_receive(ctx, req);
        if (n < 0) {
            /* A bad frame or a closed line: a slave on a bus goes on listening. */
            if (errno == EBADF || errno == ENXIO || errno == EIO)
                break;
            continue;
        }
        if (n == 0)
            continue;
        printf("req ");
        for (int i = 0; i < n; ++i)
            printf("%02x", req[i]);
        printf("\n");
        fflush(stdout);
        modbus_reply(ctx, req, n, map);
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
