#include "oracle_dialect.h"

#include "database_error.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <mutex>

namespace dialect {
namespace {

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

DatabaseError unsupported(const QString& what) {
    return DatabaseError(DatabaseError::Category::Unsupported,
                         QStringLiteral("não suportado no banco embarcado: %1").arg(what));
}

// What is worked out from a statement's text, kept by text for every thread. Label layouts and the
// station's own statements are a bounded set of texts; the cache is dropped whole if something
// generates texts without end.
template <typename Value> class TextCache {
public:
    template <typename Compute> Value get(const QString& text, Compute compute) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_values.constFind(text);
            if (it != m_values.constEnd())
                return it.value();
        }
        Value value = compute(text);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_values.size() > 4000)
            m_values.clear();
        m_values.insert(text, value);
        return value;
    }

private:
    std::mutex m_mutex;
    QHash<QString, Value> m_values;
};

DatabaseError syntaxError(const QString& what) {
    return DatabaseError(DatabaseError::Category::Syntax, QStringLiteral("erro de sintaxe: %1").arg(what));
}

// The tree of a statement is walked recursively (rewrites, output, destruction), so its depth is
// bounded here rather than by the thread's stack; both bounds are far beyond what SQLite's own
// parser accepts, so no statement that could run is refused.
constexpr int kMaxNesting = 200;
// Operands of one chain of `||`, `+` and `-`. A `||` run becomes a balanced tree of calls, a few
// levels deep even at this bound.
constexpr int kMaxChainOperands = 5000;

} // namespace

QVector<Token> tokenize(const QString& sql) {
    QVector<Token> tokens;
    const int n = sql.size();
    int i = 0;
    auto push = [&](TokenKind kind, int from, int to) {
        tokens.push_back({kind, sql.mid(from, to - from), from, to});
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                throw syntaxError(QStringLiteral("comentário /* sem fim"));
            i = end + 2;
        } else if (c == u'\'') {
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    throw syntaxError(QStringLiteral("texto entre aspas simples sem fim"));
                if (sql[j] == u'\'') {
                    if (j + 1 < n && sql[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            push(TokenKind::String, i, j + 1);
            i = j + 1;
        } else if (c == u'"') {
            const int end = sql.indexOf(u'"', i + 1);
            if (end < 0)
                throw syntaxError(QStringLiteral("identificador entre aspas duplas sem fim"));
            push(TokenKind::QuotedIdentifier, i, end + 1);
            i = end + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            int j = i;
            while (j < n && sql[j].isDigit())
                ++j;
            if (j < n && sql[j] == u'.' && !(j + 1 < n && sql[j + 1] == u'.')) {
                ++j;
                while (j < n && sql[j].isDigit())
                    ++j;
            }
            if (j < n && (sql[j] == u'e' || sql[j] == u'E')) {
                int k = j + 1;
                if (k < n && (sql[k] == u'+' || sql[k] == u'-'))
                    ++k;
                if (k < n && sql[k].isDigit()) {
                    while (k < n && sql[k].isDigit())
                        ++k;
                    j = k;
                }
            }
            push(TokenKind::Number, i, j);
            i = j;
        } else if (c == u':' && i + 1 < n && isWordChar(sql[i + 1])) {
            int j = i + 1;
            while (j < n && isWordChar(sql[j]))
                ++j;
            tokens.push_back({TokenKind::Parameter, sql.mid(i + 1, j - i - 1), i, j});
            i = j;
        } else if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(sql[j]))
                ++j;
            push(TokenKind::Word, i, j);
            i = j;
        } else if (c == u'(' || c == u')' || c == u',' || c == u';' || c == u'.') {
            push(TokenKind::Punctuation, i, i + 1);
            ++i;
        } else {
            static const QStringList twoCharOperators = {"||", "<=", ">=", "<>", "!=", "^=", ":=", "=>"};
            const QString two = sql.mid(i, 2);
            if (twoCharOperators.contains(two)) {
                push(TokenKind::Operator, i, i + 2);
                i += 2;
            } else {
                push(TokenKind::Operator, i, i + 1);
                ++i;
            }
        }
    }
    return tokens;
}

QStringList splitScript(const QString& script) {
    const QVector<Token> tokens = tokenize(script);
    const auto isWord = [](const Token& t, QLatin1StringView word) {
        return t.kind == TokenKind::Word && t.text.compare(word, Qt::CaseInsensitive) == 0;
    };
    QStringList statements;
    int first = -1; // the current statement's first token
    int depth = 0;  // BEGIN and CASE still open in a block
    bool block = false;
    const auto flush = [&](int last) {
        if (first >= 0 && last >= first)
            statements << script.mid(tokens[first].begin, tokens[last].end - tokens[first].begin);
        first = -1;
        depth = 0;
        block = false;
    };
    for (int i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool semicolon = t.kind == TokenKind::Punctuation && t.text == u";";
        if (first < 0) {
            if (semicolon)
                continue;
            first = i;
            block = isWord(t, QLatin1StringView("BEGIN"));
        }
        if (block) {
            if (isWord(t, QLatin1StringView("BEGIN")) || isWord(t, QLatin1StringView("CASE")))
                ++depth;
            else if (isWord(t, QLatin1StringView("END")))
                --depth;
        }
        if (semicolon && depth <= 0)
            flush(block ? i : i - 1); // a block keeps its closing "END;"
    }
    flush(int(tokens.size()) - 1);
    return statements;
}

