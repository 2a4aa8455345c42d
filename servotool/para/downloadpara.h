#ifndef DOWNLOADPARA_H
#define DOWNLOADPARA_H

#include "FInterpreter/transferbatchdialog.h"

#include <QColor>

namespace Ui {
class downloadPara;
}

// Loads the ticked parameters' catalogue values into the drive as one download batch, with the
// drive's servo state shown and, when chosen, a soft restart of the drive afterwards.
class downloadPara : public TransferBatchDialog
{
    Q_OBJECT

public:
    explicit downloadPara(QSqlTableModel *pageModel, QWidget *parent = nullptr);
    ~downloadPara() override;

public slots:
    void currentProgress(int value);
    void DownLoadParaFinish();
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void openParaFile();
    void download();
    void IsRestart(bool isChecked);
    void thisClose();
    void refreshStatus();
    void reject() override;

private:
    void endOnLostLink() override;
    void fillStateBox(bool refreshing);
    // No link: the download button goes off and the state box says why.
    void showLinkDown();
    void appendLine(const QString &text, const QColor &colour);
    void withdraw();
    QString rowText(int row, const QString &tail) const;

    Ui::downloadPara *ui;
};

#endif // DOWNLOADPARA_H
