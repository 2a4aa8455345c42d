// Projects: the wizard makes one, Save writes its folder, Close saves and unloads it (rolling the
// catalogue back), Open and the command line load it again from the folder beside the project
// file; the start page keeps the last ten saved projects.
#include <QtTest>

#include "enterservo.h"
#include "curve/datacurve.h"
#include "para/parawidget.h"
#include "projectManagement/outlinechoose.h"
#include "shellfixture.h"
#include "sql/data_sql.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <qcustomplot.h>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextCodec>
#include <QTreeView>

using ShellFixture::action;
using ShellFixture::child;

namespace {

QStringList debugLines;

void collectDebug(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg)
        debugLines << msg;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString slotPath(const QString &ini, int slot)
{
    QSettings settings(ini, QSettings::IniFormat);
    return settings.value(QString("PRO_%1/PATH").arg(slot)).toString();
}

void setSlot(const QString &ini, int slot, const QString &path, const QString &date)
{
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(QString("PRO_%1/PATH").arg(slot), path);
    settings.setValue(QString("PRO_%1/DATE").arg(slot), date);
}

QStringList treeRows(EnterServo *page)
{
    auto *tree = page->findChild<QTreeView *>("treeView");
    QStringList rows;
    for (int r = 0; r < tree->model()->rowCount(); ++r)
        rows << tree->model()->index(r, 0).data().toString();
    return rows;
}

// A mouse click on the main window's menu 工程, given to the window as the window system gives
// it (so a window blocked by a modal one drops it): true when the menu opened (it is closed
// again), false when the window did not take the click.
bool fileMenuOpensOnClick(MainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    auto *menu = child<QMenu>(window, "file");
    const QPoint title = bar->mapTo(window, bar->actionGeometry(menu->menuAction()).center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, title);
    const bool opened = menu->isVisible();
    menu->hide();
    return opened;
}

int catalogueValue(const QString &number)
{
    return CatalogueFixture::scalar(QString("SELECT CurValue FROM Parameter WHERE NUM = '%1'").arg(number)).toInt();
}

} // namespace

class tst_Projects : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wizardCreatesProject();
    void wizardKeepsTheProgramWaiting_data();
    void wizardKeepsTheProgramWaiting();
    void answererLeavesTheWizardToTheTest();
    void saveCloseAndOpenAgain();
    void curvePageIsBuiltWhenFirstShown_data();
    void curvePageIsBuiltWhenFirstShown();
    void openDialogAndItsCancel();
    void missingProjectFile();
    void saveWithoutProjectPath();
    void typedProjectsSaveAndReopenInOnePlace_data();
    void typedProjectsSaveAndReopenInOnePlace();
    void recentProjectsRing();
    void startPageTree();

private:
    // Creates the project `name` under the project root through the wizard's own steps.
    void createWithWizard(const QString &name);

    QString programDir;
    QString root;
    MainWindow *window = nullptr;
    QtMessageHandler previousHandler = nullptr;
};

void tst_Projects::initTestCase()
{
    ShellFixture::prepareWindowTests();
}

void tst_Projects::init()
{
    ShellFixture::resetStore();
    data_sql::closeDB();
    programDir = CatalogueFixture::makeProgramDir();
    root = programDir + "/ZOVUVORARU";
    window = ShellFixture::makeWindow();
    debugLines.clear();
    previousHandler = qInstallMessageHandler(collectDebug);
}

void tst_Projects::cleanup()
{
    qInstallMessageHandler(previousHandler);
    delete window;
    window = nullptr;
    data_sql::closeDB();
}

void tst_Projects::createWithWizard(const QString &name)
{
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    wizard->show();
    child<QPushButton>(wizard, "pushButton")->click();
    child<QLineEdit>(wizard, "lineEdit")->setText(root + "/" + name + ".ZTPro");
    child<QPushButton>(wizard, "pushButton_8")->click();
    QVERIFY(!wizard->isVisible());
}

