/*
 * Builds and rewrites the SQL text of the searches. One path works on a list of lines: a wrapper
 * puts the caller's text before two markers, and later steps replace the WHERE part or the ORDER
 * BY part by finding those markers, so the markers must stay whole elements of the list. The other
 * path works on the caller's text as it stands and scans it for its ESCAPE character or its last
 * outer ORDER BY. Column names should pass through quotedColumn before they reach the other
 * functions, which insert them unchanged.
 */
#include "search_query_text.h"

#include "database_error.h"
#include "oracle_dialect.h"

namespace searchquery {
namespace {

DatabaseError refused(const QString& message) {
    return DatabaseError(DatabaseError::Category::NotFound, message);
}

QString mapped(const QString& text, LetterCase letterCase) {
    switch (letterCase) {
    case LetterCase::Upper:
        return text.toUpper();
    case LetterCase::Lower:
        return text.toLower();
    case LetterCase::AsTyped:
        break;
    }
    return text;
}

QString columnExpression(const QString& quoted, LetterCase letterCase) {
    switch (letterCase) {
    case LetterCase::Upper:
        return QStringLiteral("Upper(%1)").arg(quoted);
    case LetterCase::Lower:
        return QStringLiteral("Lower(%1)").arg(quoted);
    case LetterCase::AsTyped:
        break;
    }
    return quoted;
}

const QStringList& comparisonOperators() {
    static const QStringList operators = {"=", "<", "<=", ">", ">=", "<>"};
    return operators;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Position just past the blanks and comments from `at`.
qsizetype skipBlanks(const QString& sql, qsizetype at) {
    // An unclosed block comment runs to the end of the text. A line comment stops at its line
    // break, which the next pass skips as a blank.
    const qsizetype n = sql.size();
    while (at < n) {
        if (sql[at].isSpace()) {
            ++at;
        } else if (sql.mid(at, 2) == u"--") {
            while (at < n && sql[at] != u'\n')
                ++at;
        } else if (sql.mid(at, 2) == u"/*") {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), at + 2);
            at = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return at;
}

// Checks only the right-hand boundary: ORDER is not found in ORDERS, but the caller must make sure
// that `at` is not in the middle of a word.
bool wordAt(const QString& sql, qsizetype at, QLatin1StringView word) {
    if (sql.size() < at + word.size() || sql.mid(at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype after = at + word.size();
    return after == sql.size() || !isWordChar(sql[after]);
}

// Where the last ORDER BY outside parentheses, literals, quoted names and comments starts; -1 when
// the text has none.
qsizetype lastTopLevelOrderBy(const QString& sql) {
    // Depth keeps out subqueries and window clauses: in "SELECT ROW_NUMBER() OVER (ORDER BY A)
    // FROM T ORDER BY B" the first ORDER BY stands at depth 1 and is passed over, the second at
    // depth 0 and is returned.
    qsizetype found = -1;
    int depth = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && !(sql[j] == u'\'' && !(j + 1 < n && sql[j + 1] == u'\'')))
                j += sql[j] == u'\'' ? 2 : 1; // '' stands for one quote inside a literal
            i = j + 1;
        } else if (c == u'"') {
            const qsizetype end = sql.indexOf(u'"', i + 1);
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == u"--" || sql.mid(i, 2) == u"/*") {
            i = skipBlanks(sql, i);
        } else if (c == u'(') {
            ++depth;
            ++i;
        } else if (c == u')') {
            --depth;
            ++i;
        } else if (isWordChar(c)) {
            const bool startsWord = i == 0 || !isWordChar(sql[i - 1]);
            if (startsWord && depth == 0 && wordAt(sql, i, QLatin1StringView("ORDER")) &&
                wordAt(sql, skipBlanks(sql, i + 5), QLatin1StringView("BY")))
                found = i;
            while (i < n && isWordChar(sql[i]))
                ++i;
        } else {
            ++i;
        }
    }
    return found;
}

// orderedByColumn compares the end of the text with the ascending form character by character, so
// a change in this spacing or comment also changes what it recognises as already sorted.
const QString ascending = QStringLiteral(" ASC /* ORDER ASC */");
const QString descending = QStringLiteral(" DESC /* ORDER DESC */");

} // namespace

QStringList reportQueryLines(const QString& sql) {
    return {QStringLiteral("SELECT T.*  FROM ("), sql, QStringLiteral(") T "), whereMarker, orderMarker};
}

QStringList wordSearchQueryLines(const QString& sql, const QString& quotedOrderColumn) {
    // The ordering goes after its marker, so withWhereLine carries it along and withOrderBy
    // replaces it.
    QStringList lines{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(")"), whereMarker, orderMarker};
    if (!quotedOrderColumn.isEmpty())
        lines << QStringLiteral("ORDER BY ") + quotedOrderColumn;
    return lines;
}

QString quotedColumn(const QString& name, const QStringList& resultColumns) {
    const QString wanted = name.trimmed();
    for (const QString& column : resultColumns) {
        if (column.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // A double quote cannot stand inside a quoted name of the session's dialect.
        if (column.isEmpty() || column.contains(u'"') || column.contains(QChar(u'\0')))
            break;
        // The result's own spelling is quoted, not the caller's, because a quoted name is
        // case-sensitive: "ativo" asked of a result with ATIVO gives "ATIVO" in quotes.
        return u'"' + column + u'"';
    }
    throw refused(QStringLiteral("A coluna \"%1\" não é uma coluna do resultado da consulta.").arg(wanted));
}

QStringList operatorsStartingWithIniciado() {
    return QStringList{opStartsWith, opEndsWith, opContains} + comparisonOperators();
}

QStringList operatorsStartingWithContendo() {
    return QStringList{opContains, opStartsWith, opEndsWith} + comparisonOperators();
}

QString escapeLike(const QString& text, QChar escape) {
    QString out;
    out.reserve(text.size());
    // One pass, so an escape character just added is not escaped again: 50%_ becomes 50\%\_ with
    // the default escape.
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == escape)
            out += escape;
        out += c;
    }
    return out;
}

