// The text formats of the parameter page read without any widget: the description file's blocks,
// the group tree's indentation and the catalogue filters with their quoting.
#include <QtTest>

#include "para/parafile.h"

namespace {
// A small description file shaped like the shipped one: CR LF ends, indented blocks.
const QStringList kDescription = QString(
    "参数说明:\r\n"
    "    **P00\r\n"
    "        <00>\r\n"
    "            参数说明:\r\n"
    "            0：位置模式\r\n"
    "\r\n"
    "            1：速度模式\r\n"
    "        <00>\r\n"
    "        <01>\r\n"
    "            参数说明：****\r\n"
    "        <01>\r\n"
    "    P00**\r\n"
    "    **P01\r\n"
    "        <00>\r\n"
    "            P01 的 <00>\r\n"
    "        <00>\r\n"
    "    P01**\r\n").split('\n');

// One tree entry as "text/depth/parent text" ("-" for the top level).
QStringList describe(const QVector<ParaFile::TreeLine> &tree)
{
    QStringList out;
    // A parent is an index into the same vector and a negative one marks the top level. Only the
    // parent's text is printed, so entries within one row need distinct texts for a wrong parent
    // to show.
    for (const ParaFile::TreeLine &l : tree)
        out << QString("%1/%2/%3").arg(l.text).arg(l.depth).arg(
            l.parent < 0 ? QString("-") : tree.at(l.parent).text);
    return out;
}
} // namespace

// QtTest runs each slot ending in _data first, then the slot of the same name once per row. QFETCH
// finds a column by its name and type, so both must match the addColumn call.
class tst_paraformats : public QObject
{
    Q_OBJECT

private slots:
    void descriptionIsTheItemsBlockInItsGroup_data()
    {
        QTest::addColumn<QStringList>("file");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("lines");
        // The number splits into group and item: P0000 is looked up as <00> inside **P00.
        // Splitting at LF leaves a CR on each line, so the expected lines also show that CR and
        // indentation are removed.
        QTest::newRow("block, blank line left out")
            << kDescription << "P0000" << QStringList{"参数说明:", "0：位置模式", "1：速度模式"};
        QTest::newRow("no help text") << kDescription << "P0001" << QStringList{"参数说明：****"};
        // The same tag in another group belongs to that group only.
        QTest::newRow("second group") << kDescription << "P0100" << QStringList{"P01 的 <00>"};
        // An unknown group, an unknown item and an empty file all give an empty list.
        QTest::newRow("group not described") << kDescription << "P0E00" << QStringList{};
        QTest::newRow("item not described") << kDescription << "P0105" << QStringList{};
        QTest::newRow("empty file") << QStringList{} << "P0000" << QStringList{};
        // With neither a second <03> nor P02** to end it, the block runs to the end of the file.
        QTest::newRow("block never closed")
            << QStringList{"**P02", "<03>", "first", "second"} << "P0203"
            << QStringList{"first", "second"};
        // Comparisons are exact: case and surrounding text count.
        QTest::newRow("case") << QStringList{"**p00", "<00>", "x", "<00>"} << "P0000"
                              << QStringList{};
        // "<00> x" opens nothing, so y lies outside a block. The bare <00> after it has no lines
        // left to collect.
        QTest::newRow("tag with text") << QStringList{"**P00", "<00> x", "y", "<00>"} << "P0000"
                                       << QStringList{};
    }

    void descriptionIsTheItemsBlockInItsGroup()
    {
        QFETCH(QStringList, file);
        QFETCH(QString, number);
        QFETCH(QStringList, lines);
        QCOMPARE(ParaFile::descriptionLines(file, number), lines);
    }