void tst_Projects::wizardCreatesProject()
{
    // New project from the start page: its button closes the page and shows the wizard.
    ModalAnswerer answerer;
    answerer.onShown = [](QWidget *w) { TestSupport::saveShot(w, "startpage.png"); };
    answerer.answer("新 项 目 工 程");
    window->newfile();
    QCOMPARE(answerer.seen().value(0), QString("EnterServo|Korvane伺服驱动器调试软件"));
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    QTRY_VERIFY(wizard->isVisible());

    auto *pulse = child<QPushButton>(wizard, "pushButton");
    auto *bus = child<QPushButton>(wizard, "pushButton_2");
    auto *type = child<QLabel>(wizard, "label_2");
    auto *path = child<QLineEdit>(wizard, "lineEdit");
    auto *ok = child<QPushButton>(wizard, "pushButton_8");
    QVERIFY(!child<QPushButton>(wizard, "pushButton_3")->isEnabled());
    pulse->click();
    QCOMPARE(type->text(), QString("脉冲型（V6系列）"));
    pulse->click();
    QCOMPARE(type->text(), QString("---"));
    QVERIFY(!pulse->isChecked());

    // Refusals keep the wizard open: no type, the bus type, no path.
    answerer.onShown = nullptr;
    answerer.answer("Yes");
    answerer.answer("Yes");
    answerer.answer("Yes");
    ok->click();
    pulse->click();
    bus->click();
    QVERIFY(!pulse->isChecked() && bus->isChecked());
    ok->click();
    pulse->click();
    ok->click();
    QCOMPARE(answerer.seen().mid(1), QStringList({"提示|未选择伺服类型，请重新选择！",
                                                  "提示|伺服类型错误，请重新选择！",
                                                  "提示|项目文件路径为空，请重新选择！"}));
    QVERIFY(wizard->isVisible());
    TestSupport::saveShot(wizard, "projectwizard.png");

    // A cancelled path dialog empties the path.
    path->setText("x");
    ShellFixture::answerFileDialog(answerer, QString());
    child<QPushButton>(wizard, "pushButton_9")->click();
    QCOMPARE(path->text(), QString());
    QVERIFY(QDir(root).exists());

    // Chosen with the button: the file names the project folder under the root, in GB2312 with
    // CR LF; the main window gets a fresh parameter page.
    const QString file = root + "/电机1.ZTPro";
    ShellFixture::answerFileDialog(answerer, file);
    child<QPushButton>(wizard, "pushButton_9")->click();
    QCOMPARE(path->text(), file);
    QSignalSpy closed(wizard, &OutLineChoose::closed);
    QSignalSpy chosen(wizard, &OutLineChoose::ChooseServo);
    ok->click();
    QVERIFY(!wizard->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(fileBytes(file), QTextCodec::codecForName("GB2312")->fromUnicode(root + "/电机1\r\n"));
    QCOMPARE(m_parameter._Project.ProjectFile, root + "/电机1");
    QCOMPARE(m_parameter._Project.ProjectDir, file);
    QVERIFY(!QDir(root + "/电机1").exists());
    QVERIFY(window->paraPage());
    QCOMPARE(window->pageTabs()->count(), 1);
    QCOMPARE(window->pageTabs()->tabText(0), QString("参数"));
    QVERIFY(action(window, "savefile")->isEnabled());
    QVERIFY(action(window, "closefile")->isEnabled());
    QVERIFY(child<QMenu>(window, "menu_5")->menuAction()->isEnabled());
    QVERIFY(action(window, "comconfig")->isEnabled());

    // Reopened, the wizard starts empty.
    wizard->show();
    QCOMPARE(type->text(), QString("---"));
    QVERIFY(!pulse->isChecked() && !bus->isChecked());
    QCOMPARE(path->text(), QString());
    wizard->close();
}

void tst_Projects::wizardKeepsTheProgramWaiting_data()
{
    QTest::addColumn<bool>("projectOpen");
    QTest::addColumn<bool>("finish");
    QTest::newRow("no project, cancelled") << false << false;
    QTest::newRow("no project, finished") << false << true;
    QTest::newRow("project open, cancelled") << true << false;
    QTest::newRow("project open, finished") << true << true;
}

void tst_Projects::wizardKeepsTheProgramWaiting()
{
    QFETCH(bool, projectOpen);
    QFETCH(bool, finish);
    if (projectOpen)
        createWithWizard("Before");
    QVERIFY(fileMenuOpensOnClick(window));

    // 工程 → 新建工程 (saving the open project first), then the start page's new-project button.
    ModalAnswerer answerer;
    if (projectOpen)
        answerer.answer("Yes");
    answerer.answer("新 项 目 工 程");
    action(window, "newfile")->trigger();
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    QTRY_VERIFY(wizard->isVisible());
    QCOMPARE(answerer.pending(), 0);

    // A file picked in the wizard's own dialog: afterwards the wizard is in front again, kept
    // over the main window (the start page it belongs to is hidden), and the main window ignores
    // the mouse.
    const QString file = root + "/Front.ZTPro";
    ShellFixture::answerFileDialog(answerer, file);
    child<QPushButton>(wizard, "pushButton_9")->click();
    QCOMPARE(child<QLineEdit>(wizard, "lineEdit")->text(), file);
    QVERIFY(!window->startPage()->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), wizard);
    QTRY_COMPARE(QApplication::activeWindow(), wizard);
    QCOMPARE(wizard->windowHandle()->transientParent(), window->windowHandle());
    QVERIFY(!fileMenuOpensOnClick(window));
    QVERIFY(wizard->isVisible());

    // Ended either way, the wizard gives the main window its input back.
    if (finish) {
        child<QPushButton>(wizard, "pushButton")->click();
        child<QPushButton>(wizard, "pushButton_8")->click();
        QVERIFY(QFile::exists(file));
    } else {
        child<QPushButton>(wizard, "pushButton_7")->click();
    }
    QVERIFY(!wizard->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(fileMenuOpensOnClick(window));
    QCOMPARE(window->paraPage() != nullptr, finish);
}

void tst_Projects::answererLeavesTheWizardToTheTest()
{
    // The wizard is modal while it is open, but shown, not run: the answerer must spend nothing
    // on it, however long it waits in front, and still answer the box it brings up.
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    wizard->show();
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("Yes");
    // The answerer looks at the wizard a few times before the box comes.
    QSignalSpy looks(answerer.findChild<QTimer *>(), &QTimer::timeout);
    QTRY_VERIFY(looks.count() >= 5);
    child<QPushButton>(wizard, "pushButton_8")->click();
    QCOMPARE(answerer.seen(), QStringList({"提示|未选择伺服类型，请重新选择！"}));
    QVERIFY(wizard->isVisible());
    wizard->close();
}

void tst_Projects::saveCloseAndOpenAgain()
{
    createWithWizard("Line");
    const QString folder = root + "/Line";
    const QString projectFile = root + "/Line.ZTPro";
    const QByteArray projectLine = fileBytes(projectFile);
    const QTextCodec *gb = QTextCodec::codecForName("GB2312");

    // The first save makes the folder; the second finds it and overwrites the file. Neither asks
    // anything nor rewrites the project file.
    window->savefile();
    QVERIFY(debugLines.contains("文件夹创建成功！"));
    // The save brings the oscilloscope page in as the second tab, the parameter page stays current.
    QCOMPARE(window->pageTabs()->count(), 2);
    QCOMPARE(window->pageTabs()->tabText(1), QString("曲线"));
    QCOMPARE(window->pageTabs()->currentIndex(), 0);
    QPointer<QWidget> scope = window->pageTabs()->widget(1);
    const QString paraFile = folder + "/Line.korvane";
    QVERIFY(QFile::exists(paraFile));
    debugLines.clear();
    window->savefile();
    QVERIFY(debugLines.contains("文件夹已经存在！\n"));
    QCOMPARE(fileBytes(projectFile), projectLine);
    const QString ini = EnterServo::proPathFile();
    QCOMPARE(slotPath(ini, 9), projectFile);
    QCOMPARE(slotPath(ini, 8), QString("NULL"));

    // Close, answered No: nothing changes.
    ModalAnswerer answerer;
    answerer.answer("No");
    window->closefile();
    QVERIFY(window->paraPage());
    QVERIFY(m_database.isOpen());

    // Yes: saved, unloaded, the catalogue's pending changes rolled back and the catalogue closed.
    QSignalSpy statusClosed(window, &MainWindow::ServoStatusclosed);
    answerer.answer("Yes");
    window->closefile();
    QCOMPARE(answerer.seen(), QStringList({"提示|是否关闭并保存当前工程？", "提示|是否关闭并保存当前工程？"}));
    QVERIFY(!window->paraPage());
    QCOMPARE(window->pageTabs()->count(), 0);
    QVERIFY(scope);
    QVERIFY(!action(window, "savefile")->isEnabled());
    QVERIFY(!action(window, "closefile")->isEnabled());
    QVERIFY(!child<QMenu>(window, "menu_5")->menuAction()->isEnabled());
    QCOMPARE(statusClosed.count(), 1);
    QVERIFY(!m_database.isOpen());
    QVERIFY(!m_parameter._modbus.LoopRun);
    QCOMPARE(m_parameter._Project.ProjectFile, folder);

    // Another session changed a value in the saved set.
    QString text = gb->toUnicode(fileBytes(paraFile));
    const QRegularExpression p0008("(【参数编号】P0008【参数名称】[^【]*【参数值】)50");
    QVERIFY(text.contains(p0008));
    text.replace(p0008, "\\1321");
    {
        QFile out(paraFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(gb->fromUnicode(text));
    }

    // Opening the project file, as from the command line or the start page: the folder comes
    // from the file's own path, its content does not matter.
    QFile::resize(projectFile, 0);
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, projectFile));
    QVERIFY(window->paraPage());
    QCOMPARE(m_parameter._Project.ProjectFile, folder);
    QCOMPARE(m_parameter._Project.ProjectDir, projectFile);
    QCOMPARE(catalogueValue("P0008"), 321);
    QCOMPARE(window->pageTabs()->currentIndex(), 0);
    QCOMPARE(window->pageTabs()->widget(1), scope.data());
    QVERIFY(action(window, "savefile")->isEnabled());

    // Opening over an open project asks first; No keeps it as it is.
    answerer.answer("No");
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, projectFile));
    QCOMPARE(answerer.seen().last(), QString("提示|是否关闭并保存当前工程，打开新工程？"));
    QCOMPARE(catalogueValue("P0008"), 321);
}

