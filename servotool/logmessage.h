#ifndef LOGMESSAGE_H
#define LOGMESSAGE_H

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Every message of every thread ends up here once main() has installed the handler. Debug
// messages go to the console only; the other levels are also appended to one file per level,
// "LOG/<yyyy-MM-dd>/<Level>.LOG" beside the program, so a service engineer can send the day's
// warnings without the debug noise.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Writes one record: to the level's file unless the level is "Debug", and to standard output.
void writeLog(QString text, QString level);
// The same with the moment of the record given; the date picks the folder.
void writeLogAt(const QString &text, const QString &level, const QDateTime &now);

// The folder of one day's log files.
QString logFolder(const QDate &date);
// One record as it is written: time line, message line, separator.
QString logRecord(const QString &text, const QDateTime &now);

#endif // LOGMESSAGE_H
