#ifndef DIDOCONFIG_H
#define DIDOCONFIG_H

#include <QDialog>
#include <QModelIndex>

class DIConfig;
class DOConfig;
class QTableWidget;
class serialportsetup_Dialog;

namespace Ui
{
class DIDOConfig;
}

// What the drive's four digital inputs and four digital outputs do: a function and a logic per
// terminal, kept by the drive in sixteen registers (P0104..P0107 and P0200..P0203, logic at
// + 0x10). readConfig() has the worker read them; the dialog opens once they are in. A double
// click on a row edits that terminal in the DI or DO terminal dialog, which refuses a function
// already on another terminal of the same kind. "配置写入伺服" has the worker write all sixteen
// back in order; the drive must echo each one.
//
// The tables hold the record's name texts, not codes: the texts are turned back into codes when
// writing, and a text that is no name (a code the drive reported outside the tables) leaves the
// code as read, so it goes back unchanged.
class DIDOConfig : public QDialog
{
    Q_OBJECT

public:
    DIDOConfig(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~DIDOConfig() override;

signals:
    void LAFChoose(QString lstr, QString fstr);
    void LAFDOChoose(QString lstr, QString fstr);
    void didoarm(bool ok);
    void dodoarm(bool ok);

public slots:
    void readConfig();
    void _DIConfig(QModelIndex index);
    void _DOConfig(QModelIndex index);
    void LAFSet(QString lstr, int fstr);
    void DOLAFSet(QString lstr, int fstr);
    void readDIDOFinish(bool isfinish);
    void writeDIDOFinish(bool isfinish);
    // The worker's link codes: a read or a write cannot go on without the link.
    void GetWarming(int index);
    void Write2Servo();
    void CancelWrite();

private:
    // True when function `name` stands on a row of `table` other than `editRow`; `unassigned`
    // ("不分配") may stand on any number of rows.
    static bool usedElsewhere(const QTableWidget *table, int editRow, const QString &name,
                              const QString &unassigned);
    // Puts `logic` and function `name` on the current row of `table`, unless another row holds
    // the function already; false then, and the row stays as it was.
    static bool placeFunction(QTableWidget *table, const QString &logic, const QString &name,
                              const QString &unassigned);

    Ui::DIDOConfig *ui;
    serialportsetup_Dialog *m_serial;
    DIConfig *m_diConfig;
    DOConfig *m_doConfig;
    // Ends the running read or write because the link went: button back, nothing left to send.
    void endOnLostLink();
    // The job with the worker, whose end this dialog reports once.
    enum class Job { None, Read, Write };
    Job m_job = Job::None;
    // True when the worker's finish report is the end of `job` for this dialog to report; false
    // for another job's report, and for a lost link's, which endOnLostLink() has dealt with.
    bool jobEnds(Job job, bool isfinish);
};

#endif // DIDOCONFIG_H
