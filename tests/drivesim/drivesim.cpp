/*
 * Plays a Modbus RTU slave on a pseudo-terminal, with faults and delays that tests can switch on.
 * One server thread polls the master side, stamps and buffers bytes, cuts them into requests in
 * takeFrames, lets handleFrame decide whether the drive hears them, builds the answer in serve and
 * sends it in sendReply. Replies travel without a CRC until sendReply adds it. Settings, log and
 * counters are shared with the test's threads under m_mutex; m_frameMutex, m_writeMutex and
 * m_mutex are taken in that order where they nest.
 */
#include "drivesim.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A request whose bytes stop coming for this long is dropped as incomplete.
constexpr qint64 kStaleFrameMs = 500;
// Silence that ends a request of a function code the drive does not know (far above 3.5
// characters at any baud rate the program uses).
constexpr qint64 kSilenceMs = 20;

quint16 u16(const QByteArray &b, int at)
{
    // High byte first, as Modbus sends it. The quint8 casts stop a byte of 0x80 or more from being
    // sign-extended into the other half. The caller must make sure that at + 1 lies inside the
    // buffer.
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// Length of the request at the front of buf: > 0 known, 0 need more bytes, -1 unknown function.
int requestLength(const QByteArray &buf)
{
    if (buf.size() < 2)
        return 0;
    switch (quint8(buf[1])) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x7B:
        // Address, function, two 16-bit fields and the CRC: 1 + 1 + 4 + 2 bytes.
        return 8;
    case 0x0F: case 0x10:
        // Byte 6 holds the number of data bytes, so the length is unknown until seven bytes are
        // in. Writing two registers has 4 there, which makes 13 bytes in all.
        return buf.size() < 7 ? 0 : 9 + quint8(buf[6]);
    default:
        return -1;
    }
}

// The request reads or writes `reg`; a negative reg stands for any register.
bool touchesRegister(const DriveSim::Request &entry, int reg)
{
    // A request for 4 registers from 0x0100 touches 0x0100 to 0x0103. A count of 0 is treated as
    // one register, so the addressed register still matches.
    return reg < 0 || (reg >= entry.address && reg < int(entry.address) + qMax<int>(1, entry.count));
}
} // namespace

DriveSim::DriveSim(quint8 slave, std::shared_ptr<DriveModel> model)
    : m_model(model ? std::move(model) : std::make_shared<DriveModel>())
    , m_slave(slave)
{
    m_clock.start();
}

DriveSim::~DriveSim()
{
    stop();
}

bool DriveSim::start()
{
    // Allows a second start: assigning to m_thread while it is still joinable would terminate the
    // program.
    stop();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    // Holding the slave side open ourselves keeps the master usable while the program closes and
    // reopens its port; with no slave open, the master would report a hang-up.
    const int keep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep < 0) {
        ::close(master);
        return false;
    }
    // Raw on the slave side too: no echo, no line editing, no CR/LF translation of frames.
    termios tio;
    ::tcgetattr(keep, &tio);
    ::cfmakeraw(&tio);
    // Modem control lines are ignored and the receiver is on. The speed set next is what paceBaud
    // finds until the program chooses its own.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&tio, B19200);
    ::tcsetattr(keep, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // The new thread begins by taking this lock, so it sees the descriptors only once they are all
    // set.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_master = master;
    m_slaveKeep = keep;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
    // Must be cleared before the thread starts, or run() would leave its loop at once.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void DriveSim::stop()
{
    // The flag is set before the lock below is taken and the notification sent, so a thread in
    // sleepMs either sees the flag or is woken. The eventfd does the same for threads waiting in
    // poll(). Must not run on the server thread, for instance from a hook or an observer, as a
    // thread cannot join itself.
    m_stop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wake >= 0) {
            const uint64_t one = 1;
            ssize_t r = ::write(m_wake, &one, sizeof one);
            Q_UNUSED(r);
        }
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join: run() and sleepUntilMs work on copies of these descriptors.
    closeFds();
}

void DriveSim::closeFds()
{
    // Same order as in writeMaster, which rules out a deadlock, and holding m_writeMutex means no
    // write is under way on a descriptor being closed.
    std::lock_guard<std::mutex> wlock(m_writeMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_wake >= 0)
        ::close(m_wake);
    // With -1 in place a second stop() closes nothing, and writeMaster and isRunning see that the
    // line is down.
    m_master = m_slaveKeep = m_wake = -1;
}