Condition condition(const QString& quotedColumn, LetterCase letterCase, const QString& operatorText,
                    const QString& text) {
    // The same letter case is applied to column and text; mapping only one side would miss
    // matches. Upper, "Contendo" and " a_b " on "NOME" give Upper("NOME") LIKE :pesquisa_valor
    // ESCAPE '\' with the value %A\_B%.
    const QString expression = columnExpression(quotedColumn, letterCase);
    const QString value = mapped(text, letterCase).trimmed();
    const QString parameter = u':' + valueParameter;
    // The character named here must equal the default of escapeLike, which the pattern branches
    // below rely on.
    const QString like = expression + QStringLiteral(" LIKE ") + parameter + QStringLiteral(" ESCAPE '\\'");
    if (operatorText == opContains)
        return {like, u'%' + escapeLike(value) + u'%'};
    if (operatorText == opStartsWith)
        return {like, escapeLike(value) + u'%'};
    if (operatorText == opEndsWith)
        return {like, u'%' + escapeLike(value)};
    // The operator is written into the SQL itself, so only texts from this fixed list get through.
    if (comparisonOperators().contains(operatorText))
        return {expression + u' ' + operatorText + u' ' + parameter, value};
    throw refused(QStringLiteral("Operador de pesquisa desconhecido: \"%1\".").arg(operatorText));
}

QString activeFilter(const QString& quotedActiveColumn, bool active, bool inactive) {
    // Both boxes ticked, or neither, means no restriction. Otherwise the text begins with AND and
    // needs a condition before it.
    if (active == inactive)
        return QString();
    return QStringLiteral(" AND %1 = %2 ").arg(quotedActiveColumn, active ? u"1" : u"0");
}

