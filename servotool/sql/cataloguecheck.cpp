/*
 * Brings the Parameter and SELECTS tables of an SQLite database into a fixed column layout and
 * deletes the rows that cannot be used. normalise() settles the columns of both tables first,
 * since the row conditions name those columns. It then deletes rows with wrong types or ranges,
 * next the rows that contradict each other, and at the end checks that both tables still hold
 * rows. Failures travel up through one error string; deleted rows are collected by name for
 * refusedText().
 */
#include "sql/cataloguecheck.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace CatalogueCheck
{
namespace
{
// A column's place in its array is the place it must have in the table.
struct Column
{
    const char *name;
    const char *type; // "INTEGER" or "TEXT"
};

// The order every reader of the tables relies on.
const Column kParameter[] = {
    {"Sign", "INTEGER"},      {"NUM", "TEXT"},         {"GroupNO", "TEXT"},
    {"ParaName", "TEXT"},     {"Address", "INTEGER"},  {"CurValue", "INTEGER"},
    {"DefValue", "INTEGER"},  {"MinValue", "INTEGER"}, {"MaxValue", "INTEGER"},
    {"Unit", "TEXT"},         {"DataWidth", "INTEGER"}, {"comParaS", "TEXT"},
    {"index", "INTEGER"},     {"RWMode", "INTEGER"},   {"EffectMode", "INTEGER"},
    {"WriteMode", "INTEGER"}, {"Authority", "INTEGER"}, {"ComPara", "TEXT"},
    {"ComNUM", "TEXT"},
};
const Column kSelects[] = {
    {"ID", "INTEGER"}, {"NUM", "TEXT"}, {"SelValue", "INTEGER"}, {"SelText", "TEXT"}};

// The values the program keeps in 32-bit integers; a 16-bit parameter's in 16 bits, signed or not.
const char kParameterFits[] =
    "typeof(NUM) = 'text' AND length(NUM) = 5 AND typeof(GroupNO) = 'text'"
    " AND typeof(ParaName) = 'text' AND typeof(Unit) = 'text' AND typeof(comParaS) = 'text'"
    " AND typeof(ComPara) = 'text' AND typeof(ComNUM) = 'text'"
    " AND typeof(Sign) = 'integer' AND typeof(Address) = 'integer'"
    " AND typeof(\"index\") = 'integer' AND typeof(RWMode) = 'integer'"
    " AND typeof(EffectMode) = 'integer' AND typeof(WriteMode) = 'integer'"
    " AND typeof(Authority) = 'integer' AND DataWidth IN (16, 32, 64)"
    " AND Address BETWEEN 0 AND 65535"
    " AND typeof(CurValue) = 'integer' AND typeof(DefValue) = 'integer'"
    " AND typeof(MinValue) = 'integer' AND typeof(MaxValue) = 'integer'"
    " AND CurValue BETWEEN -2147483648 AND 2147483647"
    " AND DefValue BETWEEN -2147483648 AND 2147483647"
    " AND MinValue BETWEEN -2147483648 AND 2147483647"
    " AND MaxValue BETWEEN -2147483648 AND 2147483647"
    " AND (DataWidth <> 16 OR (CurValue BETWEEN -32768 AND 65535"
    " AND DefValue BETWEEN -32768 AND 65535 AND MinValue BETWEEN -32768 AND 65535"
    " AND MaxValue BETWEEN -32768 AND 65535))";
// A fraction such as 1.5 has typeof 'real' and a missing value 'null', so both fail. ID is not
// looked at.
const char kSelectFits[] =
    "typeof(NUM) = 'text' AND typeof(SelText) = 'text' AND typeof(SelValue) = 'integer'"
    " AND SelValue BETWEEN -2147483648 AND 2147483647";

// The yes/no behaviour of the tick column goes with the table when it is rebuilt.
const char *const kSignTriggers[] = {
    "CREATE TRIGGER parameter_sign_update AFTER UPDATE OF Sign ON Parameter"
    " WHEN NEW.Sign IS NULL OR NEW.Sign NOT IN (0, 1) BEGIN UPDATE Parameter SET Sign ="
    " CASE WHEN NEW.Sign IS NULL THEN 0 ELSE 1 END WHERE \"index\" = NEW.\"index\"; END",
    "CREATE TRIGGER parameter_sign_insert AFTER INSERT ON Parameter"
    " WHEN NEW.Sign IS NULL OR NEW.Sign NOT IN (0, 1) BEGIN UPDATE Parameter SET Sign ="
    " CASE WHEN NEW.Sign IS NULL THEN 0 ELSE 1 END WHERE \"index\" = NEW.\"index\"; END",
};

// The double quotes let index, an SQL keyword, stand as a column name.
QString quoted(const char *name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

// `error` is written only on failure, so a later success leaves an earlier error standing.
bool run(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *error = query.lastError().text();
    return false;
}

// Missing columns of `table`, and whether the present ones stand in the program's order.
template <size_t N>
QStringList missing(const QSqlRecord &record, const Column (&columns)[N], bool *inOrder)
{
    // An extra column counts as out of order: a Parameter table with 20 columns instead of 19 is
    // rebuilt without the extra one, even when the first 19 stand right.
    QStringList out;
    *inOrder = record.count() == int(N);
    for (size_t i = 0; i < N; ++i) {
        const int at = record.indexOf(QLatin1String(columns[i].name));
        if (at < 0)
            out << QLatin1String(columns[i].name);
        else if (at != int(i))
            *inOrder = false;
    }
    return out;
}

// Rebuilds `table` with exactly `columns` in their order, each taken by its name.
template <size_t N>
bool rebuild(QSqlDatabase &db, const QString &table, const Column (&columns)[N], QString *error)
{
    QStringList defs, names;
    for (const Column &c : columns) {
        const bool key = QLatin1String(c.name) == QLatin1String(table == QLatin1String("Parameter")
                                                                    ? "index"
                                                                    : "ID");
        defs << quoted(c.name) + QLatin1Char(' ') + QLatin1String(c.type)
                    + (key ? QStringLiteral(" PRIMARY KEY") : QString());
        names << quoted(c.name);
    }
    const QString fresh = table + QStringLiteral("_fit");
    // Each step runs only if the one before it succeeded, so the old table is dropped only after
    // its rows have been copied. The INTEGER type of a new column also turns a text '12' into the
    // integer 12, which then passes the typeof check.
    return run(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(fresh, defs.join(", ")), error)
           && run(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                          .arg(fresh, names.join(", "), table), error)
           && run(db, QStringLiteral("DROP TABLE %1").arg(table), error)
           && run(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(fresh, table), error);
}

// False means `error` is set, by a missing column or a failed statement; true means the columns
// stand exactly as listed.
template <size_t N>
bool fitColumns(QSqlDatabase &db, const QString &table, const Column (&columns)[N], QString *error)
{
    bool inOrder = true;
    const QStringList absent = missing(db.record(table), columns, &inOrder);
    if (!absent.isEmpty()) {
        *error = QObject::tr("参数数据库格式不符，表 %1 缺少列：%2").arg(table, absent.join(", "));
        return false;
    }
    if (inOrder)
        return true;
    if (!rebuild(db, table, columns, error))
        return false;
    // Dropping the old Parameter dropped its triggers too. A table already in order has returned
    // above and keeps what it has.
    if (table == QLatin1String("Parameter"))
        for (const char *trigger : kSignTriggers)
            if (!run(db, QLatin1String(trigger), error))
                return false;
    return true;
}

// Rows that contradict the others: the files, the page and the transfers find a parameter by
// its number and its key, and the value checks need a range that holds a value.
struct Contradiction
{
    const char *unfit;
    const char *why;
};
// Applied in this order, each condition seeing the table as the one before left it. A row with
// MinValue 10 and MaxValue 5 goes; equal limits stay.
const Contradiction kContradictions[] = {
    {"NUM IN (SELECT NUM FROM Parameter GROUP BY NUM HAVING count(*) > 1)", "参数编号重复"},
    {"\"index\" IN (SELECT \"index\" FROM Parameter GROUP BY \"index\" HAVING count(*) > 1)",
     "参数键重复"},
    {"MinValue > MaxValue", "最小值大于最大值"},
};

// Names the rows of `table` matching `unfit` (by `name`), then takes them out.
QStringList takeOut(QSqlDatabase &db, const QString &table, const QString &unfit,
                    const QString &name, QString *error)
{
    // The names must be read before the DELETE removes their rows. If the SELECT fails, nothing is
    // deleted and the list is empty.
    QStringList out;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(name, table, unfit))) {
        *error = query.lastError().text();
        return out;
    }
    while (query.next())
        out << query.value(0).toString();
    // Ends the read before the DELETE touches the same table.
    query.finish();
    if (!out.isEmpty())
        run(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, unfit), error);
    return out;
}

