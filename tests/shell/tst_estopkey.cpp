// The E-stop key "T" against every field of every window of the program, on a main window with a
// project and the simulated drive: a field either types the letter (a short list of free-text
// fields, file dialogs, an open completer) or the key engages the E-stop. With no port open the key
// belongs to the field.

#include "GAIN/jogtest.h"
#include "curve/datacurve.h"
#include "shellfixture.h"
#include "System/motionsafety.h"
#include <QKeyEvent>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// The fields that hold names and paths: the parameter search, the project wizard's path and the
// serial port box, which also takes a typed device path.
const QStringList kFreeText = {"parawidget/lineEdit", "OutLineChoose/lineEdit", "serialportsetup_Dialog/serial"};

// Counts the key presses that reach a widget past the application's filters.
class KeyCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        keys += event->type() == QEvent::KeyPress;
        return false;
    }
    int keys = 0;
};

// The field by the window or page it belongs to: its first container that is one of the program's
// own classes.
QString fieldName(const QWidget *field)
{
    const QWidget *form = field->parentWidget();
    while (form->parentWidget() && QByteArray(form->metaObject()->className()).startsWith('Q'))
        form = form->parentWidget();
    return QString("%1/%2").arg(form->metaObject()->className(), field->objectName());
}

// Every line edit, spin box and editable choice box of the program's windows; the line edits inside
// a spin box or a choice box are their owner's.
QList<QWidget *> everyField()
{
    QList<QWidget *> fields;
    for (QWidget *w : QApplication::allWidgets()) {
        const QWidget *owner = w->parentWidget();
        if (qobject_cast<QLineEdit *>(w) && !qobject_cast<const QAbstractSpinBox *>(owner)
            && !qobject_cast<const QComboBox *>(owner))
            fields << w;
        else if (qobject_cast<QAbstractSpinBox *>(w))
            fields << w;
        else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable())
            fields << w;
    }
    return fields;
}

QString textOf(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        return spin->text();
    return qobject_cast<QComboBox *>(field)->currentText();
}
} // namespace

class tst_EStopKey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ShellFixture::prepareWindowTests();
        answerer.setDefaultAnswer("OK");
        ShellFixture::resetStore();
        window = ShellFixture::freshWindow();
        QVERIFY(QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1)));
        // The oscilloscope page is built when it is first shown.
        window->curve();
        QVERIFY(scopePeriod());
    }
    void cleanupTestCase()
    {
        delete window;
        data_sql::closeDB();
    }

    void withNoPortTheKeyIsTheFields();
    void everyFieldTypesTheLetterOrStops_data();
    void everyFieldTypesTheLetterOrStops();
    void samplingPeriodStopsTheJog();
    void fileDialogKeepsItsLetters();

private:
    QLineEdit *scopePeriod() const
    {
        for (datacurve *scope : window->findChildren<datacurve *>())
            return scope->findChild<QLineEdit *>("lineEdit");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *scope = qobject_cast<datacurve *>(w))
                return scope->findChild<QLineEdit *>("lineEdit");
        return nullptr;
    }
    bool online()
    {
        if (!m_parameter._modbus.SerialOpen) {
            if (!sim.start())
                return false;
            ShellFixture::openLink(window, sim.slavePath());
        }
        return TestSupport::waitUntil([this] { return ShellFixture::action(window, "E_STOP")->isEnabled(); }, 30000);
    }

    DriveSim sim{1};
    ModalAnswerer answerer;
    MainWindow *window = nullptr;
};

// The E-stop action is off with no port: "T" is the field's, even where it would stop a drive.
void tst_EStopKey::withNoPortTheKeyIsTheFields()
{
    QVERIFY(!ShellFixture::action(window, "E_STOP")->isEnabled());
    for (QWidget *field : {static_cast<QWidget *>(scopePeriod()),
                           window->findChild<JogTest *>()->findChild<QWidget *>("lineEdit_JogV")}) {
        KeyCounter counter;
        field->installEventFilter(&counter);
        QTest::keyClick(field, Qt::Key_T);
        QVERIFY2(counter.keys == 1, qPrintable(fieldName(field)));
    }
    QVERIFY(!m_parameter._EStop.StopRequest);
}

