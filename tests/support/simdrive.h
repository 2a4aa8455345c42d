#ifndef SIMDRIVE_H
#define SIMDRIVE_H

// A simulated drive on a fresh pseudo-terminal with the behaviours a test gives it, and queries
// of its request log. The rigs that link the program to the drive build on it. Header only: it
// needs the drivesim headers, which the support library itself does not link.

#include "drivesim.h"
#include "testsupport.h"

#include <QVector>

#include <memory>
#include <vector>

class SimDrive
{
public:
    SimDrive() = default;
    SimDrive(const SimDrive &) = delete;
    SimDrive &operator=(const SimDrive &) = delete;
    ~SimDrive() { releaseDrive(); }

    // Starts a fresh drive on its pty. `Drive` is the DriveSim itself or a composition that holds
    // it as its member `sim` (FullDrive). Null when no pty can be made.
    template <typename Drive = DriveSim>
    Drive *startDrive()
    {
        releaseDrive();
        auto drive = std::make_shared<Drive>(quint8(1));
        parts.push_back(drive);
        sim = &simOf(*drive);
        return sim->start() ? drive.get() : nullptr;
    }

    // Adds a behaviour to the started drive; it goes before the drive itself.
    template <typename Behaviour>
    Behaviour *add()
    {
        auto behaviour = std::make_shared<Behaviour>(*sim);
        parts.push_back(behaviour);
        return behaviour.get();
    }

    // The behaviours go, newest first; then the drive stops and goes. Whatever talks to the drive
    // must have ended before.
    void releaseDrive()
    {
        while (parts.size() > 1)
            parts.pop_back();
        if (sim)
            sim->stop();
        parts.clear();
        sim = nullptr;
    }

    // The drive's log from index `from` on, restricted to one function code and register.
    QVector<DriveSim::Request> requests(quint8 function, quint16 address, int from = 0) const
    {
        QVector<DriveSim::Request> out;
        const QVector<DriveSim::Request> log = sim->requests();
        for (int i = from; i < log.size(); ++i)
            if (log[i].function == function && log[i].address == address)
                out.append(log[i]);
        return out;
    }

    // A request of the status cycle: its reads and its capture stop write.
    static bool isStatusRequest(const DriveSim::Request &r)
    {
        static const quint16 status[] = {0x2F3D, 0x1300, 0x3209, 0x0000, 0x2F3F, 0x1100, 0x3215};
        if (r.function == 0x03)
            for (quint16 s : status)
                if (r.address == s)
                    return true;
        return r.function == 0x06 && r.address == 0x3214 && r.value == 2;
    }

    // Status-cycle requests the drive got from log index `from` on before the first write of
    // `value` to `reg`; -1 while that write has not come. A stop that waits for no status pass
    // comes after at most the one status request already on the line.
    int statusRequestsBeforeWrite(quint16 reg, quint16 value, int from) const
    {
        int status = 0;
        for (const DriveSim::Request &r : sim->requests().mid(from)) {
            if ((r.function == 0x06 || r.function == 0x10) && r.address == reg && r.value == value)
                return status;
            status += isStatusRequest(r);
        }
        return -1;
    }

    int countRequests(quint8 function, quint16 address, int from = 0) const
    {
        return requests(function, address, from).size();
    }

    // Writes (function 0x06 or 0x10) of one register in the drive's log, oldest first.
    QVector<DriveSim::Request> writes(quint16 reg, int from = 0) const
    {
        QVector<DriveSim::Request> out;
        const QVector<DriveSim::Request> log = sim->requests();
        for (int i = from; i < log.size(); ++i)
            if ((log[i].function == 0x06 || log[i].function == 0x10) && log[i].address == reg)
                out.append(log[i]);
        return out;
    }

    int logSize() const { return sim->requests().size(); }

    // Waits until the status cycle has made `cycles` more passes (each starts by reading the
    // current alarm, 0x2F3D). A pass takes about 1.5 s at 115200 baud; a loaded machine is slower.
    bool waitForCycles(int cycles, int msPerCycle = 20000) const
    {
        const int target = countRequests(0x03, 0x2F3D) + cycles;
        return TestSupport::waitUntil([&] { return countRequests(0x03, 0x2F3D) >= target; }, msPerCycle * cycles);
    }

    // The status cycle runs again: a read of the alarm register reaches the drive after `from`.
    bool statusCycleAfter(int from, int ms = 20000) const
    {
        return TestSupport::waitUntil([&] { return countRequests(0x03, 0x2F3D, from) > 0; }, ms);
    }

    DriveSim *sim = nullptr;

private:
    static DriveSim &simOf(DriveSim &sim) { return sim; }
    template <typename Drive>
    static DriveSim &simOf(Drive &drive)
    {
        return drive.sim;
    }

    // The drive first, then its behaviours in the order they were added.
    std::vector<std::shared_ptr<void>> parts;
};

#endif // SIMDRIVE_H
