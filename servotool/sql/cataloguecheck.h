#ifndef CATALOGUECHECK_H
#define CATALOGUECHECK_H

#include <QString>
#include <QStringList>

class QSqlDatabase;

// The page, its delegates and the transfer dialogs read the catalogue's tables by position. A
// catalogue made elsewhere may hold the same columns in another order, or one more; its rows may
// hold values the program cannot keep (a fraction, a text, nothing, a number beyond 32 bits).
// The working copy is brought into the program's order by column name before anything reads it,
// and the rows that do not fit are taken out of it, so they are never shown, saved or sent: rows
// of the wrong type, rows that share a number or a key, rows whose minimum lies above their
// maximum. A catalogue left without parameters or without choices is not used at all.
namespace CatalogueCheck
{
struct Result
{
    QString error;           // the catalogue cannot be used at all (a column or a table's rows missing)
    QStringList refusedRows;    // parameters taken out, by number and row
    QStringList refusedChoices; // choice texts taken out
};

Result normalise(QSqlDatabase &db);

// The one box text naming the rows taken out.
QString refusedText(const Result &result);
}

#endif // CATALOGUECHECK_H
