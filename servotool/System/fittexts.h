#ifndef FITTEXTS_H
#define FITTEXTS_H

class QTableView;
class QWidget;

namespace FitTexts
{
// The size a form gives its window is its smallest size; where a text in the system's font needs
// more room (a CJK font is wider than the one the form was drawn with), the window grows to its
// layout's minimum instead of cutting the text. The form must not cap the window's size.
void growWindow(QWidget *window);
// A widget's own minimum size grows to what its layout needs: a minimum set in the form would
// otherwise hide from its parent the room its fields now take.
void coverLayout(QWidget *widget);
// A label or combo box whose texts change keeps the width its form gave it as its smallest width
// and widens to its texts where they would be cut.
void keepWhole(QWidget *widget, int formWidth);
// The column widths a table was given are minimums too: a column widens to its header and cell
// texts where they would be cut.
void widenColumns(QTableView *table);
}

#endif // FITTEXTS_H
