#ifndef TEXTFIT_H
#define TEXTFIT_H

#include <QStringList>

class QWidget;

namespace TextFit
{
// Texts a person would see cut under `root`, measured in each widget's own font: labels, push
// buttons, every entry of a combo box, tabs, table headers and cells. Hidden widgets, word-wrapped
// and rich-text labels are left out. Each entry reads "objectName: text".
QStringList cutTexts(QWidget *root);
}

#endif // TEXTFIT_H