// A NULL can make the whole condition NULL, and NOT NULL is NULL again, so WHERE would pass over
// the row. With DataWidth NULL in an otherwise fitting row, coalesce gives 0, NOT 0 is true, and
// the row is picked.
QString notFitting(const char *fits)
{
    return QStringLiteral("NOT coalesce((%1), 0)").arg(QLatin1String(fits));
}

// Why `table` cannot serve at all: it holds no row; empty when it has rows.
QString emptyTable(QSqlDatabase &db, const QString &table, const QString &what)
{
    // A count that cannot be read is reported like a count of 0.
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) && query.next()
        && query.value(0).toLongLong() > 0)
        return QString();
    return QObject::tr("参数数据库的%1 %2 为空，参数数据库无法使用").arg(what, table);
}
} // namespace

// A column failure returns before any row is deleted. The row steps after it do not stop at a
// failure, so the lists may be filled while `error` is set; look at `error` first.
Result normalise(QSqlDatabase &db)
{
    Result result;
    if (!fitColumns(db, QStringLiteral("Parameter"), kParameter, &result.error)
        || !fitColumns(db, QStringLiteral("SELECTS"), kSelects, &result.error))
        return result;
    const QString parameter = QStringLiteral("Parameter");
    // Builds an SQL expression, not a finished text: NUM 00012 in row 7 is named "00012（第7行，…）".
    // `why` lands inside a quoted SQL literal, so it must hold no single quote.
    auto rowName = [](const QString &why) {
        return QStringLiteral("coalesce(CAST(NUM AS TEXT), '') || '（第' || rowid || '行，%1）'")
            .arg(why);
    };
    // Wrong types go before contradictions, so an unfit row that shares its number with one
    // fitting row does not take that row out as a duplicate.
    result.refusedRows = takeOut(db, parameter, notFitting(kParameterFits),
                                 rowName(QObject::tr("值不符合其类型")), &result.error);
    // Every row of a contradiction goes: which of them is right cannot be told.
    for (const Contradiction &c : kContradictions)
        result.refusedRows += takeOut(db, parameter, QLatin1String(c.unfit),
                                      rowName(QObject::tr(c.why)), &result.error);
    result.refusedChoices = takeOut(
        db, QStringLiteral("SELECTS"), notFitting(kSelectFits),
        QStringLiteral("coalesce(CAST(NUM AS TEXT), '') || '的选项（第' || rowid || '行）'"),
        &result.error);
    // Without choices every choice parameter would show and save as a bare number.
    if (result.error.isEmpty())
        result.error = emptyTable(db, parameter, QObject::tr("参数表"));
    // Checked after the deletions, which may have taken the last row; an earlier error is kept.
    if (result.error.isEmpty())
        result.error = emptyTable(db, QStringLiteral("SELECTS"), QObject::tr("选项表"));
    return result;
}

QString refusedText(const Result &result)
{
    const QStringList rows = result.refusedRows + result.refusedChoices;
    // The row list is inserted last, so a percent sign and digit in a parameter number is not
    // taken for a placeholder.
    return QObject::tr("参数数据库中以下%1行不可用，已不使用：\n%2")
        .arg(rows.size())
        .arg(rows.join(QStringLiteral("，")));
}
} // namespace CatalogueCheck