void tst_Projects::curvePageIsBuiltWhenFirstShown_data()
{
    QTest::addColumn<bool>("saveFirst");
    QTest::newRow("shown first") << false;
    QTest::newRow("saved first") << true;
}

void tst_Projects::curvePageIsBuiltWhenFirstShown()
{
    QFETCH(bool, saveFirst);
    const QString folder = root + "/Curves";
    const QString projectFile = root + "/Curves.ZTPro";
    const QString curveFile = folder + "/Curves.csv";
    QDir().mkpath(folder);
    QVERIFY(QFile(projectFile).open(QIODevice::WriteOnly));
    const QStringList curves = {"反馈速度(rpm),指令转矩(%),NULL,NULL", "1,4,NULL,NULL", "2,5,NULL,NULL",
                                "3,6,NULL,NULL"};
    {
        QFile out(curveFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QTextCodec::codecForName("GB2312")->fromUnicode(
            "文件识别标志(ID),KorVane_CurveData_PMotor\r\n采样模式(M),单次采样模式\r\n采样时间(t),x\r\n"
            "基础采样周期(T/us),62.5\r\n采样分频数(n),16\r\n采样周期(Tn/ms),1\r\n采样点数(N),3\r\n"
            + curves.join("\r\n") + "\r\n"));
    }
    auto curveRows = [&] {
        return QTextCodec::codecForName("GB2312")->toUnicode(fileBytes(curveFile)).split("\r\n").mid(7, 4);
    };

    // The tab is there at once; the page itself is not built while the project opens. The
    // project has no parameter set yet, and says so.
    ModalAnswerer answerer;
    answerer.answer("OK");
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, projectFile));
    QCOMPARE(answerer.seen(), QStringList{"警告：|工程参数文件不存在：\n" + folder
                                          + "/Curves.korvane\n参数为出厂值。"});
    QTabWidget *tabs = window->pageTabs();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), QString("曲线"));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(window->findChildren<datacurve *>().isEmpty());

    // A save before the page was ever shown keeps the project's curves.
    if (saveFirst) {
        window->savefile();
        QCOMPARE(curveRows(), curves);
    }

    // Shown, the page takes the tab's place with the file's curves drawn.
    tabs->setCurrentIndex(1);
    auto *page = qobject_cast<datacurve *>(tabs->widget(1));
    QVERIFY(page);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->count(), 2);
    auto *plot = page->findChild<QCustomPlot *>();
    QVERIFY(plot);
    int points = 0;
    for (int g = 0; g < plot->graphCount(); ++g)
        points += plot->graph(g)->dataCount();
    QCOMPARE(points, 6);
    TestSupport::saveShot(window, saveFirst ? "curvepage-savedfirst.png" : "curvepage-shownfirst.png");
    window->savefile();
    QCOMPARE(curveRows(), curves);
}

