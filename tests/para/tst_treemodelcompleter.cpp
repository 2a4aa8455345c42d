/*
 * Checks how TreeModelCompleter turns tree items into separator-joined paths and typed paths back
 * into a level of the tree, and that without a separator it behaves like a plain QCompleter. Both
 * completer tests walk the same small tree. The last test covers the Tips dialog, which opens
 * modally only on request.
 */
#include <QtTest>

#include "para/tips.h"
#include "para/treemodelcompleter.h"
#include "testsupport.h"

#include <QStandardItemModel>

// The group tree as the page builds it, reduced to what a path walk needs.
static QStandardItemModel *makeTree(QObject *parent)
{
    // The parent owns the model. "P.other" stands at the top level with a dot in its own name, so
    // it can be completed only while no separator splits the text.
    auto *model = new QStandardItemModel(parent);
    auto *root = new QStandardItem(QStringLiteral("参数一览表"));
    auto *drive = new QStandardItem(QStringLiteral("驱动器参数(P)"));
    drive->appendRow(new QStandardItem(QStringLiteral("P00组 基本参数")));
    drive->appendRow(new QStandardItem(QStringLiteral("P01组 输入配置参数")));
    root->appendRow(new QStandardItem(QStringLiteral("常用参数(C)")));
    root->appendRow(drive);
    model->appendRow(root);
    model->appendRow(new QStandardItem(QStringLiteral("P.other")));
    return model;
}

class tst_treemodelcompleter : public QObject
{
    Q_OBJECT

private slots:
    void pathsWalkTheTreeWithTheSeparator()
    {
        TreeModelCompleter completer;
        QStandardItemModel *tree = makeTree(&completer);
        completer.setModel(tree);
        QVERIFY(completer.separator().isNull());
        completer.setSeparator(".");
        QCOMPARE(completer.property("separator").toString(), QStringLiteral("."));

        // Read from the inside out: row 0 is the root, its row 1 the drive group, and that group's
        // row 1 is P01.
        const QModelIndex drive = tree->index(1, 0, tree->index(0, 0));
        const QModelIndex p01 = tree->index(1, 0, drive);
        QCOMPARE(completer.pathFromIndex(p01), QStringLiteral("参数一览表.驱动器参数(P).P01组 输入配置参数"));
        QCOMPARE(completer.splitPath("参数一览表.驱动器参数(P)"),
                 QStringList({"参数一览表", "驱动器参数(P)"}));

        // The first two parts select the drive group and the last is matched as a prefix among its
        // children, so only P01 remains. The completion is the whole path, while the current index
        // shows the item's own text.
        completer.setCompletionPrefix("参数一览表.驱动器参数(P).P01");
        QCOMPARE(completer.completionCount(), 1);
        QCOMPARE(completer.currentCompletion(), completer.pathFromIndex(p01));
        QCOMPARE(completer.currentIndex().data().toString(), QStringLiteral("P01组 输入配置参数"));

        // Listing one level: the children of the typed path.
        completer.setCompletionPrefix("参数一览表.驱动器参数(P).");
        // The trailing separator leaves an empty last part, which every child matches: P00 and
        // P01.
        QCOMPARE(completer.completionCount(), 2);

        // Two separators in a row give an empty part, which names no item.
        QCOMPARE(completer.splitPath("参数一览表..P00"), QStringList({"参数一览表", "", "P00"}));
        completer.setCompletionPrefix("参数一览表..P00");
        QCOMPARE(completer.completionCount(), 0);

        // The split is case-sensitive and exact: "P" is not a separator.
        QCOMPARE(completer.splitPath("P.other"), QStringList({"P", "other"}));
    }

    void withoutSeparatorItIsAPlainCompleter()
    {
        TreeModelCompleter completer;
        QStandardItemModel *tree = makeTree(&completer);
        completer.setModel(tree);
        // Declared after the completer that owns the tree, so it is destroyed before the tree is.
        QCompleter plain;
        plain.setModel(tree);

        const QModelIndex p00 = tree->index(0, 0, tree->index(1, 0, tree->index(0, 0)));
        QCOMPARE(completer.pathFromIndex(p00), plain.pathFromIndex(p00));
        QCOMPARE(completer.splitPath("参数一览表.驱动器参数(P)"), plain.splitPath("参数一览表.驱动器参数(P)"));
        // Unsplit, "P." is a prefix matched against the top level only, where "P.other" fits and
        // the root does not.
        completer.setCompletionPrefix("P.");
        plain.setCompletionPrefix("P.");
        QCOMPARE(completer.completionCount(), plain.completionCount());
        QCOMPARE(completer.currentCompletion(), QStringLiteral("P.other"));

        // Setting a separator and then a null string restores the plain behaviour; an empty but
        // not null separator joins the names directly.
        completer.setSeparator(".");
        // A null separator, not merely an empty one, is what switches path handling off.
        completer.setSeparator(QString());
        QCOMPARE(completer.pathFromIndex(p00), plain.pathFromIndex(p00));
        completer.setSeparator(QLatin1String(""));
        QVERIFY(!completer.separator().isNull());
        QCOMPARE(completer.pathFromIndex(p00), QStringLiteral("参数一览表驱动器参数(P)P00组 基本参数"));
    }

    void tipsBoxIsEmptyAndOpensOnlyWhenAsked()
    {
        QWidget page;
        auto *tips = new Tips(&page);
        QCOMPARE(tips->objectName(), QStringLiteral("Tips"));
        QCOMPARE(tips->windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(tips->size(), QSize(400, 63));
        QVERIFY(tips->findChildren<QWidget *>().isEmpty());

        tips->thisTips(false);
        QVERIFY(!tips->isVisible());

        ModalAnswerer answerer;
        answerer.setDefaultAnswer(QString());
        bool wasModal = false;
        // The modal state has to be caught while the box is up: thisTips(true) returns only after
        // it has closed, so the answerer is set up beforehand.
        answerer.onShown = [&](QWidget *w) { wasModal = w == tips && tips->isModal(); };
        tips->thisTips(true);
        QVERIFY(wasModal);
        QVERIFY(!tips->isVisible());
    }
};

QTEST_MAIN(tst_treemodelcompleter)
#include "tst_treemodelcompleter.moc"
