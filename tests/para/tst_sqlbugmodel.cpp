/*
 * Checks the parameter table model, QSqlBugModel, against a fresh catalogue for each test: ticks,
 * flags, alignment, backgrounds and edits. Two kinds of state meet here. Ticks and changed marks
 * live in global maps keyed by the integer in column 12, while values come from the Parameter
 * table and are edited in the model's cache. The tests therefore read the model, the maps and the
 * database separately, to show which of them a call has touched.
 */
#include <QtTest>

#include "catalogue_fixture.h"
#include "para/qsqlbugmodel.h"
#include "serial/parameter.h"

#include <QSignalSpy>
#include <QSqlTableModel>

using namespace CatalogueFixture;

class tst_sqlbugmodel : public QObject
{
    Q_OBJECT

    QSqlBugModel *model = nullptr;

    // Row of a parameter in the model's current slice.
    int rowOf(const QString &num) const
    {
        // Only rows already loaded are searched, so the answer depends on the current filter and
        // on how far the model has fetched.
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, 1)).toString() == num)
                return r;
        // With -1, index() gives an invalid index; keyOf() does not check for it, so a number
        // outside the slice fails later, not here.
        return -1;
    }

    int keyOf(const QString &num) const
    {
        // Column 12 holds the key that m_checkState and ChangedMark use; unlike the row, it does
        // not move with sorting or filtering.
        return model->data(model->index(rowOf(num), 12)).toInt();
    }

    void showAll()
    {
        // The sort order takes effect at select(), so both settings come first. QSqlTableModel may
        // load rows in blocks, hence the fetch loop: without it rowOf() could miss the later
        // parameters.
        model->setFilter("GroupNO like '%P%'");
        model->setSort(1, Qt::AscendingOrder);
        QVERIFY(model->select());
        while (model->canFetchMore())
            model->fetchMore();
    }

