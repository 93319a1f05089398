#pragma once

// Reads QML documents and JavaScript modules and checks every member they use on the objects
// start-up publishes as context properties against those objects' QMetaObject: calls need a public
// method of that name taking that many arguments, reads a property or method, writes a writable
// property, and the handlers of a Connections element a signal of the target taking at least as
// many arguments as the handler names.
//
// It follows the objects through the names the QML gives them: a property declared from a context
// property (`property var _events: typeof eventManager !== "undefined" ? eventManager : null`), a
// value handed to another component's property (`events: tab._events`, `{ _events: _events }`), a
// local variable, a parameter of a JavaScript module's function that callers pass the object to,
// and object-typed properties of a checked object (`eventManager.eventModel.count`). A name that
// means different objects in different places is left unchecked and listed as ambiguous.

#include <QDir>
#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QmlContract
{
public:
    struct Problem
    {
        QString file;
        int line = 0;
        QString text;
        QString toString() const { return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(text); }
    };

    void addObject(const QString &contextName, const QMetaObject *meta) { m_objects.insert(contextName, meta); }
    // `path` as the documents see each other (":/pages/X.qml" or "qrc:/..."), for relative imports.
    void addSource(const QString &path, const QString &text)
    {
        File f;
        f.path = path;
        f.js = path.endsWith(QLatin1String(".js")) || path.endsWith(QLatin1String(".mjs"));
        f.toks = tokenize(text);
        m_files.append(f);
    }

    QList<Problem> check()
    {
        m_problems.clear();
        m_checked.clear();
        for (File &f : m_files)
            collect(f);
        // Names resolve through each other (a declaration from an injected value, a module's
        // parameter from a caller's declaration): settle them before checking.
        for (int round = 0; round < 8; ++round) {
            if (!settle())
                break;
        }
        for (File &f : m_files)
            checkFile(f);
        return m_problems;
    }

    // How many uses were checked per published object (class name), for a check that checks something.
    const QHash<QString, int> &checkedPerClass() const { return m_checked; }
    // Names that stand for different objects in different documents; uses through them are skipped.
    QStringList ambiguousNames() const
    {
        QStringList out;
        for (auto it = m_global.cbegin(); it != m_global.cend(); ++it) {
            if (it.value().size() > 1)
                out.append(it.key());
        }
        out.sort();
        return out;
    }

    // The string literals of a QML document or JavaScript module (an escape gives the character after
    // its backslash), comments left out.
    static QStringList stringLiterals(const QString &text)
    {
        QStringList out;
        for (const Tok &t : tokenize(text)) {
            if (t.kind == String && !t.text.isEmpty())
                out.append(t.text);
        }
        return out;
    }

private:
    enum Kind { Ident, Number, String, Punct };
    struct Tok
    {
        Kind kind;
        QString text;
        int line;
    };
    struct Range
    {
        int begin = 0; // first token
        int end = 0;   // one past the last token
    };
    struct Local
    {
        QString name;
        Range scope;
        Range expr; // empty: no value (a parameter or a bare declaration)
        bool objectId = false; // a QML object's id: its members are QML names
        QString module; // for parameters of a module's function: its file and function and index
        QString function;
        int index = -1;
    };
    struct File
    {
        QString path;
        bool js = false;
        QList<Tok> toks;
        QHash<QString, QString> imports;        // alias -> module path
        QMultiHash<QString, Range> declarations; // property name -> value
        QList<QPair<QString, Range>> injections; // name: value (bindings and object literals)
        QList<Local> locals;
        QMultiHash<QString, int> localsByName;
        QList<Range> connections; // the { } of each Connections element
    };
    using Meta = const QMetaObject *;

    // ------------------------------------------------------------------ tokens

    static bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$'); }
    static bool identPart(QChar c) { return identStart(c) || c.isDigit(); }

    static QList<Tok> tokenize(const QString &s)
    {
        static const QStringList ops3 = {"===", "!==", "...", ">>>", "**=", "<<=", ">>="};
        static const QStringList ops2 = {"==", "!=", "=>", "?.", "&&", "||", "++", "--", "+=", "-=", "*=",
                                         "/=", "<=", ">=", "??", "%=", "&=", "|=", "<<", ">>", "**"};
        QList<Tok> out;
        int line = 1;
        const int n = s.size();
        auto regexAllowed = [&out] {
            if (out.isEmpty())
                return true;
            const Tok &p = out.last();
            if (p.kind == Punct)
                return p.text != QLatin1String(")") && p.text != QLatin1String("]") && p.text != QLatin1String("}");
            return p.kind == Ident && (p.text == QLatin1String("return") || p.text == QLatin1String("typeof")
                                       || p.text == QLatin1String("case") || p.text == QLatin1String("in"));
        };
        for (int i = 0; i < n;) {
            const QChar c = s.at(i);
            if (c == QLatin1Char('\n')) {
                ++line;
                ++i;
                continue;
            }
            if (c.isSpace()) {
                ++i;
                continue;
            }
            if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
                while (i < n && s.at(i) != QLatin1Char('\n'))
                    ++i;
                continue;
            }
            if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
                i += 2;
                while (i + 1 < n && !(s.at(i) == QLatin1Char('*') && s.at(i + 1) == QLatin1Char('/'))) {
                    if (s.at(i) == QLatin1Char('\n'))
                        ++line;
                    ++i;
                }
                i += 2;
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
                const int startLine = line;
                QString text;
                ++i;
                while (i < n && s.at(i) != c) {
                    if (s.at(i) == QLatin1Char('\\') && i + 1 < n) {
                        text += s.at(i + 1);
                        i += 2;
                        continue;
                    }
                    if (s.at(i) == QLatin1Char('\n'))
                        ++line;
                    text += s.at(i++);
                }
                ++i;
                out.append({String, text, startLine});
                continue;
            }
            if (c == QLatin1Char('/') && regexAllowed()) {
                // A regular expression literal: skip it, classes and escapes included.
                ++i;
                bool inClass = false;
                while (i < n && s.at(i) != QLatin1Char('\n')) {
                    const QChar r = s.at(i);
                    if (r == QLatin1Char('\\')) {
                        i += 2;
                        continue;
                    }
                    if (r == QLatin1Char('['))
                        inClass = true;
                    else if (r == QLatin1Char(']'))
                        inClass = false;
                    else if (r == QLatin1Char('/') && !inClass)
                        break;
                    ++i;
                }
                ++i;
                while (i < n && s.at(i).isLetter())
                    ++i;
                out.append({String, QString(), line});
                continue;
            }
            if (identStart(c)) {
                const int start = i;
                while (i < n && identPart(s.at(i)))
                    ++i;
                out.append({Ident, s.mid(start, i - start), line});
                continue;
            }
            if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s.at(i + 1).isDigit())) {
                const int start = i;
                while (i < n && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('.')))
                    ++i;
                out.append({Number, s.mid(start, i - start), line});
                continue;
            }
            bool matched = false;
            for (const QStringList *ops : {&ops3, &ops2}) {
                for (const QString &op : *ops) {
                    if (s.mid(i, op.size()) == op) {
                        out.append({Punct, op, line});
                        i += op.size();
                        matched = true;
                        break;
                    }
                }
                if (matched)
                    break;
            }
            if (!matched)
                out.append({Punct, QString(c), line}), ++i;
        }
        return out;
    }

    static bool is(const QList<Tok> &t, int i, const char *text)
    {
        return i >= 0 && i < t.size() && t[i].kind != String && t[i].text == QLatin1String(text);
    }
    static bool isIdent(const QList<Tok> &t, int i) { return i >= 0 && i < t.size() && t[i].kind == Ident; }
    static bool isDot(const QList<Tok> &t, int i) { return is(t, i, ".") || is(t, i, "?."); }

    // Index of the bracket that closes the one at `open`, or the end.
    static int matching(const QList<Tok> &t, int open)
    {
        const QString o = t[open].text;
        const QString c = o == QLatin1String("(") ? QStringLiteral(")")
                          : o == QLatin1String("[") ? QStringLiteral("]") : QStringLiteral("}");
        int depth = 0;
        for (int i = open; i < t.size(); ++i) {
            if (t[i].kind != Punct)
                continue;
            if (t[i].text == o)
                ++depth;
            else if (t[i].text == c && --depth == 0)
                return i;
        }
        return t.size();
    }

    static bool opensGroup(const Tok &t) { return t.kind == Punct && (t.text == "(" || t.text == "[" || t.text == "{"); }
    static bool closesGroup(const Tok &t) { return t.kind == Punct && (t.text == ")" || t.text == "]" || t.text == "}"); }
    // A token after which an expression goes on past a line end.
    static bool continues(const Tok &t)
    {
        if (t.kind != Punct)
            return t.kind == Ident && (t.text == "typeof" || t.text == "new" || t.text == "in" || t.text == "instanceof");
        return !closesGroup(t) && t.text != ";" && t.text != "++" && t.text != "--";
    }
    static bool startsContinuation(const Tok &t)
    {
        static const QStringList ops = {"?", ":", ".", "?.", "&&", "||", "??", "+", "-", "*", "/", "%", "==", "===",
                                        "!=", "!==", "<", ">", "<=", ">=", "=>"};
        return t.kind == Punct && ops.contains(t.text);
    }

    // The value of a binding or declaration starting at `from`: up to a `;`, a closing bracket or
    // `,` at its own level, or a line end where the expression is complete.
    static Range valueRange(const QList<Tok> &t, int from)
    {
        Range r{from, from};
        if (from >= t.size())
            return r;
        if (opensGroup(t[from]) && t[from].text == "{") {
            r.end = matching(t, from) + 1; // a block
            return r;
        }
        int depth = 0;
        int i = from;
        for (; i < t.size(); ++i) {
            const Tok &k = t[i];
            if (i > from && depth == 0) {
                if (k.kind == Punct && (k.text == ";" || k.text == "," || closesGroup(k)))
                    break;
                if (k.line > t[i - 1].line && !continues(t[i - 1]) && !startsContinuation(k))
                    break;
            }
            if (opensGroup(k))
                ++depth;
            else if (closesGroup(k)) {
                if (depth == 0)
                    break;
                --depth;
            }
        }
        r.end = i;
        return r;
    }

    // Top-level comma-separated pieces of the group opened at `open`.
    static QList<Range> arguments(const QList<Tok> &t, int open, bool *spread = nullptr)
    {
        QList<Range> out;
        const int close = matching(t, open);
        if (close == open + 1)
            return out;
        int start = open + 1;
        int depth = 0;
        for (int i = open + 1; i <= close && i < t.size(); ++i) {
            if (i == close || (depth == 0 && is(t, i, ","))) {
                out.append({start, i});
                start = i + 1;
                continue;
            }
            if (spread && depth == 0 && is(t, i, "..."))
                *spread = true;
            if (opensGroup(t[i]))
                ++depth;
            else if (closesGroup(t[i]))
                --depth;
        }
        return out;
    }

    // ------------------------------------------------------------------ collecting

    static Range innermostBlock(const QList<Tok> &t, int pos)
    {
        int depth = 0;
        for (int i = pos - 1; i >= 0; --i) {
            if (is(t, i, "}"))
                ++depth;
            else if (is(t, i, "{")) {
                if (depth == 0)
                    return {i, matching(t, i) + 1};
                --depth;
            }
        }
        return {0, int(t.size())};
    }

    void collect(File &f)
    {
        const QList<Tok> &t = f.toks;
        const QString dir = f.path.left(f.path.lastIndexOf(QLatin1Char('/')));
        for (int i = 0; i < t.size(); ++i) {
            // import "../js/X.js" as X
            if (is(t, i, "import") && i + 3 < t.size() && t[i + 1].kind == String && is(t, i + 2, "as")
                && isIdent(t, i + 3) && t[i + 1].text.endsWith(QLatin1String(".js"))) {
                f.imports.insert(t[i + 3].text, QDir::cleanPath(dir + QLatin1Char('/') + t[i + 1].text));
                continue;
            }
            // [readonly|required|default] property <type> name: value
            if (is(t, i, "property") && isIdent(t, i + 1)) {
                int nameAt = i + 2;
                if (is(t, i + 2, "<")) { // list<...>
                    nameAt = i + 3;
                    while (nameAt < t.size() && !is(t, nameAt, ">"))
                        ++nameAt;
                    ++nameAt;
                }
                if (isIdent(t, nameAt) && is(t, nameAt + 1, ":"))
                    f.declarations.insert(t[nameAt].text, valueRange(t, nameAt + 2));
                else if (isIdent(t, nameAt))
                    f.declarations.insert(t[nameAt].text, Range{});
                continue;
            }
            // name: value, in an object literal or as a binding of a QML object
            if (isIdent(t, i) && is(t, i + 1, ":") && !is(t, i - 1, "property") && !isIdent(t, i - 1)) {
                const bool objectStart = i == 0 || is(t, i - 1, "{") || is(t, i - 1, ",") || is(t, i - 1, ";")
                                         || (t[i].line > t[i - 1].line && !is(t, i - 1, "?") && !isDot(t, i - 1));
                // A view's `model:` is its data source: `model.x` in a delegate is a row's role,
                // never a member of the object behind the view.
                if (objectStart && t[i].text != QLatin1String("case") && t[i].text != QLatin1String("default")
                    && t[i].text != QLatin1String("model"))
                    f.injections.append({t[i].text, valueRange(t, i + 2)});
            }
            // id: name - the document's own object under that name
            if (is(t, i, "id") && is(t, i + 1, ":") && isIdent(t, i + 2) && !isDot(t, i - 1)) {
                Local l;
                l.name = t[i + 2].text;
                l.scope = {0, int(t.size())};
                l.objectId = true;
                f.locals.append(l);
            }
            // var / let / const name [= value]
            if ((is(t, i, "var") || is(t, i, "let") || is(t, i, "const")) && isIdent(t, i + 1) && !is(t, i - 1, "property")) {
                Local l;
                l.name = t[i + 1].text;
                l.scope = innermostBlock(t, i);
                if (is(t, i + 2, "="))
                    l.expr = valueRange(t, i + 3);
                f.locals.append(l);
                continue;
            }
            // function [name](params) { body }
            if (is(t, i, "function")) {
                int p = i + 1;
                QString name;
                if (isIdent(t, p))
                    name = t[p++].text;
                if (!is(t, p, "("))
                    continue;
                const int close = matching(t, p);
                const int body = close + 1;
                const Range scope{body, is(t, body, "{") ? matching(t, body) + 1 : body};
                int index = 0;
                for (const Range &a : arguments(t, p)) {
                    if (a.end > a.begin && isIdent(t, a.begin)) {
                        Local l;
                        l.name = t[a.begin].text;
                        l.scope = scope;
                        if (!name.isEmpty()) {
                            l.module = f.path;
                            l.function = name;
                            l.index = index;
                        }
                        f.locals.append(l);
                    }
                    ++index;
                }
                continue;
            }
            // (params) => ... and name => ...
            if (is(t, i, "=>")) {
                QList<int> names;
                if (is(t, i - 1, ")")) {
                    int open = i - 1;
                    for (int depth = 0; open >= 0; --open) {
                        if (is(t, open, ")"))
                            ++depth;
                        else if (is(t, open, "(") && --depth == 0)
                            break;
                    }
                    for (const Range &a : arguments(t, open))
                        if (a.end > a.begin && isIdent(t, a.begin))
                            names.append(a.begin);
                } else if (isIdent(t, i - 1)) {
                    names.append(i - 1);
                }
                const Range scope = is(t, i + 1, "{") ? Range{i + 1, matching(t, i + 1) + 1} : valueRange(t, i + 1);
                for (int at : names) {
                    Local l;
                    l.name = t[at].text;
                    l.scope = scope;
                    f.locals.append(l);
                }
            }
            // catch (e)
            if (is(t, i, "catch") && is(t, i + 1, "(") && isIdent(t, i + 2)) {
                Local l;
                l.name = t[i + 2].text;
                l.scope = innermostBlock(t, matching(t, i + 1) + 2);
                f.locals.append(l);
            }
            if (is(t, i, "Connections") && is(t, i + 1, "{"))
                f.connections.append({i + 1, matching(t, i + 1) + 1});
        }
        for (int k = 0; k < f.locals.size(); ++k)
            f.localsByName.insert(f.locals[k].name, k);
    }

    // ------------------------------------------------------------------ resolving

    QHash<QString, QSet<Meta>> m_global;                   // name -> objects it stands for anywhere
    QHash<QString, QSet<Meta>> m_injected;                 // name -> objects handed in under that name
    QHash<QString, QSet<Meta>> m_params;                   // "module|function|index" -> objects passed
    QHash<const File *, QHash<QString, QSet<Meta>>> m_own; // per document: declared names

    static QString paramKey(const QString &module, const QString &function, int index)
    {
        return module + QLatin1Char('|') + function + QLatin1Char('|') + QString::number(index);
    }
    static Meta single(const QSet<Meta> &s) { return s.size() == 1 ? *s.begin() : nullptr; }

    const Local *localAt(const File &f, const QString &name, int pos) const
    {
        const Local *best = nullptr;
        for (auto it = f.localsByName.constFind(name); it != f.localsByName.cend() && it.key() == name; ++it) {
            const Local &l = f.locals[it.value()];
            if (pos < l.scope.begin || pos >= l.scope.end)
                continue;
            if (!best || l.scope.end - l.scope.begin < best->scope.end - best->scope.begin)
                best = &l;
        }
        return best;
    }

    // What a name stands for at a place in a document; nullptr for nothing known. `member`: the
    // name follows a dot (root.events), so it is a property, not a variable or a context property.
    Meta resolveName(const File &f, const QString &name, int pos, int depth, bool member) const
    {
        if (depth > 6)
            return nullptr;
        if (!member) {
            if (const Local *l = localAt(f, name, pos)) {
                if (l->index >= 0)
                    return single(m_params.value(paramKey(l->module, l->function, l->index)));
                if (l->expr.end > l->expr.begin)
                    return resolveExpr(f, l->expr, depth + 1);
                return nullptr; // a parameter or variable of its own: not one of ours
            }
            if (m_objects.contains(name))
                return m_objects.value(name);
        }
        const auto ownIt = m_own.constFind(&f);
        if (ownIt != m_own.cend() && ownIt->contains(name)) {
            const QSet<Meta> s = ownIt->value(name);
            // Declared here without a value of ours (`property var events: null`): what is handed in.
            return s.isEmpty() ? single(m_injected.value(name)) : single(s);
        }
        return single(m_global.value(name));
    }

    // What an expression stands for: the one object every name chain in it agrees on.
    Meta resolveExpr(const File &f, Range r, int depth) const
    {
        Meta found = nullptr;
        const QList<Tok> &t = f.toks;
        int level = 0;
        for (int i = r.begin; i < r.end && i < t.size(); ++i) {
            // Only the expression's own level: what is inside a call's arguments, an array, an
            // object or a QML object's body is not the value.
            if (opensGroup(t[i])) {
                ++level;
                continue;
            }
            if (closesGroup(t[i])) {
                --level;
                continue;
            }
            if (level > 0 || !isIdent(t, i) || isDot(t, i - 1) || is(t, i - 1, "typeof"))
                continue;
            static const QSet<QString> literals = {"null", "undefined", "true", "false", "typeof", "new", "this"};
            if (literals.contains(t[i].text))
                continue;
            int end = i;
            Meta m = walk(f, i, &end, depth, nullptr);
            // A name tested, compared, computed with or called is not the value.
            static const QStringList operators = {"&&", "?", "(", "[", "{", "===", "!==", "==", "!=", "<", ">",
                                                  "<=", ">=", "+", "-", "*", "/", "%", "instanceof", "in"};
            bool guard = is(t, i - 1, "!");
            for (const QString &op : operators)
                guard = guard || (end + 1 < t.size() && t[end + 1].kind != String && t[end + 1].text == op)
                        || (op.size() == 1 && QStringLiteral("+-*/%<>").contains(op) && is(t, i - 1, op.toLatin1().constData()));
            i = end;
            if (!m || guard)
                continue; // a test of the object, not the value
            if (found && found != m)
                return nullptr;
            found = m;
        }
        return found;
    }

    bool settle()
    {
        QHash<QString, QSet<Meta>> global;
        QHash<QString, QSet<Meta>> injected;
        QHash<QString, QSet<Meta>> params;
        QHash<const File *, QHash<QString, QSet<Meta>>> own;
        for (const File &f : m_files) {
            for (auto it = f.declarations.cbegin(); it != f.declarations.cend(); ++it) {
                Meta m = it.value().end > it.value().begin ? resolveExpr(f, it.value(), 0) : nullptr;
                auto &set = own[&f][it.key()];
                if (m) {
                    set.insert(m);
                    global[it.key()].insert(m);
                }
            }
            for (const auto &inj : f.injections) {
                if (Meta m = resolveExpr(f, inj.second, 0)) {
                    global[inj.first].insert(m);
                    injected[inj.first].insert(m);
                }
            }
            // Calls of module functions: Alias.fn(args), and fn(args) inside the module itself.
            const QList<Tok> &t = f.toks;
            for (int i = 0; i < t.size(); ++i) {
                QString module;
                int fnAt = -1;
                if (isIdent(t, i) && is(t, i + 1, ".") && isIdent(t, i + 2) && is(t, i + 3, "(")
                    && f.imports.contains(t[i].text) && !isDot(t, i - 1)) {
                    module = f.imports.value(t[i].text);
                    fnAt = i + 2;
                } else if (isIdent(t, i) && is(t, i + 1, "(") && !isDot(t, i - 1) && !is(t, i - 1, "function")) {
                    module = f.path;
                    fnAt = i;
                }
                if (fnAt < 0)
                    continue;
                int index = 0;
                for (const Range &a : arguments(t, fnAt + 1)) {
                    if (Meta m = resolveExpr(f, a, 0))
                        params[paramKey(module, t[fnAt].text, index)].insert(m);
                    ++index;
                }
            }
        }
        const bool changed = global != m_global || params != m_params || own != m_own || injected != m_injected;
        m_global = global;
        m_injected = injected;
        m_params = params;
        m_own = own;
        return changed;
    }

    // ------------------------------------------------------------------ members

    struct Use
    {
        enum Kind { Read, Write, Call } kind = Read;
        int argc = -1; // -1: not known (spread)
    };

    static QList<QMetaMethod> methods(Meta meta, const QString &name)
    {
        QList<QMetaMethod> out;
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (QString::fromLatin1(m.name()) != name)
                continue;
            if (m.methodType() == QMetaMethod::Signal || m.access() == QMetaMethod::Public)
                out.append(m);
        }
        return out;
    }
    static QMetaProperty property(Meta meta, const QString &name)
    {
        const int i = meta->indexOfProperty(name.toLatin1().constData());
        return i >= 0 ? meta->property(i) : QMetaProperty();
    }
    static bool hasEnumKey(Meta meta, const QString &name)
    {
        for (int i = 0; i < meta->enumeratorCount(); ++i) {
            bool ok = false;
            meta->enumerator(i).keyToValue(name.toLatin1().constData(), &ok);
            if (ok)
                return true;
        }
        return false;
    }
    // The object type an object-valued property leads to.
    static Meta objectType(const QMetaProperty &p)
    {
        return p.isValid() ? p.metaType().metaObject() : nullptr;
    }

    // Checks one use; returns the object the member leads to (an object-valued property).
    Meta checkMember(const File &f, int at, Meta meta, const QString &name, Use use, bool report)
    {
        if (report)
            m_checked[QString::fromLatin1(meta->className())] += 1;
        auto fail = [&](const QString &text) {
            if (report)
                m_problems.append({f.path, f.toks[at].line, QStringLiteral("%1.%2: %3").arg(
                                                                 QString::fromLatin1(meta->className()), name, text)});
        };
        const QMetaProperty prop = property(meta, name);
        const QList<QMetaMethod> ms = methods(meta, name);
        if (use.kind == Use::Call) {
            if (ms.isEmpty()) {
                if (name != QLatin1String("toString"))
                    fail(prop.isValid() ? QStringLiteral("called, but it is a property") : QStringLiteral("no such method"));
                return nullptr;
            }
            if (use.argc >= 0) {
                QList<int> counts;
                for (const QMetaMethod &m : ms)
                    counts.append(m.parameterCount());
                if (!counts.contains(use.argc)) {
                    std::sort(counts.begin(), counts.end());
                    QStringList taken;
                    for (int c : counts)
                        taken.append(QString::number(c));
                    fail(QStringLiteral("called with %1 argument(s), takes %2").arg(use.argc).arg(taken.join(" or ")));
                }
            }
            return nullptr;
        }
        if (prop.isValid()) {
            if (use.kind == Use::Write && !prop.isWritable())
                fail(QStringLiteral("written, but the property is read-only"));
            return objectType(prop);
        }
        if (use.kind == Use::Write) {
            fail(QStringLiteral("written, but there is no such property"));
            return nullptr;
        }
        if (ms.isEmpty() && !hasEnumKey(meta, name))
            fail(QStringLiteral("no such property or method"));
        return nullptr;
    }

    Use useAt(const File &f, int memberAt) const
    {
        const QList<Tok> &t = f.toks;
        Use u;
        if (is(t, memberAt + 1, "(")) {
            u.kind = Use::Call;
            bool spread = false;
            const int argc = int(arguments(t, memberAt + 1, &spread).size());
            u.argc = spread ? -1 : argc;
        } else if (is(t, memberAt + 1, "=") || is(t, memberAt + 1, "+=") || is(t, memberAt + 1, "-=")
                   || is(t, memberAt + 1, "++") || is(t, memberAt + 1, "--")) {
            u.kind = Use::Write;
        }
        return u;
    }

    // Walks the name chain that starts at `start` (a.b.c...), checking the members of every known
    // object on the way when `report` is set. Returns the object the whole chain stands for.
    Meta walk(const File &f, int start, int *end, int depth, bool *report)
    {
        const QList<Tok> &t = f.toks;
        Meta current = nullptr;
        bool stop = false;
        int i = start;
        for (;;) {
            if (!stop) {
                if (current) {
                    current = checkMember(f, i, current, t[i].text, useAt(f, i), report && *report);
                    if (!current)
                        stop = true; // a value or a call: the chain leaves our objects
                } else {
                    current = resolveName(f, t[i].text, i, depth, i != start);
                    // A variable or parameter of the code itself holds a plain value: its fields
                    // are not the QML's names.
                    const Local *local = !current && i == start ? localAt(f, t[i].text, i) : nullptr;
                    if (local && !local->objectId)
                        stop = true;
                }
            }
            // A helper's parameter that callers hand our objects to, indexed by a name chosen at
            // run time (obj[name].apply(...)): no use through it can be checked.
            if (!current && i == start && is(t, i + 1, "[") && report && *report) {
                const Local *l = localAt(f, t[i].text, i);
                const QSet<Meta> passed = l && l->index >= 0 ? m_params.value(paramKey(l->module, l->function, l->index)) : QSet<Meta>();
                if (!passed.isEmpty() && !(i + 3 < t.size() && t[i + 2].kind == String)) {
                    QStringList names;
                    for (Meta m : passed)
                        names.append(QString::fromLatin1(m->className()));
                    names.sort();
                    m_problems.append({f.path, t[i].line, QStringLiteral("%1[...]: a member chosen at run time cannot be checked")
                                                              .arg(names.join(QLatin1Char('/')))});
                }
            }
            // obj["name"] is a member; obj[expr] cannot be checked.
            if (current && is(t, i + 1, "[")) {
                if (i + 3 < t.size() && t[i + 2].kind == String && is(t, i + 3, "]")) {
                    checkMember(f, i + 2, current, t[i + 2].text, Use{}, report && *report);
                } else if (report && *report) {
                    m_problems.append({f.path, t[i].line, QStringLiteral("%1[...]: a member chosen at run time cannot be checked")
                                                              .arg(QString::fromLatin1(current->className()))});
                }
                current = nullptr;
                stop = true;
            }
            if (isDot(t, i + 1) && isIdent(t, i + 2)) {
                i += 2;
                continue;
            }
            break;
        }
        if (end)
            *end = i;
        return stop ? nullptr : current;
    }

    // Walks without reporting (resolution) - a const-friendly wrapper.
    Meta walk(const File &f, int start, int *end, int depth, std::nullptr_t) const
    {
        return const_cast<QmlContract *>(this)->walk(f, start, end, depth, static_cast<bool *>(nullptr));
    }

    void checkFile(File &f)
    {
        const QList<Tok> &t = f.toks;
        bool report = true;
        for (int i = 0; i < t.size(); ++i) {
            if (!isIdent(t, i) || isDot(t, i - 1))
                continue;
            // Declarations and property names of bindings are not uses.
            if (is(t, i - 1, "property") || is(t, i - 1, "function") || is(t, i - 1, "var") || is(t, i - 1, "let")
                || is(t, i - 1, "const"))
                continue;
            int end = i;
            walk(f, i, &end, 0, &report);
            i = end;
        }
        for (const Range &block : f.connections)
            checkConnections(f, block);
    }

    void checkConnections(File &f, Range block)
    {
        const QList<Tok> &t = f.toks;
        Meta target = nullptr;
        int depth = 0;
        QList<QPair<int, int>> handlers; // token of the name, handler argument count
        for (int i = block.begin; i < block.end; ++i) {
            if (opensGroup(t[i])) {
                ++depth;
                continue;
            }
            if (closesGroup(t[i])) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue;
            if (is(t, i, "target") && is(t, i + 1, ":"))
                target = resolveExpr(f, valueRange(t, i + 2), 0);
            if (is(t, i, "function") && isIdent(t, i + 1) && t[i + 1].text.startsWith(QLatin1String("on"))
                && is(t, i + 2, "("))
                handlers.append({i + 1, int(arguments(t, i + 2).size())});
            if (isIdent(t, i) && t[i].text.size() > 2 && t[i].text.startsWith(QLatin1String("on"))
                && t[i].text.at(2).isUpper() && is(t, i + 1, ":") && !is(t, i - 1, "function"))
                handlers.append({i, 0});
        }
        if (!target)
            return;
        for (const auto &h : handlers) {
            QString name = t[h.first].text.mid(2);
            name[0] = name[0].toLower();
            m_checked[QString::fromLatin1(target->className())] += 1;
            int most = -1;
            for (const QMetaMethod &m : methods(target, name)) {
                if (m.methodType() == QMetaMethod::Signal)
                    most = qMax(most, m.parameterCount());
            }
            const QString cls = QString::fromLatin1(target->className());
            if (most < 0)
                m_problems.append({f.path, t[h.first].line, QStringLiteral("%1: no signal %2 for handler %3")
                                                                .arg(cls, name, t[h.first].text)});
            else if (h.second > most)
                m_problems.append({f.path, t[h.first].line,
                                   QStringLiteral("%1.%2: handler %3 takes %4 argument(s), the signal has %5")
                                       .arg(cls, name, t[h.first].text).arg(h.second).arg(most)});
        }
    }

    QHash<QString, Meta> m_objects;
    QList<File> m_files;
    QList<Problem> m_problems;
    QHash<QString, int> m_checked;
};
