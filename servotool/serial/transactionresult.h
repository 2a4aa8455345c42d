#ifndef TRANSACTIONRESULT_H
#define TRANSACTIONRESULT_H

#include <QtGlobal>

// Result codes of the worker's transaction path (packages16 and the reply routes) besides the
// drive's own exception codes.
namespace TransactionResult
{
enum : ushort {
    ResultOk = 0,
    ResultWrongCount = 11,
    ResultOther = 13,
    ResultTimeout = 100,
    ResultJogEmpty = 101,
    ResultWrongLength = 102,
    ResultDataError = 103
};
}

// Request-type tags (the DataWriteAndReadType of packages16): they tell the reply side how to
// check a reply and where to store it.
namespace RequestTag
{
enum : ushort {
    TagStatus = 0,          // status cycle reads, test-run reads, motor model
    TagMonitor = 1,         // status monitor reads
    TagAlarm = 2,           // alarm history: selector, records, clear, fault reset
    TagParaRead = 3,        // parameter read batch
    TagParaWrite = 4,       // parameter write batch
    TagDownload = 5,        // download batch and the restart after it
    TagSingleWrite = 6,     // single writes (JOG word, E-stop, restart, capture set-up, segment select)
    TagDIDORead = 7,
    TagDIDOWrite = 8,
    TagGainRead = 9,
    TagGainWrite = 10,
    TagRatioRead = 11,      // inertia ratio
    TagRatioWrite = 12,
    TagCaptureBlock = 13,   // capture block read (function 0x7B)
    TagCaptureStop = 14,    // sampling stop from the status cycle
    TagContinuousStart = 15,
    TagContinuousStop = 16,
    TagUploadEnd = 17,      // closing requests of a capture upload
    TagMCScript = 18,       // frequency-response script, ready word, frequency
    TagMCState = 19,        // frequency-response state poll
    TagMCBlock = 20,        // frequency-response block read (function 0x7B)
    TagJogRead = 21,        // JOG and tuning reads
    TagJogWrite = 22        // JOG and tuning writes
};
}

#endif // TRANSACTIONRESULT_H
