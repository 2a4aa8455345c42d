// A user's tour of values and files against the simulated drive: a project typed as "sub/TourS" in
// the wizard; in the communication group a search for "P06", every row of it ticked, values typed;
// the parameters exported and imported again; the project saved, closed and reopened from the
// start page's list; then downloaded. The catalogue and the drive hold every value as typed. With
// TOUR_SHOTS_DIR set, each step's screen is saved there (run under Xvfb for the real windows).
#include <QtTest>

#include "../para/pagefixture.h"
#include "enterservo.h"
#include "fulldrive.h"
#include "para/downloadpara.h"
#include "para/paracatalogue.h"
#include "projectManagement/outlinechoose.h"
#include "shellfixture.h"

#include <QComboBox>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeView>

#include <memory>

using ShellFixture::action;
using ShellFixture::child;
using ShellFixture::shoot;

// Runs one long scenario in a single slot, with helpers that find a cell by parameter number and
// edit it through mouse and key events. The stages depend on each other in order: each one reads
// what the one before left in the page, the files, the database or the simulated drive. The
// helpers reach the page through window, so window must be set, and a project open, before any of
// them is called.
class tst_ValuesTour : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tour();

private:
    parawidget *page() const { return window->paraPage(); }
    QTableView *table() const { return child<QTableView>(page(), "para_tableView"); }
    // The row of the page's table holding parameter `number`, whatever its number column shows.
    int rowOf(const QString &number) const;
    void search(const QString &text);
    // Types `text` into the parameter's value cell as a user does: click, double click, type or
    // pick, Return.
    void type(const QString &number, const QString &text);
    void fileButton(const char *button, const QString &path);

    MainWindow *window = nullptr;
    QString root;
};

void tst_ValuesTour::initTestCase()
{
    ShellFixture::prepareWindowTests();
}

int tst_ValuesTour::rowOf(const QString &number) const
{
    QSqlBugModel *model = page()->pageModel();
    for (int r = 0; r < model->rowCount(); ++r)
        if (ParaCatalogue::storedNumber(model, r) == number)
            return r;
    // No loaded row holds this number; type() turns the -1 into a failure that names the
    // parameter.
    return -1;
}

