#ifndef SWATCH_H
#define SWATCH_H

#include <QColor>

class QAbstractButton;
class QWidget;

// Colour swatches of the style dialogs: flat buttons that show a colour as their button colour.
namespace Swatch
{
// Paints `colour` as the button colour of every colour group.
void paint(QAbstractButton *swatch, const QColor &colour);
// Runs the colour chooser (always starting at blue, alpha shown). A chosen colour is painted on the
// swatch and stored in *field at once; a cancelled chooser changes nothing. True when chosen.
bool choose(QWidget *parent, QAbstractButton *swatch, QColor *field);
}

#endif // SWATCH_H