void tst_Projects::openDialogAndItsCancel()
{
    createWithWizard("A");
    window->savefile();
    // A second project, saved into a folder whose path holds a dot.
    QDir().mkpath(programDir + "/tool.beta");
    const QString other = programDir + "/tool.beta/B.ZTPro";
    QFile(other).open(QIODevice::WriteOnly);

    // Yes to the question saves the open project; cancelling the dialog then keeps it open.
    ModalAnswerer answerer;
    answerer.answer("Yes");
    ShellFixture::answerFileDialog(answerer, QString());
    QFile::remove(root + "/A/A.korvane");
    window->openfile();
    QVERIFY(QFile::exists(root + "/A/A.korvane"));
    QVERIFY(window->paraPage());
    QCOMPARE(m_parameter._Project.ProjectFile, root + "/A");

    answerer.answer("Yes");
    ShellFixture::answerFileDialog(answerer, other);
    answerer.answer("OK"); // B has no parameter set yet
    window->openfile();
    QTRY_COMPARE(m_parameter._Project.ProjectDir, other);
    QCOMPARE(m_parameter._Project.ProjectFile, programDir + "/tool.beta/B");
    QVERIFY(window->paraPage());
    // It saves to the same folder it came from.
    window->savefile();
    QVERIFY(QFile::exists(programDir + "/tool.beta/B/B.korvane"));
}