void tst_ValuesTour::search(const QString &text)
{
    auto *box = child<QLineEdit>(page(), "lineEdit");
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

void tst_ValuesTour::type(const QString &number, const QString &text)
{
    const int row = rowOf(number);
    // The range check comes first so that isRowHidden() is not asked about row -1. A row hidden by
    // the current search has no visible cell to click.
    QVERIFY2(row >= 0 && !table()->isRowHidden(row), qPrintable(number));
    // Column 5 of the Parameter table is CurValue.
    const QModelIndex cell = page()->pageModel()->index(row, 5);
    // visualRect() answers in viewport coordinates for the current scroll position, so the cell is
    // scrolled into view first; otherwise the clicks could land outside the viewport.
    table()->scrollTo(cell);
    const QPoint at = table()->visualRect(cell).center();
    // Item views take mouse events on their viewport, and the point was computed in its
    // coordinates.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
    QWidget *editor = table()->indexWidget(cell);
    QVERIFY2(editor, qPrintable(number));
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // The popup is closed so that Return goes to the combo box itself. On a box that is not
        // editable, setCurrentText() selects the entry with exactly this text and does nothing if
        // there is none, so callers pass the whole choice, such as "3-通讯给定".
        box->hidePopup();
        box->setCurrentText(text);
        QTest::keyClick(box, Qt::Key_Return);
    } else {
        auto *spin = qobject_cast<QSpinBox *>(editor);
        QVERIFY(spin);
        // Selecting the old number makes the first typed digit replace it; otherwise "6001" would
        // be mixed with the digits already there.
        spin->selectAll();
        QTest::keyClicks(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    }
    // The editor may be removed only once events are processed, so this polls until the cell has
    // no widget and the next step meets a closed editor.
    QTRY_VERIFY(!table()->indexWidget(cell));
}

// The answers are prepared before the click because click() returns only when its handler is done,
// and a modal dialog opened in there would block until answered.
void tst_ValuesTour::fileButton(const char *button, const QString &path)
{
    ModalAnswerer answerer;
    PageFixture::chooseFile(answerer, path);
    answerer.setDefaultAnswer("OK");
    child<QPushButton>(page(), button)->click();
}

void tst_ValuesTour::tour()
{
    ShellFixture::resetStore();
    const QString programDir = CatalogueFixture::makeProgramDir();
    root = programDir + "/ZOVUVORARU";
    QVERIFY(QDir().mkpath(root + "/sub"));
    // Declared here so that it lives to the end of the function: the window is deleted further
    // down, before the drive goes.
    auto drive = std::make_unique<FullDrive>();
    QVERIFY(drive->sim.start());
    drive->status.setServoState(1);
    drive->status.setDriveModel(750);

    window = ShellFixture::makeWindow();
    window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ModalAnswerer answerer;

    // A new project typed as "sub/TourS".
    answerer.answer("新 项 目 工 程");
    window->newfile();
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    QTRY_VERIFY(wizard->isVisible());
    child<QPushButton>(wizard, "pushButton")->click();
    child<QLineEdit>(wizard, "lineEdit")->setText("sub/TourS");
    shoot("v01-wizard-typed", wizard);
    child<QPushButton>(wizard, "pushButton_8")->click();
    QVERIFY(page());
    // The slash in the typed name is kept as a folder below root, and the ending ZTPro is added.
    QCOMPARE(m_parameter._Project.ProjectDir, root + "/sub/TourS.ZTPro");

    // The communication group, a search for "P06", every row ticked, two values typed.
    QVERIFY(PageFixture::clickTree(page(), "常用参数(C)"));
    search("P06");
    child<QPushButton>(page(), "on_allCheck")->click();
    // A choice parameter is typed by its text but stored as the number in front: "3-通讯给定" must
    // give 3.
    type("P0600", "3-通讯给定");
    type("P0605", "6001");
    QCOMPARE(PageFixture::valueOf("P0600"), 3);
    QCOMPARE(PageFixture::valueOf("P0605"), 6001);
    shoot("v02-typed-after-search", window);

    // Exported, then imported again, still in that slice.
    const QString file = programDir + "/tour.korvane";
    fileButton("pushButton_3", file);
    const QStringList lines = PageFixture::readGb2312Lines(file);
    QCOMPARE(PageFixture::numbersIn(lines), PageFixture::groupPNumbers());
    // The line must carry both the typed value and the tick set by the button above. value(0)
    // gives an empty string if no line matches, so a missing row fails the check instead of
    // indexing past the end.
    QVERIFY(lines.filter("【参数编号】P0605").value(0).endsWith("【参数值】6001【是否已勾选】1"));
    fileButton("pushButton_4", file);
    shoot("v03-imported", window);
    QCOMPARE(PageFixture::valueOf("P0600"), 3);
    QCOMPARE(PageFixture::valueOf("P0605"), 6001);

    // Saved, closed, reopened from the start page's list.
    window->savefile();
    QVERIFY(QFile::exists(root + "/sub/TourS/TourS.korvane"));
    answerer.answer("&Yes");
    window->closefile();
    QVERIFY(!page());
    EnterServo *start = window->startPage();
    start->show();
    QVERIFY(QTest::qWaitForWindowExposed(start));
    auto *recent = start->findChild<QTreeView *>("treeView");
    QCOMPARE(recent->model()->index(0, 0).data().toString(), root + "/sub/TourS.ZTPro");
    shoot("v04-recent-list", start, false);
    // The slot is called by name in the same thread, so it has finished when invokeMethod()
    // returns and the page can be checked at once. The index is in column 1, while the path was
    // read from column 0 of the same row.
    QMetaObject::invokeMethod(start, "On_doubleClicked",
                              Q_ARG(QModelIndex, recent->model()->index(0, 1)));
    QVERIFY(page());
    QCOMPARE(m_parameter._Project.ProjectFile, root + "/sub/TourS");
    // Collects the numbers of all deviating rows, so that one failure shows the full list.
    QStringList wrong;
    {
        QSqlQuery q(m_database);
        QVERIFY(q.exec("SELECT NUM, CurValue, DefValue FROM Parameter"));
        while (q.next()) {
            const QString number = q.value(0).toString();
            // Only the two typed parameters may differ from their factory value; a third changed
            // row means that saving or reopening touched something else.
            const int expected = number == "P0600" ? 3 : number == "P0605" ? 6001 : q.value(2).toInt();
            if (q.value(1).toInt() != expected)
                wrong << number;
        }
    }
    QCOMPARE(wrong, QStringList());

    // Connected, then the same slice downloaded.
    {
        // Gives the simulated drive the catalogue's registers with their widths, limits and
        // factory values. Four addresses are left out and keep whatever the drive already holds.
        // The block ends the query before the later steps use the same database.
        QSqlQuery q(m_database);
        QVERIFY(q.exec("SELECT Address, DataWidth, MinValue, MaxValue, DefValue FROM Parameter"));
        while (q.next()) {
            const int address = q.value(0).toInt();
            if (address != 0x0000 && address != 0x0001 && address != 0x000E && address != 0x0014)
                drive->params.addParameter(quint16(address), q.value(1).toInt(),
                                           q.value(2).toLongLong(), q.value(3).toLongLong(),
                                           q.value(4).toLongLong());
        }
    }
    // Set before the action is triggered, because the link has to be opened while the dialog is
    // being shown.
    answerer.onShown = [&](QWidget *w) {
        if (w == window->serialDialog())
            ShellFixture::openLink(window, drive->sim.slavePath());
    };
    answerer.answer("#none");
    action(window, "comconfig")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：在线"), 20000);
    // Cleared so that showing a later dialog cannot run the link code again.
    answerer.onShown = nullptr;

    // Closing the project removed the old page, so the group and the search have to be chosen
    // again on the new one.
    QVERIFY(PageFixture::clickTree(page(), "常用参数(C)"));
    search("P06");
    m_parameter._ParaTransfer.RestartAfterDownload = false;
    // Limits the download to the rows the page shows now, so it has to follow the search.
    m_parameter._ParaTable.DownloadFilter = page()->pageFilter();
    downloadPara *download = page()->downloadParaDialog();
    download->show();
    answerer.answer("OK");
    child<QPushButton>(download, "pushButton_3")->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    shoot("v05-downloaded", download, false);
    download->close();
    auto address = [](const QString &number) {
        return quint16(CatalogueFixture::scalar(
                           QString("SELECT Address FROM Parameter WHERE NUM = '%1'").arg(number))
                           .toInt());
    };
    QCOMPARE(drive->params.parameter(address("P0600")), qint64(3));
    QCOMPARE(drive->params.parameter(address("P0605")), qint64(6001));
    // The final register value alone would hide a wrong value that was overwritten later. Function
    // 0x06 is the Modbus write of a single register, and each such write to P0600 must already
    // carry 3.
    for (const DriveSim::Request &r : drive->sim.requests())
        if (r.function == 0x06 && r.address == address("P0600"))
            QCOMPARE(int(r.value), 3);

    child<QPushButton>(window->serialDialog(), "close")->click();
    // The port closes asynchronously, so the window is closed only after the flag has dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._modbus.SerialOpen, 20000);
    answerer.answer("&Yes");
    QVERIFY(window->close());
    delete window;
    window = nullptr;
    QCoreApplication::processEvents();
}

QTEST_MAIN(tst_ValuesTour)
#include "tst_valuestour.moc"
