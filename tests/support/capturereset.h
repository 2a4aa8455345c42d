#ifndef CAPTURERESET_H
#define CAPTURERESET_H

#include "serial/parameter.h"

#include <QMutexLocker>

// Puts the capture requests and buffers of the store back to their start state, so a test
// starts with no capture armed, uploading or streaming. Only servotool tests include this.
inline void resetCaptureState()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.SingleStart = 0;
    dc.SingleArmed = 0;
    dc.UploadNext = 0;
    dc.UploadDone = 0;
    dc.UploadIdle = 1;
    dc.UploadAddress = 0xAD00;
    dc.SampleSegment = 0;
    dc.SegmentStart = 1;
    dc.Progress = 0;
    dc.ContinuousStart = 0;
    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 0;
    dc.ContinuousFirst = 0;
    {
        QMutexLocker lock(&dc.ContinuousMutex);
        dc.ContinuousData.clear();
    }
    for (auto &ring : dc.SampleBuffer)
        for (qint32 &v : ring)
            v = 0;
}

#endif // CAPTURERESET_H
