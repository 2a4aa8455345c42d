#include "GAIN/home.h"
#include "ui_home.h"

#include "System/fittexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>

home::home(QWidget *parent) : QDialog(parent), ui(new Ui::home)
{
    ui->setupUi(this);
    // The form's widths are minimums; a caption or a homing mode in a wider font widens its
    // field, and the window grows with it.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *w : widgets)
        if (qobject_cast<QLabel *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w))
            FitTexts::keepWhole(w, w->minimumWidth());
    // A group's own minimum would hide what its fields now need from the window: innermost first.
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it)
        if (QLayout *layout = (*it)->layout())
            (*it)->setMinimumSize((*it)->minimumSize().expandedTo(layout->totalMinimumSize()));
    FitTexts::growWindow(this);
}

home::~home()
{
    delete ui;
}