private slots:
    void init()
    {
        // The connection has to exist before the model, which reads the table's columns in
        // setTable().
        connectFresh();
        // Both maps are global and outlive a test; a tick or mark left in them would show up in
        // the next one.
        m_checkState.clear();
        m_parameter._ParaTable.ChangedMark.clear();
        model = new QSqlBugModel;
        model->setTable("Parameter");
        // Manual submit keeps edits out of the database, which editsStayInTheModelCache() relies
        // on.
        model->setEditStrategy(QSqlTableModel::OnManualSubmit);
        showAll();
    }

    void cleanup()
    {
        // The model goes first because its query still uses the connection that closeDB() closes.
        delete model;
        model = nullptr;
        data_sql::closeDB();
        AppPath::setProgramDir(QString());
    }

    void aFreshModelShowsEveryBoxUnticked()
    {
        // Whatever the catalogue holds, the ticks start from the program's own map.
        QVERIFY(writeTick(2, keyOf("P0604")));
        // Reads the table again after the tick was written to it, so a box that took its state
        // from the catalogue would now show 2.
        QVERIFY(model->select());
        const int row = rowOf("P0604");
        QCOMPARE(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), 0);
        // The tick column gives no text in either role, so a view draws the box alone.
        QVERIFY(!model->data(model->index(row, 0), Qt::DisplayRole).isValid());
        QVERIFY(!model->data(model->index(row, 0), Qt::EditRole).isValid());
        QCOMPARE(model->data(model->index(row, 0), Qt::SizeHintRole).toSize(), QSize(0, 20));
    }

    void tickStateFollowsTheValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("state");
        // Only Qt::Checked, which is 2, ticks the box. Everything else becomes 0, including 1, the
        // value of Qt::PartiallyChecked, so the stored state is 2 or 0.
        QTest::newRow("checked") << QVariant(int(Qt::Checked)) << 2;
        QTest::newRow("unchecked") << QVariant(int(Qt::Unchecked)) << 0;
        QTest::newRow("partially") << QVariant(int(Qt::PartiallyChecked)) << 0;
        QTest::newRow("text") << QVariant("yes") << 0;
        QTest::newRow("invalid") << QVariant() << 0;
        QTest::newRow("one") << QVariant(1) << 0;
    }

    void tickStateFollowsTheValue()
    {
        QFETCH(QVariant, value);
        QFETCH(int, state);
        const int row = rowOf("P0302");
        const int key = keyOf("P0302");
        // Start from the opposite state so every case is a change.
        m_checkState[key] = state == 2 ? 0 : 2;

        // A tick is announced through checked() alone, with the index, the resulting state and the
        // key; dataChanged stays silent.
        QSignalSpy checkedSpy(model, &QSqlBugModel::checked);
        QSignalSpy changedSpy(model, &QAbstractItemModel::dataChanged);
        const QModelIndex index = model->index(row, 0);
        QVERIFY(model->setData(index, value, Qt::CheckStateRole));

        QCOMPARE(checkedSpy.count(), 1);
        QCOMPARE(checkedSpy.at(0).at(0).toModelIndex(), index);
        QCOMPARE(checkedSpy.at(0).at(1).toInt(), state);
        QCOMPARE(checkedSpy.at(0).at(2).toInt(), key);
        QCOMPARE(changedSpy.count(), 0);
        QCOMPARE(model->data(index, Qt::CheckStateRole).toInt(), state);
        QCOMPARE(m_checkState.value(key), state);
        // The catalogue is the page's business.
        QCOMPARE(scalar("SELECT Sign FROM Parameter WHERE NUM = 'P0302'").toInt(), 0);
    }

    void ticksStayWithTheirParametersAcrossFiltersAndSorts()
    {
        // Ascending, P0E2F comes before P0E30; the descending sort below turns them round. A tick
        // remembered by row would land on the wrong parameter, one remembered by key follows
        // P0E2F.
        QVERIFY(model->setData(model->index(rowOf("P0E2F"), 0), 2, Qt::CheckStateRole));
        model->setFilter("GroupNO like '%P0E%'");
        model->setSort(1, Qt::DescendingOrder);
        QVERIFY(model->select());
        QCOMPARE(model->data(model->index(rowOf("P0E2F"), 0), Qt::CheckStateRole).toInt(), 2);
        QCOMPARE(model->data(model->index(rowOf("P0E30"), 0), Qt::CheckStateRole).toInt(), 0);

        // One map for all models: the same parameter in a second model is ticked too.
        QSqlBugModel second;
        second.setTable("Parameter");
        second.setFilter("NUM like '%P0E2F%'");
        QVERIFY(second.select());
        QCOMPARE(second.data(second.index(0, 0), Qt::CheckStateRole).toInt(), 2);
        second.clear();
    }

    void flagsAndAlignment()
    {
        const int row = rowOf("P0604");
        // 49 is 32 + 16 + 1: enabled, user-checkable and selectable. Editable (2) is absent, so
        // the tick cell opens no editor.
        QCOMPARE(int(model->flags(model->index(row, 0))), 49);
        // A plain QSqlTableModel on the same parameter serves as the reference: columns without
        // special treatment must answer exactly as the base class does.
        QSqlTableModel plain;
        plain.setTable("Parameter");
        plain.setFilter("NUM like '%P0604%'");
        QVERIFY(plain.select());
        for (int column : {1, 3, 5, 9}) {
            QCOMPARE(model->flags(model->index(row, column)), plain.flags(plain.index(0, column)));
        }
        QCOMPARE(model->flags(QModelIndex()), Qt::NoItemFlags);

        QCOMPARE(model->data(model->index(row, 5), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignHCenter));
        QCOMPARE(model->data(model->index(row, 3), Qt::TextAlignmentRole),
                 plain.data(plain.index(0, 3), Qt::TextAlignmentRole));
        QCOMPARE(model->data(model->index(row, 5)).toInt(), 100);
        plain.clear();

        QVERIFY(!model->data(QModelIndex(), Qt::BackgroundRole).isValid());
        QVERIFY(!model->setData(QModelIndex(), 2, Qt::CheckStateRole));
    }

    // Backgrounds by attribute; the first matching attribute wins.
    void backgroundByAttribute_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("deep");
        // Rows that fit several attributes fix the order of precedence: Authority 2, Authority 1,
        // RWMode 1, EffectMode 1, then the rest. This parameter is also read-only, yet expects the
        // developer colours.
        QTest::newRow("developer level, also read-only")
            << "Authority = 2 AND RWMode = 1" << QColor(255, 152, 162) << QColor(255, 152, 142);
        QTest::newRow("developer level") << "Authority = 2 AND RWMode = 0"
                                         << QColor(255, 152, 162) << QColor(255, 152, 142);
        // EffectMode 1 alone would give the restart colours; Authority 1 is tested earlier and
        // wins.
        QTest::newRow("manufacturer level, restart") << "Authority = 1 AND EffectMode = 1"
                                                     << QColor(255, 255, 147) << QColor(255, 255, 120);
        QTest::newRow("read-only") << "Authority = 0 AND RWMode = 1"
                                   << QColor(254, 215, 255) << QColor(255, 180, 220);
        QTest::newRow("restart") << "Authority = 0 AND RWMode = 0 AND EffectMode = 1"
                                 << QColor(175, 255, 253) << QColor(120, 255, 253);
        QTest::newRow("at once") << "Authority = 0 AND RWMode = 0 AND EffectMode = 0"
                                 << QColor(218, 255, 197) << QColor(180, 255, 197);
    }

    void backgroundByAttribute()
    {
        QFETCH(QString, where);
        QFETCH(QColor, light);
        QFETCH(QColor, deep);
        // Takes the lowest number that fits the clause. If the catalogue has none, the next check
        // fails and names the clause, instead of comparing the colours of an invalid index.
        const QString num = scalar("SELECT NUM FROM Parameter WHERE " + where + " ORDER BY NUM").toString();
        QVERIFY2(!num.isEmpty(), qPrintable(where));
        const int row = rowOf(num);
        for (int column : {0, 1, 3, 6, 9})
            QCOMPARE(model->data(model->index(row, column), Qt::BackgroundRole).value<QColor>(), light);
        // Column 5, the current value, has the deeper shade; the other columns tried share the
        // light one.
        QCOMPARE(model->data(model->index(row, 5), Qt::BackgroundRole).value<QColor>(), deep);
    }

    void changedMarkPaintsOnlyTheTickCell()
    {
        const int row = rowOf("P0604");
        const int key = keyOf("P0604");
        QSignalSpy changedSpy(model, &QAbstractItemModel::dataChanged);
        // The page passes red; the model records the mark whatever colour comes.
        QVERIFY(model->setData(model->index(row, 5), QColor(Qt::blue), Qt::BackgroundRole));
        QCOMPARE(changedSpy.count(), 0);
        QVERIFY(m_parameter._ParaTable.ChangedMark.value(key));
        QCOMPARE(model->data(model->index(row, 0), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 100, 0));
        QCOMPARE(model->data(model->index(row, 5), Qt::BackgroundRole).value<QColor>(),
                 QColor(180, 255, 197));
        QCOMPARE(model->data(model->index(row, 1), Qt::BackgroundRole).value<QColor>(),
                 QColor(218, 255, 197));

        // A false entry counts the same as none, so a mark can be taken back without removing its
        // key.
        m_parameter._ParaTable.ChangedMark[key] = false;
        QCOMPARE(model->data(model->index(row, 0), Qt::BackgroundRole).value<QColor>(),
                 QColor(218, 255, 197));
    }

    void editsStayInTheModelCache()
    {
        const int row = rowOf("P0604");
        QSignalSpy changedSpy(model, &QAbstractItemModel::dataChanged);
        // Unlike ticks and marks, an edit does send dataChanged. The model then answers 250 while
        // the table still holds 100, because nothing has been submitted.
        QVERIFY(model->setData(model->index(row, 5), 250, Qt::EditRole));
        QCOMPARE(changedSpy.count(), 1);
        QCOMPARE(model->data(model->index(row, 5)).toInt(), 250);
        QCOMPARE(scalar("SELECT CurValue FROM Parameter WHERE NUM = 'P0604'").toInt(), 100);
    }
};

// The class is defined in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(tst_sqlbugmodel)
#include "tst_sqlbugmodel.moc"