QStringList parameterNames(const QString& sql) {
    // Every query object asks this of its text, and label jobs make theirs anew for each label.
    static TextCache<QStringList> cache;
    return cache.get(sql, [](const QString& text) {
        QStringList names;
        QSet<QString> seen;
        for (const Token& t : tokenize(text)) {
            if (t.kind == TokenKind::Parameter && !seen.contains(t.text.toUpper())) {
                seen.insert(t.text.toUpper());
                names << t.text;
            }
        }
        return names;
    });
}

bool isHostSchema(const QString& word) {
    static const QSet<QString> schemas = {"VELDA",     "VELDA_PCP", "VELDA_VEN",
                                          "VELDA_PEC", "VELDA_FIS", "VELDA_MAT"};
    return schemas.contains(word.toUpper());
}

QString flatName(const QStringList& parts) {
    return parts.join(QStringLiteral("__")).toLower();
}

QString dottedName(const QString& text) {
    QString out = text;
    return out.replace(QStringLiteral("__"), QStringLiteral("."));
}

namespace {

// A token, or a parenthesised group of nodes.
struct Node {
    Token token;
    bool group = false;
    QVector<Node> children;
};

Node wordNode(const QString& text) {
    return Node{{TokenKind::Word, text}, false, {}};
}
Node punctNode(const QString& text) {
    return Node{{TokenKind::Punctuation, text}, false, {}};
}
Node opNode(const QString& text) {
    return Node{{TokenKind::Operator, text}, false, {}};
}
Node groupNode(QVector<Node> children) {
    return Node{{TokenKind::Punctuation, "("}, true, std::move(children)};
}

bool isWord(const Node& n, const char* upper) {
    return !n.group && n.token.kind == TokenKind::Word &&
           n.token.text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
}
bool isPunct(const Node& n, QChar c) {
    return !n.group && n.token.kind == TokenKind::Punctuation && n.token.text.size() == 1 &&
           n.token.text[0] == c;
}
bool isOp(const Node& n, const char* op) {
    return !n.group && n.token.kind == TokenKind::Operator && n.token.text == QLatin1String(op);
}

QVector<Node> buildTree(const QVector<Token>& tokens) {
    QVector<QVector<Node>> stack(1);
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::Punctuation && t.text == u"(") {
            if (stack.size() > kMaxNesting)
                throw unsupported(QStringLiteral("mais de %1 parênteses aninhados").arg(kMaxNesting));
            stack.push_back({});
        } else if (t.kind == TokenKind::Punctuation && t.text == u")") {
            if (stack.size() < 2)
                throw syntaxError(QStringLiteral("parêntese ')' sem '(' correspondente"));
            QVector<Node> children = stack.takeLast();
            stack.last().push_back(groupNode(std::move(children)));
        } else {
            stack.last().push_back(Node{t, false, {}});
        }
    }
    if (stack.size() != 1)
        throw syntaxError(QStringLiteral("parêntese '(' sem ')' correspondente"));
    return stack.first();
}

void writeNodes(const QVector<Node>& nodes, QString& out) {
    for (const Node& n : nodes) {
        if (!out.isEmpty() && !out.endsWith(u'('))
            out += u' ';
        if (n.group) {
            out += u'(';
            writeNodes(n.children, out);
            out += u')';
        } else {
            out += n.token.text;
        }
    }
}

QString emitText(const QVector<Node>& nodes) {
    QString out;
    writeNodes(nodes, out);
    return out;
}

// Words that end or join expressions rather than start an operand.
bool isKeyword(const QString& word) {
    static const QSet<QString> keywords = {
        "SELECT",  "FROM",   "WHERE",     "AND",       "OR",         "NOT",      "AS",         "ON",
        "JOIN",    "LEFT",   "RIGHT",     "INNER",     "OUTER",      "FULL",     "CROSS",      "GROUP",
        "BY",      "HAVING", "ORDER",     "ASC",       "DESC",       "NULLS",    "FIRST",      "LAST",
        "UNION",   "ALL",    "INTERSECT", "EXCEPT",    "MINUS",      "DISTINCT", "INTO",       "VALUES",
        "SET",     "UPDATE", "INSERT",    "DELETE",    "IS",         "IN",       "LIKE",       "BETWEEN",
        "ESCAPE",  "WHEN",   "THEN",      "ELSE",      "END",        "EXISTS",   "OVER",       "PARTITION",
        "ROWS",    "RANGE",  "LIMIT",     "OFFSET",    "WITH",       "CREATE",   "TABLE",      "INDEX",
        "PRIMARY", "KEY",    "DEFAULT",   "UNIQUE",    "REFERENCES", "CHECK",    "CONSTRAINT", "DROP",
        "ALTER",   "USING",  "NATURAL",   "RETURNING", "VIEW",       "TRIGGER",  "BEGIN",      "FOR"};
    return keywords.contains(word.toUpper());
}

// --- `||` with Oracle's precedence and NULL-as-empty meaning --------------------------------------

QVector<Node> rewriteConcat(const QVector<Node>& nodes, Target target);