QStringList withWhereLine(const QStringList& lines, const QString& whereLine) {
    // Both markers are kept, so the result can be passed in again for the next search. In the
    // report query they stand at 3 and 4; a WHERE line goes in at 4 and moves the order marker to
    // 5, and the next call drops that line first.
    const qsizetype where = lines.indexOf(whereMarker);
    const qsizetype order = lines.indexOf(orderMarker, where + 1);
    if (where < 0 || order < 0)
        throw refused(QStringLiteral("O texto da consulta de pesquisa não tem as marcas de cláusulas."));
    QStringList out = lines.mid(0, where + 1);
    if (!whereLine.isEmpty())
        out << whereLine;
    out += lines.mid(order);
    return out;
}

QStringList withoutRows(const QStringList& lines) {
    return withWhereLine(lines, QStringLiteral("WHERE 1 = 0"));
}

QStringList withOrderBy(const QStringList& lines, const QString& quotedColumn) {
    const qsizetype order = lines.indexOf(orderMarker);
    if (order < 0)
        throw refused(QStringLiteral("O texto da consulta de pesquisa não tem as marcas de cláusulas."));
    // Cutting before the marker drops any earlier ordering, so orderings do not pile up.
    return lines.mid(0, order) << orderMarker << QStringLiteral("ORDER BY ") + quotedColumn;
}

QString wordPattern(const QString& text, WordMode mode, std::optional<QChar> escape) {
    // Upper-casing comes before escaping, so a letter used as escape character keeps its case. "
    // 5_a " with StartsWith and a backslash gives 5\_A%.
    QString value = text.trimmed().toUpper();
    if (escape)
        value = escapeLike(value, *escape);
    switch (mode) {
    case WordMode::Contains:
        return u'%' + value + u'%';
    case WordMode::StartsWith:
        return value + u'%';
    case WordMode::EndsWith:
        break;
    }
    return u'%' + value;
}

std::optional<QChar> likeEscapeOf(const QString& sql, const QString& parameter) {
    const QVector<dialect::Token> tokens = dialect::tokenize(sql);
    // Looks at three tokens in a row: parameter, ESCAPE, literal. A use of the parameter without
    // them is passed over, and a later one may still match.
    for (qsizetype i = 0; i + 2 < tokens.size(); ++i) {
        const dialect::Token& t = tokens[i];
        if (t.kind != dialect::TokenKind::Parameter || t.text.compare(parameter, Qt::CaseInsensitive) != 0)
            continue;
        const dialect::Token& word = tokens[i + 1];
        const dialect::Token& literal = tokens[i + 2];
        if (word.kind == dialect::TokenKind::Word && word.text.compare(u"ESCAPE", Qt::CaseInsensitive) == 0 &&
            literal.kind == dialect::TokenKind::String) {
            // Strips the enclosing quotes, then undoubles inner ones, so a literal of four quotes
            // yields one quote. A result that is not exactly one character is ignored.
            const QString inner = literal.text.mid(1, literal.text.size() - 2)
                                      .replace(QStringLiteral("''"), QStringLiteral("'"));
            if (inner.size() == 1)
                return inner[0];
        }
    }
    return std::nullopt;
}

QString orderedByColumn(const QString& sql, const QString& quotedColumn) {
    const qsizetype at = lastTopLevelOrderBy(sql);
    QString head = at < 0 ? sql : sql.left(at);
    const QString tail = at < 0 ? QString() : sql.mid(at).trimmed();
    // Without this trimming each title click would leave another line break before the clause. The
    // single one added below also ends a line comment at the end of the head.
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    // Only the exact ascending form written here turns to descending. A first click on a column
    // gives ASC, the second DESC, the third ASC again; an ORDER BY the caller wrote without the
    // comment counts as unsorted.
    const bool alreadyAscending = tail == QStringLiteral("ORDER BY ") + quotedColumn + ascending;
    return head + QStringLiteral("\nORDER BY ") + quotedColumn + (alreadyAscending ? descending : ascending);
}

} // namespace searchquery
