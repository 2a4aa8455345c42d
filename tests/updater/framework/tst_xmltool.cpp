/*
 * Checks that XmlTool turns XML files into trees of SampleObject and writes such trees back.
 * Reading tests put literal XML into the temporary folder through write(), load it with fromXml
 * and compare fields, parents and child counts. Writing tests go through toXml and a file, or
 * through toXmlWrite into a string. Expected warnings are registered before the call that logs
 * them. Objects read without an owner belong to the test, which deletes them; otherwise a local
 * QObject takes them along.
 */
#include "framework/xmltool.h"
#include "sampleobject.h"
#include "testsupport.h"

#include <QtTest>

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the rows for
// the slot of the same name without that ending, and the column names and types there must match
// the QFETCH lines.
class tst_XmlTool : public QObject
{
    Q_OBJECT
private slots:
    void readsRootChildrenAsObjects();
    void nestedElementsBecomeChildren();
    void emptyAndRootOnlyDocuments_data();
    void emptyAndRootOnlyDocuments();
    void malformedDocumentsKeepWhatWasRead();
    void refusedAttributesAreReported();
    void deepNestingRefusesTheFile_data();
    void deepNestingRefusesTheFile();
    void missingFile();
    void writesAndReadsBack();
    void writerFilterModes();

private:
    // Replaces an existing file of that name, so a loop can reuse one name for several contents.
    QString write(const QString &name, const QByteArray &content);
};

QString tst_XmlTool::write(const QString &name, const QByteArray &content)
{
    const QString path = TestSupport::tempDir() + "/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    // The local QFile closes on return, which flushes the content to disk before the caller parses
    // it.
    return path;
}

void tst_XmlTool::readsRootChildrenAsObjects()
{
    const QString path = write("two.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<config>\n"
        "  <!-- comments and text are skipped -->\n"
        "  <Anything name=\"更新\" count=\"0x20\" enabled=\"yes\" mode=\"Repair\" backgroundColor=\"#00ff00\" extra=\"e\">text</Anything>\n"
        "  <Other count=\"3\"/>\n"
        "</config>\n");
    const QList<SampleObject *> objects = XmlTool::fromXml<SampleObject>(path);
    // Two different tag names both give a SampleObject, so the template argument picks the type,
    // not the tag. A failed QCOMPARE leaves the function, so the indexing below needs this check
    // first.
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0]->name, QString("更新"));
    // The prefix is honoured: 0x20 is 2 * 16 = 32.
    QCOMPARE(objects[0]->count, 32);
    QVERIFY(objects[0]->enabled);
    QCOMPARE(objects[0]->mode, SampleObject::Repair);
    QCOMPARE(objects[0]->backgroundColor, QColor(Qt::green));
    QCOMPARE(objects[0]->property("extra").toString(), QString("e")); // undeclared: dynamic
    QCOMPARE(objects[1]->count, 3);
    QVERIFY(objects[0]->parent() == nullptr);
    qDeleteAll(objects);
}

void tst_XmlTool::nestedElementsBecomeChildren()
{
    const QString path = write("nested.xml",
        "<root><A count=\"1\"><B count=\"2\"><C count=\"3\"/></B></A><D count=\"4\"/></root>");
    QObject owner;
    const QList<SampleObject *> objects = XmlTool::fromXml<SampleObject>(path, &owner);
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0]->count, 1);
    QCOMPARE(objects[1]->count, 4);
    QCOMPARE(objects[0]->parent(), &owner);
    // Only direct children are asked for, since a recursive search from A would also find C and
    // return two.
    const auto b = objects[0]->findChildren<SampleObject *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(b.size(), 1);
    QCOMPARE(b[0]->count, 2);
    // This search is recursive, so a result of one shows that C is all there is below B.
    const auto c = b[0]->findChildren<SampleObject *>();
    QCOMPARE(c.size(), 1);
    QCOMPARE(c[0]->count, 3);
}

void tst_XmlTool::emptyAndRootOnlyDocuments_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("warns");
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("root only") << QByteArray("<root/>") << false;
    QTest::newRow("root without children") << QByteArray("<root>\n  text\n</root>\n") << false;
}

