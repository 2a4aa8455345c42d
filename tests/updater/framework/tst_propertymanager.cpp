/*
 * Checks how PropertyManager moves values between text, variants, containers and the Qt properties
 * of a SampleObject. A table of texts covers the conversion rules of setProperty for each kind of
 * property; the other tests build on those rules for reading back, copying between objects and
 * filling an object from a map, hash or SQL record. Return values are checked along with the
 * stored result, because a false return does not always mean that nothing changed.
 */
#include "framework/propertymanager.h"
#include "sampleobject.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QtTest>

class tst_PropertyManager : public QObject
{
    Q_OBJECT
private slots:
    void textConversions_data();
    void textConversions();
    void refusedWritesKeepTheOldValue();
    void unknownNamesAndDynamicProperties();
    void readsBackAsText();
    void copyAndCompare();
    void bags();
};

// Each row: property, text set, whether the write succeeds, expected value afterwards.
void tst_PropertyManager::textConversions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QVariant>("expected");

    // Bool texts are trimmed and compared without regard to case.
    QTest::newRow("bool TRUE with blanks") << "enabled" << "  TRUE " << true << QVariant(true);
    QTest::newRow("bool Yes") << "enabled" << "Yes" << true << QVariant(true);
    QTest::newRow("bool 1") << "enabled" << "1" << true << QVariant(true);
    QTest::newRow("bool empty") << "enabled" << "" << true << QVariant(false);
    QTest::newRow("bool No") << "enabled" << "No" << true << QVariant(false);
    QTest::newRow("bool 0") << "enabled" << "0" << true << QVariant(false);
    QTest::newRow("int hex") << "count" << "0x1F" << true << QVariant(31);
    QTest::newRow("int empty") << "count" << "" << true << QVariant(0);
    QTest::newRow("int decimal") << "count" << "12" << true << QVariant(12);
    // A refused number leaves the property alone, so the expected -1 is the count a new
    // SampleObject starts with. Empty text is different: it is accepted and writes 0.
    QTest::newRow("int abc") << "count" << "abc" << false << QVariant(-1);
    QTest::newRow("int bad hex") << "count" << "0xZZ" << false << QVariant(-1);
    QTest::newRow("uint hex") << "unsignedCount" << "0xFFFF" << true << QVariant(65535u);
    // 0x100000000 is 2^32, one more than 32 bits can hold, so the row fails if the text is parsed
    // as a 32-bit number.
    QTest::newRow("longlong hex") << "big" << "0x100000000" << true << QVariant(qlonglong(4294967296LL));
    QTest::newRow("double") << "ratio" << "2.5" << true << QVariant(2.5);
    QTest::newRow("short hex") << "shortValue" << "0x10" << true << QVariant(short(16));
    QTest::newRow("char") << "letter" << "A" << true << QVariant(QChar('A'));
    QTest::newRow("char latin-1") << "letter" << QString(QChar(0xE9)) << true << QVariant(QChar(0xE9));
    // A character beyond Latin-1 is reported as written, but the property ends up as the null
    // character.
    QTest::newRow("char wide") << "letter" << QString(QChar(0x4E2D)) << true << QVariant(QChar(0));
    // Text of the form 0x41 is taken as a character code: 0x41 is 65, the letter A.
    QTest::newRow("char hex code") << "letter" << "0x41" << true << QVariant(QChar('A'));
    QTest::newRow("enum key") << "mode" << "Repair" << true << QVariant(1);
    QTest::newRow("enum number") << "mode" << "1" << true << QVariant(1);
    // The enumeration cannot hold a value it does not name: refused, the old value stays.
    QTest::newRow("enum out of keys") << "mode" << "2" << false << QVariant(0);
    // An unknown name, unlike the unknown number above, is reported as written, and mode reads 0.
    QTest::newRow("enum bogus") << "mode" << "Bogus" << true << QVariant(0);
    // Keys joined with | are combined bit by bit, giving 3 for the two together.
    QTest::newRow("flags joined") << "options" << "Fast|Quiet" << true << QVariant(3);
    QTest::newRow("colour hex") << "backgroundColor" << "#ff8000" << true << QVariant(QColor(255, 128, 0));
    QTest::newRow("colour name") << "backgroundColor" << "red" << true << QVariant(QColor(Qt::red));
    // Eight digits are read as alpha, red, green, blue: 0x80 is an alpha of 128.
    QTest::newRow("colour with alpha") << "backgroundColor" << "#80ff0000" << true << QVariant(QColor(255, 0, 0, 128));
    // The blue is set by textConversions() before the write, so the row shows that a refused
    // colour leaves it in place.
    QTest::newRow("colour bogus") << "backgroundColor" << "nocolour" << false << QVariant(QColor(Qt::blue));
    // Despite the property's name the text arrives unchanged and is not turned into a QColor.
    QTest::newRow("text named Color") << "textColor" << "#123456" << true << QVariant(QString("#123456"));
    // Blanks are kept for string properties, while the bool rule strips them.
    QTest::newRow("plain text") << "name" << " a b " << true << QVariant(QString(" a b "));
}

