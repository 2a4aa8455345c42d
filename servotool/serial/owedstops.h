#ifndef OWEDSTOPS_H
#define OWEDSTOPS_H

#include <QtGlobal>

// The stops the tool owes the drive, one bit per kind of motion (the worker's OwedStop bits).
// Motion that was under way when its requests were dropped (the E-stop, a silent drive, a pulled
// cable, a closed port) owes its stop until the drive has echoed it: every path adds to the set
// and a stop leaves it only when its own echo has come. Several paths may add while one stop is
// being written (the link is declared lost inside that stop's repeats): a stop that did not get
// through stays, whatever was added meanwhile.
class OwedStops
{
public:
    // Motion whose stop is owed from now on.
    void owe(quint8 stops) { m_owed |= stops; }
    // The drive has echoed these stops.
    void echoed(quint8 stops) { m_owed &= quint8(~stops); }
    quint8 owed() const { return m_owed; }

private:
    quint8 m_owed = 0;
};

#endif // OWEDSTOPS_H