void tst_EStopKey::everyFieldTypesTheLetterOrStops_data()
{
    QTest::addColumn<QWidget *>("field");
    QTest::addColumn<bool>("freeText");
    QStringList names;
    for (QWidget *field : everyField()) {
        QString name = fieldName(field);
        for (int n = 2; names.contains(name); ++n)
            name = QString("%1 #%2").arg(fieldName(field)).arg(n);
        names << name;
        QTest::newRow(qPrintable(name)) << field << kFreeText.contains(fieldName(field));
    }
    QVERIFY(names.size() > 20);
}

// With the port open, "T" in a number field (or a read-only one) engages the E-stop and leaves
// the text as it was; a free-text field types it. A field disabled now gets no key (the key would
// go to its window), so only the rule is asked of it.
void tst_EStopKey::everyFieldTypesTheLetterOrStops()
{
    QFETCH(QWidget *, field);
    QFETCH(bool, freeText);
    QVERIFY(online());
    const QKeyEvent t(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, "t");
    QCOMPARE(MotionSafety::keepsLetter(field, &t), freeText);
    if (!field->isEnabled())
        return;
    QSignalSpy stops(ShellFixture::action(window, "E_STOP"), &QAction::triggered);
    const QString before = textOf(field);
    QTest::keyClick(field, Qt::Key_T);
    if (freeText) {
        QCOMPARE(stops.count(), 0);
        QVERIFY2(textOf(field).contains('t'), qPrintable(textOf(field)));
    } else {
        QVERIFY2(stops.count() == 1, "the key did not reach the E-stop");
        QCOMPARE(textOf(field), before);
    }
}

// The oscilloscope's sampling period is a number: "T" there, with the JOG test's servo on, stops
// the drive and switches the JOG test off.
void tst_EStopKey::samplingPeriodStopsTheJog()
{
    QVERIFY(online());
    QAction *release = ShellFixture::action(window, "R_E_STOP");
    release->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._EStop.ReleaseRequest && sim.registerValue(0x0D05) == 0, 30000);
    window->showJogTest();
    auto *jog = window->findChild<JogTest *>();
    QTest::mouseClick(jog->findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x1202) == 1, 30000);

    QLineEdit *period = scopePeriod();
    const QString before = period->text();
    QTest::keyClick(period, Qt::Key_T);
    QCOMPARE(period->text(), before);
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x0D05) == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x1202) != 1, 30000);
    QVERIFY(!m_parameter._Jog.ServoOn);
    jog->close();
}

// A file dialog's name field keeps its letters, also while its completer offers the names that
// begin with what was typed: the key goes to the completer's list then.
void tst_EStopKey::fileDialogKeepsItsLetters()
{
    QVERIFY(online());
    const QString dir = TestSupport::tempDir() + "/projects";
    QDir().mkpath(dir);
    for (const char *name : {"test_one.ZTPro", "test_two.ZTPro"}) {
        QFile file(dir + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(window, "打开工程", dir, "RuzozEvi files (*.ZTPro)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    // The completer offers names once the dialog has read the folder: it reads it in a thread.
    auto *files = dialog.findChild<QFileSystemModel *>();
    QVERIFY(files);
    QTRY_VERIFY_WITH_TIMEOUT(files->rowCount(files->index(dir)) >= 2, 20000);
    name->setFocus();
    QSignalSpy stops(ShellFixture::action(window, "E_STOP"), &QAction::triggered);
    QTest::keyClick(name, Qt::Key_T);
    QTest::keyClick(name, Qt::Key_E);
    QTRY_VERIFY_WITH_TIMEOUT(name->completer() && name->completer()->popup()->isVisible(), 10000);
    for (Qt::Key key : {Qt::Key_S, Qt::Key_T}) {
        QWidget *to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : name;
        QTest::keyClick(to, key);
    }
    QCOMPARE(name->text(), QString("test"));
    QCOMPARE(stops.count(), 0);
    dialog.reject();
}

QTEST_MAIN(tst_EStopKey)
#include "tst_estopkey.moc"
