#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

// Turns the Oracle SQL that the station and the plant's label layouts are written in into
// statements SQLite or PostgreSQL runs with Oracle's meaning. Translation works on tokens; string literals,
// quoted identifiers and comments are never rewritten. A construct outside the supported subset
// raises DatabaseError(Unsupported) naming it.
namespace dialect {

// The engine a translation is written for. Both get the same rules (flat names, NULLs last, exact
// division, `''` as NULL, `||` with NULL as empty); they differ in how parameters are written, in
// the date clock's function and in the column types of the schema's DDL.
enum class Target { SQLite, Postgres };

enum class TokenKind { Word, QuotedIdentifier, String, Number, Parameter, Operator, Punctuation };

struct Token {
    TokenKind kind;
    QString text;
    int begin = 0; // where the token stands in the statement's text
    int end = 0;
};

// Splits a statement into tokens, leaving out blanks and comments.
QVector<Token> tokenize(const QString& sql);

// The statements of a script, in order: each ends at a ';' outside literals and comments, and a
// BEGIN ... END block runs to the END that closes it (CASE ... END inside it included) and keeps
// its closing "END;". Throws DatabaseError on a literal or comment without end.
QStringList splitScript(const QString& script);

// The parameter names of a statement in order of first appearance (":a ... :b ... :a" gives a, b),
// spelled as written. Names inside literals and comments are not parameters.
QStringList parameterNames(const QString& sql);

// The schemas of the host database; `schema.object` becomes the flat name `schema__object`.
bool isHostSchema(const QString& word);
QString flatName(const QStringList& parts);
// Back from a flat name to the dotted one, for messages.
QString dottedName(const QString& text);

// How the type of a result column is known beyond its declared type.
enum class ColumnDateHint { None, Date, DateIfSourceIsDate, DateIfParameterIsDate };

struct Step {
    enum class Kind { Statement, SequenceDraw, CreateSequence, Ignored };
    Kind kind = Kind::Statement;
    QString sql;            // the engine's text; parameters are ?1, ?2, ... (SQLite) or $1, $2, ...
    QStringList parameters; // upper-case parameter name of ?1, ?2, ...
    // Per parameter: it meets an arithmetic operator (`:a + :b`) or stands alone as a column of a
    // select list (`select :peso peso from dual`), so a server must be told that a number bound
    // there is a number; elsewhere it reads the text as the column or call wants.
    QVector<bool> typedByValue;
    QString sequence;     // SequenceDraw / CreateSequence: flat sequence name
    QString alias;        // SequenceDraw: the result column
    qint64 start = 1;     // CreateSequence
    qint64 increment = 1; // CreateSequence
    bool returnsRows = false;
    QVector<ColumnDateHint> dateHints; // per result column of a query
    QVector<int> hintParameters;       // per result column: ?N of a DateIfParameterIsDate column
    QString dateProbeSql;              // SELECT of the source expressions of DateIfSourceIsDate columns
};

struct Translation {
    Target target = Target::SQLite;
    QVector<Step> steps;
    bool isBlock = false; // BEGIN ... END: the steps run as one unit
};

// Translates (and caches by statement text). Throws DatabaseError.
std::shared_ptr<const Translation> translate(const QString& oracleSql, Target target = Target::SQLite);

} // namespace dialect
