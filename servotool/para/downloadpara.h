#ifndef DOWNLOADPARA_H
#define DOWNLOADPARA_H

#include <QColor>
#include <QDialog>

class QSqlTableModel;

namespace Ui {
class downloadPara;
}

// Loads the ticked parameters' catalogue values into the drive as one download batch, with the
// drive's servo state shown and, when chosen, a soft restart of the drive afterwards.
class downloadPara : public QDialog
{
    Q_OBJECT

public:
    explicit downloadPara(QSqlTableModel *pageModel, QWidget *parent = nullptr);
    ~downloadPara() override;

public slots:
    void currentProgress(int value);
    void DownLoadParaFinish();
    void GetWarming(int index);
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void openParaFile();
    void download();
    void IsRestart(bool isChecked);
    void thisClose();
    void refreshStatus();
    void reject() override;

private:
    // Ends the running batch because the link went: nothing of it is left to send or called a success.
    void endOnLostLink();
    void fillStateBox(bool refreshing);
    // No link: the download button goes off and the state box says why.
    void showLinkDown();
    void appendLine(const QString &text, const QColor &colour);
    void withdraw();
    QString rowText(int row, const QString &tail) const;

    Ui::downloadPara *ui;
    QSqlTableModel *pageModel;
    QSqlTableModel *ownModel;
    int runs = 0;
    int pageRows = 0;
    int selected = 0;
    bool running = false;
};

#endif // DOWNLOADPARA_H
