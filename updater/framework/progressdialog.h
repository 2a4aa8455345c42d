#ifndef PROGRESSDIALOG_H
#define PROGRESSDIALOG_H

#include "widget.h"

namespace Ui {
class ProgressDialog;
}

// Progress window of the updater: a status line, a bar showing either a percentage or transferred
// bytes against a total ("1.536MB/10MB"), and confirm/cancel buttons reported as confirmed/canceled.
class ProgressDialog : public Widget
{
    Q_OBJECT

public:
    explicit ProgressDialog(const QString &title = QString(), int minimum = 0, int maximum = 100,
                            QWidget *parent = nullptr);
    ~ProgressDialog() override;

    void setRange(int minimum, int maximum);
    void setCancelButtonVisible(bool visible);
    void setConfirmButtonVisible(bool visible);
    void setCancelButtonDisabled(bool disabled);
    void setConfirmButtonDisabled(bool disabled);
    void enableConfirmButton();

    // A byte count in decimal units (1000, not 1024), up to six significant digits: "1.536MB".
    static QString sizeText(quint64 bytes);

signals:
    void canceled();

public slots:
    // A fraction of the range, 1.0 is full.
    void setValue(double percent);
    // Bytes done against the total; a total with all bits set means unknown (busy bar).
    void setValue(qulonglong value, qulonglong total);
    void setText(const QString &text);

private:
    Ui::ProgressDialog *ui;
    int minimum;
    int maximum;
};

#endif // PROGRESSDIALOG_H
