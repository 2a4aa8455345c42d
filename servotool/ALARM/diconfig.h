#ifndef DICONFIG_H
#define DICONFIG_H

#include <QDialog>

namespace Ui
{
class DIConfig;
}

// Chooses the function and logic of one digital input. The DI/DO configuration dialog preselects
// the terminal's choice (LAFChoose), opens this dialog modally and answers every LAFSet with
// didoarm: true closes the dialog, false (the function is already on another input) warns and
// keeps it open for another choice. Functions travel as codes (the list row), logics as the
// record's logic names, which are the buttons' texts.
class DIConfig : public QDialog
{
    Q_OBJECT

public:
    explicit DIConfig(QWidget *parent = nullptr);
    ~DIConfig() override;

signals:
    void LAFSet(QString lstr, int fstr);

public slots:
    void LAFChoose(QString lstr, QString fstr);
    void didoarm(bool ok);
    void setOK();
    void setCancel();

private:
    Ui::DIConfig *ui;
};

#endif // DICONFIG_H
