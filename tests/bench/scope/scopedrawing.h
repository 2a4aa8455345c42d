#ifndef SCOPEDRAWING_H
#define SCOPEDRAWING_H

#include <QString>

#include <functional>

class datacurve;
class MyThread;

// Continuous drawing on the oscilloscope page against the drive's stream (bench_scope): the page
// alone against a simulated drive in this process.
void continuousDrawing(int seconds);
// The same on the main window as the program builds it, shown maximized, linked to the drive on
// `port` (for instance drivesim's pseudo-terminal).
void windowDrawing(int seconds, const QString &port);
// Samples on `page` several times for `seconds` each and prints the figures. The groups the drive
// sent are counted by `groupsSent` where the drive is at hand, else as the worker hands them on.
void reportDrawing(const char *what, datacurve *page, MyThread *worker, const std::function<int()> &groupsSent,
                   int seconds);

#endif // SCOPEDRAWING_H
