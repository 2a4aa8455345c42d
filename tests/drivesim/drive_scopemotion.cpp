/*
 * Couples the sampler and the motion model to a DriveSim. Register hooks and a 0x7B handler pass
 * the program's reads and writes to `scope` and `motion` on the server thread, while pushLoop, on
 * a thread of its own, takes stream bytes from `scope` and sends them with pushBytes. The two
 * threads meet in atomic members, above all m_streamAfterReplies, which holds the stream back
 * until the start command has been answered.
 */
#include "drive_scopemotion.h"

#include "drivesim.h"

#include <chrono>

ScopeMotionDrive::ScopeMotionDrive(DriveSim &sim)
    : motion([&sim](quint16 reg, quint16 value) { sim.setRegister(reg, value); }), m_sim(sim)
{
    scope.setSlave(sim.slaveAddress());
    DriveModel &model = sim.model();

    auto scopeRead = [this](quint16 addr, quint16 &value) -> quint8 {
        scope.handleRead(addr, &value);
        return 0;
    };
    auto scopeWrite = [this](quint16 addr, quint16 value) -> int {
        // Served before its echo is sent: the echo is the next reply written.
        if (addr == DriveScope::RegCommand && value == 1)
            m_streamAfterReplies = m_sim.repliesWritten() + 1;
        // A refused write becomes Modbus exception 3; 0 lets the model store the value as well.
        return scope.handleWrite(addr, value) ? 0 : 3;
    };
    model.addReadHook(0x3207, 0x3207, scopeRead);
    model.addWriteHook(0x3207, 0x3207, scopeWrite);
    model.addReadHook(0x320A, 0x3216, scopeRead);
    model.addWriteHook(0x320A, 0x3216, scopeWrite);
    model.addReadHook(0x2F33, 0x2F38, scopeRead);
    model.addWriteHook(0x2F33, 0x2F38, scopeWrite);

    model.addReadHook(DriveMotion::First, DriveMotion::Last, [this](quint16 addr, quint16 &value) -> quint8 {
        motion.handleRead(addr, &value);
        return 0;
    });
    model.addWriteHook(DriveMotion::First, DriveMotion::Last, [this](quint16 addr, quint16 value) -> int {
        return motion.handleWrite(addr, value) ? 0 : 2;
    });

    // Block reads come from the sampler's memory; out-of-range blocks are refused.
    sim.onFunction(0x7B, [this](DriveSim &s, const QByteArray &request) -> QByteArray {
        const quint16 addr = quint16(quint8(request[2]) << 8 | quint8(request[3]));
        const quint16 count = quint16(quint8(request[4]) << 8 | quint8(request[5]));
        QByteArray reply;
        reply.append(char(s.slaveAddress()));
        QByteArray data;
        if (!scope.blockData(addr, count, &data)) {
            reply.append(char(0x7B | 0x80)).append(char(2));
            return reply;
        }
        quint16 segment = 0;
        scope.handleRead(DriveScope::RegSegment, &segment);
        // The first match uses the drop up, and the empty reply makes handleFrame send nothing, so
        // a repeated read is served.
        if (int(segment) == m_dropSegment && int(addr) == m_dropAddr) {
            m_dropSegment = -1;
            m_dropAddr = -1;
            ++m_dropped;
            return QByteArray();
        }
        ++m_served[segment & 1];
        QByteArray frame = DriveSim::blockFrame(s.slaveAddress(), addr, data);
        frame.chop(2); // the core adds the CRC
        return frame;
    });

    m_pusher = std::thread([this] { pushLoop(); });
}

ScopeMotionDrive::~ScopeMotionDrive()
{
    m_stop = true;
    if (m_pusher.joinable())
        m_pusher.join();
    // An empty handler gives 0x7B back to the built-in block read. clearHooks then removes every
    // hook on the model, those of other helpers too.
    m_sim.onFunction(0x7B, DriveSim::FunctionHandler());
    m_sim.model().clearHooks();
}

void ScopeMotionDrive::dropBlockOnce(int segment, quint16 addr)
{
    // The address goes in first because the handler tests the segment first: once it sees the new
    // segment, the address is in place.
    m_dropAddr = addr;
    m_dropSegment = segment;
}

void ScopeMotionDrive::pushLoop()
{
    while (!m_stop) {
        // If 7 replies are out when the start command is served, the limit is 8, so nothing
        // streams before its echo is written.
        if (m_sim.repliesWritten() < m_streamAfterReplies) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        const QByteArray bytes = scope.takeStreamBytes(m_baud);
        if (!bytes.isEmpty() && m_sim.isRunning())
            m_sim.pushBytes(bytes);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}
