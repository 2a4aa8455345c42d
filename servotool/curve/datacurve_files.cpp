// Curve files of the oscilloscope: seven header lines, a line of channel names and one row of
// four values per point, comma-separated GB2312 text with CR LF line ends.

#include "curve/datacurve.h"
#include "ui_datacurve.h"

#include "System/apppath.h"
#include "System/safefile.h"
#include "curve/curveprogress.h"
#include "curve/mzccustomplot.h"
#include "serial/parameter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTextStream>

namespace
{
// Compared exactly when a file is read: with another text here, files already saved would be
// refused.
const QString FileId = QStringLiteral("KorVane_CurveData_PMotor");
// Stands for a channel without points, in the name line and in its column of every row, so the
// other channels keep their column numbers.
const QString NullName = QStringLiteral("NULL");

// A curve file's longest line is its name line or a row of four values; a line far longer is
// no curve file, and is refused before it is taken apart.
constexpr int kMaxLineChars = 4096;
// Rows read between two looks at the window: a file of millions of rows shows its progress.
constexpr int kRowsPerBreath = 20000;

QString curveFolder() { return AppPath::resolve(QStringLiteral("/Data/CurveData")); }

// Text that is no number gives 0.0, which is kept as a sample but refused as a period. The texts
// "nan" and "inf" do convert, so callers still test the result with qIsFinite().
double realOf(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}
} // namespace

// Gives four names in channel order, NullName for a graph that is missing or empty; four of those
// tell the caller that there is nothing to save. The count handed back is that of the last channel
// holding points, or 0.
QStringList datacurve::channelNamesForWriting(int *pointCount)
{
    QStringList names;
    *pointCount = 0;
    for (int ch = 0; ch < 4; ++ch) {
        QCPGraph *g = graph(ch);
        if (g && g->dataCount() > 0) {
            // PaintOpenData() writes labels as axis name, colon, channel name; only what follows
            // the last colon is kept. With no colon lastIndexOf() gives -1, so mid(0) takes the
            // whole label.
            const QString label = channelAxes[ch]->label();
            names << label.mid(label.lastIndexOf(QLatin1Char(':')) + 1);
            *pointCount = g->dataCount();
        } else {
            names << NullName;
        }
    }
    return names;
}

// Expects names and count from channelNamesForWriting(). The count goes into the header and also
// sets the number of rows, and readCurveFile() refuses a file in which the two differ.
bool datacurve::writeCurveFile(const QString &fileName, const QStringList &names, int pointCount)
{
    const SafeFile::Outcome outcome = SafeFile::writeText(fileName, [&](QTextStream &out) {
        const DATACURVE_PARA &dc = m_parameter._DATACURVE;
        const qint32 mode = dc.ScopeData[0];
        const QString modeText = (mode == 0 || mode == 10) ? QStringLiteral("单次采样模式")
                                 : mode == 11             ? QStringLiteral("连续采样模式")
                                                          : QStringLiteral("未知");
        auto line = [&out](const QString &text) { out << text << "\r\n"; };
        line(QStringLiteral("文件识别标志(ID),") + FileId);
        line(QStringLiteral("采样模式(M),") + modeText);
        line(QStringLiteral("采样时间(t),") + QDateTime::currentDateTime().toString(Qt::TextDate));
        line(QStringLiteral("基础采样周期(T/us),") + ScopeData::realText(62.5));
        line(QStringLiteral("采样分频数(n),") + QString::number(dc.FrequencyFactor));
        // In milliseconds, while the base period above is in microseconds: 62.5 us is 0.0625 ms,
        // so a factor of 4 gives 0.25.
        line(QStringLiteral("采样周期(Tn/ms),") + ScopeData::realText(dc.FrequencyFactor * 0.0625));
        line(QStringLiteral("采样点数(N),") + QString::number(pointCount));
        line(names.join(QLatin1Char(',')));
        for (int i = 0; i < pointCount; ++i) {
            QStringList row;
            for (int ch = 0; ch < 4; ++ch) {
                QCPGraph *g = graph(ch);
                if (!g || g->dataCount() == 0) {
                    row << NullName;
                    continue;
                }
                // A channel shorter than the count is filled up with zeros, which keeps four
                // values in the row.
                const double v = i < g->dataCount() ? (g->data()->constBegin() + i)->value : 0.0;
                row << ScopeData::realText(v);
            }
            line(row.join(QLatin1Char(',')));
        }
        return true;
    });
    return SafeFile::reported(this, outcome);
}

