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

#endif // TRANSACTIONRESULT_H
