// The catalogue the build delivers keeps its own rules: the page, the file imports and the
// transfer dialogs rely on them, and a drive must never be reset by "tick all" and a download.

#include <QtTest>

#include "../para/catalogue_fixture.h"
#include "serial/parameter.h"
#include "sql/data_sql.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace CatalogueFixture;

namespace {

// One row of the Parameter table. value is the current value and factory the delivered one; width
// is in bits, and a row takes width / 16 registers from address on. An access of 1 means
// read-only.
struct Row
{
    QString num, group, name, unit, seriesS, series, seriesNumber;
    int sign, address, value, factory, minimum, maximum, width, key, access, effect, condition,
        level;
};

// Reads the columns by position, so the numbers below must follow the table's column order, which
// columnsByPositionAndName() checks in part. A failed query gives an empty list, which
// initTestCase() rejects by its row count.
QList<Row> allRows()
{
    QList<Row> rows;
    QSqlQuery q(m_database);
    if (!q.exec("SELECT * FROM Parameter ORDER BY \"index\""))
        return rows;
    while (q.next()) {
        Row r;
        r.sign = q.value(0).toInt();
        r.num = q.value(1).toString();
        r.group = q.value(2).toString();
        r.name = q.value(3).toString();
        r.address = q.value(4).toInt();
        r.value = q.value(5).toInt();
        r.factory = q.value(6).toInt();
        r.minimum = q.value(7).toInt();
        r.maximum = q.value(8).toInt();
        r.unit = q.value(9).toString();
        r.width = q.value(10).toInt();
        r.seriesS = q.value(11).toString();
        r.key = q.value(12).toInt();
        r.access = q.value(13).toInt();
        r.effect = q.value(14).toInt();
        r.condition = q.value(15).toInt();
        r.level = q.value(16).toInt();
        r.series = q.value(17).toString();
        r.seriesNumber = q.value(18).toString();
        rows << r;
    }
    return rows;
}

// Choice texts by parameter number, in value order; values must be 0, 1, 2 ...
QMap<QString, QStringList> allChoices(QStringList *errors)
{
    // The size of a parameter's list is the value expected next. Values 0, 1, 3 give an error at
    // 3, because the list then holds two texts; a repeated 0 is reported too, since the list
    // already holds one. The text is appended in either case, so after an error a position may no
    // longer equal its value.
    QMap<QString, QStringList> choices;
    QSqlQuery q(m_database);
    q.exec("SELECT NUM, SelValue, SelText FROM SELECTS ORDER BY NUM, SelValue");
    while (q.next()) {
        QStringList &list = choices[q.value(0).toString()];
        if (q.value(1).toInt() != list.size())
            *errors << q.value(0).toString() + ": value " + q.value(1).toString() + " out of order";
        list << q.value(2).toString();
    }
    return choices;
}

// The pointer refers into the caller's list and is good only while that list stays unchanged.
const Row *findRow(const QList<Row> &rows, const QString &num)
{
    for (const Row &r : rows)
        if (r.num == num)
            return &r;
    return nullptr;
}

// Rows that cover a register (a 32-bit parameter covers two, a 64-bit one four).
QList<const Row *> rowsAt(const QList<Row> &rows, int reg)
{
    // The end is exclusive: a 32-bit row at 0x0610 covers 0x0610 and 0x0611, but not 0x0612. The
    // result holds pointers into rows, not copies.
    QList<const Row *> found;
    for (const Row &r : rows)
        if (reg >= r.address && reg < r.address + r.width / 16)
            found << &r;
    return found;
}

} // namespace

// The catalogue is read once in initTestCase() and then only looked at by the tests, so they do
// not depend on each other's order. Checks that run over many rows gather messages in an errors
// list and verify it once at the end, so a single run shows each broken row.
class tst_catalogue : public QObject
{
    Q_OBJECT

    QList<Row> rows;

private slots:
    void initTestCase()
    {
        connectFresh();
        QVERIFY(m_database.isOpen());
        rows = allRows();
        // Without a lower bound, an empty or barely filled catalogue would pass the loops below
        // with nothing to check.
        QVERIFY(rows.size() > 100);
    }

    void cleanupTestCase()
    {
        data_sql::closeDB();
        AppPath::setProgramDir(QString());
    }

