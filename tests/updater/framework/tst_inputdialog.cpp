/*
 * Drives InputDialog both as an object and through its blocking static functions. The object tests
 * set values or options, then look up the child editors and buttons and check that both sides
 * agree. The static functions do not return until their dialog closes, so those tests first arm a
 * ModalAnswerer with the caption to press; its onShown callback reads or edits the widgets while
 * the dialog is up, and the outcome is compared after the call. The settings location is
 * redirected before the first dialog is built.
 */
#include "framework/datatypemanager.h"
#include "framework/inputdialog.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

class tst_InputDialog : public QObject
{
    Q_OBJECT
public slots:
    // Kept out of the private slots, because Qt Test runs those as test functions. It appends
    // rather than overwrites, so an unwanted second call shows up as a longer list.
    void takeInt(int value) { received << value; }

private slots:
    void initTestCase();
    void newDialog();
    void intModeRefusesOutOfRangeText();
    void listViewNeedsASelection();
    void noButtonsOption();
    void textTracking();
    void getInt();
    void getText();
    void getItem();
    void getDouble();
    void getMultiLineText();
    void openBindsUntilClosed();
    void screenshot();

private:
    // Finds the button by its standard role, so it works whatever caption is set. There is no null
    // check: the widget must already hold a button box with an Ok button.
    static QPushButton *okButton(QWidget *dialog)
    {
        return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    }
    // Filled by takeInt(); openBindsUntilClosed() clears it before use.
    QList<int> received;
};

void tst_InputDialog::initTestCase()
{
    // The path counts just for QSettings objects created afterwards, so it has to be set before
    // any test builds a dialog.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSupport::tempDir());
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("Updater");
}