void DriveSim::hangUp()
{
    // Closing the master side is what the program sees as its line hanging up.
    stop();
}

bool DriveSim::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_master >= 0 && !m_stop;
}

QString DriveSim::slavePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

quint8 DriveSim::slaveAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slave;
}

void DriveSim::setSlaveAddress(quint8 slave)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slave = slave;
}

void DriveSim::onFunction(quint8 function, FunctionHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // serve asks this handler before its own code and hands it the whole request, CRC included.
    // The handler returns a frame without CRC, or nothing for no answer; an empty handler brings
    // back the built-in behaviour.
    m_handlers[function] = std::move(handler);
}

void DriveSim::loseRequests(int reg, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rules pile up, and one request uses up at most one of them, the oldest that matches.
    m_lose.append({reg, times});
}

void DriveSim::loseEvery(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loseEvery = n;
    // With n = 3 the third, sixth and ninth requests are lost, counting only those that no earlier
    // rule in handleFrame has already lost.
    m_loseCountdown = n;
}

void DriveSim::restartFor(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Requests handled before this moment are logged as not heard and get no answer, as if the
    // drive were still starting up.
    m_deafUntilMs = elapsedMs() + ms;
}

void DriveSim::setLossRule(std::function<bool(const Request &)> rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lossRule = std::move(rule);
}

void DriveSim::muteFor(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mute = n;
}

void DriveSim::exceptionOn(quint16 reg, quint8 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays in force until clearFaults; a second call for the same register replaces the code.
    m_exceptions[reg] = code;
}

void DriveSim::silentOn(quint16 reg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent.append(reg);
}

void DriveSim::corruptCrcNext(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_badCrc = n;
}

void DriveSim::wrongSlaveNext(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wrongSlave = n;
}

void DriveSim::wrongFunctionNext(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wrongFunction = n;
}

void DriveSim::shortNext(int keepBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number of bytes kept counts from the start of the finished reply, CRC included. Zero
    // keeps none of them, which is why -1 has to mean no cut.
    m_short = keepBytes;
}

void DriveSim::trailingNext(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trailing = bytes;
}

void DriveSim::leadingNext(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_leading = bytes;
}

void DriveSim::setSplit(int chunkBytes, int gapMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A chunk of 0 or less sends the reply in one piece, whatever the gap.
    m_splitChunk = chunkBytes;
    m_splitGap = gapMs;
}

void DriveSim::setDelay(int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delay = delayMs;
}

void DriveSim::answerLate(int reg, int delayMs, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_late.append({reg, delayMs, times});
}

void DriveSim::answerLateEvery(int n, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateEvery = n;
    m_lateEveryMs = delayMs;
    m_lateCountdown = n;
}

int DriveSim::lateFor(const Request &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_late.size(); ++i) {
        LateAnswer &late = m_late[i];
        if (!touchesRegister(entry, late.reg))
            continue;
        // Copied first, because removing the entry below leaves `late` referring to something that
        // is gone.
        const int delay = late.delayMs;
        if (--late.times <= 0)
            m_late.remove(i);
        ++m_counters.late;
        return delay;
    }
    // Replies already delayed by a register's own rule do not advance this count. With n = 4 every
    // fourth of the others is late.
    if (m_lateEvery > 0 && --m_lateCountdown <= 0) {
        m_lateCountdown = m_lateEvery;
        ++m_counters.late;
        return m_lateEveryMs;
    }
    return 0;
}

void DriveSim::holdReplies(int reg, int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdReg = reg;
    m_holdLeft = n;
    m_holding = false;
    // Starting a new hold discards replies still waiting from the one before.
    m_held.clear();
}

void DriveSim::keepReplies(int reg, int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepReg = reg;
    m_keepLeft = n;
    m_keeping = false;
    m_kept.clear();
}

bool DriveSim::keepReply(const Request &entry, const QByteArray &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_keepLeft <= 0)
        return false;
    // Only the first kept reply has to touch the register; after it the following ones are kept
    // whatever they concern, until the count is used up.
    if (!m_keeping && !touchesRegister(entry, m_keepReg))
        return false;
    m_keeping = true;
    --m_keepLeft;
    // Stored without CRC. Once m_keepLeft reaches 0, handleFrame hands these out one by one in
    // place of real answers. After keepReplies(reg, 2), the next two heard requests receive the
    // two old replies and are not served themselves.
    m_kept.append(reply);
    return true;
}