    void treeLinesHangOnTheNearestShallowerItem_data()
    {
        QTest::addColumn<QStringList>("file");
        QTest::addColumn<QStringList>("tree");
        // Depth is the number of leading spaces divided by four, rounded down: eight give 2, while
        // the two before c give 0 and make it a top-level entry.
        QTest::newRow("spaces, four a level")
            << QStringList{"root\r", "    a\r", "        a1\r", "        a2\r", "    b\r", "  c"}
            << QStringList{"root/0/-", "a/1/root", "a1/2/a", "a2/2/a", "b/1/root", "c/0/-"};
        // A tab-led line counts every leading blank as a level.
        QTest::newRow("tabs") << QStringList{"root", "\tt", "\t\tu", "\t    v"}
                              << QStringList{"root/0/-", "t/1/root", "u/2/t", "v/5/u"};
        QTest::newRow("blank lines skipped") << QStringList{"", "root", "   ", "\r", "    a"}
                                             << QStringList{"root/0/-", "a/1/root"};
        // The eight spaces keep their depth of 2 even though no parent exists.
        QTest::newRow("indented first line") << QStringList{"        a", "b"}
                                             << QStringList{"a/2/-", "b/0/-"};
        // A jump of levels hangs on the deepest item known; a level left over from an earlier
        // branch adopts nothing later.
        QTest::newRow("jump and earlier branch")
            << QStringList{"r", "        deep", "s", "            x"}
            << QStringList{"r/0/-", "deep/2/r", "s/0/-", "x/3/s"};
        QTest::newRow("deeper than any list") << QStringList{"r", QString(40, '\t') + "far", "n"}
                                              << QStringList{"r/0/-", "far/40/r", "n/0/-"};
        // The depth of far must not influence later lines: n has depth 1 and hangs on r, m has
        // depth 3 and hangs on n, and near hangs on m although far came earlier.
        QTest::newRow("a million tabs, then lines at every depth")
            << QStringList{"r", QString(1000000, '\t') + "far", "    n", "\t\t\tm", QString(999999, '\t') + "near"}
            << QStringList{"r/0/-", "far/1000000/r", "n/1/r", "m/3/n", "near/999999/m"};
    }

    void treeLinesHangOnTheNearestShallowerItem()
    {
        QFETCH(QStringList, file);
        QFETCH(QStringList, tree);
        QCOMPARE(describe(ParaFile::treeLines(file)), tree);
    }

    // The filters are built here while the rows are made; the test slot only compares finished
    // strings, letter case included.
    void filtersQuoteWhatTheyAreGiven_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group") << ParaFile::groupFilter("P05") << "GroupNO like '%P05%'";
        // An empty group leaves '%%', a pattern that matches any text but not NULL.
        QTest::newRow("every group") << ParaFile::groupFilter("") << "GroupNO like '%%'";
        QTest::newRow("series") << ParaFile::seriesFilter("C") << "ComPara like '%C%'";
        QTest::newRow("number") << ParaFile::numberFilter("P0609") << "NUM like '%P0609%'";
        // Each quote in the input is doubled, so the whole input stays inside one SQL literal.
        QTest::newRow("quote") << ParaFile::numberFilter("P0' OR '1'='1")
                               << "NUM like '%P0'' OR ''1''=''1%'";
        QTest::newRow("quoted group") << ParaFile::groupFilter("'") << "GroupNO like '%''%'";
        QTest::newRow("ticked") << ParaFile::tickedFilter() << "Sign like '%1%'";
        QTest::newRow("ticked P") << ParaFile::shownTickedFilter(false)
                                  << "(Sign like '%1%') AND (NUM like '%P%')";
        // The flag picks the second condition: true tests comParaS for C, false tests NUM for P.
        // comParaS is a different column from the ComPara of seriesFilter.
        QTest::newRow("ticked series") << ParaFile::shownTickedFilter(true)
                                       << "(Sign like '%1%') AND (comParaS like '%C%')";
    }

    void filtersQuoteWhatTheyAreGiven()
    {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(filter, expected);
    }
};

// No application object exists during these tests, so the code called here must not depend on one
// or on an event loop.
QTEST_APPLESS_MAIN(tst_paraformats)
#include "tst_paraformats.moc"