    void columnsByPositionAndName()
    {
        const QSqlRecord record = m_database.record("Parameter");
        // allRows() reads positions 0 to 18, so a column added or removed has to be matched there.
        QCOMPARE(record.count(), 19);
        const QMap<int, QString> named{{0, "Sign"}, {1, "NUM"}, {2, "GroupNO"}, {5, "CurValue"},
                                       {12, "index"}};
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            QCOMPARE(record.fieldName(it.key()), it.value());
        // The communication-series columns sit where the positions leave room for them.
        QVERIFY(QList<int>({11, 17}).contains(record.indexOf("ComPara")));
        // The two columns may stand in either order, since everyRowKeepsTheRules() demands the
        // same mark in both. A missing column gives -1 and fails here.
        QVERIFY(QList<int>({11, 17}).contains(record.indexOf("comParaS")));
        QCOMPARE(m_database.record("SELECTS").fieldName(1), QStringLiteral("NUM"));
    }

    void everyRowKeepsTheRules()
    {
        // Only upper-case hex digits pass, which the comparison of numbers as text further down
        // relies on.
        const QRegularExpression number("^P[0-9A-F]{4}$");
        const QStringList groups = m_parameter._ParaTable.GroupList;
        QSet<QString> numbers, seriesNumbers;
        QSet<int> keys;
        QStringList errors;
        // Rows arrive sorted by key, so each number must be greater than the one before. Comparing
        // text gives numeric order because the numbers have equal length and '9' sorts before 'A':
        // P0609 comes before P060A. The empty start value lets the first row pass.
        QString previous;
        for (const Row &r : rows) {
            auto fail = [&](const QString &what) { errors << r.num + ": " + what; };
            if (!number.match(r.num).hasMatch())
                fail("number is not P + four hex digits");
            if (numbers.contains(r.num))
                fail("number not unique");
            numbers << r.num;
            if (keys.contains(r.key))
                fail("key not unique");
            keys << r.key;
            // Parameter files list rows by key and match them by number order.
            if (r.num <= previous)
                fail("key order differs from number order");
            previous = r.num;
            // The group is the first three characters of the number, so P0E2E belongs to P0E, and
            // the store must list that group.
            if (r.group != r.num.left(3) || !groups.contains(r.group))
                fail("group code " + r.group);
            // The digits after the P, read as hex, are the register itself: P0E2E lies at 0x0E2E.
            if (r.address != r.num.mid(1).toInt(nullptr, 16))
                fail("register does not follow PGG.NN -> 0xGGNN");
            if (r.width != 16 && r.width != 32 && r.width != 64)
                fail("width " + QString::number(r.width));
            // Writes carry at most two registers: a 64-bit value can only be read.
            if (r.width == 64 && r.access != 1)
                fail("64-bit parameter is writable");
            if (!(r.minimum <= r.factory && r.factory <= r.maximum))
                fail("factory value outside its limits");
            // A fresh catalogue must hold factory values and no ticks, so that a new project
            // starts with nothing selected or altered.
            if (r.value != r.factory || r.sign != 0)
                fail("delivered with a value or tick of its own");
            if (r.name.trimmed().isEmpty())
                fail("no name");
            if (r.access < 0 || r.access > 2 || r.effect < 0 || r.effect > 1 || r.condition < 0
                || r.condition > 1 || r.level < 0 || r.level > 2)
                fail("attribute out of range");
            // The series number decides whether a row belongs to the series, and both mark columns
            // must agree with it: two times "C" with a number, two empty fields without. The last
            // clause catches a mark other than "C" on a row outside the series, which the first
            // two comparisons would let through.
            const bool inSeries = !r.seriesNumber.isEmpty();
            if ((r.series == "C") != inSeries || (r.seriesS == "C") != inSeries
                || (!inSeries && (!r.series.isEmpty() || !r.seriesS.isEmpty())))
                fail("series C marks disagree");
            // Format and uniqueness are asked only of rows in the series, because all the others
            // share the empty number.
            if (inSeries && (!QRegularExpression("^C\\d{4}$").match(r.seriesNumber).hasMatch()
                             || seriesNumbers.contains(r.seriesNumber)))
                fail("series number " + r.seriesNumber);
            seriesNumbers << r.seriesNumber;
            // Each register must be covered by exactly one row, and the row itself counts as that
            // one. With a 32-bit row at 0x0610 and a 16-bit row at 0x0611, register 0x0611 is
            // found twice and both rows are reported.
            for (int reg = r.address; reg < r.address + r.width / 16; ++reg)
                if (rowsAt(rows, reg).size() != 1)
                    fail(QString("register 0x%1 shared with another parameter").arg(reg, 4, 16, QChar('0')));
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY(!seriesNumbers.isEmpty());
    }

    void choicesAreGapFreeAndMatchTheirParameters()
    {
        QStringList errors;
        const QMap<QString, QStringList> choices = allChoices(&errors);
        QVERIFY(!choices.isEmpty());
        for (auto it = choices.cbegin(); it != choices.cend(); ++it) {
            const Row *row = findRow(rows, it.key());
            if (!row) {
                errors << it.key() + ": choices for a parameter that does not exist";
                // There is no row to compare limits with, and the code below dereferences it.
                continue;
            }
            // Every value the limits allow has its text, and no text lies outside them.
            if (row->minimum != 0 || row->maximum != it.value().size() - 1)
                errors << it.key() + ": limits do not match the choices";
            for (int k = 0; k < it.value().size(); ++k) {
                // Each text repeats its value in front: position 3 needs "3-" followed by at least
                // one more character, so a bare "3-" is reported as well.
                const QString prefix = QString::number(k) + "-";
                if (!it.value().at(k).startsWith(prefix) || it.value().at(k).size() == prefix.size())
                    errors << it.key() + ": choice " + it.value().at(k) + " does not start with " + prefix;
            }
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }

    // The DI/DO window names functions and logics by the store's tables; the page's texts for the
    // same parameters must say the same.
    void terminalChoicesFollowTheStoreTables_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("names");
        // Copies a plain array into a list. The pointer carries no length, so count has to be the
        // array's own constant.
        auto list = [](const QString *names, int count) {
            QStringList l;
            for (int i = 0; i < count; ++i)
                l << names[i];
            return l;
        };
        const DIDO_PARA &d = m_parameter._DIDO;
        // One data row covers four terminals, since all of them offer the same table of names; a
        // name's position in the table is its value.
        QTest::newRow("DI function") << QStringList{"P0104", "P0105", "P0106", "P0107"}
                                     << list(d.DIFunctionName, DIDO_PARA::DIFunctionCount);
        QTest::newRow("DI logic") << QStringList{"P0114", "P0115", "P0116", "P0117"}
                                  << list(d.DILogicName, DIDO_PARA::DILogicCount);
        QTest::newRow("DO function") << QStringList{"P0200", "P0201", "P0202", "P0203"}
                                     << list(d.DOFunctionName, DIDO_PARA::DOFunctionCount);
        QTest::newRow("DO logic") << QStringList{"P0210", "P0211", "P0212", "P0213"}
                                  << list(d.DOLogicName, DIDO_PARA::DOLogicCount);
    }

    void terminalChoicesFollowTheStoreTables()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, names);
        QStringList errors;
        const QMap<QString, QStringList> choices = allChoices(&errors);
        for (const QString &num : numbers) {
            QStringList expected;
            // Builds the texts the catalogue should hold, so the name at position 2 becomes "2-"
            // plus that name. Order and count are compared too, and a parameter without choices
            // gives an empty list that fails against a filled table.
            for (int k = 0; k < names.size(); ++k)
                expected << QString::number(k) + "-" + names.at(k);
            QCOMPARE(choices.value(num), expected);
        }
    }

    // Parameters the features read or write by register, with the limits their windows enforce.
    void rowsTheFeaturesNeed_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("factory");
        // This column is compared for each data row and has no unchecked setting: 0 stands for a
        // register the features write, 1 for one they only read.
        QTest::addColumn<int>("access");
        // -1 leaves a column unchecked.
        QTest::newRow("control mode") << 0x0000 << 0 << 8 << -1 << 0;
        QTest::newRow("self-tuning mode") << 0x0300 << 0 << -1 << 0 << 0;
        // Reads as register 0x0301, limits 0 to 31, factory value 12, access 0.
        QTest::newRow("rigidity") << 0x0301 << 0 << 31 << 12 << 0;
        QTest::newRow("inertia ratio") << 0x0302 << 0 << 12000 << 100 << 0;
        QTest::newRow("speed-loop gain") << 0x0305 << 10 << 20000 << 250 << 0;
        QTest::newRow("speed-loop integral") << 0x0306 << 15 << 51200 << 1000 << 0;
        QTest::newRow("offline identification") << 0x0E2E << 0 << 1 << 0 << 0;
        QTest::newRow("identification speed") << 0x0E2F << 100 << 2000 << 600 << 0;
        QTest::newRow("time to speed") << 0x0E30 << 20 << 800 << 200 << 0;
        QTest::newRow("identification wait") << 0x0E31 << 50 << 10000 << 300 << 0;
        QTest::newRow("notch 1 frequency") << 0x0E01 << 50 << 4000 << 4000 << 0;
        QTest::newRow("notch 1 width") << 0x0E02 << 0 << 20 << 2 << 0;
        QTest::newRow("notch 1 attenuation") << 0x0E03 << 0 << 99 << 0 << 0;
        QTest::newRow("notch 2 frequency") << 0x0E04 << 50 << 4000 << 4000 << 0;
        QTest::newRow("notch 2 width") << 0x0E05 << 0 << 20 << 2 << 0;
        QTest::newRow("notch 2 attenuation") << 0x0E06 << 0 << 99 << 0 << 0;
        QTest::newRow("response level") << 0x0E23 << 0 << 2 << -1 << 0;
        QTest::newRow("load run mode") << 0x0E25 << 1 << 2 << 1 << 0;
        QTest::newRow("online inertia mode") << 0x0E2D << 0 << 3 << -1 << 0;
        QTest::newRow("adaptive filter mode") << 0x0E00 << 0 << 4 << -1 << 0;
        QTest::newRow("JOG speed") << 0x0604 << -1 << -1 << -1 << 0;
        // The one entry here that must be read-only.
        QTest::newRow("resonance frequency") << 0x0E0D << -1 << -1 << -1 << 1;
        // For these registers only presence, a width of 16 bits and access 0 matter. The row name
        // is built from the address, and newRow() keeps its own copy, so the temporary string may
        // go.
        for (int reg : {0x0303, 0x0304, 0x0307, 0x0308, 0x0309, 0x030E, 0x0314, 0x0709, 0x0808,
                        0x0E07, 0x0E08, 0x0E09, 0x0E0A, 0x0E0B, 0x0E0C, 0x0E16, 0x0E17,
                        0x0E18, 0x0E24})
            QTest::newRow(qPrintable(QString("tuning 0x%1").arg(reg, 4, 16, QChar('0'))))
                << reg << -1 << -1 << -1 << 0;
        // The registers come from the store and not from literals, so the test follows the
        // addresses the features use.
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            QTest::newRow(qPrintable(QString("identification %1").arg(i)))
                << int(m_parameter._Gain.ConfigRegister[i]) << -1 << -1 << -1 << 0;
        // Each terminal has a function register and, LogicOffset further on, a logic register. The
        // upper limits must fit the choice texts: 39 stands for 40 DI functions and 18 for 19 DO
        // functions.
        for (int i = 0; i < 4; ++i) {
            const int di = m_parameter._DIDO.DIRegister[i], dout = m_parameter._DIDO.DORegister[i];
            QTest::newRow(qPrintable(QString("DI%1").arg(i + 1))) << di << 0 << 39 << -1 << 0;
            QTest::newRow(qPrintable(QString("DI%1 logic").arg(i + 1)))
                << di + DIDO_PARA::LogicOffset << 0 << 4 << 0 << 0;
            QTest::newRow(qPrintable(QString("DO%1").arg(i + 1))) << dout << 0 << 18 << -1 << 0;
            QTest::newRow(qPrintable(QString("DO%1 logic").arg(i + 1)))
                << dout + DIDO_PARA::LogicOffset << 0 << 1 << 0 << 0;
        }
    }

    void rowsTheFeaturesNeed()
    {
        QFETCH(int, reg);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, factory);
        QFETCH(int, access);
        const QList<const Row *> found = rowsAt(rows, reg);
        // Must come before first(), which needs a list that is not empty.
        QCOMPARE(found.size(), 1);
        const Row &r = *found.first();
        // rowsAt() also finds a wider row that merely covers the register, so the row has to start
        // here and be one register wide.
        QCOMPARE(r.address, reg);
        QCOMPARE(r.width, 16);
        QCOMPARE(r.access, access);
        if (minimum != -1)
            QCOMPARE(r.minimum, minimum);
        if (maximum != -1)
            QCOMPARE(r.maximum, maximum);
        if (factory != -1)
            QCOMPARE(r.factory, factory);
    }

    void controlModeAndMotorModel()
    {
        QStringList errors;
        const QMap<QString, QStringList> choices = allChoices(&errors);
        // The size is checked before at(8), which may not go past the end. Nine texts agree with
        // the limits 0 to 8 that rowsTheFeaturesNeed() expects for register 0x0000.
        QCOMPARE(choices.value("P0000").size(), 9);
        QCOMPARE(choices.value("P0000").at(8), QStringLiteral("8-EtherCat总线模式"));
        // The motor model is a plain code, entered as a number.
        QVERIFY(findRow(rows, "P0001"));
        QVERIFY(!choices.contains("P0001"));
        QCOMPARE(findRow(rows, "P0001")->maximum, 65535);
    }

    // Registers that restart, restore, stop the drive, take a password, program the motor or run
    // a test: a downloaded row there could reset a drive. None may be writable.
    void commandRegistersCannotBeWritten()
    {
        // Single registers first, then three address ranges, each including its last address. The
        // emergency-stop register is taken from the store so that it follows a change there.
        QList<int> commands{0x000E, 0x0014, int(m_parameter._EStop.Register), 0x1200, 0x1201,
                            0x1202, 0x1203};
        for (int reg = 0x1339; reg <= 0x1343; ++reg)
            commands << reg;
        for (int reg = 0x2F00; reg <= 0x2FFF; ++reg)
            commands << reg;
        for (int reg = 0x3200; reg <= 0x32FF; ++reg)
            commands << reg;
        QStringList errors;
        // The search goes by covered register, not by row address: a 32-bit row at 0x1338 would
        // also write 0x1339 and is caught. A command register with no row adds nothing, and any
        // access other than 1 counts as writable.
        for (int reg : commands)
            for (const Row *r : rowsAt(rows, reg))
                if (r->access != 1)
                    errors << r->num + QString(" is writable at command register 0x%1").arg(reg, 4, 16, QChar('0'));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }

    // Rows for every case the page, the transfer rules and the files handle.
    void everyKindOfRowIsPresent()
    {
        // Counts the rows that meet a condition. The cast is there because count_if() returns the
        // iterator's wider difference type.
        auto count = [this](const std::function<bool(const Row &)> &pred) {
            return int(std::count_if(rows.cbegin(), rows.cend(), pred));
        };
        // Each three-character P group in the store's list needs at least one row; other entries
        // in the list are passed over.
        for (const QString &group : m_parameter._ParaTable.GroupList) {
            if (group.startsWith("P") && group.size() == 3)
                QVERIFY2(count([&](const Row &r) { return r.group == group; }) > 0,
                         qPrintable(group));
        }
        QVERIFY(count([](const Row &r) { return r.width == 16; }) > 0);
        // A writable 32-bit row is needed for the case of a write that takes two registers.
        QVERIFY(count([](const Row &r) { return r.width == 32 && r.access == 0; }) > 0);
        QVERIFY(count([](const Row &r) { return r.width == 64; }) > 0);
        QVERIFY(count([](const Row &r) { return r.minimum < 0; }) > 0);
        QVERIFY(count([](const Row &r) { return r.access == 1; }) > 0);
        QVERIFY(count([](const Row &r) { return r.condition == 1; }) > 0);
        QVERIFY(count([](const Row &r) { return r.effect == 1; }) > 0);
        QVERIFY(count([](const Row &r) { return r.level == 1; }) > 0);
        QVERIFY(count([](const Row &r) { return r.level == 2; }) > 0);
        QVERIFY(count([](const Row &r) { return r.level == 2 && r.access == 1; }) > 0);
        // The plain case: level 0, access 0 and effect 0 together in one row.
        QVERIFY(count([](const Row &r) { return r.level == 0 && r.access == 0 && r.effect == 0; }) > 0);
        // Level-2 and level-1 rows outside the developer-only groups, which only the level hides.
        const QStringList developerOnly{"P0D", "P10", "P11", "P14", "P15", "P1B", "P2D", "P2E"};
        QVERIFY(count([&](const Row &r) { return r.level == 2 && !developerOnly.contains(r.group); }) > 0);
        QVERIFY(count([&](const Row &r) { return r.level == 1 && !developerOnly.contains(r.group); }) > 0);
        QVERIFY(count([](const Row &r) { return !r.seriesNumber.isEmpty(); }) >= 10);
    }
};

QTEST_MAIN(tst_catalogue)
#include "tst_catalogue.moc"