void tst_Projects::missingProjectFile()
{
    ModalAnswerer answerer;
    answerer.answer("Yes");
    const QString gone = "D:\\p\\Test.ZTPro";
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, gone));
    QCOMPARE(answerer.seen(), QStringList({"提示|路径文件不存在，请确认重新打开！"}));
    QCOMPARE(m_parameter._Project.ProjectFile, QString("D:/p/Test"));
    QCOMPARE(m_parameter._Project.ProjectDir, gone);
    QVERIFY(!window->paraPage());

    // No goes on to open it, which fails silently.
    answerer.answer("No");
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, gone));
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(!window->paraPage());

    // An empty path does nothing.
    m_parameter._Project = PROJECT_PARA();
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, QString()));
    QVERIFY(m_parameter._Project.ProjectFile.isEmpty());
}

void tst_Projects::saveWithoutProjectPath()
{
    // A page made without the wizard has no project path: Save asks for a file.
    QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1));
    QVERIFY(window->paraPage());
    ModalAnswerer answerer;
    answerer.answer("Yes");
    ShellFixture::answerFileDialog(answerer, root + "/a.b.ZTPro");
    window->savefile();
    QCOMPARE(answerer.seen().value(0), QString("提示|检测到项目文件路径为空，请重新选择！"));
    QTRY_VERIFY(QFile::exists(root + "/a.b.ZTPro"));
    // The folder lies beside the file and bears its whole name, as opening it will find it.
    QCOMPARE(fileBytes(root + "/a.b.ZTPro"), (root + "/a.b/a.b.ini\r\n").toUtf8());
    QVERIFY(QFile::exists(root + "/a.b/a.b.korvane"));
    QVERIFY(m_parameter._Project.ProjectFile.isEmpty());
    QVERIFY(m_parameter._Project.ProjectDir.isEmpty());
    QCOMPARE(window->pageTabs()->tabText(window->pageTabs()->currentIndex()), QString("参数"));
}