void tst_PropertyManager::textConversions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, written);
    QFETCH(QVariant, expected);

    SampleObject object;
    object.backgroundColor = Qt::blue;
    // Registered for refused rows only. The test fails if the announced warning does not appear,
    // so a refusal has to be logged as well as returned.
    if (!written)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PropertyManager::setProperty: Failed to set property"));
    QCOMPARE(PropertyManager::setProperty(&object, name, QVariant(text)), written);
    QVariant actual = object.property(name.toLatin1());
    // isEnumType() is true for flags as well. Both are reduced to int, because the table holds
    // plain numbers and a variant of the enum's own type would not compare equal to them.
    if (object.metaObject()->property(object.metaObject()->indexOfProperty(name.toLatin1())).isEnumType())
        actual = QVariant(actual.toInt());
    QCOMPARE(actual, expected);
}

void tst_PropertyManager::refusedWritesKeepTheOldValue()
{
    SampleObject object;
    // A property without write access and a null object both give false.
    QVERIFY(!PropertyManager::setProperty(&object, "readOnly", QVariant("3")));
    QVERIFY(!PropertyManager::setProperty(nullptr, "count", QVariant("3")));
    // A value of the property's own type skips every text rule.
    QVERIFY(PropertyManager::setProperty(&object, "backgroundColor", QVariant(QColor(Qt::green))));
    QCOMPARE(object.backgroundColor, QColor(Qt::green));
    // A Color value is accepted as it is.
    QVERIFY(PropertyManager::setProperty(&object, "backgroundColor", QVariant::fromValue(Color{"#010203"})));
    QCOMPARE(object.backgroundColor, QColor(1, 2, 3));
}

void tst_PropertyManager::unknownNamesAndDynamicProperties()
{
    SampleObject object;
    // With the last argument false, an undeclared name is refused and no dynamic property appears.
    QVERIFY(!PropertyManager::setProperty(&object, "extra", QVariant("x"), false));
    QVERIFY(!object.property("extra").isValid());
    // The value is stored although the call returns false: QObject::setProperty also returns false
    // when it creates a dynamic property. Callers cannot take false here as "nothing happened".
    QVERIFY(!PropertyManager::setProperty(&object, "extra", QVariant("x"), true));
    QCOMPARE(object.property("extra").toString(), QString("x"));
}

