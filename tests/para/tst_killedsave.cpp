// A program killed while it saves a project's parameter set leaves the old set or the new one,
// each whole, never a short or empty file; what the killed saves left beside it goes with the
// next save in that folder.
#include <QtTest>

#include "catalogue_fixture.h"
#include "pagefixture.h"
#include "System/safefile.h"
#include "para/parafile.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

using namespace PageFixture;

class tst_KilledSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initParaResources(); }

    void everyKillLeavesAWholeSet()
    {
        const QString dir = CatalogueFixture::connectFresh();
        const QStringList numbers = groupPNumbers();
        data_sql::closeDB();
        const QString project = dir + "/ZOVUVORARU/Pump";
        QDir().mkpath(project);
        const QString set = project + "/Pump.korvane";

        QRandomGenerator random(20261216);
        for (int attempt = 0; attempt < 12; ++attempt) {
            QProcess saver;
            saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            saver.setProcessEnvironment(env);
            saver.start(BIN_DIR "/paraset_saver", {dir, project});
            QVERIFY(saver.waitForStarted());
            // Killed after a few saves, at a moment of the saves' own pace.
            const int saves = 1 + int(random.bounded(6));
            QByteArray out;
            while (out.count("saved ") < saves) {
                QVERIFY2(saver.waitForReadyRead(60000), qPrintable(QString::number(attempt)));
                out += saver.readAllStandardOutput();
            }
            QThread::usleep(random.bounded(20000));
            saver.kill();
            QVERIFY(saver.waitForFinished());

            const QStringList lines = readGb2312Lines(set);
            QCOMPARE(lines.value(0), QString(ParaFile::AllId));
            QCOMPARE(lines.last(), QString());
            QStringList saved;
            for (const QString &line : lines.mid(1, lines.size() - 2)) {
                const ParaFile::Line data = ParaFile::parseAllLine(line);
                QVERIFY2(data.valid, qPrintable(line));
                saved << data.number;
            }
            QCOMPARE(saved, numbers);
        }
        // What the kills left beside the set goes with the next save there.
        QVERIFY(SafeFile::writeBytes(project + "/notes.txt", "after").ok);
        QStringList beside = QDir(project).entryList(QDir::AllEntries | QDir::Hidden
                                                     | QDir::NoDotAndDotDot);
        beside.sort();
        QCOMPARE(beside, (QStringList{"Pump.korvane", "notes.txt"}));
    }
};

QTEST_MAIN(tst_KilledSave)
#include "tst_killedsave.moc"