void tst_Projects::typedProjectsSaveAndReopenInOnePlace_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file"); // the project file made, under the root; empty: refused

    // Typed into the wizard's path field, into the name field of the wizard's file dialog, or of
    // Save's file dialog. Whatever the form, the project file, its folder beside it and its
    // recent entry agree.
    QTest::newRow("wizard bare name") << "wizard" << "Motor2" << "Motor2.ZTPro";
    QTest::newRow("wizard relative path") << "wizard" << "sub/TourS" << "sub/TourS.ZTPro";
    QTest::newRow("wizard relative path, extension") << "wizard" << "sub/TourE.ZTPro"
                                                     << "sub/TourE.ZTPro";
    QTest::newRow("wizard full name") << "wizard" << "Motor3.ZTPro" << "Motor3.ZTPro";
    QTest::newRow("wizard lower-case extension") << "wizard" << "motor.ztpro" << "motor.ztpro";
    QTest::newRow("wizard absolute without") << "wizard" << "@root/Motor4" << "Motor4.ZTPro";
    QTest::newRow("wizard up and down") << "wizard" << "sub/../Motor5" << "Motor5.ZTPro";
    QTest::newRow("wizard no name") << "wizard" << ".ZTPro" << "";
    QTest::newRow("wizard folder only") << "wizard" << "@root/" << "";
    QTest::newRow("wizard missing folder") << "wizard" << "none/TourM" << "";
    QTest::newRow("wizard dialog") << "wizardDialog" << "TourD" << "TourD.ZTPro";
    QTest::newRow("save dialog") << "saveDialog" << "Line" << "Line.ZTPro";
    QTest::newRow("save dialog, dotted name") << "saveDialog" << "a.b" << "a.b.ZTPro";
    QTest::newRow("save dialog no name") << "saveDialog" << ".ZTPro" << "";
}

