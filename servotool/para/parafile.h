#ifndef PARAFILE_H
#define PARAFILE_H

#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

// Lines of the two parameter file kinds, written and read the same way by the page and by the
// project parameter set:
//   all parameters (".korvane"):   "VIVuvev_P", then 【参数编号】P0000【参数名称】name【参数值】value【是否已勾选】1
//   ticked only    (".pkorvane"):  "VIVuvev_P_CheckedPara", then the same without the tick field.
// The files are GB2312 text with CR LF line ends; readers also take LF.
namespace ParaFile
{
extern const char AllId[];     // "VIVuvev_P"
extern const char CheckedId[]; // "VIVuvev_P_CheckedPara"

QString allRecord(const QString &number, const QString &name, const QString &value, bool ticked);
QString checkedRecord(const QString &number, const QString &name, const QString &value);

struct Line
{
    bool valid = false; // false: the line lacks a field and brings no value
    QString number;     // cut to five characters; empty when the line names no parameter
    QString value;      // as written (a choice text keeps its name)
    bool ticked = true; // all-parameter lines: only exactly "0" means not ticked
};

// `line` is already trimmed and not empty.
Line parseAllLine(const QString &line);
Line parseCheckedLine(const QString &line);

// The number a value text of a file stands for, and the part of the text it was read from.
struct Number
{
    bool ok = false; // false: the text is no number and its line is refused
    int value = 0;
    QString text;
};

// A value text is a decimal integer ("-5"), or a choice text: its value, a "-" and the choice's
// name ("3-速度模式"; "0x10-..." in hexadecimal). Anything else is no number: "abc", "1e3",
// "0x10", "5abc", "", or a number beyond the 32 bits a catalogue value holds.
Number fileNumber(const QString &text);

// The value at the front of a choice text: the part before the first "-", hexadecimal after a
// "0x" prefix ("0x10-..." gives 16).
int choiceNumber(const QString &text);

// A parameter line is a number, a name and a value text: a few hundred bytes. A line far longer
// is no parameter line, and is refused before it is decoded or shown.
constexpr int kMaxLineBytes = 4096;

// A parameter set of a catalogue of `rowCount` rows holds at most that many lines of at most
// kMaxLineBytes; a file four times as large is mostly something else, and is refused before it
// is read.
qint64 largestFile(int rowCount);

// An import lists the first few lines it skips in the message pane, and then only counts them:
// the pane grows slower with every line it holds.
constexpr int kListedSkips = 10;

// The lines of a GB2312 parameter file, CR LF or LF. Reads the bytes itself, so a line of
// megabytes costs one pass over it and no more than kMaxLineBytes of memory.
class LineReader
{
public:
    explicit LineReader(QIODevice *device);
    bool atEnd() const;
    // The next line, trimmed. A line over kMaxLineBytes comes back as its first bytes, with
    // *tooLong set; the rest of it is skipped.
    QString next(bool *tooLong);

private:
    QIODevice *device;
};

// At most the first 40 characters of a line, to show in a message.
QString excerpt(const QString &line);

// Filters of the catalogue's table models. Each quotes the text it is given, so a quote in a
// search text or a group code stays part of the pattern and never ends the statement.
QString groupFilter(const QString &code);  // GroupNO like '%code%'
QString seriesFilter(const QString &code); // ComPara like '%code%'
QString numberFilter(const QString &text); // NUM like '%text%'
QString tickedFilter();                    // Sign like '%1%'
// The ticked rows of the parameter groups, or of the communication series when `series`.
QString shownTickedFilter(bool series);

// The help text of parameter `number` ("P0104": group "P01", item "04") in the lines of the
// description file. A group's section opens with "**" + group; in it, an item's block lies
// between two tag lines "<" + item + ">". The lines come back trimmed, blank ones left out.
QStringList descriptionLines(const QStringList &fileLines, const QString &number);

// One item of a group tree file. The text is the trimmed line; the depth is the number of
// leading blanks on a tab-led line, else a quarter of them.
struct TreeLine
{
    QString text;
    int depth = 0;
    int parent = -1; // index of the item it hangs under; -1: the top level
};

// The items of a tree file in file order, blank lines skipped. An item hangs under the latest
// item one level up; after a jump of levels, under the deepest item still open.
QVector<TreeLine> treeLines(const QStringList &fileLines);
}

#endif // PARAFILE_H