int parsePrimary(const QVector<Node>& nodes, int i) {
    const int n = nodes.size();
    if (i >= n)
        return i;
    const Node& node = nodes[i];
    if (node.group)
        return i + 1;
    switch (node.token.kind) {
    case TokenKind::String:
    case TokenKind::Number:
    case TokenKind::Parameter:
        return i + 1;
    case TokenKind::QuotedIdentifier:
    case TokenKind::Word: {
        if (node.token.kind == TokenKind::Word) {
            if (isWord(node, "CASE")) {
                int depth = 0;
                for (int j = i; j < n; ++j) {
                    if (isWord(nodes[j], "CASE"))
                        ++depth;
                    else if (isWord(nodes[j], "END") && --depth == 0)
                        return j + 1;
                }
                return i; // unbalanced: leave it alone
            }
            if (!isWord(node, "NULL") && isKeyword(node.token.text))
                return i;
        }
        int j = i + 1;
        while (j + 1 < n && isPunct(nodes[j], u'.') &&
               (nodes[j + 1].token.kind == TokenKind::Word ||
                nodes[j + 1].token.kind == TokenKind::QuotedIdentifier || isOp(nodes[j + 1], "*")) &&
               !nodes[j + 1].group)
            j += 2;
        if (j < n && nodes[j].group) {
            ++j; // a call, maybe of a window function
            if (j + 1 < n && isWord(nodes[j], "OVER") && nodes[j + 1].group)
                j += 2;
        }
        return j;
    }
    default:
        return i;
    }
}

int parseFactor(const QVector<Node>& nodes, int i) {
    int j = i;
    while (j < nodes.size() && (isOp(nodes[j], "-") || isOp(nodes[j], "+")))
        ++j;
    const int end = parsePrimary(nodes, j);
    return end == j ? i : end;
}

int parseTerm(const QVector<Node>& nodes, int i) {
    int j = parseFactor(nodes, i);
    if (j == i)
        return i;
    while (j < nodes.size() && (isOp(nodes[j], "*") || isOp(nodes[j], "/") || isOp(nodes[j], "%"))) {
        const int k = parseFactor(nodes, j + 1);
        if (k == j + 1)
            break;
        j = k;
    }
    return j;
}

QVector<Node> rewriteConcat(const QVector<Node>& nodes, Target target) {
    QVector<Node> out;
    int i = 0;
    const int n = nodes.size();
    while (i < n) {
        // Try an additive expression (terms joined by + - ||) starting here; the arguments of a
        // call and a window after OVER belong to what precedes them.
        QVector<QPair<int, int>> terms;
        QStringList ops;
        const bool belongsToPrevious = nodes[i].group && i > 0 && !nodes[i - 1].group &&
                                       nodes[i - 1].token.kind == TokenKind::Word &&
                                       (isWord(nodes[i - 1], "OVER") || !isKeyword(nodes[i - 1].token.text));
        int end = belongsToPrevious ? i : parseTerm(nodes, i);
        bool hasConcat = false;
        if (end > i) {
            terms.push_back({i, end});
            while (end < n && (isOp(nodes[end], "||") || isOp(nodes[end], "+") || isOp(nodes[end], "-"))) {
                const int next = parseTerm(nodes, end + 1);
                if (next == end + 1)
                    break;
                if (terms.size() >= kMaxChainOperands)
                    throw unsupported(
                        QStringLiteral("expressão com mais de %1 operandos ligados por ||, + ou -")
                            .arg(kMaxChainOperands));
                ops << nodes[end].token.text;
                hasConcat = hasConcat || ops.last() == u"||";
                terms.push_back({end + 1, next});
                end = next;
            }
        }
        if (!hasConcat) {
            Node copy = nodes[i];
            if (copy.group)
                copy.children = rewriteConcat(copy.children, target);
            out.push_back(copy);
            ++i;
            continue;
        }
        auto termNodes = [&](int t) {
            return rewriteConcat(nodes.mid(terms[t].first, terms[t].second - terms[t].first), target);
        };
        // Concatenation is associative, so a run of `||` becomes a balanced tree of calls: a long
        // run stays a few levels deep for SQLite's parser and for the recursion here.
        std::function<QVector<Node>(const QVector<QVector<Node>>&, int, int)> concatTree =
            [&](const QVector<QVector<Node>>& operands, int from, int to) -> QVector<Node> {
            if (to - from == 1) {
                // A server does not turn a number or a date into text by itself: each operand
                // becomes Oracle's text of it first.
                if (target == Target::Postgres)
                    return QVector<Node>{wordNode("ora_text"), groupNode(operands[from])};
                return operands[from];
            }
            const int middle = from + (to - from + 1) / 2;
            QVector<Node> inner = concatTree(operands, from, middle);
            inner.push_back(punctNode(","));
            inner += concatTree(operands, middle, to);
            return {wordNode("ora_concat"), groupNode(inner)};
        };
        QVector<Node> acc = termNodes(0);
        for (int t = 1; t < terms.size(); ++t) {
            if (ops[t - 1] == u"||") {
                QVector<QVector<Node>> run{acc};
                while (t < terms.size() && ops[t - 1] == u"||")
                    run.push_back(termNodes(t++));
                --t;
                acc = concatTree(run, 0, run.size());
            } else {
                // One group for a whole run of + and -, which SQLite reads left to right as well.
                // After `||` the left side is text, which Oracle turns back into a number; a
                // server must be asked to.
                QVector<Node> inner = acc;
                if (target == Target::Postgres && t >= 2 && ops[t - 2] == u"||")
                    inner = {wordNode("to_number"), groupNode(acc)};
                for (; t < terms.size() && ops[t - 1] != u"||"; ++t) {
                    inner.push_back(opNode(ops[t - 1]));
                    inner += termNodes(t);
                }
                --t;
                acc = {groupNode(inner)};
            }
        }
        out += acc;
        i = end;
    }
    return out;
}

// --- nvl, nvl2 and decode on a server ------------------------------------------------------------
//
// A server types every expression before it runs: a function of its own would have to guess the
// type of an untyped parameter or NULL among its overloads, and refuses to. Written as coalesce and
// CASE, the types come from the other arguments, as Oracle converts them.

