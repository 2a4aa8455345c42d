/*
 * Checks MessageBox through its static functions, which block until answered, and through boxes
 * built by hand. For the blocking calls something must be armed beforehand: a ModalAnswerer, or a
 * timer that fires inside the box's own event loop. What the box looked like is recorded while it
 * is up and compared once the call has returned. Boxes run this way delete themselves after
 * closing, so they are watched through guarded pointers and not deleted by the tests.
 */
#include "framework/messagebox.h"
#include "testsupport.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <functional>

using StaticForm = std::function<int(const QString &, QWidget *, const QString &)>;
// Test data columns are stored as QVariant, which needs the function type to be registered before
// it can be used in addColumn() and QFETCH.
Q_DECLARE_METATYPE(StaticForm)

class tst_MessageBox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void staticForms_data();
    void staticForms();
    void givenTitleIsKept();
    void titleBarCloseRejects();
    void openingAnimation();
    void buttons();
    void defaultTextAndIcons();
    void screenshot();

private:
    static QStringList buttonTexts(QWidget *box);
};

void tst_MessageBox::initTestCase()
{
    Q_INIT_RESOURCE(updater_framework);
    // Done before any box is built, as QSettings objects that already exist keep their old path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSupport::tempDir());
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("Updater");
}

// Walks the layout instead of searching for push buttons, so the texts come in display order and
// the title bar's close button is left out. Spacers have no widget and are skipped; without the
// row the list is empty.
QStringList tst_MessageBox::buttonTexts(QWidget *box)
{
    QStringList texts;
    auto *row = box->findChild<QHBoxLayout *>("horizontalLayoutButtons");
    for (int i = 0; row && i < row->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
            texts << b->text();
    return texts;
}

void tst_MessageBox::staticForms_data()
{
    QTest::addColumn<StaticForm>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");

    // The row operator goes by the exact type, so each function is first turned into the column's
    // type; a plain function pointer would not match it.
    const StaticForm warning = &MessageBox::warning;
    const StaticForm information = &MessageBox::information;
    const StaticForm question = &MessageBox::question;
    const StaticForm error = &MessageBox::error;
    QTest::newRow("warning") << warning << "警告" << QStringList{"确认"} << "确认" << 1;
    QTest::newRow("information") << information << "提醒" << QStringList{"确认"} << "确认" << 1;
    QTest::newRow("question confirmed") << question << "提醒" << QStringList{"确认", "取消"} << "确认" << 1;
    QTest::newRow("question cancelled") << question << "提醒" << QStringList{"确认", "取消"} << "取消" << 0;
    // An empty text stands for closing the box without pressing a button of the row, which counts
    // as a rejection even where the one button would accept.
    QTest::newRow("question closed") << question << "提醒" << QStringList{"确认", "取消"} << "" << 0;
    QTest::newRow("error") << error << "错误" << QStringList{"知道了"} << "知道了" << 1;
    QTest::newRow("error closed") << error << "错误" << QStringList{"知道了"} << "" << 0;
}

void tst_MessageBox::staticForms()
{
    QFETCH(StaticForm, form);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    QFETCH(QString, press);
    QFETCH(int, result);

    ModalAnswerer answerer;
    QStringList seenButtons;
    bool hasIcon = false;
    QPointer<QWidget> box;
    answerer.onShown = [&](QWidget *w) {
        box = w;
        seenButtons = buttonTexts(w);
        auto *icon = w->findChild<QLabel *>("labelIcon");
        hasIcon = icon && icon->pixmap() && !icon->pixmap()->isNull();
    };
    answerer.answer(press);
    // The null title makes each form use its own, and the data table says which.
    QCOMPARE(form("message", nullptr, QString()), result);
    QCOMPARE(answerer.seen(), QStringList{"MessageBox|" + title});
    QCOMPARE(seenButtons, buttons);
    QVERIFY(hasIcon);
    // Deletion may wait for the event loop, so the pointer is polled while events run instead of
    // being checked once.
    QTRY_VERIFY(box.isNull()); // deleted after it closed
}

void tst_MessageBox::givenTitleIsKept()
{
    ModalAnswerer answerer;
    answerer.answer("确认");
    // The title contains "<" and ">", which must come through as plain characters and not be read
    // as markup.
    QCOMPARE(MessageBox::question("x", nullptr, "App<更新确认>"), 1);
    QCOMPARE(answerer.seen(), QStringList{"MessageBox|App<更新确认>"});
}

void tst_MessageBox::titleBarCloseRejects()
{
    // question() blocks, so the click has to come from a timer running in its event loop. The
    // timer repeats because a tick may come before the box is up; such a tick finds no modal
    // widget and does nothing.
    QTimer timer;
    connect(&timer, &QTimer::timeout, [] {
        if (auto *w = QApplication::activeModalWidget())
            if (auto *close = w->findChild<QPushButton *>("pushButtonClose"))
                close->click();
    });
    timer.start(30);
    QCOMPARE(MessageBox::question("close me"), 0);
}

// Records the label text and width at the moment the box is shown.
class ShowWatcher : public QObject
{
public:
    // Neither starting value can come from a shown box, so a missed show event is not mistaken for
    // an empty text.
    QString text = "unset";
    int width = -1;
    // Install this on a MessageBox only, because the cast is unchecked. A filter sees the event
    // before the box handles it, and returning false lets it go on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *box = static_cast<MessageBox *>(watched);
            text = box->text();
            width = box->width();
        }
        return false;
    }
};

