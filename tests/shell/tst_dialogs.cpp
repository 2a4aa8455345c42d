// The configuration wizard's one-step-at-a-time rows and its DI/DO request, and the about box.
#include <QtTest>

#include "about_dialog.h"
#include "configurenavigation.h"
#include "shellfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using ShellFixture::child;

// Works through the real widgets, found by object name: the tests click or type as a user would
// and then read back widget state, signals and text. Each wizard test builds its own
// ConfigureNavigation, so no step or field text carries over from one test to the next, while the
// about box needs a whole main window on a reset store and a new program folder. initTestCase()
// prepares resources and user folders before any of these windows exists. Lookups through child()
// are mostly used unchecked, so an object name changed in a form has to change here too.
class tst_Dialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void navigationStepsAndDidoRequest();
    void pulseFieldTakesSignedNumbers_data();
    void pulseFieldTakesSignedNumbers();
    void aboutBoxFromTheMenu();
};

void tst_Dialogs::initTestCase()
{
    ShellFixture::prepareWindowTests();
}

void tst_Dialogs::navigationStepsAndDidoRequest()
{
    ConfigureNavigation wizard;
    // Reads the three step rows in order, so {false, true, false} means that step 2 is the current
    // one.
    auto rows = [&] {
        return QList<bool>({child<QWidget>(&wizard, "widget")->isEnabled(),
                            child<QWidget>(&wizard, "widget_3")->isEnabled(),
                            child<QWidget>(&wizard, "widget_5")->isEnabled()});
    };
    wizard.show();
    QCOMPARE(rows(), QList<bool>({true, false, false}));
    child<QPushButton>(&wizard, "pushButton")->click();
    QCOMPARE(rows(), QList<bool>({false, true, false}));
    child<QPushButton>(&wizard, "pushButton_4")->click();
    QCOMPARE(rows(), QList<bool>({false, false, true}));
    // This button steps back: the enabled row moves from the third to the second.
    child<QPushButton>(&wizard, "pushButton_6")->click();
    QCOMPARE(rows(), QList<bool>({false, true, false}));

    // Only the DI/DO button asks for anything.
    QSignalSpy io(&wizard, &ConfigureNavigation::readIOConfig);
    child<QPushButton>(&wizard, "pushButton_7")->click();
    QCOMPARE(io.count(), 1);
    QCOMPARE(rows(), QList<bool>({false, true, false}));
    child<QPushButton>(&wizard, "pushButton_4")->click();
    TestSupport::saveShot(&wizard, "configurenavigation.png");
    // Every button shows whole within its step, above the next step's separator.
    for (const char *step : {"widget", "widget_3", "widget_5"}) {
        QWidget *row = child<QWidget>(&wizard, step);
        for (QPushButton *button : row->findChildren<QPushButton *>()) {
            // mapTo() gives the button's corner in the row's own coordinates, whatever containers
            // lie between, so it compares directly with row->rect().
            const QRect shown(button->mapTo(row, QPoint(0, 0)), button->size());
            QVERIFY2(row->rect().contains(shown), qPrintable(button->objectName()));
        }
    }

    // Confirm closes; the next showing starts at step 1 again.
    child<QPushButton>(&wizard, "pushButton_2")->click();
    QVERIFY(!wizard.isVisible());
    wizard.show();
    QCOMPARE(rows(), QList<bool>({true, false, false}));
    child<QPushButton>(&wizard, "pushButton")->click();
    child<QPushButton>(&wizard, "pushButton_4")->click();
    // A different button from the one above, clicked at the same step, must close the wizard too.
    child<QPushButton>(&wizard, "pushButton_3")->click();
    QVERIFY(!wizard.isVisible());
}

void tst_Dialogs::pulseFieldTakesSignedNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters refused") << "12ab" << "12";
    QTest::newRow("minus sign") << "-5000" << "-5000";
    QTest::newRow("nine characters at most") << "1234567890" << "123456789";
}

void tst_Dialogs::pulseFieldTakesSignedNumbers()
{
    ConfigureNavigation wizard;
    wizard.show();
    child<QPushButton>(&wizard, "pushButton")->click();
    child<QPushButton>(&wizard, "pushButton_4")->click();
    auto *edit = child<QLineEdit>(&wizard, "lineEdit");
    QCOMPARE(edit->text(), QString("10000"));
    // Without this the preset would stay in front of the typed text: "12" would give "1000012".
    edit->clear();
    edit->setFocus();
    QFETCH(QString, typed);
    // Sent key by key because a validator acts on typing, not on setText().
    QTest::keyClicks(edit, typed);
    QTEST(edit->text(), "kept");
}

void tst_Dialogs::aboutBoxFromTheMenu()
{
    ShellFixture::resetStore();
    CatalogueFixture::makeProgramDir();
    MainWindow *window = ShellFixture::makeWindow();
    ModalAnswerer answerer;
    answerer.onShown = [](QWidget *w) { TestSupport::saveShot(w, "about.png"); };
    // Queued before the trigger, since a modal box would hold trigger() until it is answered.
    answerer.answer("确定");
    ShellFixture::action(window, "about")->trigger();
    QCOMPARE(answerer.seen(), QStringList({"about_Dialog|关于  Korvane伺服驱动器调试软件"}));
    // Each opening is a fresh box that stays a child of the window.
    answerer.answer("确定");
    ShellFixture::action(window, "about")->trigger();
    const auto boxes = window->findChildren<about_Dialog *>();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(!(boxes.first()->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(child<QWidget>(boxes.first(), "versionlabel")->property("text").toString(), QString("版本号：V1.4.12"));
    // Takes both about boxes with it, as they are its children.
    delete window;
}

QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
