// drivesim: a simulated drive on a pseudo-terminal, for running servotool (or any Modbus RTU
// master) against it by hand. Prints the pty path as its first line and serves until SIGINT or
// SIGTERM.
//
//   drivesim [--slave N] [--set ADDR=VALUE]... [--baud RATE] [--freq-test-ms MS] [--bare] [--verbose]
//            [--help]
//
// By default the whole drive is simulated (status words, parameters, alarm history, DI/DO,
// sampler, frequency test, trial mode), with every parameter of the program's catalogue inside
// its range; --bare serves only the plain register map.
// ADDR and VALUE are decimal or hexadecimal with 0x. --baud RATE paces every reply as a line at
// that rate would (a pty has no baud rate of its own). --freq-test-ms MS makes a frequency test run
// that long, so it can be stopped by hand. --verbose prints each request on stderr.

#include "fulldrive.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool parseNumber(const std::string &text, unsigned long max, unsigned long &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max || text[0] == '-')
        return false;
    out = v;
    return true;
}

#define UsageLine "usage: drivesim [--slave N] [--set ADDR=VALUE]... [--baud RATE] [--freq-test-ms MS] [--bare] [--verbose]\n"

const char *const Help =
    UsageLine
    "A simulated servo drive (Modbus RTU slave) on a pseudo-terminal. The first line printed is\n"
    "the device path to choose in servotool's serial settings; it serves until Ctrl+C.\n"
    "  --slave N        station number, 1..247 (default 1)\n"
    "  --set ADDR=VALUE start with register ADDR holding VALUE (decimal or 0x hex; repeatable)\n"
    "  --baud RATE      pace every reply as a line at RATE would (a pty has no rate of its own)\n"
    "  --freq-test-ms MS  a frequency test runs MS ms before its data is ready (default 200)\n"
    "  --bare           only the plain register map, no drive behaviour\n"
    "  --verbose        print each request on stderr\n"
    "  --help, -h       print this and exit\n";

int usage(const char *why)
{
    std::fprintf(stderr, "drivesim: %s\n" UsageLine, why);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long slave = 1;
    bool verbose = false;
    bool bare = false;
    int lineBaud = 0;
    int freqTestMs = 0;
    QVector<QPair<quint16, quint16>> sets;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--slave") {
            if (!hasValue || !parseNumber(argv[++i], 247, slave) || slave == 0)
                return usage("--slave needs a station number 1..247");
        } else if (arg == "--set") {
            if (!hasValue)
                return usage("--set needs ADDR=VALUE");
            const std::string kv = argv[++i];
            const auto eq = kv.find('=');
            unsigned long a = 0, v = 0;
            if (eq == std::string::npos || !parseNumber(kv.substr(0, eq), 0xFFFF, a)
                || !parseNumber(kv.substr(eq + 1), 0xFFFF, v))
                return usage("--set needs ADDR=VALUE, each 0..65535 (decimal or 0x hex)");
            sets.append({quint16(a), quint16(v)});
        } else if (arg == "--baud") {
            unsigned long rate = 0;
            if (!hasValue || !parseNumber(argv[++i], 4000000, rate) || rate == 0)
                return usage("--baud needs a rate");
            lineBaud = int(rate);
        } else if (arg == "--freq-test-ms") {
            unsigned long ms = 0;
            if (!hasValue || !parseNumber(argv[++i], 3600000, ms) || ms == 0)
                return usage("--freq-test-ms needs a time in ms");
            freqTestMs = int(ms);
        } else if (arg == "--bare") {
            bare = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(Help, stdout);
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }

    // Block the stop signals before the server thread starts, so only sigwait() sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<DriveSim> bareSim;
    std::unique_ptr<FullDrive> full;
    if (bare)
        bareSim = std::make_unique<DriveSim>(quint8(slave));
    else
        full = std::make_unique<FullDrive>(quint8(slave));
    DriveSim &sim = bare ? *bareSim : full->sim;
    if (full && freqTestMs > 0)
        full->scope.scope.setTestDurationMs(freqTestMs);
    // As a drive made for the program's catalogue: every parameter inside its range.
    if (full && full->params.holdInsideRanges(QStringLiteral(DRIVE_PARAMETER_TABLE)) < 0)
        std::fprintf(stderr, "drivesim: cannot read the parameter list %s\n", DRIVE_PARAMETER_TABLE);
    for (const auto &s : sets)
        sim.setRegister(s.first, s.second);
    // A long session by hand must not grow the log without bound.
    sim.setLogLimit(10000);
    sim.setLineBaud(lineBaud);
    if (verbose) {
        sim.setRequestObserver([](const DriveSim::Request &r) {
            std::fprintf(stderr, "%8lld ms  slave %u  fn 0x%02X  addr 0x%04X  count %u  value %u%s\n",
                         static_cast<long long>(r.timeMs), r.slave, r.function, r.address, r.count,
                         r.value, r.answered ? "" : "  (no reply)");
        });
    }
    if (!sim.start()) {
        std::fprintf(stderr, "drivesim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", sim.slavePath().toLocal8Bit().constData());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    sim.stop();
    return 0;
}