void tst_MessageBox::openingAnimation()
{
    const QRect area = QGuiApplication::screens().first()->availableGeometry();
    // Created on the heap because exec() ends with the box deleting itself; the guard below tells
    // when that has happened.
    auto *box = new MessageBox("animated text", nullptr, "anim");
    box->addButton(MessageBox::ConfirmButton);
    QPointer<MessageBox> guard(box);
    ShowWatcher watcher;
    box->installEventFilter(&watcher);
    QString textAtEnd;
    QRect geometryAtEnd;
    // Fires once exec() runs its event loop. The captured locals stay alive because exec() does
    // not return before the callback accepts the box.
    QTimer::singleShot(0, [&] {
        // The text is filled in when the box has finished growing, so a non-empty text marks the
        // moment to read the final geometry.
        QTRY_VERIFY(!guard->text().isEmpty());
        textAtEnd = guard->text();
        geometryAtEnd = guard->geometry();
        guard->accept();
    });
    QCOMPARE(box->exec(), 1);
    QCOMPARE(watcher.text, QString()); // shown empty while it grows
    // It starts narrow (a 21-pixel strip, widened by the layout's minimum width) and grows.
    QVERIFY(watcher.width >= 21 && watcher.width < 580);
    QCOMPARE(textAtEnd, QString("animated text"));
    // On a 1920 by 1040 area this gives x = (1920 - 580) / 2 = 670 and y = (1040 - 283 - 35) / 2 =
    // 361, a little above the middle.
    QCOMPARE(geometryAtEnd, QRect((area.width() - 580) >> 1, (area.height() - 283 - 35) >> 1, 580, 283));
    QTRY_VERIFY(guard.isNull());
}