void tst_InputDialog::newDialog()
{
    InputDialog dialog;
    QCOMPARE(dialog.labelText(), QString("Enter a value:"));
    QCOMPARE(dialog.okButtonText(), QString("确认"));
    QCOMPARE(dialog.cancelButtonText(), QString("取消"));
    QCOMPARE(dialog.inputMode(), int(InputDialog::TextInput));
    QCOMPARE(dialog.textValue(), QString());
    QCOMPARE(dialog.topLevelStrategy(), Widget::AlawysTop);
    QVERIFY(dialog.findChild<QPushButton *>("pushButtonClose"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Title bar and shadow are added to the layout's margins, so they never cover the fields.
    QVERIFY(dialog.layout()->contentsMargins().top() >= 35 + 6);

    // Getters before their editor exists.
    QCOMPARE(dialog.intMaximum(), 99);
    QCOMPARE(dialog.intStep(), 1);
    QCOMPARE(dialog.doubleMaximum(), 99.99);
    QCOMPARE(dialog.doubleDecimals(), 2);
    QCOMPARE(dialog.doubleStep(), 1.0);
    QVERIFY(!dialog.isComboBoxEditable());
    QVERIFY(dialog.comboBoxItems().isEmpty());
    QCOMPARE(dialog.textEchoMode(), QLineEdit::Normal);

    dialog.setOkButtonText("好");
    QCOMPARE(dialog.okButtonText(), QString("好"));
    // Setting a value also selects the matching mode: no setInputMode() call is needed to get from
    // text to double, or from double to int.
    dialog.setDoubleValue(2.5);
    QCOMPARE(dialog.inputMode(), int(InputDialog::DoubleInput));
    dialog.setIntValue(4);
    QCOMPARE(dialog.inputMode(), int(InputDialog::IntInput));
    dialog.setInputMode(InputDialog::TextInput);
    QCOMPARE(dialog.inputMode(), int(InputDialog::TextInput));
}

void tst_InputDialog::intModeRefusesOutOfRangeText()
{
    InputDialog dialog;
    // The range is set before the value, and 7 lies inside 5 to 10, so it is a valid value to fall
    // back to later.
    dialog.setIntRange(5, 10);
    dialog.setIntValue(7);
    dialog.show();
    auto *spin = dialog.findChild<InputDialogSpinBox *>();
    QVERIFY(spin && spin->isVisible());
    QPushButton *ok = okButton(&dialog);
    QVERIFY(ok->isEnabled());

    // Select all plus Backspace empties the field, then the key leaves "1". That is below 5 but
    // could still grow into 10, so the spin box lets it stand while OK has to be disabled.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClick(spin, Qt::Key_1);
    QCOMPARE(spin->text(), QString("1"));
    QVERIFY(!ok->isEnabled());

    // Return first repairs the field: the text goes back to the last valid value, 7, and OK is
    // enabled again. The same key press must not also accept the dialog, or the user would confirm
    // a number that was not typed.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(spin->text(), QString("7"));
    QVERIFY(ok->isEnabled());
    QCOMPARE(finished.count(), 0);
}

void tst_InputDialog::listViewNeedsASelection()
{
    InputDialog dialog;
    dialog.setOption(InputDialog::UseListViewForComboBoxItems);
    QVERIFY(dialog.testOption(InputDialog::UseListViewForComboBoxItems));
    dialog.setComboBoxItems({"one", "two", "three"});
    dialog.show();
    auto *list = dialog.findChild<QListView *>();
    QVERIFY(list && list->isVisible());
    QVERIFY(!dialog.findChild<QComboBox *>()->isVisible());
    // The list starts with nothing chosen, so there is no value to confirm yet: OK is disabled and
    // the text value is empty.
    QVERIFY(!list->selectionModel()->hasSelection());
    QVERIFY(!okButton(&dialog)->isEnabled());
    QCOMPARE(dialog.textValue(), QString());

    // The selection flag matters, since the dialog is checked for a selection and not just for a
    // current row. Row 1 is the second item, "two".
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    QVERIFY(okButton(&dialog)->isEnabled());
    QCOMPARE(dialog.textValue(), QString("two"));
    QCOMPARE(dialog.comboBoxItems(), (QStringList{"one", "two", "three"}));

    // An editable list is a combo box again.
    dialog.setComboBoxEditable(true);
    // Nothing here takes the list view option back, so being editable outranks it: a list view has
    // no field to type in.
    QVERIFY(dialog.findChild<QComboBox *>()->isVisible());
    QVERIFY(!list->isVisible());
}

void tst_InputDialog::noButtonsOption()
{
    InputDialog dialog;
    // Shown first, because a child of a hidden window reports itself invisible and the first check
    // below would then pass without proving anything.
    dialog.show();
    auto *box = dialog.findChild<QDialogButtonBox *>();
    // setOptions() replaces the whole set, while setOption() below changes a single flag; clearing
    // that one flag brings the set back to 0.
    dialog.setOptions(InputDialog::NoButtons);
    QVERIFY(!box->isVisible());
    dialog.setOption(InputDialog::NoButtons, false);
    QVERIFY(box->isVisible());
    QCOMPARE(dialog.options(), 0);
}

void tst_InputDialog::textTracking()
{
    InputDialog dialog;
    // The signal reports changes, not calls: going from empty to "abc" counts once, and setting
    // "abc" again leaves the count at 1.
    QSignalSpy changed(&dialog, &InputDialog::textValueChanged);
    dialog.setTextValue("abc");
    QCOMPARE(dialog.textValue(), QString("abc"));
    QCOMPARE(changed.count(), 1);
    dialog.setTextValue("abc");
    QCOMPARE(changed.count(), 1);

    // Switching to the multi-line editor carries the text over.
    dialog.setOption(InputDialog::UsePlainTextEditForTextInput);
    auto *plain = dialog.findChild<QPlainTextEdit *>();
    QVERIFY(plain);
    QCOMPARE(plain->toPlainText(), QString("abc"));
    // Edits made in the child widget must reach textValue(), with the line break kept as "\n".
    plain->setPlainText("line 1\nline 2");
    QCOMPARE(dialog.textValue(), QString("line 1\nline 2"));

    // The dialog is the validator's parent and deletes it, so the test does not.
    QValidator *validator = new LengthValidator(1, 3, &dialog);
    dialog.setTextValidator(validator);
    QCOMPARE(dialog.textValidator(), validator);
    // Validator and echo mode belong to a single-line field. Set while the plain text editor is in
    // use, they must still be stored and read back.
    dialog.setTextEchoMode(QLineEdit::Password);
    QCOMPARE(dialog.textEchoMode(), QLineEdit::Password);
}

void tst_InputDialog::getInt()
{
    ModalAnswerer answerer;
    // Starts as true, so the false seen after cancelling proves that the call wrote it.
    bool ok = true;
    answerer.answer("取消");
    // Cancelling hands back the initial value, 42, so the result alone cannot tell a cancel from a
    // confirmed 42; the flag can.
    QCOMPARE(InputDialog::getInt(nullptr, "T", "n", 42, 0, 100, 1, &ok), 42);
    QVERIFY(!ok);

    // None of the expected limits is -1, so a callback that did not run would be noticed.
    int shownMin = -1, shownMax = -1, shownStep = -1;
    answerer.onShown = [&](QWidget *w) {
        auto *spin = w->findChild<InputDialogSpinBox *>();
        shownMin = spin->minimum();
        shownMax = spin->maximum();
        shownStep = spin->singleStep();
        // 77 is not a whole number of steps above the minimum (5 + 14 * 5 = 75), yet it is
        // accepted: the step drives the arrows and does not restrict set values.
        spin->setValue(77);
    };
    answerer.answer("确认");
    QCOMPARE(InputDialog::getInt(nullptr, "T", "n", 42, 5, 100, 5, &ok), 77);
    QVERIFY(ok);
    QCOMPARE(shownMin, 5);
    QCOMPARE(shownMax, 100);
    QCOMPARE(shownStep, 5);
    // One entry for each of the two dialogs, the cancelled one included.
    QCOMPARE(answerer.seen(), (QStringList{"|T", "|T"}));
}

void tst_InputDialog::getText()
{
    ModalAnswerer answerer;
    bool hasValidator = true;
    // Both start as Invalid, a state neither check expects, so validate() must really have run.
    QValidator::State longState = QValidator::Invalid, shortState = QValidator::Invalid;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString label;
    // The callback stays set for both calls below, so the second overwrites what the first
    // recorded.
    answerer.onShown = [&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>();
        hasValidator = edit->validator() != nullptr;
        if (auto *length = dynamic_cast<const LengthValidator *>(edit->validator())) {
            // validate() takes its arguments by non-const reference, so named strings are needed.
            // With a minimum of 2, the one-character text is too short but can still grow, hence
            // Intermediate.
            QString longText(300, 'x'), shortText("x");
            int pos = 0;
            longState = length->validate(longText, pos);
            shortState = length->validate(shortText, pos);
        }
        echo = edit->echoMode();
        label = w->findChild<QLabel *>()->text();
    };
    bool ok = false;
    answerer.answer("确认");
    QCOMPARE(InputDialog::getText(nullptr, "T", "名称", QLineEdit::Password, "preset", &ok), QString("preset"));
    QVERIFY(ok);
    QVERIFY(!hasValidator); // 0 and -1: no length rule
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(label, QString("名称"));

    answerer.answer("取消");
    // Unlike getInt(), a cancel returns an empty string and not the preset "y". The flag tells it
    // apart from an entry left empty.
    QCOMPARE(InputDialog::getText(nullptr, "T", "x", QLineEdit::Normal, "y", &ok, 2, -1), QString());
    QVERIFY(!ok);
    QVERIFY(hasValidator);
    QCOMPARE(longState, QValidator::Acceptable); // no upper limit
    QCOMPARE(shortState, QValidator::Intermediate);
}

void tst_InputDialog::getItem()
{
    ModalAnswerer answerer;
    bool ok = false;
    answerer.answer("确认");
    // Index 9 is outside the three items, and the dialog falls back to the first one, "a".
    QCOMPARE(InputDialog::getItem(nullptr, "T", "pick", {"a", "b", "c"}, 9, false, &ok), QString("a"));
    QVERIFY(ok);

    answerer.answer("确认");
    QCOMPARE(InputDialog::getItem(nullptr, "T", "pick", {"a", "b", "c"}, 2, false, &ok), QString("c"));

    // With an editable box the typed text comes back as it is, though it is not among the items.
    answerer.onShown = [](QWidget *w) { w->findChild<QComboBox *>()->setEditText("typed"); };
    answerer.answer("确认");
    QCOMPARE(InputDialog::getItem(nullptr, "T", "pick", {"a", "b"}, 0, true, &ok), QString("typed"));

    // The callback would otherwise run again and type into the box that is to be cancelled.
    answerer.onShown = nullptr;
    answerer.answer("取消");
    // A cancel gives an empty string, not the preselected "b".
    QCOMPARE(InputDialog::getItem(nullptr, "T", "pick", {"a", "b"}, 1, true, &ok), QString());
    QVERIFY(!ok);
}

void tst_InputDialog::getDouble()
{
    ModalAnswerer answerer;
    QString label, initial;
    // The number is edited as text in a line edit, so the callback reads the preset before
    // overwriting it, and the call turns "12.5" back into a number.
    answerer.onShown = [&](QWidget *w) {
        label = w->findChild<QLabel *>()->text();
        auto *edit = w->findChild<QLineEdit *>();
        initial = edit->text();
        edit->setText("12.5");
    };
    bool ok = false;
    answerer.answer("确认");
    QCOMPARE(InputDialog::getDouble(nullptr, "T", "Gain", 3.25, 0, 100, 2, &ok), 12.5);
    QVERIFY(ok);
    QCOMPARE(label, QString("Gain(0~100)"));
    QCOMPARE(initial, QString("3.25"));

    answerer.onShown = [&](QWidget *w) { label = w->findChild<QLabel *>()->text(); };
    answerer.answer("取消");
    // Cancelling returns the initial 1.5. The label prints the limits in short form, -0.5 and not
    // -0.50, although two decimals are asked for.
    QCOMPARE(InputDialog::getDouble(nullptr, "T", "K", 1.5, -0.5, 2.75, 2, &ok, Qt::WindowFlags(), 0.1), 1.5);
    QVERIFY(!ok);
    QCOMPARE(label, QString("K(-0.5~2.75)"));

    // The field keeps to the range and decimals while typing.
    answerer.onShown = [&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>();
        edit->clear();
        // Real key presses are needed, since setText() is not held back by a validator. "1" and
        // "2" go in, "3" would make 123 and exceed 100, ".45" fits, and "6" would be a third
        // decimal: "12.45" is left.
        QTest::keyClicks(edit, "123.456");
        initial = edit->text();
    };
    answerer.answer("确认");
    InputDialog::getDouble(nullptr, "T", "v", 1, 0, 100, 2, &ok);
    QCOMPARE(initial, QString("12.45"));
}

void tst_InputDialog::getMultiLineText()
{
    ModalAnswerer answerer;
    bool usesPlain = false;
    answerer.onShown = [&](QWidget *w) {
        auto *plain = w->findChild<QPlainTextEdit *>();
        // Visibility is read while the dialog is up; after the call it would be too late. The
        // appended text starts a new paragraph, which gives the "\n" in the result.
        usesPlain = plain && plain->isVisible();
        if (plain)
            plain->appendPlainText("second");
    };
    bool ok = false;
    answerer.answer("确认");
    QCOMPARE(InputDialog::getMultiLineText(nullptr, "T", "lines", "first", &ok), QString("first\nsecond"));
    QVERIFY(ok);
    QVERIFY(usesPlain);
}

void tst_InputDialog::openBindsUntilClosed()
{
    received.clear();
    // The dialog is used again after it has closed, so it must outlive accept() and is deleted by
    // hand at the end.
    auto *dialog = new InputDialog;
    dialog->setIntRange(0, 50);
    dialog->setIntValue(12);
    // The slot is named by a string and takes an int, matching the dialog's int mode.
    dialog->open(this, SLOT(takeInt(int)));
    QVERIFY(dialog->isVisible());
    okButton(dialog)->click();
    QCOMPARE(received, QList<int>{12});

    // The binding is gone once the dialog has closed.
    dialog->setIntValue(20);
    dialog->show();
    // The dialog is reopened with show(), which passes no receiver. A binding still in place would
    // make the list {12, 20}.
    dialog->accept();
    QCOMPARE(received, QList<int>{12});
    delete dialog;
}

void tst_InputDialog::screenshot()
{
    // Registers the resources explicitly, which a statically linked library needs before ":/"
    // paths can be found.
    Q_INIT_RESOURCE(updater_framework);
    QFile sheet(":/style/appstyle.qss");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    ModalAnswerer answerer;
    answerer.onShown = [](QWidget *w) {
        // The window must be on screen before it is captured. A failing check here leaves the
        // callback, not the test function.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        TestSupport::saveShot(w, "updater_inputdialog.png");
    };
    answerer.answer("取消");
    InputDialog::getDouble(nullptr, "增益", "速度环增益", 40, 1, 2000, 1);
    // The style sheet belongs to the whole application, so it is reset and does not outlast this
    // test.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_InputDialog)
#include "tst_inputdialog.moc"
