// Texts of the alarm history: the cells of a record, the name and remedy of an alarm number read
// by line position from the alarm text file, and the shipped file itself, which the main window
// reads by key.
#include <QtTest>

#include <QSettings>

#include "ALARM/alarmtext.h"

namespace
{
QString shippedFile()
{
    return QStringLiteral(SERVOTOOL_BUNDLE_DIR "/ALARM/alarmTips/alarm.ini");
}

const char *const kKeys[] = {"Priority", "ClearAble", "AutoClear", "effectTime", "type", "name", "solution"};
}

class tst_AlarmText : public QObject
{
    Q_OBJECT
private slots:
    void recordCells();
    void lookup_data();
    void lookup();
    void unescapesLikeTheSettingsClass();
    void shippedFileReadsTheSameByKeyAndByLine();
};

void tst_AlarmText::recordCells()
{
    // Fault time: low word 1, high word 2, in 0.1 s, taken unsigned.
    QCOMPARE(AlarmText::time(2 * 65536 + 1), QStringLiteral("13107.3"));
    QCOMPARE(AlarmText::time(qint32(0xFFFFFFFFu)), QStringLiteral("429496729.5"));
    QCOMPARE(AlarmText::time(0), QStringLiteral("0.0"));
    QCOMPARE(AlarmText::speed(-100), QStringLiteral("-100"));
    QCOMPARE(AlarmText::current(-50), QStringLiteral("-0.50"));
    QCOMPARE(AlarmText::current(1234), QStringLiteral("12.34"));
    QCOMPARE(AlarmText::busVoltage(3105), QStringLiteral("310.5"));
    QCOMPARE(AlarmText::busVoltage(65535), QStringLiteral("6553.5"));
    QCOMPARE(AlarmText::terminals(5), QStringLiteral("101"));
    QCOMPARE(AlarmText::terminals(0), QStringLiteral("0"));
    QCOMPARE(AlarmText::terminals(0x8001), QStringLiteral("1000000000000001"));
}

void tst_AlarmText::lookup_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("lines"); // name and remedy as looked up

    const QString group5 = QStringLiteral("[AlarmId:5]\nPriority=1\nClearAble=Yes\nAutoClear=No\neffectTime=0\n"
                                          "type=Fault\nname=E5\nsolution=S5\n");
    const QString group7 = QStringLiteral("[AlarmId:7]\nPriority=2\nClearAble=Yes\nAutoClear=Yes\neffectTime=0\n"
                                          "type=Warning\nname=E7\nsolution=S7\n");

    QTest::newRow("second group") << group5 + group7 << "[AlarmId:7]" << true << QStringList{"E7", "S7"};
    QTest::newRow("first group stops at its remedy")
        << group5 + group7 << "[AlarmId:5]" << true << QStringList{"E5", "S5"};
    QTest::newRow("no such group") << group5 << "[AlarmId:50]" << false << QStringList{};
    // A header that only starts like the one asked for is another group.
    QTest::newRow("prefix is no match") << group5 << "[AlarmId:]" << false << QStringList{};
    QTest::newRow("blank lines and blanks around")
        << QStringLiteral("  [AlarmId:3]  \n\nPriority=1\n   \nClearAble=Yes\nAutoClear=No\n\neffectTime=0\n"
                          "type=Fault\n\n  name = E3 \n\nsolution=S3\n")
        << "[AlarmId:3]" << true << QStringList{"E3", "S3"};
    // The value is the part after the first "=", up to the next one.
    QTest::newRow("value with equals sign")
        << QStringLiteral("[AlarmId:9]\na=1\nb=1\nc=1\nd=1\ne=1\nname==E9\nsolution=check=then reset\n")
        << "[AlarmId:9]" << true << QStringList{"E9", "check"};
    QTest::newRow("value missing")
        << QStringLiteral("[AlarmId:9]\na=1\nb=1\nc=1\nd=1\ne=1\nname=\nsolution=S9\n") << "[AlarmId:9]" << true
        << QStringList{"", "S9"};
    // A group with fewer lines runs on into what follows it.
    QTest::newRow("short group runs on")
        << QStringLiteral("[AlarmId:4]\nPriority=1\ntype=Fault\nname=E4\n") + group5 << "[AlarmId:4]" << true
        << QStringList{"Yes", "No"};
    QTest::newRow("escaped Chinese")
        << QStringLiteral("[AlarmId:10]\na=1\nb=1\nc=1\nd=1\ne=1\nname=\\x786c\\x4ef6\\x8fc7\\x6d41\n"
                          "solution=\\x65ad\\x7535\\x68c0\\x67e5\\x7535\\x673a\\x7ebf\\x31\\x6b21\n")
        << "[AlarmId:10]" << true << QStringList{"硬件过流", "断电检查电机线1次"};
}

