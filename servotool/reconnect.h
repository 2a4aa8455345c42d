#ifndef RECONNECT_H
#define RECONNECT_H

#include <QObject>

// Every connection of the shell is made after a disconnect of the same pair, so wiring a page or
// dialog a second time never doubles its slots.
template <typename Sender, typename Signal, typename Receiver, typename Slot>
QMetaObject::Connection reconnect(Sender *sender, Signal signal, Receiver *receiver, Slot slot,
                                  Qt::ConnectionType type = Qt::AutoConnection)
{
    QObject::disconnect(sender, signal, receiver, slot);
    return QObject::connect(sender, signal, receiver, slot, type);
}

#endif // RECONNECT_H