DriveSim::Hold DriveSim::holdFor(const Request &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holdLeft <= 0)
        return Hold::None;
    if (!m_holding && !touchesRegister(entry, m_holdReg))
        return Hold::None;
    m_holding = true;
    ++m_counters.held;
    // For n = 3 the results are Keep, Keep, Release: sendReply stores the first two and sends all
    // three together with the third. Unlike keepReply, nothing here takes the place of a later
    // answer.
    if (--m_holdLeft > 0)
        return Hold::Keep;
    m_holding = false;
    return Hold::Release;
}

void DriveSim::setBlockHeaderWord(int word)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockHeaderWord = word;
}

void DriveSim::setLineBaud(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Positive sets the pace, 0 follows the speed the program set on its port, negative switches
    // pacing off.
    m_lineBaud = baud;
}

void DriveSim::stall()
{
    m_stalled = true;
}

void DriveSim::resume()
{
    m_stalled = false;
}

void DriveSim::clearFaults()
{
    // Faults end here, but the line baud, the block header word, function handlers and observers
    // stay as they were. Held and kept replies are thrown away, not sent.
    m_stalled = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mute = 0;
    m_lose.clear();
    m_loseEvery = m_loseCountdown = 0;
    m_lossRule = nullptr;
    m_deafUntilMs = -1;
    m_exceptions.clear();
    m_silent.clear();
    m_badCrc = m_wrongSlave = m_wrongFunction = 0;
    m_short = -1;
    m_trailing.clear();
    m_leading.clear();
    m_splitChunk = m_splitGap = 0;
    m_delay = 0;
    m_late.clear();
    m_lateEvery = m_lateEveryMs = m_lateCountdown = 0;
    m_staleBefore.clear();
    m_staleAfterChars = -1;
    m_staleNext = false;
    m_holdLeft = 0;
    m_holding = false;
    m_held.clear();
    m_keepLeft = 0;
    m_keeping = false;
    m_kept.clear();
}

void DriveSim::staleDuplicateBefore(quint8 function, int address, int afterChars)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An address of -1 matches any request of this function. The afterChars value is shared, so
    // the latest call sets it for all the entries.
    m_staleBefore[function].append(address);
    m_staleAfterChars = afterChars;
}

void DriveSim::staleCopyNext(int afterChars, int realAfterMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Applies to one reply only, and requests that get no reply do not use it up. A negative
    // afterChars falls back to the value from staleDuplicateBefore.
    m_staleNext = true;
    m_staleNextAfterChars = afterChars;
    m_staleNextGapMs = realAfterMs;
}

void DriveSim::pushBytes(const QByteArray &bytes)
{
    // Waits for a reply being sent in chunks to finish, so pushed bytes cannot land between two of
    // its pieces.
    std::lock_guard<std::mutex> frame(m_frameMutex);
    writeMaster(bytes);
}

QVector<DriveSim::Request> DriveSim::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

DriveSim::Counters DriveSim::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

void DriveSim::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
    m_counters = Counters();
}

bool DriveSim::waitForRequests(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts requests since the last clearLog, so it returns at once if enough have come already.
    // The count rises before the request is served: true does not mean that its log entry exists
    // or that its answer is out.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_counters.requests >= n; });
}

void DriveSim::setLogLimit(int entries)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logLimit = entries;
}

void DriveSim::setRequestObserver(std::function<void(const Request &)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

void DriveSim::setArrivalObserver(std::function<void(const Request &)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivalObserver = std::move(observer);
}

void DriveSim::logRequest(const Request &entry)
{
    std::function<void(const Request &)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.append(entry);
        // Trimming only at twice the limit spares moving the whole log on each request. With a
        // limit of 100, the 201st entry cuts it back to the latest 100.
        if (m_logLimit > 0 && m_log.size() > 2 * m_logLimit)
            m_log.remove(0, m_log.size() - m_logLimit);
        // Copied so that it runs without m_mutex; an observer may then call requests() or set a
        // fault without a deadlock.
        observer = m_observer;
    }
    m_cv.notify_all();
    if (observer)
        observer(entry);
}