QVector<QVector<Node>> splitArguments(const QVector<Node>& children) {
    QVector<QVector<Node>> arguments(1);
    for (const Node& n : children) {
        if (isPunct(n, u','))
            arguments.push_back({});
        else
            arguments.last().push_back(n);
    }
    return arguments;
}

QVector<Node> rewriteServerCalls(const QVector<Node>& nodes) {
    QVector<Node> out;
    for (int i = 0; i < nodes.size(); ++i) {
        Node node = nodes[i];
        if (node.group) {
            node.children = rewriteServerCalls(node.children);
            out.push_back(node);
            // A subquery in FROM needs a name on the server; Oracle lets it go without one.
            const bool subquery = !node.children.isEmpty() && (isWord(node.children.first(), "SELECT") ||
                                                               isWord(node.children.first(), "WITH"));
            const bool inFrom = i > 0 && (isWord(nodes[i - 1], "FROM") || isWord(nodes[i - 1], "JOIN"));
            const bool named = i + 1 < nodes.size() && !nodes[i + 1].group &&
                               (nodes[i + 1].token.kind == TokenKind::QuotedIdentifier ||
                                (nodes[i + 1].token.kind == TokenKind::Word &&
                                 (isWord(nodes[i + 1], "AS") || !isKeyword(nodes[i + 1].token.text))));
            if (subquery && inFrom && !named)
                out.push_back(wordNode(QStringLiteral("ora_subquery_%1").arg(i)));
            continue;
        }
        const bool call =
            i + 1 < nodes.size() && nodes[i + 1].group && (i == 0 || !isPunct(nodes[i - 1], u'.'));
        if (!call || node.token.kind != TokenKind::Word) {
            out.push_back(node);
            continue;
        }
        const QVector<QVector<Node>> args = splitArguments(rewriteServerCalls(nodes[i + 1].children));
        // A whole number written alone is a number of any size and scale, as on Oracle: a
        // parameter it meets takes its type from it, and 20.3 must still fit there.
        const auto grouped = [](QVector<Node> arg) {
            if (arg.size() == 1 && !arg[0].group && arg[0].token.kind == TokenKind::Number &&
                !arg[0].token.text.contains(u'.'))
                arg[0].token.text += QStringLiteral("::numeric");
            return groupNode(arg);
        };
        if (isWord(node, "TO_CHAR") && args.size() == 1) {
            // Oracle's text of a number (".5"), or of a date in the session's format.
            out << wordNode("ora_text") << grouped(args[0]);
        } else if (isWord(node, "NVL") && args.size() == 2) {
            QVector<Node> inner{grouped(args[0]), punctNode(","), grouped(args[1])};
            out << wordNode("coalesce") << groupNode(inner);
        } else if (isWord(node, "NVL2") && args.size() == 3) {
            out << wordNode("CASE") << wordNode("WHEN") << grouped(args[0]) << wordNode("IS")
                << wordNode("NOT") << wordNode("NULL") << wordNode("THEN") << grouped(args[1])
                << wordNode("ELSE") << grouped(args[2]) << wordNode("END");
        } else if (isWord(node, "DECODE") && args.size() >= 3) {
            // The first match wins; NULL matches NULL.
            QVector<Node> expression{wordNode("CASE")};
            int k = 1;
            for (; k + 1 < args.size(); k += 2)
                expression << wordNode("WHEN") << grouped(args[0]) << wordNode("IS") << wordNode("NOT")
                           << wordNode("DISTINCT") << wordNode("FROM") << grouped(args[k]) << wordNode("THEN")
                           << grouped(args[k + 1]);
            if (k < args.size())
                expression << wordNode("ELSE") << grouped(args[k]);
            expression << wordNode("END");
            out << groupNode(expression);
        } else {
            out.push_back(node);
            continue;
        }
        ++i; // the arguments were written with the call
    }
    return out;
}

// --- ORDER BY: Oracle puts NULLs last ascending and first descending ------------------------------

QVector<Node> rewriteOrderBy(const QVector<Node>& nodes) {
    QVector<Node> out;
    const int n = nodes.size();
    auto endsClause = [](const Node& node) {
        static const char* const words[] = {"LIMIT",  "OFFSET", "FETCH", "FOR",   "UNION", "INTERSECT",
                                            "EXCEPT", "MINUS",  "ROWS",  "RANGE", "GROUPS"};
        for (const char* w : words)
            if (isWord(node, w))
                return true;
        return isPunct(node, u';');
    };
    auto closeTerm = [&](int termStart) {
        const int size = out.size();
        if (size - termStart <= 0)
            return;
        if (size - termStart >= 2 && isWord(out[size - 2], "NULLS"))
            return;
        if (isWord(out.last(), "DESC")) {
            out << wordNode("NULLS") << wordNode("FIRST");
        } else {
            out << wordNode("NULLS") << wordNode("LAST");
        }
    };
    int i = 0;
    while (i < n) {
        Node copy = nodes[i];
        if (copy.group)
            copy.children = rewriteOrderBy(copy.children);
        out.push_back(copy);
        if (i + 1 < n && isWord(nodes[i], "ORDER") && isWord(nodes[i + 1], "BY")) {
            out.push_back(nodes[i + 1]);
            i += 2;
            int termStart = out.size();
            while (i < n && !endsClause(nodes[i])) {
                if (isPunct(nodes[i], u',')) {
                    closeTerm(termStart);
                    out.push_back(nodes[i]);
                    termStart = out.size();
                } else {
                    Node inner = nodes[i];
                    if (inner.group)
                        inner.children = rewriteOrderBy(inner.children);
                    out.push_back(inner);
                }
                ++i;
            }
            closeTerm(termStart);
            continue;
        }
        ++i;
    }
    return out;
}

