#ifndef TRACERCOLORDIALOG_H
#define TRACERCOLORDIALOG_H

#include <QDialog>

class Ui_tracerColorDialog;

// Colours and width of the oscilloscope's continuous tracer. The dialog keeps nothing itself: every
// choice goes at once into m_parameter._Cursor, and "确认" announces it through _finished.
class tracerColorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit tracerColorDialog(QWidget *parent);
    ~tracerColorDialog() override;

signals:
    void _finished();

private slots:
    void lineColor();
    void selectColor();
    void backgroundColor();
    void lineWidth(int w);
    void _Cancel();
    void _OK();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui_tracerColorDialog *ui;
};

#endif // TRACERCOLORDIALOG_H