quint16 DriveSim::crc16(const QByteArray &bytes)
{
    // The Modbus CRC, least significant bit first. Run over a frame that ends in its own CRC it
    // yields 0, which is how takeFrames tests a request.
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray DriveSim::withCrc(QByteArray frame)
{
    const quint16 crc = crc16(frame);
    // The low byte goes first, unlike the other 16-bit fields; the zero result in takeFrames
    // depends on that order.
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray DriveSim::blockFrame(quint8 slave, quint16 addr, const QByteArray &data128)
{
    QByteArray f;
    f.append(char(slave));
    f.append(char(0x7B));
    f.append(char(0xAA));
    f.append(char(0x0F));
    put16(f, addr);
    f.append(char(0x80));
    // Longer data is cut and shorter data filled with zeros, so the frame has a fixed size: 7
    // header bytes, 128 of data and 2 of CRC, 137 in all.
    QByteArray data = data128.left(128);
    data.append(QByteArray(128 - data.size(), '\0'));
    f.append(data);
    return withCrc(f);
}

// ---- server thread -----------------------------------------------------------------------------

void DriveSim::run()
{
    int master, wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        master = m_master;
        wake = m_wake;
    }
    // Bytes left over from before a stop must not become the start of the first request now.
    m_in.clear();
    m_inUs.clear();
    while (!m_stop) {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
        // With bytes waiting, the loop wakes every 5 ms to notice the 20 ms of silence that end an
        // unknown request; an idle line needs no such haste.
        const int timeout = m_in.isEmpty() ? 200 : 5;
        const int r = ::poll(fds, 2, timeout);
        if (m_stop)
            break;
        if (r < 0) {
            if (errno != EINTR)
                ::usleep(10000);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t drain;
            while (::read(wake, &drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN)
            readRequests(master);
        else if (fds[0].revents & (POLLHUP | POLLERR))
            ::usleep(10000); // no slave side open (cannot happen while we keep ours): do not spin
        // Runs after a plain timeout too: silence is judged there, and requests stored during a
        // stall are taken up again after resume().
        takeFrames();
    }
}

void DriveSim::readRequests(int master)
{
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        m_in.append(chunk, int(n));
        // One stamp per byte, so m_inUs has the same length as m_in. Whoever removes bytes from
        // one must remove as many from the other.
        m_inUs.insert(m_inUs.size(), int(n), elapsedUs());
    }
}

bool DriveSim::sleepUntilMs(qint64 untilMs)
{
    int master, wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        master = m_master;
        wake = m_wake;
    }
    for (;;) {
        const qint64 rest = untilMs - elapsedMs();
        // Stopping comes before the deadline test, so false tells the caller to drop its reply.
        if (m_stop)
            return false;
        if (rest <= 0)
            return true;
        // Requests keep arriving while the drive is busy: each is stamped as it comes.
        pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, int(rest)) > 0 && (fds[0].revents & POLLIN))
            readRequests(master);
    }
}

void DriveSim::takeFrames()
{
    // A stalled drive keeps what it hears, whole, for when it answers again.
    while (!m_in.isEmpty() && !m_stop && !m_stalled) {
        const int len = requestLength(m_in);
        // Measured from the last byte received, which may belong to a later request than the one
        // at the front.
        const qint64 silence = elapsedMs() - m_inUs.last() / 1000;
        if (len > 0 && m_in.size() >= len) {
            const QByteArray frame = m_in.left(len);
            // The stamp of the request's last byte, the moment from which the reply's delay is
            // counted, however long the request waited in the buffer.
            const qint64 arrivedUs = m_inUs.at(len - 1);
            m_in.remove(0, len);
            m_inUs.remove(0, len);
            if (crc16(frame) != 0) {
                // Out of step: drop everything buffered and start again with the next request.
                m_in.clear();
                m_inUs.clear();
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counters.badCrc;
                return;
            }
            handleFrame(frame, arrivedUs);
            continue;
        }
        // The length is unknown, so silence marks the end and the whole buffer counts as one
        // frame. At least four bytes are needed: address, function and CRC.
        if (len < 0 && silence >= kSilenceMs) {
            const QByteArray frame = m_in;
            const qint64 arrivedUs = m_inUs.last();
            m_in.clear();
            m_inUs.clear();
            if (frame.size() < 4 || crc16(frame) != 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counters.badCrc;
                return;
            }
            handleFrame(frame, arrivedUs);
            return;
        }
        // Reached by a request of a known function, or a single byte, that never became complete.
        // Dropping it keeps the next request from being read as its tail.
        if (silence >= kStaleFrameMs) {
            m_in.clear();
            m_inUs.clear();
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counters.badCrc;
        }
        return;
    }
}