void tst_XmlTool::emptyAndRootOnlyDocuments()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, warns);
    const QString path = write("empty.xml", content);
    // An expected message that never arrives fails the test, so it is registered only for rows
    // that should warn.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::readXml:"));
    QObject owner;
    QVERIFY(XmlTool::fromXml<SampleObject>(path, &owner).isEmpty());
}

void tst_XmlTool::malformedDocumentsKeepWhatWasRead()
{
    // Breaks off inside two open elements: one warning per open level, the first object kept.
    const QString path = write("broken.xml", "<root><A count=\"1\"/><B count=\"2\"><C count=\"3\">");
    // Each call covers one message. Open at the break are C, B and root, which makes three.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::readXml:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::readXml:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::readXml:"));
    const QList<SampleObject *> objects = XmlTool::fromXml<SampleObject>(path);
    // B counts too, although its end tag never came: A and B are the two root children.
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0]->count, 1);
    qDeleteAll(objects);

    // Garbage, mismatched tags and a bad attribute value: warnings, never a crash.
    const QByteArray cases[] = {"not xml at all", "<root><A></B></root>", "<root><A count=1/></root>",
                                "<root><A count=\"abc\"/></root>", "\xff\xfe\x00<", "<root><A/></root><second/>"};
    // No warnings are registered here, as unexpected ones are merely printed and do not fail the
    // test.
    for (const QByteArray &content : cases) {
        const QString p = write("bad.xml", content);
        QObject owner;
        const QList<SampleObject *> read = XmlTool::fromXml<SampleObject>(p, &owner);
        // No input has more than one child directly under its first root, so one object is the
        // most that may come back.
        QVERIFY(read.size() <= 1);
    }
}

void tst_XmlTool::refusedAttributesAreReported()
{
    // A number no key of the enumeration names is never stored; the caller learns which attribute.
    const QString path = write("mode.xml", "<r><Config mode=\"9\" count=\"abc\" extra=\"e\" name=\"n\"/></r>");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PropertyManager::setProperty: Failed to set property"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PropertyManager::setProperty: Failed to set property"));
    QObject owner;
    QStringList refused;
    const QList<SampleObject *> objects = XmlTool::fromXml<SampleObject>(path, &owner, &refused);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects[0]->mode, SampleObject::Update);
    QCOMPARE(objects[0]->name, QString("n"));
    // Entries keep the order and the name="value" form of the attributes. The undeclared extra is
    // absent because it becomes a dynamic property instead of being refused.
    QCOMPARE(refused, (QStringList{"mode=\"9\"", "count=\"abc\""}));
}

void tst_XmlTool::deepNestingRefusesTheFile_data()
{
    QTest::addColumn<int>("depth"); // object elements nested below the root
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at the bound") << XmlTool::MaxDepth << true;
    QTest::newRow("one level more") << XmlTool::MaxDepth + 1 << false;
    QTest::newRow("100000 levels (700 kB)") << 100000 << false;
}

void tst_XmlTool::deepNestingRefusesTheFile()
{
    QFETCH(int, depth);
    QFETCH(bool, accepted);
    // Builds a single chain: depth 2 gives root, an a inside it and another a inside that.
    QByteArray content = "<root>";
    for (int i = 0; i < depth; ++i)
        content += "<a x=\"1\">";
    for (int i = 0; i < depth; ++i)
        content += "</a>";
    content += "</root>";
    const QString path = write("deep.xml", content);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::readXml:.*nested"));
    QObject owner;
    const QList<SampleObject *> objects = XmlTool::fromXml<SampleObject>(path, &owner);
    if (!accepted) {
        // Refused whole: nothing half-built is handed out, and nothing is left under the owner.
        QVERIFY(objects.isEmpty());
        QVERIFY(owner.children().isEmpty());
        return;
    }
    QCOMPARE(objects.size(), 1);
    // The search leaves out the object it starts from: of three nested elements, the outermost is
    // objects[0] and two are found.
    QCOMPARE(objects[0]->findChildren<SampleObject *>().size(), depth - 1);
}