// --- Names, parameters, SYSDATE, USER, literals ---------------------------------------------------

void checkUnsupported(const QVector<Token>& tokens) {
    for (int i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TokenKind::Punctuation && t.text == u"(" && i + 2 < tokens.size() &&
            tokens[i + 1].text == u"+" && tokens[i + 2].text == u")")
            throw unsupported(QStringLiteral("junção externa (+); use LEFT JOIN"));
        if (t.kind != TokenKind::Word)
            continue;
        const QString upper = t.text.toUpper();
        if (upper == u"ROWNUM")
            throw unsupported(QStringLiteral("ROWNUM; use ROW_NUMBER() OVER (...)"));
        if (upper == u"CONNECT" && i + 1 < tokens.size() && tokens[i + 1].text.toUpper() == u"BY")
            throw unsupported(QStringLiteral("CONNECT BY"));
        if (upper == u"MERGE" && i == 0)
            throw unsupported(QStringLiteral("MERGE"));
        if (upper == u"NEXTVAL" || upper == u"CURRVAL")
            throw unsupported(
                QStringLiteral("%1 fora da forma 'SELECT sequência.NEXTVAL apelido FROM DUAL'").arg(upper));
        if (upper == u"DECLARE" && i == 0)
            throw unsupported(QStringLiteral("bloco PL/SQL com DECLARE"));
    }
}

class StatementTranslator {
public:
    StatementTranslator(Step& step, Target target) : m_step(step), m_target(target) {}

    // Rewrites names, parameters and literals token by token.
    QVector<Token> rewriteTokens(const QVector<Token>& in) {
        QVector<Token> out;
        const int n = in.size();
        // Per level of parentheses: whether the tokens are a select list (from SELECT to FROM).
        QVector<bool> inSelectList{false};
        for (int i = 0; i < n; ++i) {
            const Token& t = in[i];
            const bool afterDot = i > 0 && in[i - 1].kind == TokenKind::Punctuation && in[i - 1].text == u".";
            if (isPunctuation(t, u'('))
                inSelectList.push_back(false);
            else if (isPunctuation(t, u')') && inSelectList.size() > 1)
                inSelectList.pop_back();
            else if (isWordToken(t, "SELECT"))
                inSelectList.back() = true;
            else if (isWordToken(t, "FROM"))
                inSelectList.back() = false;
            switch (t.kind) {
            case TokenKind::Parameter: {
                const int index = parameterIndex(t.text);
                const auto isArithmetic = [&](int k) {
                    return k >= 0 && k < n && in[k].kind == TokenKind::Operator &&
                           (in[k].text == u"+" || in[k].text == u"-" || in[k].text == u"*" ||
                            in[k].text == u"/");
                };
                // A column of its own: after SELECT, DISTINCT or a comma of the list, before an alias,
                // FROM, a comma or the end.
                const bool aloneInSelectList =
                    inSelectList.back() && i > 0 &&
                    (isWordToken(in[i - 1], "SELECT") || isWordToken(in[i - 1], "DISTINCT") ||
                     isPunctuation(in[i - 1], u',')) &&
                    (i + 1 == n || in[i + 1].kind == TokenKind::Word ||
                     in[i + 1].kind == TokenKind::QuotedIdentifier || isPunctuation(in[i + 1], u','));
                if (isArithmetic(i - 1) || isArithmetic(i + 1) || aloneInSelectList)
                    m_step.typedByValue[index - 1] = true;
                out.push_back({TokenKind::Parameter,
                               (m_target == Target::Postgres ? QStringLiteral("$%1") : QStringLiteral("?%1"))
                                   .arg(index)});
                break;
            }
            case TokenKind::String:
                out.push_back(t.text == u"''" ? Token{TokenKind::Word, "NULL"} : t);
                break;
            case TokenKind::QuotedIdentifier:
                // Oracle folds the names written without quotes to upper case, the server to lower
                // case: "PESO" names the column written peso. A name with lower-case letters in it
                // is one of its own on both.
                out.push_back(m_target == Target::Postgres && t.text == t.text.toUpper()
                                  ? Token{TokenKind::QuotedIdentifier, t.text.toLower()}
                                  : t);
                break;
            case TokenKind::Operator:
                if (t.text == u"/") {
                    // Oracle divides exactly; SQLite would divide two integers as integers.
                    out.push_back({TokenKind::Operator, "*"});
                    out.push_back({TokenKind::Number, "1.0"});
                }
                out.push_back(t);
                break;
            case TokenKind::Word: {
                if (afterDot) {
                    out.push_back(t);
                    break;
                }
                QStringList chain{t.text};
                int j = i + 1;
                while (j + 1 < n && in[j].kind == TokenKind::Punctuation && in[j].text == u"." &&
                       in[j + 1].kind == TokenKind::Word) {
                    chain << in[j + 1].text;
                    j += 2;
                }
                const bool callFollows = j < n && in[j].kind == TokenKind::Punctuation && in[j].text == u"(";
                if (chain.size() >= 2 && isHostSchema(chain.first())) {
                    if (chain.size() > 3)
                        throw unsupported(
                            QStringLiteral("nome com mais de três partes (%1)").arg(chain.join('.')));
                    out.push_back({TokenKind::Word, flatName(chain)});
                    if (chain.size() == 3 && !callFollows) {
                        out.push_back({TokenKind::Punctuation, "("});
                        out.push_back({TokenKind::Punctuation, ")"});
                    }
                    i = j - 1;
                    break;
                }
                const QString upper = t.text.toUpper();
                const bool followedByDot =
                    i + 1 < n && in[i + 1].kind == TokenKind::Punctuation && in[i + 1].text == u".";
                if (chain.size() == 1 && !followedByDot && !callFollows &&
                    (upper == u"SYSDATE" || upper == u"USER")) {
                    // The server's own SYSDATE would not follow the session's clock.
                    const bool server = m_target == Target::Postgres;
                    out.push_back({TokenKind::Word, upper == u"USER" ? "ora_user"
                                                    : server         ? "ora_sysdate"
                                                                     : "sysdate"});
                    out.push_back({TokenKind::Punctuation, "("});
                    out.push_back({TokenKind::Punctuation, ")"});
                } else if (upper == u"MINUS") {
                    out.push_back({TokenKind::Word, "EXCEPT"});
                } else if (m_columnTypes && chain.size() == 1 && !callFollows) {
                    out.push_back({TokenKind::Word, serverColumnType(upper, t.text)});
                } else {
                    out.push_back(t);
                }
                break;
            }
            default:
                out.push_back(t);
            }
        }
        return out;
    }

