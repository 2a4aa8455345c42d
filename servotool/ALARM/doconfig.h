#ifndef DOCONFIG_H
#define DOCONFIG_H

#include <QDialog>

namespace Ui
{
class DOConfig;
}

// Chooses the function and logic of one digital output; the twin of DIConfig with the outputs'
// 19 functions and two logics.
class DOConfig : public QDialog
{
    Q_OBJECT

public:
    explicit DOConfig(QWidget *parent = nullptr);
    ~DOConfig() override;

signals:
    void LAFSet(QString lstr, int fstr);

public slots:
    void LAFDOChoose(QString lstr, QString fstr);
    void dodoarm(bool ok);
    void setOK();
    void setCancel();

private:
    Ui::DOConfig *ui;
};

#endif // DOCONFIG_H
