#ifndef SCOPEDRAWING_H
#define SCOPEDRAWING_H

// Continuous drawing on the oscilloscope page against the drive's stream (bench_scope).
void continuousDrawing(int seconds);

#endif // SCOPEDRAWING_H