void datacurve::saveData()
{
    int pointCount = 0;
    const QStringList names = channelNamesForWriting(&pointCount);
    if (names.count(NullName) == 4) {
        QMessageBox::critical(this, tr("警告："), tr("当前无可保存数据！"), QMessageBox::Ok);
        return;
    }
    const QString folder = curveFolder();
    if (QDir(folder).exists())
        qDebug() << "文件夹已经存在！ ";
    else if (QDir().mkpath(folder))
        qDebug() << "文件夹创建成功！";
    const QString fileName = QFileDialog::getSaveFileName(nullptr, tr("保存数据"), folder + QStringLiteral("/ServoCurvePara.csv"),
                                                          tr("ServoCurvePara files (*.csv)"));
    if (fileName.isEmpty())
        return;
    writeCurveFile(fileName, names, pointCount);
}

// Saves without a dialog into a file named after its folder: /a/Test gives /a/Test/Test.csv, so
// the path must come without a slash at its end. Having no curve to save counts as success, and no
// file is written.
bool datacurve::saveDataToPro(const QString &path)
{
    int pointCount = 0;
    const QStringList names = channelNamesForWriting(&pointCount);
    if (names.count(NullName) == 4)
        return true;
    const QString folderName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return writeCurveFile(path + QLatin1Char('/') + folderName + QStringLiteral(".csv"), names,
                          pointCount);
}

void datacurve::OpenData()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("导入数据"), curveFolder(), tr("ServoCurvePara files (*.csv)"));
    // readCurveFile() appends, so the lists must be empty beforehand or the new samples would
    // follow those of the file read before.
    for (QVector<double> &list : openData)
        list.clear();
    if (fileName.isEmpty())
        return;
    readCurveFile(fileName);
}

// Puts the page back to four empty channels with plain axis names, then draws the file if one is
// given.
void datacurve::OpenDataByPro(const QString &file)
{
    for (QVector<double> &list : openData)
        list.clear();
    const QColor colours[4] = {Qt::red, Qt::green, Qt::yellow, QColor(207, 162, 255)};
    for (int ch = 0; ch < 4; ++ch) {
        if (QCPGraph *g = graph(ch))
            g->data()->clear();
        setAxisColor(channelAxes[ch], colours[ch]);
        channelAxes[ch]->setLabel(axisName(ch));
        channelAxes[ch]->setRange(-10000, 10000);
    }
    // A file drawn replots the page itself; only the emptied page needs its own.
    if (file.isEmpty() || !readCurveFile(file))
        customPlot->replot();
}

