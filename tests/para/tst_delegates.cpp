/*
 * Puts the delivered catalogue into a real table view and checks which editor a cell opens, what
 * the editor offers and what a commit leaves in the model. init() builds a new catalogue
 * connection, model, view and pair of delegates for each test function, and cleanup() takes them
 * down again; the tests reach them through the member pointers. A test finds its row by text,
 * opens the cell's editor, then either inspects the widget or commits it by hand and reads the
 * model back. Edits stay in the model's cache, since nothing here submits them.
 */
#include <QtTest>

#include "catalogue_fixture.h"
#include "para/comboxdelegate.h"
#include "para/qsqlbugmodel.h"
#include "para/readonlydelegate.h"
#include "serial/parameter.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

using namespace CatalogueFixture;

// The parameter table as the page sets it up: the page model, the value delegate on column 5 and
// the read-only delegate on every other column but the tick column.
class tst_delegates : public QObject
{
    Q_OBJECT

    QSqlBugModel *model = nullptr;
    QTableView *view = nullptr;
    ComboxDelegate *valueDelegate = nullptr;
    ReadOnlyDelegate *readOnly = nullptr;

    // Looks only at rows already fetched and gives -1 when none matches, so showSlice() has to run
    // first.
    int rowOf(int column, const QString &text) const
    {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, column)).toString() == text)
                return r;
        return -1;
    }

    void showSlice(const QString &filter, int sortColumn)
    {
        // setFilter() and setSort() only take full effect with select(). The model may then hold
        // just a first batch of rows, so the rest is fetched until rowOf() can see every one.
        model->setFilter(filter);
        model->setSort(sortColumn, Qt::AscendingOrder);
        QVERIFY(model->select());
        while (model->canFetchMore())
            model->fetchMore();
    }

    // Opens the editor of a cell the way a double click does and returns it.
    QWidget *openEditor(const QModelIndex &index)
    {
        view->setCurrentIndex(index);
        view->edit(index);
        // indexWidget() also finds an open editor; it is null when the delegate made none, which
        // the read-only test relies on.
        return view->indexWidget(index);
    }

