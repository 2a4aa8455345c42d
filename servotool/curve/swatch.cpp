/*
 * Shows a colour on a button by rewriting its palette, and lets the user replace that colour
 * through Qt's colour chooser.
 */
#include "curve/swatch.h"

#include <QAbstractButton>
#include <QColorDialog>

void Swatch::paint(QAbstractButton *swatch, const QColor &colour)
{
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Active, QPalette::Button, colour);
    pal.setColor(QPalette::Inactive, QPalette::Button, colour);
    pal.setColor(QPalette::Disabled, QPalette::Button, colour);
    swatch->setPalette(pal);
}

bool Swatch::choose(QWidget *parent, QAbstractButton *swatch, QColor *field)
{
    const QColor chosen = QColorDialog::getColor(Qt::blue, parent, QObject::tr("颜色对话框"),
                                                 QColorDialog::ShowAlphaChannel);
    // QColorDialog reports a cancel as an invalid colour, which must not reach the field.
    if (!chosen.isValid())
        return false;
    paint(swatch, chosen);
    *field = chosen;
    return true;
}
