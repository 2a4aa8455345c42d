#ifndef READPARADIALOG_H
#define READPARADIALOG_H

#include <QDialog>

#include <memory>

class CatalogueWriteBatch;
class QSqlTableModel;
class serialportsetup_Dialog;

namespace Ui {
class ReadParaDialog;
}

// Reads the ticked parameters the access level permits from the drive. Every showing hands a new
// read batch to the worker; each item's progress is logged when it failed, and every value read
// goes into the catalogue and then into the page's table; values the catalogue could not take
// are reported once, when the batch ends.
class ReadParaDialog : public QDialog
{
    Q_OBJECT

public:
    ReadParaDialog(serialportsetup_Dialog *serial, QSqlTableModel *pageModel,
                   QWidget *parent = nullptr);
    ~ReadParaDialog() override;

public slots:
    void ParamPrift(bool ok);
    void ParamDown();
    void currentProgress(int value);
    void closethis();
    void GetWarming(int index);
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Ends the running batch because the link went: nothing of it is left to send or called a success.
    void endOnLostLink();
    // Gives the link back to the status cycle; the worker serves no further item.
    void withdraw();
    void setTotals(int total, int success);
    // Starts nothing and says why; the store is left as it is.
    void refuse(const QString &reason);

    Ui::ReadParaDialog *ui;
    QSqlTableModel *pageModel;
    serialportsetup_Dialog *serial;
    QSqlTableModel *selectionModel;
    QSqlTableModel *lookupModel;
    int taken = 0;
    int pageRows = 0;
    // A batch of this dialog is with the worker.
    bool running = false;
    // Gathers the catalogue writes the running batch could not make into one report.
    std::unique_ptr<CatalogueWriteBatch> storeFailures;
};

#endif // READPARADIALOG_H