void DriveSim::handleFrame(const QByteArray &frame, qint64 arrivedUs)
{
    const qint64 arrivedMs = arrivedUs / 1000;
    const quint8 addr = quint8(frame[0]);
    const quint8 function = quint8(frame[1]);
    Request entry;
    entry.timeMs = elapsedMs();
    entry.arrivedMs = arrivedMs;
    entry.arrivedUs = arrivedUs;
    entry.slave = addr;
    entry.function = function;
    entry.raw = frame;
    // Shorter frames, possible with unknown functions, keep the address and count a new Request
    // has.
    if (frame.size() >= 6) {
        entry.address = u16(frame, 2);
        if (function == 0x06) {
            entry.count = 1;
            entry.value = u16(frame, 4);
            entry.values = {entry.value};
        } else {
            entry.count = u16(frame, 4);
        }
        if (function == 0x10) {
            // Data starts at byte 7 and stops before the CRC. In a 13-byte frame the bound is 11,
            // so i = 0 and i = 1 pass and i = 2 does not.
            for (int i = 0; 7 + 2 * i + 1 < frame.size() - 2; ++i)
                entry.values.append(u16(frame, 7 + 2 * i));
            if (!entry.values.isEmpty())
                entry.value = entry.values.first();
        }
    }

    std::function<void(const Request &)> arrival;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Address 0 is the broadcast, which goes on to be executed. Requests for other slaves are
        // counted but not logged.
        if (addr != m_slave && addr != 0) {
            ++m_counters.ignored;
            return;
        }
        arrival = m_arrivalObserver;
        entry.previousAnswerMs = m_lastAnswerMs;
        entry.previousAnswerUs = m_lastAnswerUs;
    }
    // Called without the lock and before the loss rules, so an observer can still set a fault that
    // hits this request.
    if (arrival)
        arrival(entry);
    bool muted;
    QByteArray handOut;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counters.requests;
        // The rules run in a fixed order, and a request already lost does not use up the counts of
        // those after it. So muteFor(1) with loseEvery(2) loses the first request by the mute,
        // then every second one of the rest.
        muted = m_mute > 0;
        if (muted)
            --m_mute;
        for (quint16 reg : m_silent)
            muted = muted || touchesRegister(entry, reg);
        // The loop ends with the first match because `muted` is then set, so removing entry i does
        // not disturb it.
        for (int i = 0; !muted && i < m_lose.size(); ++i) {
            if (touchesRegister(entry, m_lose[i].reg)) {
                muted = true;
                if (--m_lose[i].times <= 0)
                    m_lose.remove(i);
            }
        }
        if (!muted && m_loseEvery > 0 && --m_loseCountdown <= 0) {
            m_loseCountdown = m_loseEvery;
            muted = true;
        }
        muted = muted || elapsedMs() < m_deafUntilMs;
        // Runs with m_mutex held, so the rule must not call DriveSim methods that take that lock.
        if (!muted && m_lossRule)
            muted = m_lossRule(entry);
        // The request is answered with an older reply and never reaches serve, so a write in it
        // has no effect.
        if (!muted && m_keepLeft == 0 && !m_kept.isEmpty()) {
            handOut = m_kept.takeFirst();
            muted = true;
        }
        if (muted)
            ++m_counters.muted;
    }
    if (muted) {
        entry.heard = false;
        logRequest(entry);
        if (!handOut.isEmpty())
            sendReply(handOut, frame.size(), arrivedMs);
        return;
    }

    // Broadcasts are served as well, so their writes take effect although the reply is then
    // dropped.
    QByteArray reply = serve(frame, entry);
    if (addr == 0)
        reply.clear(); // broadcasts are never answered
    {
        // Whoever served the block, its header is laid out the way this drive lays it out.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Exceptions are left alone; in a block reply bytes 4 and 5 are where blockFrame put the
        // block address.
        if (function == 0x7B && m_blockHeaderWord >= 0 && reply.size() >= 6 && !(quint8(reply[1]) & 0x80)) {
            reply[4] = char(m_blockHeaderWord >> 8);
            reply[5] = char(m_blockHeaderWord & 0xFF);
        }
    }
    if (!reply.isEmpty()) {
        entry.answered = true;
        if (quint8(reply[1]) & 0x80)
            entry.exception = quint8(reply[2]);
    }
    bool staleFirst = false;
    int staleNextAfterChars = -1;
    int staleGapMs = kStaleCopyGapMs;
    if (!reply.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QVector<int> regs = m_staleBefore.value(function);
        staleFirst = regs.contains(-1) || regs.contains(int(entry.address)) || m_staleNext;
        staleNextAfterChars = m_staleNext ? m_staleNextAfterChars : -1;
        staleGapMs = m_staleNext ? m_staleNextGapMs : kStaleCopyGapMs;
        m_staleNext = false;
        // What sendReply() sends first, and the CRC it spoils.
        if (staleFirst)
            entry.staleCopy = m_lastReply;
        entry.garbled = m_badCrc > 0;
    }
    // Both calls use up counts, so they are skipped when there is nothing to send.
    const int lateMs = reply.isEmpty() ? 0 : lateFor(entry);
    const Hold hold = reply.isEmpty() ? Hold::None : holdFor(entry);
    entry.lateMs = lateMs;
    entry.held = hold != Hold::None;
    if (!reply.isEmpty() && keepReply(entry, reply)) {
        entry.held = true;
        logRequest(entry);
        return;
    }
    // Logged before sending, so the observer runs before the program can see the answer, and a
    // slow observer delays it.
    logRequest(entry);
    if (!reply.isEmpty())
        sendReply(reply, frame.size(), arrivedMs, staleFirst, lateMs, hold, staleNextAfterChars, staleGapMs);
}

