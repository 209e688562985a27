#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>

// The SQL text of the search dialogs, built without any widget: the query around the caller's
// text, the WHERE line of a search and the ORDER BY of a title click. The search value never goes
// into the text; it travels as the bound parameter `valueParameter`. A column name goes into the
// text only quoted, and only when it is one of the query's own result columns.
namespace searchquery {

// The lines that mark where a search puts its WHERE clause and where a title click its ORDER BY.
inline const QString whereMarker = QStringLiteral("/* Clausula WHERE */");
inline const QString orderMarker = QStringLiteral("/* Clausula ORDER BY */");

// The bound parameter that carries the search value.
inline const QString valueParameter = QStringLiteral("pesquisa_valor");

// The five lines of the report dialog's query: "SELECT T.*  FROM (", the caller's text, ") T ",
// and the two markers.
QStringList reportQueryLines(const QString& sql);

// The query of the word-search dialogs: "SELECT * FROM (", the caller's text, ")", the markers,
// and a line "ORDER BY " + the column when one is given (already quoted).
QStringList wordSearchQueryLines(const QString& sql, const QString& quotedOrderColumn = QString());

// The name as it stands among `resultColumns` (compared without regard to case, as the database
// resolves it), in double quotes. Throws DatabaseError for a name that is not a result column or
// that cannot be quoted.
QString quotedColumn(const QString& name, const QStringList& resultColumns);

// How the search text and the column are compared: both upper-cased, both lower-cased, or as
// they stand.
enum class LetterCase { Upper, Lower, AsTyped };

// The comparisons offered, as the operator list shows them.
inline const QString opStartsWith = QStringLiteral("Iniciado");
inline const QString opEndsWith = QStringLiteral("Finalizado");
inline const QString opContains = QStringLiteral("Contendo");
// "Iniciado" first (report and ordered dialogs) or "Contendo" first (plain dialog).
QStringList operatorsStartingWithIniciado();
QStringList operatorsStartingWithContendo();

// A search condition: the SQL after "WHERE " and the value bound to `valueParameter`.
struct Condition {
    QString sql;
    QString value;
};

// LIKE's wildcards and the escape character itself, escaped with `escape`.
QString escapeLike(const QString& text, QChar escape = u'\\');

// The condition of one search: the column expression by the letter case, the comparison by the
// operator, with the text case-mapped and trimmed. A pattern comparison escapes the text's own
// wildcards, so "50%" finds "50%" only. Throws DatabaseError for an operator not in the list.
Condition condition(const QString& quotedColumn, LetterCase letterCase, const QString& operatorText,
                    const QString& text);

// What the active filter adds to the WHERE line: " AND <column> = 1 " with only "Ativos" ticked,
// " AND <column> = 0 " with only "Inativos", nothing otherwise.
QString activeFilter(const QString& quotedActiveColumn, bool active, bool inactive);

// The lines with whatever stood between the markers replaced by `whereLine` (none when empty).
QStringList withWhereLine(const QStringList& lines, const QString& whereLine);

// A probe that returns no rows, for the result columns of a text before it is ordered.
QStringList withoutRows(const QStringList& lines);

// The lines cut at the ORDER BY marker, then the marker and "ORDER BY " + the quoted column.
QStringList withOrderBy(const QStringList& lines, const QString& quotedColumn);

// --- The dialog that searches through its caller's query parameter ------------------------------

enum class WordMode { Contains, StartsWith, EndsWith };

// "%" + text + "%", text + "%" or "%" + text, the text trimmed and upper-cased; its own wildcards
// escaped when the query gives an escape character.
QString wordPattern(const QString& text, WordMode mode, std::optional<QChar> escape);

// The escape character of `LIKE :parameter ESCAPE 'c'` in the text, if it has one.
std::optional<QChar> likeEscapeOf(const QString& sql, const QString& parameter);

// The text ordered by a column, its WHERE clause kept: everything from its last ORDER BY outside
// parentheses is replaced by "ORDER BY <column> ASC /* ORDER ASC */", or by the DESC form when the
// text is already in ascending order of that column.
QString orderedByColumn(const QString& sql, const QString& quotedColumn);

} // namespace searchquery
