#include "parafile.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <vector>

namespace ParaFile
{
const char AllId[] = "VIVuvev_P";
const char CheckedId[] = "VIVuvev_P_CheckedPara";

namespace {
const QChar kOpen(0x3010);  // 【
const QChar kClose(0x3011); // 】
}

QString allRecord(const QString &number, const QString &name, const QString &value, bool ticked)
{
    return QStringLiteral("【参数编号】") + number + QStringLiteral("【参数名称】") + name
           + QStringLiteral("【参数值】") + value + QStringLiteral("【是否已勾选】")
           + (ticked ? QLatin1Char('1') : QLatin1Char('0'));
}

QString checkedRecord(const QString &number, const QString &name, const QString &value)
{
    return QStringLiteral("【参数编号】") + number + QStringLiteral("【参数名称】") + name
           + QStringLiteral("【参数值】") + value;
}

namespace {
// The number field: the text after the first closing bracket, up to the next bracket, cut to
// five characters. It reads even when the fields after it are missing.
QString numberField(const QStringList &parts)
{
    QString number = parts.value(1);
    const int cut = number.indexOf(kOpen);
    if (cut >= 0)
        number.truncate(cut);
    return number.trimmed().left(5);
}
}

Line parseAllLine(const QString &line)
{
    Line out;
    const QStringList parts = line.split(kClose);
    out.number = numberField(parts);
    // number, name, value and tick: four closing brackets at least.
    if (parts.size() < 5 || out.number.isEmpty())
        return out;
    out.valid = true;
    QString value = parts.at(3);
    const int cut = value.indexOf(kOpen);
    if (cut >= 0)
        value.truncate(cut);
    out.value = value;
    out.ticked = parts.last() != QLatin1String("0");
    return out;
}

Line parseCheckedLine(const QString &line)
{
    Line out;
    const QStringList parts = line.split(kClose);
    out.number = numberField(parts);
    // number, name and value: three closing brackets at least.
    if (parts.size() < 4 || out.number.isEmpty())
        return out;
    out.valid = true;
    out.value = parts.last();
    return out;
}

Number fileNumber(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression choice(
        QStringLiteral("^(?:([+-]?[0-9]+)|0[xX]([0-9A-Fa-f]+))-"));
    Number out;
    const QString trimmed = text.trimmed();
    if (whole.match(trimmed).hasMatch()) {
        out.text = trimmed;
        out.value = trimmed.toInt(&out.ok);
        return out;
    }
    const QRegularExpressionMatch m = choice.match(trimmed);
    if (!m.hasMatch())
        return out;
    out.text = m.captured(0).chopped(1);
    out.value = m.capturedRef(1).isNull() ? m.captured(2).toInt(&out.ok, 16)
                                          : m.captured(1).toInt(&out.ok);
    return out;
}

int choiceNumber(const QString &text)
{
    const QString head = text.section(QLatin1Char('-'), 0, 0).trimmed();
    if (head.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return head.mid(2).toInt(nullptr, 16);
    return head.toInt();
}

qint64 largestFile(int rowCount)
{
    // Each line with its CR LF, the identifier line too.
    return 4 * qint64(rowCount + 1) * (kMaxLineBytes + 2);
}

LineReader::LineReader(QIODevice *device)
    : device(device)
{
}

bool LineReader::atEnd() const
{
    return device->atEnd();
}

QString LineReader::next(bool *tooLong)
{
    QByteArray line = device->readLine(kMaxLineBytes + 2);
    *tooLong = line.size() > kMaxLineBytes && !line.endsWith('\n');
    if (*tooLong) {
        // Skipped in pieces up to its end; only the first piece is kept to show.
        QByteArray rest;
        do
            rest = device->readLine(64 * 1024);
        while (!rest.isEmpty() && !rest.endsWith('\n'));
        line.truncate(256);
    }
    return QTextCodec::codecForName("GB2312")->toUnicode(line).trimmed();
}

QString excerpt(const QString &line)
{
    const int kept = 40;
    return line.size() <= kept ? line : line.left(kept) + QStringLiteral("……");
}

namespace {
// `text` as the inside of an SQL string literal: every single quote doubled.
QString sqlQuoted(QString text)
{
    return text.replace(QLatin1Char('\''), QLatin1String("''"));
}

QString containsFilter(const char *column, const QString &text)
{
    return QLatin1String(column) + QStringLiteral(" like '%") + sqlQuoted(text)
           + QStringLiteral("%'");
}
} // namespace

QString groupFilter(const QString &code)
{
    return containsFilter("GroupNO", code);
}

QString seriesFilter(const QString &code)
{
    return containsFilter("ComPara", code);
}

QString numberFilter(const QString &text)
{
    return containsFilter("NUM", text);
}

QString tickedFilter()
{
    return QStringLiteral("Sign like '%1%'");
}

QString shownTickedFilter(bool series)
{
    const QString slice = series ? containsFilter("comParaS", QStringLiteral("C"))
                                 : numberFilter(QStringLiteral("P"));
    return QLatin1Char('(') + tickedFilter() + QStringLiteral(") AND (") + slice
           + QLatin1Char(')');
}

QStringList descriptionLines(const QStringList &fileLines, const QString &number)
{
    const QString groupStart = QStringLiteral("**") + number.left(3);
    const QString tag = QLatin1Char('<') + number.mid(3, 2) + QLatin1Char('>');
    enum { Searching, InGroup, InBlock } state = Searching;
    QStringList out;
    for (const QString &raw : fileLines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line == groupStart) {
            state = InGroup;
        } else if (state == InGroup && line == tag) {
            state = InBlock;
        } else if (state == InBlock) {
            if (line == tag)
                break;
            out << line;
        }
    }
    return out;
}

namespace {
int treeDepth(const QString &line)
{
    int blanks = 0;
    while (blanks < line.size() && line.at(blanks).isSpace())
        ++blanks;
    return line.startsWith(QLatin1Char('\t')) ? blanks : blanks / 4;
}
} // namespace

QVector<TreeLine> treeLines(const QStringList &fileLines)
{
    QVector<TreeLine> out;
    // The items still open, deepest last: a line closes every open item at its depth or deeper
    // and hangs under the deepest one left. Each item enters and leaves once, so a line of a
    // million tabs costs no more than its own length.
    std::vector<int> open;
    for (const QString &line : fileLines) {
        const QString text = line.trimmed();
        if (text.isEmpty())
            continue;
        const int depth = treeDepth(line);
        while (!open.empty() && out.at(open.back()).depth >= depth)
            open.pop_back();
        out.append({text, depth, open.empty() ? -1 : open.back()});
        open.push_back(out.size() - 1);
    }
    return out;
}
} // namespace ParaFile