// Collects the samples in openData and draws only once the whole file has passed its checks. The
// first failure ends the loop and is shown to the user; a file that cannot be opened gives false
// without a message.
bool datacurve::readCurveFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Every line the writer makes is ended: a file that stops inside its last line was cut.
    bool lastLineEnded = file.size() == 0;
    if (!lastLineEnded && file.seek(file.size() - 1)) {
        const QByteArray last = file.read(1);
        lastLineEnded = last == "\n" || last == "\r";
        // The stream reads from the file's current position: without this it would start behind
        // the last byte and find no line.
        file.seek(0);
    }
    QTextStream in(&file);
    setGb2312(in);
    // Indexed by line number minus one, as are the error texts below. Keys and order must match
    // what writeCurveFile() puts down, text for text.
    static const char *const keys[7] = {"文件识别标志(ID)", "采样模式(M)", "采样时间(t)", "基础采样周期(T/us)",
                                        "采样分频数(n)", "采样周期(Tn/ms)", "采样点数(N)"};
    static const char *const keyErrors[7] = {"数据文件格式错误——无数据文件标识ID！", "数据文件格式错误——无采样模式项！",
                                             "数据文件格式错误——无采样时间项！", "数据文件格式错误——无基础采样时间！",
                                             "数据文件格式错误——无采样分频数！", "数据文件格式错误——无采样周期！",
                                             "数据文件格式错误——无采样点数！"};
    QString failure;
    int lineNo = 0;
    // Stays -1 until the seventh line is read. incompleteFile() turns shorter files away before it
    // compares the count, so the -1 never reaches a message.
    qint64 pointCount = -1;
    bool showingProgress = false;
    const qint64 size = qMax<qint64>(1, file.size());
    while (!in.atEnd() && failure.isEmpty()) {
        // One character more than allowed is asked for: a line of 4096 passes, a longer one shows
        // as 4097 and is refused.
        QString text = in.readLine(kMaxLineChars + 1);
        if (text.size() > kMaxLineChars) {
            failure = tr("数据文件格式错误——数据行过长！");
            break;
        }
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // Blank lines and lines of bare commas are skipped before counting, so they shift neither
        // the header lines nor the number of rows.
        if (QString(text).remove(QLatin1Char(',')).isEmpty())
            continue;
        ++lineNo;
        if (lineNo % kRowsPerBreath == 0) {
            if (!showingProgress) {
                m_parameter._DATACURVE.ProgressText = tr("正在读取数据文件");
                curveProgress->initProgress(100);
                curveProgress->show();
                showingProgress = true;
            }
            // The stream reads ahead in blocks, so the position runs a little in front of the line
            // in hand. 3 MB of a 12 MB file gives 25.
            m_parameter._DATACURVE.Progress = quint16(100 * file.pos() / size);
            curveProgress->showNow();
        }
        const QStringList fields = ScopeData::leadingFields(text, lineNo <= 7 ? 2 : 4);
        if (lineNo <= 7) {
            if (fields.value(0) != QString::fromUtf8(keys[lineNo - 1])) {
                failure = tr(keyErrors[lineNo - 1]);
                break;
            }
            const QString value = fields.value(1);
            switch (lineNo) {
            case 1:
                if (value != FileId)
                    failure = tr("数据文件标识ID错误！");
                else
                    qDebug() << "数据文件标识ID正确！";
                break;
            case 2:
                if (value == QStringLiteral("单次采样模式"))
                    qDebug() << "采样数据模式：单次采样模式";
                else if (value == QStringLiteral("连续采样模式"))
                    qDebug() << "采样数据模式：连续采样模式";
                else
                    qDebug() << "采样数据模式：未知模式";
                break;
            case 5: {
                // Captures and the spectrum need a real period: a factor outside the period
                // field's range leaves the current one.
                const quint16 factor = ScopeData::readU16(value);
                if (factor >= 1 && factor <= 9999)
                    m_parameter._DATACURVE.FrequencyFactor = factor;
                break;
            }
            case 6:
                // Points are placed at multiples of the period: it must be a real length of time.
                openPeriod = realOf(value);
                if (!qIsFinite(openPeriod) || openPeriod <= 0.0)
                    failure = tr("数据文件格式错误——采样周期错误！");
                break;
            case 7: {
                // The rows that follow are counted against it: a cut file has fewer.
                bool ok = false;
                pointCount = value.toLongLong(&ok);
                if (!ok || pointCount < 0)
                    failure = tr("数据文件格式错误——采样点数错误！");
                break;
            }
            // Of the sampling time and the base period only the keys are checked; their values are
            // not used.
            default:
                break;
            }
        } else if (lineNo == 8) {
            // Counted from the commas of the whole line, so it can exceed four; the loops over
            // channels cut it to 4.
            openChannelCount = uint(text.count(QLatin1Char(',')) + 1);
            if (openChannelCount == 0) {
                failure = tr("数据文件格式错误——数据通道标识为空！");
                break;
            }
            for (int k = 0; k < 4 && k < fields.size(); ++k)
                openName[k] = fields.at(k);
        } else {
            const int n = int(qMin<uint>(openChannelCount, 4));
            // A row too short for the channels of the name line is no sample point.
            if (fields.size() < n)
                continue;
            for (int k = 0; k < n && failure.isEmpty(); ++k) {
                // The cells of an absent channel are not converted, or each would become a sample
                // of 0; its list stays empty.
                if (openName[k] == NullName)
                    continue;
                const double value = realOf(fields.at(k));
                if (!qIsFinite(value))
                    failure = tr("数据文件格式错误——数据值错误！");
                else
                    openData[k].append(value);
            }
        }
    }
    file.close();
    if (showingProgress)
        curveProgress->close();
    if (failure.isEmpty())
        failure = incompleteFile(lineNo, pointCount, lastLineEnded);
    if (!failure.isEmpty()) {
        QMessageBox::information(this, tr("读取失败"), failure, QMessageBox::Ok);
        return false;
    }
    PaintOpenData();
    return true;
}