void tst_Projects::typedProjectsSaveAndReopenInOnePlace()
{
    QFETCH(QString, route);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    typed.replace("@root", root);
    QDir().mkpath(root + "/sub");
    const QString unnamed = "提示|项目文件名为空，请重新选择！";

    ModalAnswerer answerer;
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    if (route == "saveDialog") {
        QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1));
        answerer.answer("Yes");
        ShellFixture::answerFileDialog(answerer, root + "/" + typed);
        if (file.isEmpty())
            answerer.answer("OK");
        CatalogueFixture::writeValue(321, "P0008");
        window->savefile();
    } else {
        wizard->show();
        child<QPushButton>(wizard, "pushButton")->click();
        if (route == "wizardDialog") {
            ShellFixture::answerFileDialog(answerer, root + "/" + typed);
            child<QPushButton>(wizard, "pushButton_9")->click();
            QCOMPARE(child<QLineEdit>(wizard, "lineEdit")->text(), root + "/" + typed + ".ZTPro");
        } else {
            child<QLineEdit>(wizard, "lineEdit")->setText(typed);
        }
        // A folder that is missing is named in the failed-save box, with its single OK.
        answerer.answer(typed.startsWith("none/") ? "OK" : "Yes");
        child<QPushButton>(wizard, "pushButton_8")->click();
        if (!file.isEmpty()) {
            CatalogueFixture::writeValue(321, "P0008");
            window->savefile();
        }
    }

    if (file.isEmpty()) {
        // Refused with a box; nothing is written and the wizard stays open.
        if (typed.startsWith("none/"))
            QVERIFY2(!answerer.seen()
                          .filter(QRegularExpression("^保存失败\\|文件未能保存，原文件保持不变：\n"
                                                     + QRegularExpression::escape(root)
                                                     + "/none/TourM.ZTPro\n原因：文件夹不存在"))
                          .isEmpty(),
                     qPrintable(answerer.seen().join("\n")));
        else
            QVERIFY(answerer.seen().contains(unnamed));
        QVERIFY(!QFile::exists(root + "/.ZTPro"));
        QVERIFY(!QFile::exists(root + "/.korvane"));
        QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 0);
        if (route == "wizard") {
            QVERIFY(wizard->isVisible());
            QVERIFY(!window->paraPage());
        }
        wizard->close();
        return;
    }
    const QString projectFile = root + "/" + file;
    const QString folder = projectFile.left(projectFile.size() - 6);
    const QString name = folder.section('/', -1);
    QVERIFY(QFile::exists(projectFile));
    QVERIFY2(QFile::exists(folder + "/" + name + ".korvane"), qPrintable(folder));
    QVERIFY(!answerer.seen().contains(unnamed));

    // Opened again from the start page's list, as the newest entry: the values come back, and
    // the next save goes to the same place.
    EnterServo *page = window->startPage();
    page->show();
    QCOMPARE(treeRows(page).value(0), projectFile);
    answerer.answer("Yes");
    auto *tree = page->findChild<QTreeView *>("treeView");
    QMetaObject::invokeMethod(page, "On_doubleClicked", Q_ARG(QModelIndex, tree->model()->index(0, 1)));
    QVERIFY(!answerer.seen().contains("提示|路径文件不存在，请确认重新打开！"));
    QCOMPARE(m_parameter._Project.ProjectDir, projectFile);
    QCOMPARE(m_parameter._Project.ProjectFile, folder);
    QVERIFY(window->paraPage());
    QCOMPARE(catalogueValue("P0008"), 321);
    window->savefile();
    page->show();
    QCOMPARE(treeRows(page).value(0), projectFile);
    QCOMPARE(treeRows(page).count(projectFile), 1);
    page->close();
}

