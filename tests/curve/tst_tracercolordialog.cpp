// The continuous tracer's colour dialog, wired to a plot the way the oscilloscope does it.
#include <QColorDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include "curve/mzccustomplot.h"
#include "curve/tracercolordialog.h"
#include "plottestutil.h"
#include "serial/parameter.h"
#include "testsupport.h"

// The tracer's look is copied into the global m_parameter._Cursor, the dialog is shown and
// displays those values, edits go back into that store, and _finished carries the accepted result
// to the plot. Store and plot are checked separately because the store can already hold an edit
// that the plot has not received. The copy must come before show(), or the swatches and slider
// would not reflect the tracer. Plot and dialog are rebuilt around each test.
class TestTracerColorDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithTracerLook();
    void cancelLeavesTracerAsItWas();
    void okAppliesAllFourFields();

private:
    // What the oscilloscope does before it opens the dialog: copy the tracer's look into the store.
    void copyTracerLook();
    QColor swatch(const char *name) const;
    // Presses a colour swatch; the chooser that opens is answered with `colour` (invalid: cancelled).
    void pick(const char *swatchName, const QColor &colour);

    MzcCustomPlot *plot = nullptr;
    tracerColorDialog *dialog = nullptr;
    ModalAnswerer *answerer = nullptr;
    // Filled by the handler in pick() while the chooser is open, so it describes the latest
    // chooser.
    QColor chooserStart;
    QString chooserTitle;
};

void TestTracerColorDialog::init()
{
    // m_parameter is global and outlives a test, so the reset comes before the plot and dialog are
    // built.
    PlotTest::resetStore();
    plot = new MzcCustomPlot(nullptr, 0);
    plot->ContinuousTracerShow(true);
    dialog = new tracerColorDialog(nullptr);
    connect(dialog, &tracerColorDialog::_finished, plot, &MzcCustomPlot::ContinuousTracerColor);
    answerer = new ModalAnswerer(this);
}

void TestTracerColorDialog::cleanup()
{
    // Reverse order of creation: the dialog goes before the plot its signal is connected to.
    delete answerer;
    delete dialog;
    delete plot;
}

void TestTracerColorDialog::copyTracerLook()
{
    CURSOR_PARA &c = m_parameter._Cursor;
    c.TracerLineColor = plot->continuousTracerLine->vLine->pen().color();
    c.TracerSelectColor = plot->continuousTracerLine->vLine->selectedPen().color();
    c.TracerBackColor = plot->continuousTracerText->brush().color();
    c.TracerLineWidth = plot->continuousTracerLine->vLine->pen().width();
}

QColor TestTracerColorDialog::swatch(const char *name) const
{
    // The name must match a child's object name, since findChild() returns null otherwise. Asking
    // for the Active group keeps the result independent of window focus.
    return dialog->findChild<QPushButton *>(name)->palette().color(QPalette::Active, QPalette::Button);
}

void TestTracerColorDialog::pick(const char *swatchName, const QColor &colour)
{
    // `colour` is captured by value because the handler stays stored in the answerer after pick()
    // returns.
    answerer->onShown = [this, colour](QWidget *w) {
        if (auto *chooser = qobject_cast<QColorDialog *>(w)) {
            // Read before setCurrentColor(), which would overwrite the starting colour.
            chooserStart = chooser->currentColor();
            chooserTitle = chooser->windowTitle();
            if (colour.isValid())
                chooser->setCurrentColor(colour);
        }
    };
    // Handler and answer are set up before the click, because the chooser opens during click().
    answerer->answer(colour.isValid() ? "OK" : "Cancel");
    dialog->findChild<QPushButton *>(swatchName)->click();
    // Nothing left pending means the answer was used, so a chooser really did open.
    QCOMPARE(answerer->pending(), 0);
}