    void finish(const QVector<Token>& oracleTokens) {
        // The schema's column types: SQLite keeps any value in any column, a server needs wide
        // integers, exact decimals and Oracle's date.
        m_columnTypes = m_target == Target::Postgres && oracleTokens.size() > 2 &&
                        (isWordToken(oracleTokens[0], "CREATE") || isWordToken(oracleTokens[0], "ALTER")) &&
                        isWordToken(oracleTokens[1], "TABLE");
        const QVector<Token> rewritten = rewriteTokens(oracleTokens);
        QVector<Node> tree = buildTree(rewritten);
        const QString first = oracleTokens.isEmpty() ? QString() : oracleTokens.first().text.toUpper();
        m_step.returnsRows =
            first == u"SELECT" || first == u"WITH" || first == u"VALUES" || first == u"PRAGMA";
        if (first == u"SELECT")
            collectDateHints(tree);
        if (m_target == Target::Postgres)
            tree = rewriteServerCalls(tree);
        tree = rewriteOrderBy(rewriteConcat(tree, m_target));
        m_step.sql = emitText(tree);
    }

private:
    static bool isPunctuation(const Token& t, QChar c) {
        return t.kind == TokenKind::Punctuation && t.text.size() == 1 && t.text[0] == c;
    }
    static bool isWordToken(const Token& t, const char* upper) {
        return t.kind == TokenKind::Word && t.text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
    }
    static QString serverColumnType(const QString& upper, const QString& written) {
        if (upper == u"INTEGER")
            return QStringLiteral("bigint");
        if (upper == u"REAL")
            return QStringLiteral("numeric");
        if (upper == u"DATE")
            return QStringLiteral("oracle.date");
        if (upper == u"BLOB")
            return QStringLiteral("bytea");
        return written;
    }

    int parameterIndex(const QString& name) {
        const QString upper = name.toUpper();
        int index = m_step.parameters.indexOf(upper);
        if (index < 0) {
            m_step.parameters << upper;
            m_step.typedByValue << false;
            index = m_step.parameters.size() - 1;
        }
        return index + 1;
    }

