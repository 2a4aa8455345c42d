/*
 * Lets the user open parameter levels according to the password word in the shared m_parameter.
 * The manufacturer and developer buttons both go through unlock(), store its answer as the level
 * flag and then emit tableFlash(); the user button only reports its state and changes no flag.
 */
#include "paramode.h"
#include "ui_paramode.h"

#include "serial/parameter.h"

#include <QIcon>
#include <QMessageBox>

namespace {
// Bit positions in the password word, not masks: a word of 4 means the manufacturer password alone
// was accepted.
enum : int { DeveloperBit = 0, UserBit = 1, FactoryBit = 2 };

// Reads the word anew on each call, so the answer follows the drive's latest report rather than
// the state when the dialog opened.
bool passwordAccepted(int bit)
{
    return (m_parameter._Access.PassWordState.load() >> bit) & 1;
}

QIcon lockIcon(bool open)
{
    return QIcon(open ? QStringLiteral(":/icon/qrc/image/Unclock.png")
                      : QStringLiteral(":/icon/qrc/image/lock.png"));
}
} // namespace

ParaMode::ParaMode(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ParaMode)
{
    ui->setupUi(this);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &ParaMode::UserMode);
    connect(ui->pushButton_4, &QPushButton::clicked, this, &ParaMode::FirmMode);
    connect(ui->pushButton_5, &QPushButton::clicked, this, &ParaMode::DevelopMode);
    connect(ui->pushButton, &QPushButton::clicked, this, &ParaMode::closeThis);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &ParaMode::OK);
}

ParaMode::~ParaMode()
{
    delete ui;
}

void ParaMode::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The user button shows the user password's state, as "用户模式" itself reports it.
    ui->pushButton_3->setIcon(lockIcon(passwordAccepted(UserBit)));
}

// The icon follows the same reading as the message, even if the word changes while the box is
// open.
void ParaMode::UserMode()
{
    const bool open = passwordAccepted(UserBit);
    QMessageBox::information(this, tr("提示"),
                             open ? tr("检测到用户密码正确，自动解锁")
                                  : tr("检测到用户密码错误，请确认密码正确后操作！"),
                             QMessageBox::Yes);
    ui->pushButton_3->setIcon(lockIcon(open));
}

bool ParaMode::unlock(int bit, const QString &question, const QString &refusal, QPushButton *button)
{
    // Stays false unless the password is accepted and the user answers Yes.
    bool open = false;
    if (passwordAccepted(bit)) {
        open = QMessageBox::information(this, tr("提示"), question,
                                        QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    } else {
        QMessageBox::information(this, tr("提示"), refusal, QMessageBox::Yes);
    }
    button->setIcon(lockIcon(open));
    return open;
}

void ParaMode::FirmMode()
{
    // Assigned whatever the outcome, so answering No, or a password no longer accepted, locks a
    // level that was open.
    m_parameter._Access.FactoryMode =
        unlock(FactoryBit, tr("检测到厂家密码正确，是否解锁？"),
               tr("检测到用户密码错误，请确认密码正确后操作！"), ui->pushButton_4);
    emit tableFlash();
}

void ParaMode::DevelopMode()
{
    m_parameter._Access.DeveloperMode =
        unlock(DeveloperBit, tr("检测到开发者密码正确，是否解锁？"),
               tr("检测到开发者密码错误，请确认密码正确后操作！"), ui->pushButton_5);
    // Emitted after the flag is stored, so a directly connected receiver already filters by the
    // new value.
    emit tableFlash();
}

void ParaMode::closeThis()
{
    close();
}

void ParaMode::OK()
{
    close();
}