void tst_Projects::recentProjectsRing()
{
    const QString ini = EnterServo::proPathFile();
    // Built on a program folder without the file: ten empty slots, nothing listed.
    QVERIFY(QFile::exists(ini));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(slotPath(ini, i), QString("NULL"));

    EnterServo *page = window->startPage();
    page->writeProPath("/p/P1.ZTPro");
    QCOMPARE(slotPath(ini, 9), QString("/p/P1.ZTPro"));
    QCOMPARE(slotPath(ini, 8), QString("NULL"));

    // Recording a listed project again only refreshes its date.
    setSlot(ini, 9, "/p/P1.ZTPro", "2000-01-01 00:00:00");
    page->writeProPath("/p/P1.ZTPro");
    QCOMPARE(slotPath(ini, 9), QString("/p/P1.ZTPro"));
    QVERIFY(QSettings(ini, QSettings::IniFormat).value("PRO_9/DATE").toString() > "2000");

    // A path that differs only in case is another project.
    for (int i = 2; i <= 10; ++i)
        page->writeProPath(QString("/p/P%1.ZTPro").arg(i));
    page->writeProPath("/p/p1.ZTPro");
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << slotPath(ini, i);
    QStringList expected;
    for (int i = 2; i <= 10; ++i)
        expected << QString("/p/P%1.ZTPro").arg(i);
    expected << "/p/p1.ZTPro";
    QCOMPARE(paths, expected);

    // A deleted entry's empty slot makes room before a listed project drops out.
    setSlot(ini, 3, "NULL", "2001-01-01 00:00:00");
    page->writeProPath("/p/P11.ZTPro");
    paths.clear();
    for (int i = 0; i < 10; ++i)
        paths << slotPath(ini, i);
    QCOMPARE(paths.first(), QString("/p/P2.ZTPro"));
    QVERIFY(!paths.contains("NULL"));
    QCOMPARE(paths.last(), QString("/p/P11.ZTPro"));
}

void tst_Projects::startPageTree()
{
    const QString ini = EnterServo::proPathFile();
    QDir().mkpath(programDir + "/p");
    QFile(programDir + "/p/Old.ZTPro").open(QIODevice::WriteOnly);
    setSlot(ini, 7, programDir + "/p/Old.ZTPro", "2023-05-01 08:00:00");
    setSlot(ini, 8, "/gone/New.ZTPro", "2024-06-01 09:00:00");
    setSlot(ini, 9, "null", "2022-01-01 00:00:00");
    EnterServo *page = window->startPage();
    page->show();
    QCOMPARE(treeRows(page), QStringList({"/gone/New.ZTPro", programDir + "/p/Old.ZTPro", "null"}));
    auto *tree = page->findChild<QTreeView *>("treeView");
    QCOMPARE(tree->model()->headerData(0, Qt::Horizontal).toString(), QString("项目名称"));
    QCOMPARE(tree->model()->headerData(1, Qt::Horizontal).toString(), QString("最近打开日期"));
    TestSupport::saveShot(page, "startpage_recent.png");

    // A double-click on the date column opens that row's project.
    QSignalSpy open(page, &EnterServo::openfileFromPro);
    ModalAnswerer opening;
    opening.answer("OK"); // the project has no parameter set yet
    QMetaObject::invokeMethod(page, "On_doubleClicked", Q_ARG(QModelIndex, tree->model()->index(1, 1)));
    QCOMPARE(opening.seen().size(), 1);
    QCOMPARE(open.value(0).value(0).toString(), programDir + "/p/Old.ZTPro");
    QVERIFY(!page->isVisible());
    page->show();

    // No menu below the rows.
    QMetaObject::invokeMethod(page, "ShowContextMenu", Q_ARG(QPoint, QPoint(5, tree->height() - 5)));
    QVERIFY(!QApplication::activePopupWidget());

    // View of a missing file says so.
    ModalAnswerer answerer;
    answerer.answer("Yes");
    tree->setCurrentIndex(tree->model()->index(0, 0));
    QMetaObject::invokeMethod(page, "onActionView");
    QCOMPARE(answerer.seen(), QStringList({"提示|路径文件不存在！"}));

    // Delete empties the slot and the row at once.
    QMetaObject::invokeMethod(page, "onActionClear");
    QCOMPARE(treeRows(page), QStringList({programDir + "/p/Old.ZTPro", "null"}));
    QCOMPARE(slotPath(ini, 8), QString("NULL"));
    page->close();
    page->show();
    QCOMPARE(treeRows(page), QStringList({programDir + "/p/Old.ZTPro", "null"}));
    page->close();
}

QTEST_MAIN(tst_Projects)
#include "tst_projects.moc"