    // Result columns whose outermost call returns a date are dates even though SQLite only sees a
    // number; trunc/nvl/greatest/least return a date when their first argument is one.
    void collectDateHints(const QVector<Node>& tree) {
        static const QSet<QString> dateFunctions = {"sysdate", "to_date", "add_months", "last_day"};
        static const QSet<QString> passFunctions = {"trunc", "nvl", "greatest", "least", "round"};
        int i = 1;
        while (i < tree.size() && (isWord(tree[i], "DISTINCT") || isWord(tree[i], "ALL")))
            ++i;
        QVector<QVector<Node>> items(1);
        int fromAt = -1;
        for (; i < tree.size(); ++i) {
            if (isWord(tree[i], "FROM")) {
                fromAt = i;
                break;
            }
            if (isPunct(tree[i], u','))
                items.push_back({});
            else
                items.last().push_back(tree[i]);
        }
        std::function<ColumnDateHint(const QVector<Node>&, QString&)> hintOf =
            [&](const QVector<Node>& expr, QString& source) -> ColumnDateHint {
            if (expr.size() < 2 || expr[0].group || expr[0].token.kind != TokenKind::Word || !expr[1].group)
                return ColumnDateHint::None;
            const QString fn = expr[0].token.text.toLower();
            if (dateFunctions.contains(fn))
                return ColumnDateHint::Date;
            if (!passFunctions.contains(fn))
                return ColumnDateHint::None;
            QVector<Node> firstArg;
            bool secondArgIsText = false;
            int argIndex = 0;
            for (const Node& a : expr[1].children) {
                if (isPunct(a, u',')) {
                    ++argIndex;
                    continue;
                }
                if (argIndex == 0)
                    firstArg.push_back(a);
                else if (argIndex == 1 && a.token.kind == TokenKind::String)
                    secondArgIsText = true;
            }
            if (fn == u"trunc" && secondArgIsText)
                return ColumnDateHint::Date;
            const ColumnDateHint inner = hintOf(firstArg, source);
            if (inner != ColumnDateHint::None)
                return inner;
            bool plainColumn = !firstArg.isEmpty();
            for (int k = 0; k < firstArg.size(); ++k) {
                const bool expected = k % 2 == 0
                                          ? firstArg[k].token.kind == TokenKind::Word && !firstArg[k].group
                                          : isPunct(firstArg[k], u'.');
                plainColumn = plainColumn && expected;
            }
            if (!plainColumn || isWord(firstArg.first(), "NULL"))
                return ColumnDateHint::None;
            source = emitText(firstArg);
            return ColumnDateHint::DateIfSourceIsDate;
        };
        QStringList probes;
        bool anyStar = false;
        QVector<ColumnDateHint> hints;
        QVector<int> parameters;
        for (const QVector<Node>& item : items) {
            for (int k = 0; k < item.size(); ++k)
                anyStar = anyStar ||
                          (isOp(item[k], "*") && (item.size() == 1 || (k > 0 && isPunct(item[k - 1], u'.'))));
            // Drop a trailing alias: `expr alias` or `expr AS alias`.
            QVector<Node> expr = item;
            if (expr.size() >= 2 && !expr.last().group &&
                (expr.last().token.kind == TokenKind::QuotedIdentifier ||
                 (expr.last().token.kind == TokenKind::Word && !isKeyword(expr.last().token.text)))) {
                expr.removeLast();
                if (!expr.isEmpty() && isWord(expr.last(), "AS"))
                    expr.removeLast();
            }
            QString source;
            ColumnDateHint hint = hintOf(expr, source);
            int parameter = 0;
            if (expr.size() == 1 && expr[0].token.kind == TokenKind::Parameter) {
                // A bound date selected as it is comes back as a date.
                hint = ColumnDateHint::DateIfParameterIsDate;
                parameter = expr[0].token.text.mid(1).toInt();
            }
            if (hint == ColumnDateHint::DateIfSourceIsDate)
                probes << source;
            hints << hint;
            parameters << parameter;
        }
        if (anyStar)
            return; // `t.*` widens the list: positions no longer line up with columns
        m_step.dateHints = hints;
        m_step.hintParameters = parameters;
        if (!probes.isEmpty() && fromAt >= 0) {
            QVector<Node> from;
            for (int k = fromAt; k < tree.size(); ++k) {
                static const char* const ends[] = {"WHERE",     "GROUP",  "HAVING", "ORDER", "UNION",
                                                   "INTERSECT", "EXCEPT", "MINUS",  "LIMIT", "WINDOW"};
                bool stop = false;
                for (const char* e : ends)
                    stop = stop || isWord(tree[k], e);
                if (stop)
                    break;
                from.push_back(tree[k]);
            }
            m_step.dateProbeSql = QStringLiteral("SELECT %1 %2").arg(probes.join(", "), emitText(from));
        }
    }

    Step& m_step;
    Target m_target;
    bool m_columnTypes = false;
};

// Reads `a.b.c` from position i; returns the position after it.
int readNameChain(const QVector<Token>& t, int i, QStringList& chain) {
    while (i < t.size() && t[i].kind == TokenKind::Word) {
        chain << t[i].text;
        if (i + 2 < t.size() && t[i + 1].kind == TokenKind::Punctuation && t[i + 1].text == u"." &&
            t[i + 2].kind == TokenKind::Word)
            i += 2;
        else
            return i + 1;
    }
    return i;
}

qint64 parseSequenceNumber(const QVector<Token>& tokens, int& i) {
    bool negative = false;
    if (i < tokens.size() && tokens[i].text == u"-") {
        negative = true;
        ++i;
    }
    if (i >= tokens.size() || tokens[i].kind != TokenKind::Number)
        throw syntaxError(QStringLiteral("número esperado em CREATE SEQUENCE"));
    const qint64 value = tokens[i++].text.toLongLong();
    return negative ? -value : value;
}

Step translateCreateSequence(const QVector<Token>& tokens) {
    Step step;
    step.kind = Step::Kind::CreateSequence;
    QStringList chain;
    int i = readNameChain(tokens, 2, chain);
    if (chain.isEmpty())
        throw syntaxError(QStringLiteral("nome da sequência esperado"));
    step.sequence = flatName(chain);
    while (i < tokens.size()) {
        const QString word = tokens[i].text.toUpper();
        if (word == u"START" && i + 1 < tokens.size() && tokens[i + 1].text.toUpper() == u"WITH") {
            i += 2;
            step.start = parseSequenceNumber(tokens, i);
        } else if (word == u"INCREMENT" && i + 1 < tokens.size() && tokens[i + 1].text.toUpper() == u"BY") {
            i += 2;
            step.increment = parseSequenceNumber(tokens, i);
        } else {
            ++i; // NOCACHE, NOCYCLE, MINVALUE n ... mean nothing here
        }
    }
    return step;
}

// `SELECT [schema.]seq.NEXTVAL [AS] alias FROM DUAL`
bool matchSequenceDraw(const QVector<Token>& t, Step& step) {
    if (t.size() < 6 || t[0].text.toUpper() != u"SELECT")
        return false;
    QStringList chain;
    int i = readNameChain(t, 1, chain);
    if (chain.size() < 2 || chain.last().toUpper() != u"NEXTVAL")
        return false;
    chain.removeLast();
    QString alias = QStringLiteral("NEXTVAL");
    if (i < t.size() && t[i].text.toUpper() == u"AS")
        ++i;
    if (i < t.size() && t[i].text.toUpper() != u"FROM") {
        alias = t[i].text;
        if (t[i].kind == TokenKind::QuotedIdentifier)
            alias = alias.mid(1, alias.size() - 2);
        ++i;
    }
    if (i + 2 != t.size() || t[i].text.toUpper() != u"FROM" || t[i + 1].text.toUpper() != u"DUAL")
        return false;
    step.kind = Step::Kind::SequenceDraw;
    step.sequence = flatName(chain);
    step.alias = alias;
    step.returnsRows = true;
    return true;
}