void tst_XmlTool::missingFile()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::fromXml: Falied open file"));
    QVERIFY(XmlTool::fromXml<SampleObject>(TestSupport::tempDir() + "/none.xml").isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XmlTool::toXml: Falied open file"));
    // The parent folders are not created here, so opening the file for writing fails.
    XmlTool::toXml(TestSupport::tempDir() + "/no/such/folder/out.xml", {});
}

void tst_XmlTool::writesAndReadsBack()
{
    SampleObject first;
    first.setObjectName("first");
    first.count = 12;
    first.mode = SampleObject::Repair;
    first.enabled = true;
    first.options = SampleObject::Fast | SampleObject::Quiet;
    first.backgroundColor = QColor(1, 2, 3);
    // Quotes, angle brackets and the ampersand need escaping in an attribute, and the Chinese text
    // needs the UTF-8 encoding to survive.
    first.name = "a \"quoted\" <name> & 中文";
    // Owned by first, whose destructor deletes it, so it needs no delete here.
    auto *child = new SampleObject(&first);
    child->count = 5;
    SampleObject second;
    second.count = 7;

    const QString path = TestSupport::tempDir() + "/out.xml";
    XmlTool::toXml(path, {&first, &second});

    QFile file(path);
    // The raw text is checked as well, because a mistake shared by writer and reader would survive
    // the round trip.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(text.contains("<root>"));
    QVERIFY(text.contains("<SampleObject objectName=\"first\" enabled=\"true\" count=\"12\""));
    QVERIFY(text.contains("mode=\"Repair\""));
    QVERIFY(text.contains("options=\"Fast|Quiet\""));

    const QList<SampleObject *> back = XmlTool::fromXml<SampleObject>(path);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0]->objectName(), QString("first"));
    QCOMPARE(back[0]->count, 12);
    QCOMPARE(back[0]->mode, SampleObject::Repair);
    QCOMPARE(int(back[0]->options), 3);
    QCOMPARE(back[0]->backgroundColor, QColor(1, 2, 3));
    QCOMPARE(back[0]->name, first.name);
    // value(0) gives null on an empty list, so a lost child shows up as -1 against 5 and not as a
    // crash.
    QCOMPARE(back[0]->findChildren<SampleObject *>().value(0) ? back[0]->findChildren<SampleObject *>()[0]->count : -1, 5);
    QCOMPARE(back[1]->count, 7);
    qDeleteAll(back);
}

void tst_XmlTool::writerFilterModes()
{
    SampleObject object;
    object.count = 3;
    object.name = "n";
    QString out;
    {
        QXmlStreamWriter writer(&out);
        XmlTool::toXmlWrite(writer, &object, {"name", "missing", "count"}, XmlTool::IncludeNames);
    }
    // Attributes follow the order of the given list: name comes first here, while a full write
    // puts count earlier. The unknown name adds nothing.
    QCOMPARE(out, QString("<SampleObject name=\"n\" count=\"3\"/>"));

    out.clear();
    {
        QXmlStreamWriter writer(&out);
        // Lists the declared properties except name and readOnly, so a property added to
        // SampleObject would appear in the output until it is named here too.
        XmlTool::toXmlWrite(writer, &object, {"objectName", "enabled", "count", "unsignedCount", "big", "ratio",
                                              "shortValue", "letter", "mode", "options", "backgroundColor",
                                              "textColor"}, XmlTool::ExcludeNames);
    }
    QCOMPARE(out, QString("<SampleObject name=\"n\" readOnly=\"7\"/>"));

    out.clear();
    QTest::ignoreMessage(QtWarningMsg, "XmlTool::toXmlWrite: Unkown filter mode 5");
    {
        QXmlStreamWriter writer(&out);
        // An unknown mode still writes the element, only without attributes.
        XmlTool::toXmlWrite(writer, &object, {}, 5);
        // A null object writes nothing, which is why a single element is expected below.
        XmlTool::toXmlWrite(writer, nullptr, {}, 0);
    }
    QCOMPARE(out, QString("<SampleObject/>"));
}

// Starts a QCoreApplication only, so the test needs no display; QColor works without one.
QTEST_GUILESS_MAIN(tst_XmlTool)
#include "tst_xmltool.moc"