void tst_PropertyManager::readsBackAsText()
{
    SampleObject object;
    object.mode = SampleObject::Repair;
    object.enabled = true;
    object.count = 42;
    object.options = SampleObject::Fast | SampleObject::Quiet;
    // Enum and flag values come back as key names, in the same form that setProperty accepts, so
    // text can make the round trip.
    QCOMPARE(PropertyManager::property(&object, "mode", QMetaType::QString).toString(), QString("Repair"));
    QCOMPARE(PropertyManager::property(&object, "options", QMetaType::QString).toString(), QString("Fast|Quiet"));
    QCOMPARE(PropertyManager::property(&object, "enabled", QMetaType::QString).toString(), QString("true"));
    QCOMPARE(PropertyManager::property(&object, "count", QMetaType::QString).toString(), QString("42"));
    QCOMPARE(PropertyManager::property(&object, "count", QMetaType::Double).toDouble(), 42.0);
    object.mode = SampleObject::Mode(4); // no key bit: the number instead
    QCOMPARE(PropertyManager::property(&object, "mode", QMetaType::QString).toString(), QString("4"));
    QVERIFY(!PropertyManager::property(&object, "missing", QMetaType::QString).isValid());
    // A conversion that is not possible gives an invalid variant, just as a missing property does.
    QVERIFY(!PropertyManager::property(&object, "name", QMetaType::QRect).isValid());
    QCOMPARE(PropertyManager::className(&object), QString("SampleObject"));
    QCOMPARE(PropertyManager::className(nullptr), QString());
}

void tst_PropertyManager::copyAndCompare()
{
    SampleObject source;
    source.setObjectName("cfg");
    source.count = 9;
    source.mode = SampleObject::Repair;
    SampleObject destination;
    QVERIFY(!PropertyManager::equalProperties(&source, &destination));
    // One refused property makes the result false, but the rest are copied all the same, as the
    // next checks show.
    QVERIFY(PropertyManager::copyProperties(&destination, &source) == false); // readOnly cannot be set
    QCOMPARE(destination.objectName(), QString("cfg"));
    QCOMPARE(destination.count, 9);
    QCOMPARE(destination.mode, SampleObject::Repair);
    // Holds although readOnly was refused, since nothing in this test gives the two objects
    // different values for it.
    QVERIFY(PropertyManager::equalProperties(&source, &destination));

    // Names the destination does not declare become dynamic properties.
    QObject plain;
    PropertyManager::copyProperties(&plain, &source);
    QCOMPARE(plain.property("count").toInt(), 9);
}

void tst_PropertyManager::bags()
{
    SampleObject object;
    QVariantMap map{{"count", "0x10"}, {"enabled", "yes"}};
    // Entries follow the same text rules as setProperty: "0x10" arrives as 16 and "yes" as true.
    QVERIFY(PropertyManager::setProperties(&object, map));
    QCOMPARE(object.count, 16);
    QVERIFY(object.enabled);

    QVariantHash hash{{"count", "5"}, {"unknown", "1"}};
    // A QVariantHash has no fixed order, so count is sure to become 5 only if the loop goes on
    // after a failed entry.
    QVERIFY(!PropertyManager::setProperties(&object, hash)); // every entry tried, one failed
    QCOMPARE(object.count, 5);
    // An empty container counts as success.
    QVERIFY(PropertyManager::setProperties(&object, QVariantHash()));

    QSqlRecord record;
    // The field name selects the property, and the field's text goes through the enum rule.
    QSqlField field("mode", QVariant::String);
    field.setValue("Repair");
    record.append(field);
    QVERIFY(PropertyManager::setProperties(&object, record));
    QCOMPARE(object.mode, SampleObject::Repair);

    const QVariantHash all = PropertyManager::toVariantHash(&object);
    QVERIFY(all.contains("objectName") && all.contains("readOnly"));
    const QVariantMap writable = PropertyManager::toVariantMap(&object, PropertyManager::WritableProperties);
    QVERIFY(!writable.contains("readOnly"));
    QCOMPARE(writable.value("count").toInt(), 5);
    const QSqlRecord out = PropertyManager::toSqlRecord(&object, PropertyManager::ReadableProperties);
    // Properties inherited from QObject come first in the meta-object, which puts objectName in
    // column 0.
    QCOMPARE(out.fieldName(0), QString("objectName"));
    QCOMPARE(out.value("count").toInt(), 5);
    QCOMPARE(PropertyManager::toJsonObject(&object).value("count").toInt(), 5);
}

// Creates only a QCoreApplication, which is enough for QColor values; a test that needs a widget
// could not run here.
QTEST_GUILESS_MAIN(tst_PropertyManager)
#include "tst_propertymanager.moc"