// A routine named alone as a statement of a block: `VELDA.SET_NLS_PARAMETERS` or `pkg.proc(:a, 1)`.
bool isCallStatement(const QVector<Token>& t) {
    if (t.isEmpty() || t[0].kind != TokenKind::Word)
        return false;
    static const QSet<QString> statementWords = {"SELECT", "INSERT", "UPDATE", "DELETE",   "CREATE", "DROP",
                                                 "ALTER",  "WITH",   "COMMIT", "ROLLBACK", "SET",    "NULL"};
    if (statementWords.contains(t[0].text.toUpper()))
        return false;
    QStringList chain;
    const int i = readNameChain(t, 0, chain);
    if (i == t.size())
        return true;
    if (t[i].text != u"(" || t.last().text != u")")
        return false;
    int depth = 0;
    for (int k = i; k < t.size(); ++k) {
        if (t[k].text == u"(" && t[k].kind == TokenKind::Punctuation)
            ++depth;
        else if (t[k].text == u")" && t[k].kind == TokenKind::Punctuation && --depth == 0 &&
                 k != t.size() - 1)
            return false;
    }
    return true;
}

Step translateStatement(QVector<Token> tokens, bool inBlock, Target target) {
    Step step;
    const QString first = tokens.first().text.toUpper();
    const QString second = tokens.size() > 1 ? tokens[1].text.toUpper() : QString();
    if (first == u"SET" && second == u"ROLE") {
        step.kind = Step::Kind::Ignored; // the embedded database has no roles
        return step;
    }
    if (inBlock && first == u"NULL" && tokens.size() == 1) {
        step.kind = Step::Kind::Ignored;
        return step;
    }
    if (inBlock && (first == u"COMMIT" || first == u"ROLLBACK"))
        throw unsupported(QStringLiteral("%1 dentro de um bloco BEGIN ... END").arg(first));
    if (first == u"CREATE" && second == u"SEQUENCE")
        return translateCreateSequence(tokens);
    if (matchSequenceDraw(tokens, step))
        return step;
    checkUnsupported(tokens);
    if (inBlock && isCallStatement(tokens)) {
        // A procedure call runs as the SELECT of the function registered under its flat name.
        QStringList chain;
        const int i = readNameChain(tokens, 0, chain);
        QVector<Token> call{{TokenKind::Word, "SELECT"}, {TokenKind::Word, flatName(chain)}};
        if (i < tokens.size()) {
            call += tokens.mid(i);
        } else {
            call.push_back({TokenKind::Punctuation, "("});
            call.push_back({TokenKind::Punctuation, ")"});
        }
        StatementTranslator(step, target).finish(call);
        step.returnsRows = false;
        return step;
    }
    if (first == u"DELETE" && second != u"FROM")
        tokens.insert(1, {TokenKind::Word, "FROM"});
    StatementTranslator(step, target).finish(tokens);
    return step;
}

std::shared_ptr<const Translation> translateUncached(const QString& sql, Target target) {
    QVector<Token> tokens = tokenize(sql);
    while (!tokens.isEmpty() && tokens.last().kind == TokenKind::Punctuation && tokens.last().text == u";")
        tokens.removeLast();
    if (tokens.isEmpty())
        throw syntaxError(QStringLiteral("comando SQL vazio"));
    if (tokens.first().kind == TokenKind::Word && tokens.first().text.toUpper() == u"DECLARE")
        throw unsupported(QStringLiteral("bloco PL/SQL com DECLARE"));
    auto translation = std::make_shared<Translation>();
    translation->target = target;
    if (tokens.first().text.toUpper() == u"BEGIN") {
        if (tokens.last().text.toUpper() != u"END")
            throw syntaxError(QStringLiteral("bloco BEGIN sem END"));
        translation->isBlock = true;
        QVector<Token> current;
        int depth = 0;
        auto flush = [&] {
            if (!current.isEmpty())
                translation->steps.push_back(translateStatement(current, true, target));
            current.clear();
        };
        for (int i = 1; i < tokens.size() - 1; ++i) {
            const Token& t = tokens[i];
            if (t.kind == TokenKind::Punctuation && t.text == u"(")
                ++depth;
            else if (t.kind == TokenKind::Punctuation && t.text == u")")
                --depth;
            if (depth == 0 && t.kind == TokenKind::Punctuation && t.text == u";")
                flush();
            else
                current.push_back(t);
        }
        flush();
        return translation;
    }
    // Several statements separated by ';' are not one statement.
    for (const Token& t : tokens)
        if (t.kind == TokenKind::Punctuation && t.text == u";")
            throw syntaxError(
                QStringLiteral("mais de um comando no mesmo texto; use um bloco BEGIN ... END"));
    translation->steps.push_back(translateStatement(tokens, false, target));
    return translation;
}

} // namespace

std::shared_ptr<const Translation> translate(const QString& oracleSql, Target target) {
    // SQLite reads a statement only up to a NUL: the rest (a WHERE, say) would be dropped unseen.
    const qsizetype nul = oracleSql.indexOf(QChar(u'\0'));
    if (nul >= 0)
        throw DatabaseError(DatabaseError::Category::Syntax,
                            QStringLiteral("o comando contém um caractere nulo (posição %1)").arg(nul + 1));
    static TextCache<std::shared_ptr<const Translation>> sqliteCache;
    static TextCache<std::shared_ptr<const Translation>> serverCache;
    return (target == Target::Postgres ? serverCache : sqliteCache)
        .get(oracleSql, [target](const QString& sql) { return translateUncached(sql, target); });
}

} // namespace dialect