void tst_MessageBox::buttons()
{
    MessageBox box("text");
    QPushButton *shortButton = box.addButton(MessageBox::ConfirmButton);
    const QRect textBounds = QFontMetrics(shortButton->font()).boundingRect(shortButton->text());
    // Short captions get the minimum width of 70. The height is the text plus 4 but at least 25: a
    // 17-pixel text gives 21 and so 25, a 24-pixel text gives 28.
    QCOMPARE(shortButton->size(), QSize(70, qMax(textBounds.height() + 4, 25)));
    QPushButton *longButton = box.addButton(7, "a rather long button text that is wide");
    QVERIFY(longButton->width() > 70);
    // Beyond the minimum the width follows the caption: a 200-pixel text makes a 210-pixel button.
    QCOMPARE(longButton->width(), QFontMetrics(longButton->font()).boundingRect(longButton->text()).width() + 10);
    // Null buttons are refused, alone and in a list, and leave nothing behind in the row, as the
    // text list below shows.
    QCOMPARE(box.addButton(nullptr), nullptr);
    QVERIFY(!box.addButtons(QList<QPushButton *>{nullptr}));
    QCOMPARE(buttonTexts(&box), (QStringList{"确认", "a rather long button text that is wide"}));

    // Apply keeps the box open and reports itself.
    QPushButton *apply = box.addButton(MessageBox::ApplyButton);
    QCOMPARE(apply->text(), QString("应用"));
    QSignalSpy applied(&box, &MessageBox::applied);
    QSignalSpy finished(&box, &QDialog::finished);
    // The box must be visible first, or the checks that a click keeps it open would mean nothing.
    box.show();
    apply->click();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(box.isVisible());
    // A role without a meaning just adds a button.
    QPushButton *plain = box.addButton(9);
    plain->click();
    QVERIFY(box.isVisible());
    // Confirm comes last because it closes the box.
    shortButton->click();
    QCOMPARE(box.result(), 1);

    // Placement: spacer policies of the button row.
    auto *row = box.findChild<QHBoxLayout *>("horizontalLayout_2");
    auto policyOf = [row](int i) { return row->itemAt(i)->spacerItem()->sizePolicy().horizontalPolicy(); };
    box.setButtonPlacement(2);
    QCOMPARE(policyOf(0), QSizePolicy::Minimum);
    QCOMPARE(policyOf(2), QSizePolicy::Expanding);
    box.setButtonPlacement(1);
    QCOMPARE(policyOf(0), QSizePolicy::Expanding);
    QCOMPARE(policyOf(2), QSizePolicy::Minimum);
    box.setButtonPlacement(3); // ignored
    QCOMPARE(policyOf(0), QSizePolicy::Expanding);
    QCOMPARE(policyOf(2), QSizePolicy::Minimum);
}

void tst_MessageBox::defaultTextAndIcons()
{
    MessageBox box;
    QVERIFY(box.text().contains("当前版本："));
    // The default text is a template whose markers are still in place, so a caller has to fill in
    // the three values before showing it.
    QVERIFY(box.text().contains("%1") && box.text().contains("%2") && box.text().contains("href=\"%3\""));
    QCOMPARE(box.property("text").toString(), box.text());
    box.setText("new");
    QCOMPARE(box.text(), QString("new"));
    QCOMPARE(box.size(), QSize(580, 283));
    QCOMPARE(box.topLevelStrategy(), Widget::AlawysTop);
    QVERIFY(box.findChild<QLabel *>("labelMessage")->openExternalLinks());

    auto *icon = box.findChild<QLabel *>("labelIcon");
    // The label shows a word until an icon is set; the 64 by 64 pixmap then takes its place.
    QCOMPARE(icon->text(), QString("Logo"));
    box.setIcon(MessageBox::Error);
    QVERIFY(icon->pixmap() && icon->pixmap()->size() == QSize(64, 64));
    box.setIcon(MessageBox::IconKind(9)); // unknown: unchanged
    QVERIFY(icon->pixmap() && !icon->pixmap()->isNull());
}

void tst_MessageBox::screenshot()
{
    QFile sheet(":/style/appstyle.qss");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    ModalAnswerer answerer;
    answerer.onShown = [](QWidget *w) {
        // The message appears after the opening animation, so waiting for it keeps a half-grown,
        // empty box out of the picture. The resources used here were registered in initTestCase().
        QTRY_VERIFY(!w->findChild<QLabel *>("labelMessage")->text().isEmpty());
        QVERIFY(QTest::qWaitForWindowExposed(w));
        TestSupport::saveShot(w, "updater_messagebox_question.png");
    };
    answerer.answer("确认");
    const QString info = "<html><body><p><b>当前版本：</b>1.0.0</p><p><b>目标版本：</b>1.1.0</p>"
                         "<p><a href=\"http://127.0.0.1/log\">更新日志</a></p></body></html>";
    QCOMPARE(MessageBox::question(info, nullptr, "servotool<更新确认>"), 1);
    // Taken off again because the sheet applies to the whole application.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_MessageBox)
#include "tst_messagebox.moc"
