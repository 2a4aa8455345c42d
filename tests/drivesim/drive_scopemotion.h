#ifndef DRIVE_SCOPEMOTION_H
#define DRIVE_SCOPEMOTION_H

#include "drive_motion.h"
#include "drive_scope.h"

#include <QtGlobal>

#include <atomic>
#include <thread>

class DriveSim;

// Puts the sampler (capture, continuous stream, frequency test) and the trial-mode model on a
// simulated drive: register hooks for 0x3207, 0x320A..0x3216, 0x2F33..0x2F38 and
// 0x2F00..0x2F2A, the 0x7B block reads, and a thread that sends the continuous stream at the
// pace the sampling period and the line speed allow. Detach (or destroy) before the drive.
class ScopeMotionDrive
{
public:
    explicit ScopeMotionDrive(DriveSim &sim);
    ~ScopeMotionDrive();

    DriveScope scope;
    DriveMotion motion;

    // Baud rate the stream is paced by (a pty carries any rate); 0 = no line limit.
    void setStreamBaud(int baud) { m_baud = baud; }
    // The next read of block `addr` while segment `segment` is selected gets no reply.
    void dropBlockOnce(int segment, quint16 addr);
    int blocksDropped() const { return m_dropped; }
    // Block reads served per segment (0, 1).
    int blocksServed(int segment) const { return m_served[segment & 1]; }

private:
    void pushLoop();

    DriveSim &m_sim;
    std::atomic<int> m_baud{115200};
    std::atomic<int> m_dropSegment{-1};
    std::atomic<int> m_dropAddr{-1};
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_served[2]{{0}, {0}};
    std::atomic<bool> m_stop{false};
    // The stream begins on the line once the drive has answered this many requests: a start's
    // echo goes out before the first group, however late the answer leaves.
    std::atomic<int> m_streamAfterReplies{0};
    std::thread m_pusher;
};

#endif // DRIVE_SCOPEMOTION_H