void tst_AlarmText::lookup()
{
    QFETCH(QString, file);
    QFETCH(QString, header);
    QFETCH(bool, found);
    QFETCH(QStringList, lines);

    QString text = file;
    QTextStream in(&text);
    const AlarmText::Details d = AlarmText::lookup(in, header);
    QCOMPARE(d.found, found);
    QStringList got;
    for (const AlarmText::DetailLine &l : d.lines)
        got << l.text;
    QCOMPARE(got, lines);
    if (d.lines.size() == 2) {
        QVERIFY(!d.lines[0].isSolution);
        QVERIFY(d.lines[1].isSolution);
    }
}

void tst_AlarmText::unescapesLikeTheSettingsClass()
{
    // What the settings class writes for a value without a codec is read back unchanged.
    const QString values[] = {QStringLiteral("编码器断线"), QStringLiteral("P-OT禁止正向驱动，检查DI1端子"),
                              QStringLiteral("温度45℃ a\"b\\c"), QStringLiteral("电压AB12")};
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("tst_alarmtext_%1.ini").arg(QCoreApplication::applicationPid()));
    {
        QSettings s(path, QSettings::IniFormat);
        for (int i = 0; i < 4; ++i)
            s.setValue(QStringLiteral("G/k%1").arg(i), values[i]);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    f.remove();
    int checked = 0;
    for (const QString &line : lines) {
        for (int i = 0; i < 4; ++i) {
            if (line.startsWith(QStringLiteral("k%1=").arg(i))) {
                QCOMPARE(AlarmText::unescapeIni(line.mid(3)), values[i]);
                ++checked;
            }
        }
    }
    QCOMPARE(checked, 4);
}

void tst_AlarmText::shippedFileReadsTheSameByKeyAndByLine()
{
    QFile file(shippedFile());
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(shippedFile()));
    const QByteArray bytes = file.readAll();
    file.close();
    // Read by key without a text codec, every byte is one Latin-1 character: the file must be
    // plain ASCII with the Chinese texts escaped.
    for (char c : bytes)
        QVERIFY2(uchar(c) < 0x80, "alarm.ini holds a byte outside ASCII");

    // Every group lists its seven keys in the order the alarm history counts them.
    const QStringList lines = QString::fromLatin1(bytes).split('\n');
    QStringList headers;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith('['))
            continue;
        headers << lines[i].trimmed();
        int k = 0;
        for (int j = i + 1; j < lines.size() && k < 7; ++j) {
            if (lines[j].trimmed().isEmpty())
                continue;
            QVERIFY2(lines[j].startsWith(QLatin1String(kKeys[k]) + '='), qPrintable(lines[i] + ": " + lines[j]));
            ++k;
        }
        QCOMPARE(k, 7);
    }

    QSettings settings(shippedFile(), QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    const QStringList groups = settings.childGroups();
    QCOMPARE(groups.size(), headers.size());
    for (const QString &group : groups) {
        settings.beginGroup(group);
        const QString type = settings.value("type").toString();
        const QString name = settings.value("name").toString();
        const QString solution = settings.value("solution").toString();
        for (const char *key : kKeys)
            QVERIFY2(settings.contains(key), qPrintable(group + "/" + key));
        settings.endGroup();
        QVERIFY2(type == "None" || type == "Warning" || type == "Fault", qPrintable(group));
        QVERIFY(!name.isEmpty() && !solution.isEmpty());
        const auto isChinese = [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; };
        QVERIFY2(!name.contains('\\') && std::any_of(name.begin(), name.end(), isChinese), qPrintable(group));

        QFile again(shippedFile());
        QVERIFY(again.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&again);
        const AlarmText::Details d = AlarmText::lookup(in, '[' + group + ']');
        QVERIFY(d.found);
        QCOMPARE(d.lines.size(), 2);
        QCOMPARE(d.lines[0].text, name);
        QCOMPARE(d.lines[1].text, solution);
    }

    // The drive's alarm numbers the program relies on: 0 is "no alarm", the encoder faults block a
    // motor-model burn, 23 is a warning.
    QCOMPARE(QSettings(shippedFile(), QSettings::IniFormat).value("AlarmId:0/type").toString(), QStringLiteral("None"));
    QCOMPARE(QSettings(shippedFile(), QSettings::IniFormat).value("AlarmId:23/type").toString(),
             QStringLiteral("Warning"));
    for (int code : {40, 41, 42, 45, 46, 47})
        QVERIFY2(groups.contains(QStringLiteral("AlarmId:%1").arg(code)), qPrintable(QString::number(code)));
}

QTEST_MAIN(tst_AlarmText)
#include "tst_alarmtext.moc"
