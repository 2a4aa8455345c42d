#ifndef INERTIAIDENTIFICATION_H
#define INERTIAIDENTIFICATION_H

#include <QDialog>

class serialportsetup_Dialog;
class GainTips;
class GainRun;

namespace Ui
{
class InertiaIdentification;
}

// Page 1 of the inertia-identification wizard and the wizard's container: reads, shows, checks
// and writes the nine identification parameters (m_parameter._Gain) and switches between its own
// page, the safety confirmation (GainTips) and the test run (GainRun). The dialog never sends a
// frame; the worker serves its requests and answers with readGainConfigParaFinish and
// writeGainConfigParaFinish.
class InertiaIdentification : public QDialog
{
    Q_OBJECT

public:
    InertiaIdentification(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~InertiaIdentification() override;

    GainTips *tipsPage() const { return gainTips; }
    GainRun *runPage() const { return gainRun; }

public slots:
    void readGain(bool ok);
    void nextstep();
    void cancelGain();
    void return2up();
    void return2next();
    void return2first();
    void GainOver();
    void GainClose();
    void readGainConfigParaFinish(bool ok);
    void writeGainConfigParaFinish(bool ok);
    // The worker's link codes: a parameter read or write cannot go on without the link.
    void GetWarming(int index);
    void readpara();
    void writepara();
    void oncurrentindexChanged(int num);
    void oncurrentindexChanged1(int num);
    void textChanged();
    void textChanged1();
    void textChanged2();
    void textChanged3();
    void textChanged4();
    void textChanged5();
    void textChanged6();

private:
    void postRead();
    void setButtonsEnabled(bool enabled);
    // Checks one whole-number field against its limits; stores the value and returns true when
    // it is accepted, otherwise warns and shows the record's value again.
    bool checkField(int index, const QString &name, int low, int high);
    void showFigures();
    void showRecord();
    QString failedList(const quint8 *flags) const;

    Ui::InertiaIdentification *ui;
    serialportsetup_Dialog *serial;
    GainTips *gainTips;
    GainRun *gainRun;
    bool showAfterRead = false;
    // Ends the running parameter job because the link went: buttons back, nothing left to send.
    void endOnLostLink();
    // The parameter job with the worker, whose end this page reports once.
    enum class ConfigJob { None, Read, Write };
    ConfigJob configJob = ConfigJob::None;
    // True when the worker's finish report is the end of `job` for this page to report; false for
    // another job's report, and for a lost link's, which endOnLostLink() has dealt with.
    bool jobEnds(ConfigJob job, bool ok);
};

#endif // INERTIAIDENTIFICATION_H