quint8 DriveSim::exceptionFor(quint16 first, int count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_exceptions.cbegin(); it != m_exceptions.cend(); ++it) {
        // The sum is formed as int so that it cannot wrap at 0xFFFF. A read of 4 registers from
        // 0x0100 is refused for a code on 0x0103, not for one on 0x0104.
        if (it.key() >= first && int(it.key()) < int(first) + count)
            return it.value();
    }
    return 0;
}

QByteArray DriveSim::exceptionReply(quint8 function, quint8 code) const
{
    QByteArray r;
    r.append(char(slaveAddress()));
    // The top bit marks a refusal: function 0x03 comes back as 0x83, followed by the code.
    r.append(char(function | 0x80));
    r.append(char(code));
    return r;
}

QByteArray DriveSim::serve(const QByteArray &request, Request &entry)
{
    Q_UNUSED(entry);
    const quint8 function = quint8(request[1]);
    const quint8 slave = slaveAddress();
    FunctionHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_handlers.value(function);
    }
    // Called after the lock is released, since handlers use methods such as slaveAddress() that
    // take it. Range checks and exceptionOn codes below do not apply to a function with a handler.
    if (handler)
        return handler(*this, request);

    QByteArray reply;
    reply.append(char(slave));
    reply.append(char(function));
    switch (function) {
    case 0x03:
    case 0x04: {
        const quint16 first = u16(request, 2);
        const quint16 count = u16(request, 4);
        // 125 registers make 250 data bytes, which still fits the single count byte of the reply.
        if (count < 1 || count > 125)
            return exceptionReply(function, 3);
        // The last register may be 0xFFFF but the range must not run past it: 0xFFFF with a count
        // of 2 gives 0x10001 and is refused with exception 2.
        if (int(first) + count > 0x10000)
            return exceptionReply(function, 2);
        if (const quint8 code = exceptionFor(first, count))
            return exceptionReply(function, code);
        reply.append(char(2 * count));
        for (int i = 0; i < count; ++i) {
            quint16 value = 0;
            // One refused register turns the whole read into an exception; the values gathered so
            // far are dropped.
            if (const quint8 code = m_model->readRegister(quint16(first + i), value))
                return exceptionReply(function, code);
            put16(reply, value);
        }
        return reply;
    }
    case 0x06: {
        const quint16 reg = u16(request, 2);
        if (const quint8 code = exceptionFor(reg, 1))
            return exceptionReply(function, code);
        const int result = m_model->onWrite(reg, u16(request, 4));
        // Handled is no exception code: it is echoed just like 0, the model having left the
        // storing to its hook.
        if (result != 0 && result != DriveModel::Handled)
            return exceptionReply(function, quint8(result));
        return request.left(6);
    }
    case 0x10: {
        const quint16 first = u16(request, 2);
        const quint16 count = u16(request, 4);
        // The byte count must agree with the register count, or the data loop would not match what
        // was sent.
        if (count < 1 || count > 123 || quint8(request[6]) != 2 * count)
            return exceptionReply(function, 3);
        if (int(first) + count > 0x10000)
            return exceptionReply(function, 2);
        if (const quint8 code = exceptionFor(first, count))
            return exceptionReply(function, code);
        for (int i = 0; i < count; ++i) {
            const int result = m_model->onWrite(quint16(first + i), u16(request, 7 + 2 * i));
            // Registers written before the refused one keep their new values; nothing is rolled
            // back.
            if (result != 0 && result != DriveModel::Handled)
                return exceptionReply(function, quint8(result));
        }
        // Address, function, first register and count, without the data; sendReply adds the CRC.
        return request.left(6);
    }
    case 0x7B: {
        const quint16 addr = u16(request, 2);
        const quint16 count = u16(request, 4);
        if (count < 1 || count > 64)
            return exceptionReply(function, 3);
        // Only the block address itself is checked, because the count here is words inside the
        // block, not registers after it.
        if (const quint8 code = exceptionFor(addr, 1))
            return exceptionReply(function, code);
        quint8 code = 0;
        const QByteArray data = m_model->readBlock(addr, count, code);
        if (code)
            return exceptionReply(function, code);
        QByteArray block = blockFrame(slave, addr, data);
        block.chop(2); // the CRC is added on the way out, where the knobs can spoil it
        return block;
    }
    default:
        // Also the answer to 0x01, 0x02, 0x05 and 0x0F, whose length is known but which have no
        // built-in service.
        return exceptionReply(function, 1);
    }
}

