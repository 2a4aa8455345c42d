#include "outlinechoose.h"
#include "ui_outlinechoose.h"

#include "System/apppath.h"
#include "projectManagement/projectfolder.h"
#include "serial/parameter.h"

#include <QDebug>
#include <QCloseEvent>
#include <QFile>
#include <QDir>
#include <QMessageBox>
#include <QTextStream>
#include <QWindow>

namespace {

QString makeProjectRoot()
{
    const QString root = ProjectFolder::root();
    ProjectFolder::make(root);
    return root;
}

} // namespace

OutLineChoose::OutLineChoose(QWidget *parent)
    : QDialog(parent), ui(new Ui::OutLineChoose)
{
    ui->setupUi(this);
    // Placeholders for drive types still to come.
    ui->pushButton_3->setEnabled(false);
    ui->pushButton_4->setEnabled(false);
    ui->pushButton_5->setEnabled(false);
    ui->pushButton_6->setEnabled(false);
    // A project is being made: no other window of the program may change what it starts from.
    setWindowModality(Qt::ApplicationModal);
}

OutLineChoose::~OutLineChoose()
{
    delete ui;
}

void OutLineChoose::chooseClosed()
{
    close();
}

void OutLineChoose::ChooseServo1()
{
    servoType = servoType == 1 ? 0 : 1;
    ischecked(servoType);
}

void OutLineChoose::ChooseServo2()
{
    servoType = servoType == 2 ? 0 : 2;
    ischecked(servoType);
}

void OutLineChoose::thisClose()
{
    close();
}

void OutLineChoose::ischecked(ushort id)
{
    switch (id) {
    case 1:
        ui->label_2->setText(tr("脉冲型（V6系列）"));
        ui->pushButton->setChecked(true);
        ui->pushButton_2->setChecked(false);
        break;
    case 2:
        ui->label_2->setText(tr("总线型（V6系列）"));
        ui->pushButton->setChecked(false);
        ui->pushButton_2->setChecked(true);
        break;
    default:
        ui->label_2->setText(QStringLiteral("---"));
        ui->pushButton->setChecked(false);
        ui->pushButton_2->setChecked(false);
        break;
    }
}

void OutLineChoose::openfile()
{
    const QString root = makeProjectRoot();
    // The wizard owns its dialog: when it closes, the wizard, not the main window, is in front.
    // Replacing is not asked about there: a project that exists is refused here.
    const QString chosen = ProjectFolder::chooseFile(
        this, tr("打开工程"), root + QStringLiteral("/RuzozEvi.ZTPro"), true, false);
    raise();
    activateWindow();
    ui->lineEdit->setText(refuseExisting(chosen) ? QString() : chosen);
}

bool OutLineChoose::refuseExisting(const QString &path)
{
    // A new project would open with factory values, and its first save would put them over the
    // project's own.
    const QString existing = path.isEmpty() ? QString() : ProjectFolder::existingFile(path);
    if (existing.isEmpty())
        return false;
    QMessageBox::information(this, tr("提示"),
                             tr("工程已存在：%1\n新建工程不能覆盖已有工程，请换一个名称，"
                                "或用“打开工程”打开它！")
                                 .arg(QDir::toNativeSeparators(existing)),
                             QMessageBox::Yes | QMessageBox::No);
    return true;
}

void OutLineChoose::OK()
{
    const QString typed = ui->lineEdit->text();
    auto tell = [this](const QString &text) {
        QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes | QMessageBox::No);
    };
    if (servoType == 0) {
        tell(tr("未选择伺服类型，请重新选择！"));
        return;
    }
    if (servoType != 1) {
        tell(tr("伺服类型错误，请重新选择！"));
        return;
    }
    if (typed.isEmpty()) {
        tell(tr("项目文件路径为空，请重新选择！"));
        return;
    }
    // A bare name or a relative path is meant where the path button starts: the project root.
    // The project's folder lies beside its file, where opening the file will look for it.
    const QString path = QDir::cleanPath(
        ProjectFolder::withExtension(QDir(ProjectFolder::root()).filePath(typed)));
    const QString folder = ProjectFolder::folderOf(path);
    if (ProjectFolder::nameOf(folder).isEmpty()) {
        tell(tr("项目文件名为空，请重新选择！"));
        return;
    }
    // A project file the first save could not fill would come back with factory values.
    const QString unfit = ProjectFolder::unfitName(path);
    if (!unfit.isEmpty()) {
        tell(unfit + tr("，请重新输入！"));
        return;
    }
    if (refuseExisting(path))
        return;
    // The root first: a project file typed into the default root of a fresh program folder must
    // not fail for want of that folder.
    makeProjectRoot();
    if (!ProjectFolder::writeProjectFile(this, path, folder))
        return;
    m_parameter._Project.ProjectDir = path;
    m_parameter._Project.ProjectFile = folder;
    close();
    emit ChooseServo(1);
}

void OutLineChoose::showEvent(QShowEvent *event)
{
    ui->label_2->setText(QStringLiteral("---"));
    ui->pushButton->setChecked(false);
    ui->pushButton_2->setChecked(false);
    servoType = 0;
    ui->lineEdit->clear();
    keepOverOwner();
    QDialog::showEvent(event);
}

void OutLineChoose::keepOverOwner()
{
    // The start page that owns the wizard has closed by the time the wizard shows; kept over a
    // hidden window, the wizard would fall behind the main window as soon as that is clicked.
    QWidget *owner = parentWidget();
    while (owner && !owner->isVisible())
        owner = owner->parentWidget();
    QWindow *shown = windowHandle();
    if (owner && shown)
        shown->setTransientParent(owner->window()->windowHandle());
}

void OutLineChoose::closeEvent(QCloseEvent *event)
{
    emit closed();
    event->accept();
}
