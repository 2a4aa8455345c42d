// The progress box: the store's text with moving dots, the bar following the store's value, and
// a fresh start at every show.

#include "curve/curveprogress.h"
#include "serial/parameter.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

class tst_CurveProgress : public QObject
{
    Q_OBJECT
private slots:
    void dotsCycleAndBarFollowsTheStore();
};

void tst_CurveProgress::dotsCycleAndBarFollowsTheStore()
{
    CurveProgress box(nullptr);
    auto *label = box.findChild<QLabel *>("label");
    auto *bar = box.findChild<QProgressBar *>("progressBar");
    QCOMPARE(box.windowTitle(), QString("数据读取进度"));
    QCOMPARE(bar->maximum(), 63);
    QCOMPARE(box.size(), QSize(450, 52));

    m_parameter._DATACURVE.ProgressText = QStringLiteral("伺服数据处理中");
    m_parameter._DATACURVE.Progress = 40;
    box.initProgress(100);
    box.show();
    // The show resets the value and shows the text at once.
    QCOMPARE(label->text(), QString("伺服数据处理中"));
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 0);
    QCOMPARE(bar->maximum(), 100);

    QStringList seen;
    auto note = [&] {
        if (seen.isEmpty() || seen.last() != label->text())
            seen << label->text();
        return seen.size() >= 5;
    };
    QTRY_VERIFY_WITH_TIMEOUT(note(), 10000);
    QCOMPARE(seen.mid(0, 5), (QStringList{"伺服数据处理中", "伺服数据处理中...", "伺服数据处理中..", "伺服数据处理中.",
                                          "伺服数据处理中..."}));

    // A new text in the store and a new value are picked up by the running timer.
    m_parameter._DATACURVE.ProgressText = QStringLiteral("伺服数据采集完成，上位正在获取数据中");
    m_parameter._DATACURVE.Progress = 33;
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith("伺服数据采集完成，上位正在获取数据中."), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 33, 5000);

    // Shown again: value back to 0, timer restarted.
    box.hide();
    box.show();
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 0);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 0, 5000);
    box.close();
}

QTEST_MAIN(tst_CurveProgress)
#include "tst_curveprogress.moc"
