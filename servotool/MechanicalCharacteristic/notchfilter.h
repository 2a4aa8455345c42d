#ifndef NOTCHFILTER_H
#define NOTCHFILTER_H

#include <QDialog>
#include <QModelIndex>

namespace Ui
{
class NotchFilter;
}

// The table of the two notch filters' settings (frequency, width level, attenuation level). Only
// the value column is editable; each entry is checked against its row's range and a refused one
// is replaced by the row's last accepted value. The values stay in the table.
class NotchFilter : public QDialog
{
    Q_OBJECT

public:
    explicit NotchFilter(QWidget *parent = nullptr);
    ~NotchFilter() override;

    // Accepted range of the value in row 0..5 (frequency rows 50..4000 Hz, width levels 0..20,
    // attenuation levels 0..99).
    static bool inRange(int row, int value);

private slots:
    void OnTableEnter(QModelIndex index);
    void OnTableEnter(int Row, int Column);

private:
    static constexpr int kRows = 6;
    // Columns as wide as their texts, and the window as wide as the columns.
    void fitTable();

    Ui::NotchFilter *ui;
    // Each row's last accepted value: what a refused entry of that row is set back to. An edit
    // may start by typing into the cell as well as by a double click, so it is kept per row as
    // entries are accepted rather than taken from the cell when it is clicked.
    int accepted[kRows] = {};
    // Set while the dialog writes a cell itself, so that write is not checked again.
    bool restoring = false;
};

#endif // NOTCHFILTER_H