// Gives an empty text for a complete file. The checks go from the front of the file to its end, so
// the message names the first part missing.
QString datacurve::incompleteFile(int lines, qint64 pointCount, bool lastLineEnded)
{
    if (lines < 7)
        return tr("数据文件不完整——文件头只有%1行，应有7行！").arg(lines);
    if (lines == 7)
        return tr("数据文件不完整——缺少通道名称行！");
    // Seven header lines and the name line come off: 108 lines make 100 rows. More rows than
    // announced are refused just as fewer are.
    const qint64 rows = lines - 8;
    if (rows != pointCount)
        return tr("数据文件不完整——采样点数为%1，文件中有%2行数据！").arg(pointCount).arg(rows);
    // A cut inside the last row can leave the row count right: 12.5 shortened to 12 is still a
    // number, and only the missing line end gives it away.
    if (!lastLineEnded)
        return tr("数据文件不完整——最后一行数据不完整！");
    return QString();
}

void datacurve::PaintOpenData()
{
    const int n = int(qMin<uint>(openChannelCount, 4));
    // All four are needed: the loops below use graph() without testing for null.
    for (int ch = 0; ch < 4; ++ch)
        ensureGraph(ch);
    int rows = 0;
    for (int k = 0; k < n; ++k) {
        if (openName[k] != NullName) {
            const QColor colour = channelColor(k);
            setAxisColor(channelAxes[k], colour);
            channelAxes[k]->setLabel(axisName(k) + QLatin1Char(':') + openName[k]);
            graph(k)->setPen(QPen(QBrush(colour, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            graph(k)->data()->clear();
            rows = qMax(rows, openData[k].size());
        } else {
            // Absent channels lose the points and the label of whatever was shown before.
            for (int j = 0; j < 4; ++j) {
                if (openName[j] != NullName)
                    continue;
                setAxisColor(channelAxes[j], Qt::green);
                channelAxes[j]->setLabel(axisName(j));
                graph(j)->data()->clear();
            }
        }
    }
    // Each present channel draws its own column, so a file without CH1 still shows the others.
    for (int k = 0; k < n; ++k) {
        if (openName[k] == NullName)
            continue;
        QVector<QCPGraphData> points;
        points.reserve(openData[k].size());
        // Time in milliseconds since the first row: with a period of 0.25, row 3 lies at 0.75.
        for (int r = 0; r < openData[k].size(); ++r)
            points.append(QCPGraphData(r * openPeriod, openData[k][r]));
        // The true promises sorted keys and spares the container a sort. It holds because
        // readCurveFile() accepts only periods above 0.
        graph(k)->data()->add(points, true);
    }
    showTimeAxis(true);
    customPlot->rescaleAxes(true);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}
