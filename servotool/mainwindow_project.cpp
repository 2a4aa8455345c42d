// Projects: a project file "<N>.ZTPro" lies beside its folder "<N>", which holds the parameter
// file "<N>.korvane" and the curve file "<N>.csv". The folder is always derived from the project
// file's own path; the file's content is not used.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "System/apppath.h"
#include "System/safefile.h"
#include "enterservo.h"
#include "para/parawidget.h"
#include "projectManagement/projectfolder.h"
#include "reconnect.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "sql/data_sql.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>

namespace {

// Opening must succeed for the project to load; what the file says does not matter.
bool readProjectFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    setGb2312(stream);
    stream.readAll();
    file.close();
    return true;
}

} // namespace

bool MainWindow::refuseWhilePortOpen()
{
    if (!m_parameter._modbus.PortOpen)
        return false;
    QMessageBox::critical(this, tr("提示："), tr("串口已打开请先断开！"), QMessageBox::Ok);
    return true;
}

bool MainWindow::makeConfigFile(QString folder, QString file)
{
    // Without a named folder there is nowhere to save to: an empty path would name the file
    // system's root, a folder ending in "/" hidden files every such project would share.
    if (ProjectFolder::nameOf(folder).isEmpty() || !paraWidget)
        return true;
    ProjectFolder::make(folder);
    // Each writer has said what failed; the project stays open with its changes.
    savedBeforeFailure.clear();
    if (!paraWidget->saveParaToPro(folder))
        return false;
    const QString name = ProjectFolder::nameOf(folder);
    savedBeforeFailure << folder + QLatin1Char('/') + name + QStringLiteral(".korvane");
    ensureScopeTab();
    if (!saveScopeToProject(folder))
        return false;
    // The recent entry must name the file that opens this folder, letter case included.
    const QString projectFile = file.isEmpty()
                                    ? ProjectFolder::fileOf(folder, m_parameter._Project.ProjectDir)
                                    : file;
    // The project is opened through its file: a save that left it missing would leave a project
    // that can no longer be opened.
    if (!QFileInfo::exists(projectFile)
        && !ProjectFolder::writeProjectFile(this, projectFile, folder))
        return false;
    qDebug() << "保存地址" << folder;
    enterServo->writeProPath(projectFile);
    return true;
}

void MainWindow::openfileConfig(QString folder)
{
    ChooseServo(1);
    const QString name = folder.section(QLatin1Char('/'), -1);
    const QString curveFile = folder + QLatin1Char('/') + name + QStringLiteral(".csv");
    if (scopePage()) {
        ensureScopeTab();
        openScopeFromProject(curveFile);
    } else {
        putScopeStandIn(curveFile);
    }
    const QString paraFile = folder + QLatin1Char('/') + name + QStringLiteral(".korvane");
    putParaPageFirst();
    if (paraWidget)
        paraWidget->OpenParaByPro(paraFile);
}

void MainWindow::ChooseServo(int Num)
{
    thisActive();
    unloadProject();
    thisActive();

    if (!paraWidget) {
        paraWidget = new parawidget(serial, nullptr);
        connectParaModeToPage();
        reconnect(this, &MainWindow::tableFlash, paraWidget, &parawidget::tableFlash);
        paraWidget->setEnabled(true);
        reconnect(serial->myThread, &MyThread::warming, paraWidget, &parawidget::GetWarming);
        reconnect(paraWidget, &parawidget::startmonitor, serial->myThread, &MyThread::myTimeout);
    }
    if (Num == 1) {
        PARATABLE_PARA &table = m_parameter._ParaTable;
        table.CurValue.clear();
        table.DefaultValueU.clear();
        table.DefaultValue.clear();
        table.ChangedMark.clear();
        paraWidget->loadParaTable(QStringLiteral("Data/VIVuvev_P.mdb"));
        setProjectActionsEnabled(true);
        setDriveActionsEnabled(false);
    }
    putParaPageFirst();
    ui->savefile->setEnabled(true);
    ui->closefile->setEnabled(true);
}

void MainWindow::unloadProject()
{
    if (refuseWhilePortOpen())
        return;
    emit ServoStatusclosed();
    dropProject();
}

void MainWindow::deleteParaPage()
{
    if (!paraWidget)
        return;
    // The oscilloscope page stays alive without its tab.
    tabWidget->clear();
    // A project closed unsaved leaves its curve file as it was.
    pendingCurveFile.clear();
    paraWidget->close();
    paraWidget->hide();
    m_parameter._Access.DeveloperMode = false;
    delete paraWidget;
    paraWidget = nullptr;
}

void MainWindow::dropProject()
{
    stopMotionWindows();
    setProjectActionsEnabled(false);
    // A project closes only with the port closed: no drive action may stay live, and no stop
    // or release asked for before may wait for the next drive.
    setDriveActionsEnabled(false);
    m_parameter._EStop.StopRequest = false;
    m_parameter._EStop.ReleaseRequest = false;
    deleteParaPage();
    // The oscilloscope page outlives the project, its curves do not: the next project's first
    // save would write them as its own.
    openScopeFromProject(QString());
    ui->savefile->setEnabled(false);
    ui->closefile->setEnabled(false);
    m_parameter._Jog.ServoOn = false;
    m_parameter._modbus.LoopRun = false;
    m_database.rollback();
    data_sql::closeDB();
}