void TestTracerColorDialog::opensWithTracerLook()
{
    QCOMPARE(dialog->windowTitle(), QString("动态游标设置"));
    QCOMPARE(dialog->size(), QSize(380, 125));
    copyTracerLook();
    dialog->show();
    QCOMPARE(swatch("pushButton"), QColor(Qt::blue));     // line
    QCOMPARE(swatch("pushButton_3"), QColor(Qt::blue));   // selected: QCustomPlot's default
    QCOMPARE(swatch("pushButton_2"), QColor(Qt::white));  // read-out fill
    auto *slider = dialog->findChild<QSlider *>("horizontalSlider");
    QCOMPARE(slider->value(), 2);

    // The slider stays within 1..5 and writes every step at once.
    slider->setValue(9);
    // QSlider clamps 9 to its maximum, and 5 is stored without 确认 being pressed.
    QCOMPARE(m_parameter._Cursor.TracerLineWidth, 5);
    slider->setValue(1);
    QCOMPARE(m_parameter._Cursor.TracerLineWidth, 1);
}

void TestTracerColorDialog::cancelLeavesTracerAsItWas()
{
    copyTracerLook();
    dialog->show();
    // A spy counts only signals emitted after its construction, so it is created before any edit.
    QSignalSpy finished(dialog, &tracerColorDialog::_finished);

    pick("pushButton", QColor(Qt::red));
    QCOMPARE(chooserStart, QColor(Qt::blue));
    QCOMPARE(chooserTitle, QString("颜色对话框"));
    // The pick is in the store at once, while the plot still has its blue line.
    QCOMPARE(m_parameter._Cursor.TracerLineColor, QColor(Qt::red));
    QCOMPARE(swatch("pushButton"), QColor(Qt::red));

    // A cancelled chooser changes neither swatch nor field, and starts at blue again.
    pick("pushButton_2", QColor());
    QCOMPARE(chooserStart, QColor(Qt::blue));
    QCOMPARE(m_parameter._Cursor.TracerBackColor, QColor(Qt::white));
    QCOMPARE(swatch("pushButton_2"), QColor(Qt::white));

    dialog->findChild<QSlider *>("horizontalSlider")->setValue(4);
    dialog->findChild<QPushButton *>("pushButton_5")->click(); // 取消
    QVERIFY(!dialog->isVisible());
    QCOMPARE(finished.count(), 0);
    // The store was given red and width 4, but without _finished the plot keeps blue and 2.
    QCOMPARE(plot->continuousTracerLine->vLine->pen().color(), QColor(Qt::blue));
    QCOMPARE(plot->continuousTracerLine->vLine->pen().width(), 2);

    // Reopened after the tracer's look is copied again, it shows the tracer, not the cancelled pick.
    copyTracerLook();
    dialog->show();
    QCOMPARE(swatch("pushButton"), QColor(Qt::blue));
    QCOMPARE(dialog->findChild<QSlider *>("horizontalSlider")->value(), 2);

    // The window's close button acts like 取消.
    dialog->close();
    // The same spy covers both closings, so zero here rules out a signal from either.
    QCOMPARE(finished.count(), 0);
}

void TestTracerColorDialog::okAppliesAllFourFields()
{
    copyTracerLook();
    dialog->show();
    QSignalSpy finished(dialog, &tracerColorDialog::_finished);
    // Alpha 100 instead of the opaque 255 makes the later comparison fail if transparency is
    // dropped.
    const QColor seeThrough(0, 128, 0, 100);
    pick("pushButton", QColor(Qt::red));
    pick("pushButton_3", seeThrough);
    pick("pushButton_2", QColor(Qt::yellow));
    dialog->findChild<QSlider *>("horizontalSlider")->setValue(3);

    dialog->findChild<QPushButton *>("pushButton_4")->click(); // 确认
    QVERIFY(!dialog->isVisible());
    // Three picks and a slider move yield one signal, so the edits themselves do not emit it.
    QCOMPARE(finished.count(), 1);
    const QCPItemStraightLine *line = plot->continuousTracerLine->vLine;
    QCOMPARE(line->pen().color(), QColor(Qt::red));
    QCOMPARE(line->pen().width(), 3);
    QCOMPARE(line->selectedPen().color(), seeThrough); // alpha kept
    QCOMPARE(plot->continuousTracerText->brush().color(), QColor(Qt::yellow));
    // The read-out text has no swatch of its own; it takes the line colour, here red.
    QCOMPARE(plot->continuousTracerText->color(), QColor(Qt::red));
}

// Widgets need the QApplication this macro creates; the moc include follows because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestTracerColorDialog)
#include "tst_tracercolordialog.moc"
