/*
 * Turns each Qt message into a dated text record and sends it out. The handler picks a level name
 * and a layout, writeLog adds the current time, and writeLogAt appends the record to that day's
 * file for the level and echoes it to standard output. One mutex covers both outputs; the text
 * itself is put together before the lock is taken.
 */
#include "logmessage.h"

#include "System/apppath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// Records of two threads for the same file must not interleave their lines.
QMutex &logMutex()
{
    // A local static is built on first use, and C++ makes that thread-safe, so a message logged
    // before main() or by two threads at once still finds a ready mutex.
    static QMutex mutex;
    return mutex;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("LogMessage", text);
}

} // namespace

QString logFolder(const QDate &date)
{
    return AppPath::resolve(QStringLiteral("/LOG/") + date.toString(QStringLiteral("yyyy-MM-dd")));
}

QString logRecord(const QString &text, const QDateTime &now)
{
    return tr("日志产生时间：") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
           + QStringLiteral("\r\n") + tr("日志消息：%1").arg(text) + QStringLiteral("\r\n")
           + QString(55, QLatin1Char('-'));
}

void writeLogAt(const QString &text, const QString &level, const QDateTime &now)
{
    const QString folder = logFolder(now.date());
    const QString record = logRecord(text, now);

    QMutexLocker locker(&logMutex());
    QDir().mkpath(folder);
    if (level != QLatin1String("Debug")) {
        QFile file(QStringLiteral("%1/%2.LOG").arg(folder, level));
        // When the file cannot be opened the record is left out of it without a word, and standard
        // output below still gets it.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QTextStream stream(&file);
            // The encoding has to be in place before the first text goes into the stream.
            setGb2312(stream);
            stream << record << "\r\n";
            stream.flush();
            file.close();
        }
    }
    const QByteArray console = record.toLocal8Bit();
    std::fwrite(console.constData(), 1, size_t(console.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeLog(QString text, QString level)
{
    writeLogAt(text, level, QDateTime::currentDateTime());
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    QString level;
    QString format;
    switch (type) {
    case QtDebugMsg:
        level = QStringLiteral("Debug");
        format = QStringLiteral("Debug:%1(%2:%3,%4)\n");
        break;
    case QtWarningMsg:
        level = QStringLiteral("Warning");
        format = QStringLiteral("Warning:%1(%2:%3,%4)\n");
        break;
    case QtCriticalMsg:
        level = QStringLiteral("Critical");
        format = QStringLiteral("Critical:%1(%2:%3,%4)\n");
        break;
    case QtFatalMsg:
        level = QStringLiteral("Fatal");
        format = QStringLiteral("Fatal:%1(%2:%3,%4)\n");
        break;
    case QtInfoMsg:
        // Info records share the warning line's layout; only their file is their own.
        level = QStringLiteral("Info");
        format = QStringLiteral("Warning:%1(%2:%3,%4)\n");
        break;
    }
    // All four at once: a message that itself holds "%2" must come out as it was written.
    const QString line = format.arg(msg, QString::fromUtf8(context.file),
                                    QString::number(context.line),
                                    QString::fromUtf8(context.function));
    // The layout ends in a newline and logRecord adds its own line end, so a blank line precedes
    // the dashes. The record is flushed before a fatal message aborts, because abort() need not
    // flush open streams.
    writeLog(line, level);
    if (type == QtFatalMsg)
        std::abort();
}