void MainWindow::closefile()
{
    if (refuseWhilePortOpen())
        return;
    if (paraWidget) {
        if (!askYes(tr("是否关闭并保存当前工程？")))
            return;
        // A project that was not saved stays open unless the user lets its changes go.
        if (!makeConfigFile(m_parameter._Project.ProjectFile) && !leaveUnsaved())
            return;
        emit ServoStatusclosed();
    }
    dropProject();
}

bool MainWindow::saveBeforeLeaving(const QString &question)
{
    if (!paraWidget)
        return true;
    if (!askYes(question))
        return false;
    return m_parameter._Project.ProjectFile.isEmpty()
           || makeConfigFile(m_parameter._Project.ProjectFile) || leaveUnsaved();
}

bool MainWindow::leaveUnsaved()
{
    // A save that cannot succeed for the whole session (no catalogue, a disk that takes nothing)
    // must not hold the project open for good; staying is the default.
    // A save that stopped half-way has replaced some files: the user must know which.
    QString what = tr("工程未能保存，原文件保持不变。");
    if (!savedBeforeFailure.isEmpty())
        what = tr("工程未能完整保存。已保存：\n%1\n其余文件未能保存，原文件保持不变。")
                   .arg(QDir::toNativeSeparators(savedBeforeFailure.join(QLatin1Char('\n'))));
    QMessageBox box(QMessageBox::Warning, tr("提示"),
                    what + tr("\n是否不保存，直接关闭当前工程？本次未保存的修改将丢失。"),
                    QMessageBox::NoButton, this);
    QPushButton *leave = box.addButton(tr("不保存，关闭工程"), QMessageBox::DestructiveRole);
    QPushButton *stay = box.addButton(tr("取消，保留工程"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == leave;
}

void MainWindow::takeProjectPath(const QString &path, bool wasOpen)
{
    // A link to a project file (on the desktop, in another folder) opens the project it points
    // to: the folder lies beside the real file, not beside the link.
    m_parameter._Project.ProjectFile = ProjectFolder::folderOf(SafeFile::linkTarget(path));
    m_parameter._Project.ProjectDir = path;
    if (wasOpen)
        unloadProject();
}

void MainWindow::newfile()
{
    if (refuseWhilePortOpen())
        return;
    if (!paraWidget) {
        enterServo->exec();
        return;
    }
    if (!saveBeforeLeaving(tr("是否关闭保存当前工程并新建工程？")))
        return;
    unloadProject();
    enterServo->exec();
}

void MainWindow::openfile()
{
    if (refuseWhilePortOpen())
        return;
    const bool wasOpen = paraWidget != nullptr;
    if (!saveBeforeLeaving(tr("是否关闭并保存当前工程，打开新工程？")))
        return;
    const QString path = ProjectFolder::chooseFile(this, tr("打开工程"), ProjectFolder::root(), false);
    if (path.isEmpty() || refuseUnnamed(ProjectFolder::folderOf(path)))
        return;
    takeProjectPath(path, wasOpen);
    if (!readProjectFile(path))
        return;
    openfileConfig(m_parameter._Project.ProjectFile);
}

void MainWindow::openfileFromPro(QString path)
{
    if (refuseWhilePortOpen())
        return;
    const bool wasOpen = paraWidget != nullptr;
    if (!saveBeforeLeaving(tr("是否关闭并保存当前工程，打开新工程？")))
        return;
    if (path.isEmpty() || refuseUnnamed(ProjectFolder::folderOf(path)))
        return;
    takeProjectPath(path, wasOpen);
    if (!QFile::exists(path)) {
        qDebug() << "路径文件不存在";
        if (askYes(tr("路径文件不存在，请确认重新打开！")))
            return;
    }
    if (!readProjectFile(path))
        return;
    openfileConfig(m_parameter._Project.ProjectFile);
}

bool MainWindow::refuseUnnamed(const QString &folder)
{
    if (!ProjectFolder::nameOf(folder).isEmpty())
        return false;
    QMessageBox::information(this, tr("提示"), tr("项目文件名为空，请重新选择！"), QMessageBox::Ok);
    return true;
}

bool MainWindow::askYes(const QString &text)
{
    return QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void MainWindow::savefile()
{
    if (!m_parameter._Project.ProjectFile.isEmpty()) {
        makeConfigFile(m_parameter._Project.ProjectFile);
        putParaPageFirst();
        return;
    }
    QMessageBox::information(this, tr("提示"), tr("检测到项目文件路径为空，请重新选择！"),
                             QMessageBox::Yes | QMessageBox::No);
    const QString root = ProjectFolder::root();
    ProjectFolder::make(root);
    const QString path = ProjectFolder::chooseFile(nullptr, tr("保存工程"),
                                                   root + QStringLiteral("/RuzozEvi.ZTPro"), true);
    // The folder lies beside the file and bears its whole name, as opening the file finds it.
    const QString folder = ProjectFolder::folderOf(path);
    const QString name = ProjectFolder::nameOf(folder);
    if (path.isEmpty() || refuseUnnamed(folder)) {
        putParaPageFirst();
        return;
    }
    const QString unfit = ProjectFolder::unfitName(path);
    if (!unfit.isEmpty()) {
        QMessageBox::information(this, tr("提示"), unfit, QMessageBox::Ok);
        putParaPageFirst();
        return;
    }
    if (!ProjectFolder::writeProjectFile(this, path, folder + QLatin1Char('/') + name
                                                         + QStringLiteral(".ini"))) {
        putParaPageFirst();
        return;
    }
    makeConfigFile(folder, path);
    putParaPageFirst();
}
