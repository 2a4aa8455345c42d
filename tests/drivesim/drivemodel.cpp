/*
 * Holds the simulated drive's registers and decides what a read, a write or a block request does.
 * One mutex guards the registers and the hook lists. The request entry points look up a hook under
 * that lock, release it, and only then run the hook, whose result decides between a value, a
 * stored write and an exception. Plain accessors go straight to the registers.
 */
#include "drivemodel.h"



DriveModel::DriveModel()
    : m_regs(65536, 0)
{
}

DriveModel::~DriveModel() = default;

quint16 DriveModel::reg(quint16 addr) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_regs[addr];
}

void DriveModel::setReg(quint16 addr, quint16 value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_regs[addr] = value;
}

void DriveModel::setRegs(quint16 first, const QVector<quint16> &values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The address wraps: two values from 0xFFFF land in 0xFFFF and 0x0000.
    for (int i = 0; i < values.size(); ++i)
        m_regs[quint16(first + i)] = values[i];
}

quint32 DriveModel::reg32(quint16 addr) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both halves are read under one lock, so setReg32 cannot change the value in between. Words
    // 0x0001 and 0x0002 give 0x00020001.
    return quint32(m_regs[addr]) | (quint32(m_regs[quint16(addr + 1)]) << 16);
}

void DriveModel::setReg32(quint16 addr, quint32 value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_regs[addr] = quint16(value & 0xFFFF);
    m_regs[quint16(addr + 1)] = quint16(value >> 16);
}

void DriveModel::addReadHook(quint16 first, quint16 last, ReadHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readHooks.append({first, last, std::move(hook)});
}

void DriveModel::addWriteHook(quint16 first, quint16 last, WriteHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeHooks.append({first, last, std::move(hook)});
}

void DriveModel::setBlockProvider(BlockProvider provider)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockProvider = std::move(provider);
}

void DriveModel::clearHooks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readHooks.clear();
    m_writeHooks.clear();
    m_blockProvider = nullptr;
}

quint8 DriveModel::readRegister(quint16 addr, quint16 &value)
{
    ReadHook hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        value = m_regs[addr];
        // Searching from the end lets the latest registration win where ranges overlap.
        for (int i = m_readHooks.size() - 1; i >= 0; --i) {
            if (addr >= m_readHooks[i].first && addr <= m_readHooks[i].last) {
                // The hook is copied so that it can run after the lock is gone; std::mutex is not
                // recursive, and a hook calling setReg() under it would deadlock.
                hook = m_readHooks[i].hook;
                break;
            }
        }
    }
    return hook ? hook(addr, value) : 0;
}

int DriveModel::onWrite(quint16 addr, quint16 value)
{
    WriteHook hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = m_writeHooks.size() - 1; i >= 0; --i) {
            if (addr >= m_writeHooks[i].first && addr <= m_writeHooks[i].last) {
                hook = m_writeHooks[i].hook;
                break;
            }
        }
    }
    const int result = hook ? hook(addr, value) : 0;
    // Only 0 stores the value. Handled and exception codes leave the register to the hook.
    if (result == 0)
        setReg(addr, value);
    return result;
}

QByteArray DriveModel::readBlock(quint16 addr, quint16 count, quint8 &exception)
{
    exception = 0;
    BlockProvider provider;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        provider = m_blockProvider;
    }
    if (provider)
        return provider(addr, count);
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        // Block 0x0102, word 3 gives 2 * 64 + 3 = 131, sent as bytes 0x83 0x00.
        const quint16 word = quint16((addr & 0xFF) * 64 + i);
        data.append(char(word & 0xFF));
        data.append(char(word >> 8));
    }
    return data;
}