private slots:
    void init()
    {
        connectFresh();
        m_checkState.clear();
        // The store outlives a test: the communication group test switches GroupKind to "C" and
        // fills the map, so both are set back here before the model is used.
        m_parameter._ParaTable.GroupKind = "N";
        m_parameter._ParaTable.ComParaMap.clear();
        model = new QSqlBugModel;
        model->setTable("Parameter");
        // Manual submit lets the tests put texts such as "77-unknown" into the value column
        // without writing them to the catalogue.
        model->setEditStrategy(QSqlTableModel::OnManualSubmit);
        showSlice("GroupNO like '%P%'", 1);
        view = new QTableView;
        view->setModel(model);
        view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        valueDelegate = new ComboxDelegate({"1", "2", "3", "4", "5", "6", "7", "8"}, model, m_database);
        readOnly = new ReadOnlyDelegate;
        // Column 0 is left out as well as column 5: it keeps the view's default delegate, which
        // toggles the tick.
        for (int column = 1; column < model->columnCount(); ++column)
            if (column != 5)
                view->setItemDelegateForColumn(column, readOnly);
        view->setItemDelegateForColumn(5, valueDelegate);
        view->resize(1200, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }

    void cleanup()
    {
        // The view goes first because it refers to the delegates and the model, and setting them
        // gave it no ownership. The model goes before closeDB(), so that it holds no query on a
        // connection being closed.
        delete view;
        delete valueDelegate;
        delete readOnly;
        delete model;
        data_sql::closeDB();
        AppPath::setProgramDir(QString());
    }

    void choiceParameterOpensItsListAtThePresentChoice()
    {
        const int row = rowOf(1, "P0000");
        const QModelIndex index = model->index(row, 5);
        // The page shows a choice parameter's value as its text.
        model->setData(index, QStringLiteral("2-转矩模式"), Qt::EditRole);
        view->scrollTo(index);

        auto *box = qobject_cast<QComboBox *>(openEditor(index));
        QVERIFY(box);
        QCOMPARE(box->count(), 9);
        QCOMPARE(box->itemText(0), QStringLiteral("0-位置模式"));
        QVERIFY(!box->isEditable());
        QCOMPARE(box->currentText(), QStringLiteral("2-转矩模式"));
        // Nothing in this test opens the list, so the delegate must do it; the check waits because
        // that may happen after the editor is returned.
        QTRY_VERIFY(box->view()->isVisible());
        TestSupport::saveShot(view, "catalogue_choice_editor.png");

        QSignalSpy spy(valueDelegate, &ComboxDelegate::CurrentIndexChangeSignal);
        box->hidePopup();
        box->setCurrentIndex(4);
        // The view listens to its delegate's commitData and answers by having the editor's value
        // written to the model. The spy already watches during setCurrentIndex(), so a count of 1
        // covers both the new choice and the commit. The signal's second argument is true for a
        // choice and false for a typed number.
        emit valueDelegate->commitData(box);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toModelIndex(), index);
        QCOMPARE(spy.at(0).at(1).toBool(), true);
        QCOMPARE(model->data(index).toString(), QStringLiteral("4-位置<->转矩"));
    }

    void valueMatchingNoChoiceLeavesTheFirstItem()
    {
        const int row = rowOf(1, "P0104");
        const QModelIndex index = model->index(row, 5);
        model->setData(index, QStringLiteral("77-unknown"), Qt::EditRole);
        view->scrollTo(index);
        auto *box = qobject_cast<QComboBox *>(openEditor(index));
        QVERIFY(box);
        QCOMPARE(box->count(), DIDO_PARA::DIFunctionCount);
        // Unmatched text is no error: the list opens complete, at index 0.
        QCOMPARE(box->currentIndex(), 0);
    }

    void numericParameterIsTypedAsANumber()
    {
        const int row = rowOf(1, "P0604");
        const QModelIndex index = model->index(row, 5);
        view->scrollTo(index);
        QWidget *editor = openEditor(index);
        QVERIFY(editor);
        QVERIFY(!qobject_cast<QComboBox *>(editor));
        auto *spin = qobject_cast<QSpinBox *>(editor);
        QVERIFY(spin);
        QCOMPARE(spin->value(), 100);
        // Out-of-range numbers reach the page, which refuses them with its own message.
        QVERIFY(spin->minimum() < 0 && spin->maximum() > 65535);

        QSignalSpy spy(valueDelegate, &ComboxDelegate::CurrentIndexChangeSignal);
        // -7 must arrive in the model unclamped, which a spin box limited to valid values would
        // prevent.
        spin->setValue(-7);
        emit valueDelegate->commitData(editor);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).toBool(), false);
        QCOMPARE(model->data(index).toInt(), -7);
    }

    // In the communication group column 1 shows series numbers; the choices are those of the
    // parameter the row holds, whatever the series map says.
    void communicationGroupFindsTheChoicesOfTheRowsParameter_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("mapped");
        QTest::addColumn<int>("choices");
        // The last column is the expected number of list items; 0 stands for an editor that is not
        // a combo box.
        QTest::newRow("choice parameter") << "C0000" << "P0000" << 9;
        QTest::newRow("numeric parameter") << "C0020" << "P0604" << 0;
        QTest::newRow("no map entry") << "C0004" << "" << int(DIDO_PARA::DIFunctionCount);
        // The row of C0020 has no choices, while P0000 has 9. Looking the parameter up through the
        // map would therefore give 9 instead of the expected 0.
        QTest::newRow("map names another parameter") << "C0020" << "P0000" << 0;
    }

    void communicationGroupFindsTheChoicesOfTheRowsParameter()
    {
        QFETCH(QString, series);
        QFETCH(QString, mapped);
        QFETCH(int, choices);
        m_parameter._ParaTable.GroupKind = "C";
        showSlice("ComPara like '%C%'", 18);
        // The row is found by the series column, 18, before column 1 is overwritten; from then on
        // column 1 no longer shows the row's parameter number.
        const int row = rowOf(18, series);
        QVERIFY(row >= 0);
        if (!mapped.isEmpty())
            m_parameter._ParaTable.ComParaMap[series] = mapped;
        // What the page shows in the number column of this group.
        model->setData(model->index(row, 1), series, Qt::EditRole);

        const QModelIndex index = model->index(row, 5);
        view->scrollTo(index);
        QWidget *editor = openEditor(index);
        QVERIFY(editor);
        auto *box = qobject_cast<QComboBox *>(editor);
        QCOMPARE(box ? box->count() : 0, choices);
    }

    void readOnlyColumnsOpenNoEditorButTheTickWorks()
    {
        const int row = rowOf(1, "P0302");
        // Asked directly, the delegate returns null; the loop then checks the same through the
        // view.
        QVERIFY(!readOnly->createEditor(view->viewport(), QStyleOptionViewItem(), model->index(row, 3)));
        for (int column : {1, 3, 6, 7, 8, 9}) {
            const QModelIndex index = model->index(row, column);
            view->setCurrentIndex(index);
            view->edit(index);
            QVERIFY(!view->indexWidget(index));
        }

        QSignalSpy spy(model, &QSqlBugModel::checked);
        const QModelIndex tick = model->index(row, 0);
        view->scrollTo(tick);
        view->setCurrentIndex(tick);
        // Space acts on the current cell, so the tick cell must be made current first. The 2
        // expected below is Qt::Checked, both in the signal and in the model.
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).toInt(), 2);
        QCOMPARE(model->data(tick, Qt::CheckStateRole).toInt(), 2);
    }
};

QTEST_MAIN(tst_delegates)
#include "tst_delegates.moc"
