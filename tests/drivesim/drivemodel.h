#ifndef DRIVEMODEL_H
#define DRIVEMODEL_H

#include <QByteArray>
#include <mutex>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <vector>

// What the simulated drive holds and how it behaves: 65536 registers and the rules for reading
// and writing them. The Modbus side (DriveSim) calls readRegister/onWrite once per register of a
// request and readBlock for a capture block, always from its server thread.
//
// Two ways to add a drive behaviour without touching the core:
//  - subclass and override readRegister / onWrite / readBlock;
//  - register hooks for a register range (addReadHook, addWriteHook, setBlockProvider).
// Hooks run in the server thread without any lock held, so they may call setReg() and friends.
// A hook registered later wins over an earlier one for the same register.
class DriveModel
{
public:
    // Returned by a write hook (or onWrite) that stored what it wanted itself: the request is
    // echoed, but the core does not store the value.
    enum { Handled = 0x100 };

    // Gets the stored value in `value`, may change it; returns 0 or a Modbus exception code.
    using ReadHook = std::function<quint8(quint16 addr, quint16 &value)>;
    // Returns 0 (store the value and echo), Handled (echo, store nothing) or an exception code.
    using WriteHook = std::function<int(quint16 addr, quint16 value)>;
    // Data of one capture block: `count` 16-bit words, little-endian, 2 * count bytes.
    using BlockProvider = std::function<QByteArray(quint16 addr, quint16 count)>;

    DriveModel();
    virtual ~DriveModel();

    // Plain register access, thread-safe, no hooks involved.
    quint16 reg(quint16 addr) const;
    void setReg(quint16 addr, quint16 value);
    void setRegs(quint16 first, const QVector<quint16> &values);
    // Two registers, low word at addr (the drive's order for 32-bit parameters).
    quint32 reg32(quint16 addr) const;
    void setReg32(quint16 addr, quint32 value);

    void addReadHook(quint16 first, quint16 last, ReadHook hook);
    void addWriteHook(quint16 first, quint16 last, WriteHook hook);
    void setBlockProvider(BlockProvider provider);
    void clearHooks();

    // Behaviour, called by the server thread.
    virtual quint8 readRegister(quint16 addr, quint16 &value);
    virtual int onWrite(quint16 addr, quint16 value);
    // 128 data bytes of a 0x7B reply (shorter results are padded with zeros). Without a
    // provider, word i of the block at addr is (addr & 0xFF) * 64 + i.
    virtual QByteArray readBlock(quint16 addr, quint16 count, quint8 &exception);

private:
    template<typename Hook> struct Ranged
    {
        quint16 first;
        quint16 last;
        Hook hook;
    };

    mutable std::mutex m_mutex;
    std::vector<quint16> m_regs;
    QVector<Ranged<ReadHook>> m_readHooks;
    QVector<Ranged<WriteHook>> m_writeHooks;
    BlockProvider m_blockProvider;
};

#endif // DRIVEMODEL_H
