#include "GAIN/home.h"
#include "ui_home.h"

#include "System/fittexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

home::home(QWidget *parent) : QDialog(parent), ui(new Ui::home)
{
    ui->setupUi(this);
    // The form's widths are minimums; a caption or a homing mode in a wider font widens its
    // field, and the window grows with it.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *w : widgets)
        if (qobject_cast<QLabel *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w))
            FitTexts::keepWhole(w, w->minimumWidth());
    // Innermost first, so each group sees what the groups inside it now need.
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it)
        FitTexts::coverLayout(*it);
    FitTexts::growWindow(this);
}

home::~home()
{
    delete ui;
}