void DriveSim::sendReply(QByteArray reply, int requestBytes, qint64 arrivedMs, bool staleFirst, int lateMs,
                         Hold hold, int copyAfterChars, int copyGapMs)
{
    QByteArray stale;
    int delay, chunk, gap, keep;
    QByteArray trailing;
    QByteArray leading;
    bool badCrc = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wrongSlave > 0) {
            --m_wrongSlave;
            // Gives another valid address in every case within 1 to 247: 1 becomes 2, and 247
            // becomes 1.
            reply[0] = char(quint8(reply[0]) % 247 + 1);
        }
        if (m_wrongFunction > 0) {
            --m_wrongFunction;
            // Flips the lowest bit, so 0x03 becomes 0x02, and leaves the exception bit as it was.
            reply[1] = char(quint8(reply[1]) ^ 0x01);
        }
        if (m_badCrc > 0) {
            --m_badCrc;
            badCrc = true;
        }
        keep = m_short;
        // The cut, the trailing and the leading bytes serve one reply each, while delay and split
        // stay until changed.
        m_short = -1;
        trailing = m_trailing;
        m_trailing.clear();
        leading = m_leading;
        m_leading.clear();
        delay = m_delay;
        chunk = m_splitChunk;
        gap = m_splitGap;
        ++m_counters.replies;
        if (quint8(reply[1]) & 0x80)
            ++m_counters.exceptions;
    }
    const int lineBaud = paceBaud();
    // Computed after the address and function were changed, so those faults arrive with a matching
    // CRC and can be told from a damaged frame.
    reply = withCrc(reply);
    if (badCrc)
        reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x5A);
    int staleAfterChars = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (staleFirst)
            stale = m_lastReply;
        // Remembers the full frame, before cutting or extra bytes. The previous one has to be
        // taken out first, as it is the copy to be sent.
        m_lastReply = reply;
        staleAfterChars = copyAfterChars >= 0 ? copyAfterChars : m_staleAfterChars;
    }
    // The previous reply goes out again the moment the request is in (or as late as a real answer
    // could begin); the right one follows.
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    qint64 staleStartUs = 0;
    const bool copyCrossed = !stale.isEmpty() && staleAfterChars >= 0 && lineBaud > 0;
    if (!stale.isEmpty()) {
        if (copyCrossed) {
            // The request crossed the line before the copy could begin.
            staleStartUs = qint64(requestBytes + staleAfterChars) * 10 * 1000000 / lineBaud;
            // A character takes ten bits on the line: at 9600 baud an 8-byte request ends after
            // 8333 µs, and an 8-byte copy starting then needs another 8333 µs.
            std::this_thread::sleep_for(
                std::chrono::microseconds(staleStartUs + qint64(stale.size()) * 10 * 1000000 / lineBaud));
        }
        // Negative gap: the real answer right behind the copy, in the same write.
        if (copyGapMs >= 0)
            writeMaster(stale);
    }
    // The cut comes before the extra bytes, so these are still sent in full around a shortened
    // reply.
    if (keep >= 0)
        reply.truncate(keep);
    reply.append(trailing);
    reply.prepend(leading);
    if (hold != Hold::None) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.append(reply);
        if (hold == Hold::Keep)
            return;
        // The last reply was appended as well, so the swap puts the whole group, in order, into
        // this one answer. Delay, pacing and splitting below then apply to the group.
        reply.swap(m_held);
        m_held.clear();
    }
    // The server answers one request at a time, in order: whatever comes meanwhile waits for this
    // answer. A late answer comes its delay after its request arrived, or at once after the
    // answer before it if that was later still.
    if (delay + lateMs > 0 && !sleepUntilMs(arrivedMs + delay + lateMs))
        return;
    if (lineBaud > 0) {
        // Request, the 3.5 characters of silence by which the drive knows it has ended, reply.
        // Behind a copy that crossed the line: the silence after it and the reply.
        const int before = copyCrossed ? 0 : requestBytes;
        // The 35 is 3.5 characters of ten bits. At 19200 baud an 8-byte request and a 7-byte reply
        // take (150 + 35) / 19200 s, about 9.6 ms.
        const qint64 wireUs = (qint64(before + reply.size()) * 10 + 35) * 1000000 / lineBaud;
        std::this_thread::sleep_for(std::chrono::microseconds(wireUs));
    }
    if (!stale.isEmpty() && copyGapMs < 0) {
        reply.prepend(stale);
    } else if (!stale.isEmpty()) {
        // The right answer begins its gap after the copy began; behind a copy that crossed the line
        // it crosses too.
        const qint64 crossUs = copyCrossed ? qint64(reply.size()) * 10 * 1000000 / lineBaud : 0;
        // The pacing sleep above has already used part of this time, so only the remainder is
        // waited for, and nothing if it has run out.
        const qint64 rest = staleStartUs + qint64(copyGapMs) * 1000 + crossUs - sinceRequest.nsecsElapsed() / 1000;
        if (rest > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rest));
    }
    if (chunk <= 0) {
        writeMaster(reply);
    } else {
        // Held across all the pieces and the gaps between them, so pushBytes has to wait until the
        // reply is complete.
        std::lock_guard<std::mutex> frame(m_frameMutex);
        for (int at = 0; at < reply.size(); at += chunk) {
            if (at > 0 && gap > 0 && !sleepMs(gap))
                return;
            writeMaster(reply.mid(at, chunk));
        }
    }
    // Raised only after the write, which is what lets ScopeMotionDrive start its stream behind the
    // echo. A group released by holdReplies counts once here, though m_counters.replies counted
    // each of its members.
    ++m_repliesWritten;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastAnswerUs = elapsedUs();
    m_lastAnswerMs = m_lastAnswerUs / 1000;
}

int DriveSim::paceBaud() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lineBaud != 0)
        return qMax(0, m_lineBaud);
    // The two sides of a pty share one line setting: the program's baud rate is read here.
    termios tio;
    if (m_master < 0 || ::tcgetattr(m_master, &tio) != 0)
        return 0;
    switch (::cfgetospeed(&tio)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    // Speeds not listed are sent without pacing.
    default: return 0;
    }
}

bool DriveSim::writeMaster(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> wlock(m_writeMutex);
    int master;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_mutex is released before writing, so a slow reader of the line does not block the
        // setters, while m_writeMutex keeps the descriptor open.
        master = m_master;
    }
    if (master < 0)
        return false;
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // A write may take only part of the bytes; the loop goes on from where it stopped.
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The program is behind (a busy machine): what the drive counts as sent must arrive,
            // so wait for room; give up only when nobody has read the other side for 10 s, rather
            // than block the drive for good.
            bool room = false;
            // Up to 100 polls of 100 ms each, so a stop is noticed within about 100 ms. The 10 s
            // start afresh each time there is room again.
            for (int waited = 0; waited < 10000 && !room && !m_stop; waited += 100) {
                pollfd p{master, POLLOUT, 0};
                room = ::poll(&p, 1, 100) > 0;
            }
            if (room)
                continue;
        }
        return false;
    }
    return true;
}

bool DriveSim::sleepMs(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The result is true when the time has run out and false when stop() cut it short.
    // Notifications from logRequest only make it test m_stop again.
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}
