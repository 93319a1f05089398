// The QML and the managers agree: every member the QML documents and their JavaScript modules use
// on a context property exists on the real object, as start-up publishes it, with an argument
// count it takes; every Connections handler names a signal of its target.

#include "app/managerwiring.h"
#include "db/databasemanager.h"
#include "tests/common/testsandbox.h"
#include "tests/wiring/qmlcontract.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QTest>

// A published object of the fixtures below.
class ContractSub : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value CONSTANT)
public:
    // Returns a fixed value: only the class's meta-object matters here, since the contract reaches
    // this class through the type of ContractProbe's sub property.
    int value() const { return 1; }
};

// Stands in for a published manager in findsFaults, which registers its static meta-object as
// "probe". It has a read-only property, a writable notifying property, an object-valued property,
// invokables with and without a default argument, a two-argument signal and a private slot, and
// the rows below use each of them.
class ContractProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(ContractSub *sub READ sub CONSTANT)
public:
    int count() const { return 0; }
    QString name() const { return {}; }
    void setName(const QString &) {}
    ContractSub *sub() const { return nullptr; }
    // The default argument lets the method take one or two arguments, which is why the "argument
    // counts" row expects "takes 1 or 2".
    Q_INVOKABLE int add(int a, int b = 1) { return a + b; }
    Q_INVOKABLE void reset() {}
signals:
    void nameChanged();
    void finished(int code, const QString &text);
private slots:
    // Private slots are out of QML's reach, so a call to this one must be reported as "no such
    // method".
    void hidden() {}
};

class TestQmlContract : public QObject
{
    Q_OBJECT
private slots:
    void findsFaults_data();
    void findsFaults();
    void qmlMatchesManagers();
};

void TestQmlContract::findsFaults_data()
{
    // Paths and document texts alternate, so a row with three documents has six entries.
    QTest::addColumn<QStringList>("files"); // path, text, path, text...
    // Each entry is matched with contains against the problem at the same index, so it must be
    // listed in the order check() reports.
    QTest::addColumn<QStringList>("expected"); // a piece of each problem, in order

    // Declares m as probe or null behind a typeof guard; rows using it check that uses through
    // such a declared name are traced back to ContractProbe.
    const QString alias = QStringLiteral("property var m: typeof probe !== \"undefined\" ? probe : null\n");
    // Every use here exists: a default-argument call, a writable property write, an object-valued
    // chain and a signal's connect, so no problem is expected.
    QTest::newRow("members that exist") << QStringList{":/A.qml", "Item {\n" + alias + R"QML(
        function f() { m.add(1); m.add(1, 2); m.reset(); m.name = "x"; var c = m.count + m.sub.value; m.finished.connect(f) }
        Text { text: probe.name }
    })QML"} << QStringList{};
    // The typeof guard does not excuse the member: gone is expected twice, once for the test and
    // once for the call.
    QTest::newRow("missing method, through a declared name") << QStringList{":/A.qml", "Item {\n" + alias + R"QML(
        function f() { if (m && typeof m.gone === "function") m.gone(1) }
    })QML"} << QStringList{"ContractProbe.gone: no such property or method", "ContractProbe.gone: no such method"};
    QTest::newRow("argument counts") << QStringList{":/A.qml", R"QML(Item {
        function f() { probe.add(); probe.add(1, 2, 3); probe.reset(1) }
    })QML"} << QStringList{"add: called with 0 argument(s), takes 1 or 2", "add: called with 3", "reset: called with 1"};
    // A CONSTANT property has no WRITE, so assigning count is a fault; calling it is another.
    QTest::newRow("read-only write, property called, private slot") << QStringList{":/A.qml", R"QML(Item {
        function f() { probe.count = 3; probe.count(); probe.hidden() }
    })QML"} << QStringList{"count: written, but the property is read-only", "count: called, but it is a property",
                         "hidden: no such method"};
    // probe.sub is resolved through the property's declared type, so the unknown member is
    // reported against ContractSub.
    QTest::newRow("object-valued property") << QStringList{":/A.qml", R"QML(Item { Text { text: probe.sub.gone } })QML"}
                                            << QStringList{"ContractSub.gone: no such property or method"};
    // ignoreUnknownSignals does not hide faults from the check. onReset names a method rather than
    // a signal, and onFinished in the second block declares more parameters than the signal
    // carries.
    QTest::newRow("Connections handlers") << QStringList{":/A.qml", "Item {\n" + alias + R"QML(
        Connections { target: m; ignoreUnknownSignals: true
            function onFinished(code, text) {}
            function onNameChanged() {}
            function onGone() {}
            function onReset(a) {}
        }
        Connections { target: probe; function onFinished(a, b, c) {} }
    })QML"} << QStringList{"no signal gone for handler onGone", "no signal reset for handler onReset",
                         "handler onFinished takes 3 argument(s), the signal has 2"};
    // The object is followed when it is handed on, into B's helper property and through the
    // properties of a stack.push to C.qml, so faults are found in documents that never name probe.
    QTest::newRow("handed to another component") << QStringList{
        ":/pages/A.qml", "Item {\n" + alias + "  B { helper: m }\n  function go() { stack.push(\"C.qml\", { other: m }) }\n}",
        ":/pages/B.qml", "Item { property var helper: null\n function f() { helper.gone2() } }",
        ":/pages/C.qml", "Item { property var other\n Text { text: other.gone3 } }"}
        << QStringList{"gone2: no such method", "gone3: no such property"};
    // The object is followed into a module function's parameter and from there into a second
    // function of that module.
    QTest::newRow("module function parameter") << QStringList{
        ":/pages/A.qml", "import \"../js/M.js\" as M\nItem {\n" + alias + "  function f() { M.step(1, m) }\n}",
        ":/js/M.js", ".pragma library\nfunction step(n, cam) { return cam.gone4(n) && inner(cam) }\nfunction inner(c) { return c.gone5 }"}
        << QStringList{"gone4: no such method", "gone5: no such property"};
    // Only gone6 is expected, reached through the local alias p. The comment, the string, the
    // parameter and local named m, the arrow parameter and the regex literal all must not be read
    // as uses of m.
    QTest::newRow("locals, parameters, comments and strings") << QStringList{":/A.qml", "Item {\n" + alias + R"QML(
        // m.commented()
        property string s: "m.inString()"
        function f(m) { return m.length }
        function g() { var m = []; m.push(1); var p = probe; p.gone6() }
        function h() { return [1].map(m => m.toFixed(1)) }
        function r(x) { return x.replace(/m.notMember/g, "") }
    })QML"} << QStringList{"gone6: no such method"};
    // The row expects four problems: a member chosen at run time on probe itself, gone7 named by a
    // string subscript (count is found), and two reports for _call's obj[name], which g reaches
    // with probe.
    QTest::newRow("a member chosen at run time") << QStringList{":/A.qml", R"QML(Item {
        function f(name) { probe[name](); return probe["count"] + probe["gone7"] }
        function _call(obj, name) { if (obj && typeof obj[name] === "function") return obj[name].apply(obj, []) }
        function g() { _call(probe, "gone8") }
    })QML"} << QStringList{"a member chosen at run time cannot be checked", "gone7: no such property",
                           "ContractProbe[...]: a member chosen at run time", "ContractProbe[...]: a member chosen at run time"};
}

// Builds a contract with only ContractProbe published and feeds it the row's documents, then
// compares the problems, in order, with the row's expected pieces.
void TestQmlContract::findsFaults()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QmlContract contract;
    contract.addObject("probe", &ContractProbe::staticMetaObject);
    // The i + 1 bound means an unpaired trailing path would be skipped, not read past the end.
    for (int i = 0; i + 1 < files.size(); i += 2)
        contract.addSource(files[i], files[i + 1]);
    const QList<QmlContract::Problem> problems = contract.check();
    QStringList seen;
    for (const auto &p : problems)
        seen.append(p.toString());
    // The counts are compared first, so seen[i] below stays in range.
    QCOMPARE(problems.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(seen[i].contains(expected[i]), qPrintable(seen.join('\n')));
}

// Runs the check against the managers exactly as start-up wires and publishes them, over every QML
// and JavaScript document in the program's resources.
void TestQmlContract::qmlMatchesManagers()
{
    TestSandbox sandbox;
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("contract.db")));
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);

    QmlContract contract;
    // Kept so that, after the check, each published name can be tied back to the class whose uses
    // were counted.
    QHash<QString, QString> classes; // context name -> class
    for (const auto &[name, object] : wiring.publishedObjects()) {
        QVERIFY2(object, qPrintable(name));
        // metaObject() on the live object gives its most derived class, so members of subclasses
        // count as present.
        contract.addObject(name, object->metaObject());
        classes.insert(name, QString::fromLatin1(object->metaObject()->className()));
    }
    int documents = 0;
    QString everything;
    QDirIterator it(":/", {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Qt's own modules live under these prefixes and are not the program's documents.
        if (path.startsWith(":/qt-project.org") || path.startsWith(":/qt/"))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        contract.addSource(path, text);
        everything += text;
        ++documents;
    }
    // Without the program's resources the loop finds nothing and the check would pass on no
    // documents at all.
    QVERIFY2(documents > 100, "the program's QML is not in the resources");

    const QList<QmlContract::Problem> problems = contract.check();
    for (const auto &p : problems)
        qWarning().noquote() << p.toString();
    // Names bound to different objects in different documents are only reported, not failed.
    if (!contract.ambiguousNames().isEmpty())
        qInfo().noquote() << "names left unchecked (different objects in different documents):"
                          << contract.ambiguousNames().join(", ");
    QStringList counts;
    for (auto c = contract.checkedPerClass().cbegin(); c != contract.checkedPerClass().cend(); ++c)
        counts.append(QStringLiteral("%1 %2").arg(c.key()).arg(c.value()));
    counts.sort();
    qInfo().noquote() << "uses checked:" << counts.join(", ");
    // Each problem was already printed above, so this failure message only carries the count.
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 use(s) of members the objects lack").arg(problems.size())));
    // Every published object the QML names is reached, so a change in how the QML passes them
    // around cannot make the check silently check nothing.
    for (auto c = classes.cbegin(); c != classes.cend(); ++c) {
        // A whole-word search over all the documents; a name that none of them mentions has
        // nothing to check and is skipped.
        if (!everything.contains(QRegularExpression("\\b" + c.key() + "\\b")))
            continue; // published, but no document uses it (the video encoder, the user accounts)
        // A name the documents do mention but with zero checked uses means the check lost sight of
        // it.
        QVERIFY2(contract.checkedPerClass().value(c.value()) > 0,
                 qPrintable(c.key() + " is used, but nowhere the check can see"));
    }
    // Called while the engine still exists; the engine is destroyed first when the locals go out
    // of scope.
    wiring.releaseEngineLinks();
}

// QTEST_MAIN gives the test the application object its QQmlApplicationEngine needs.
QTEST_MAIN(TestQmlContract)
#include "tst_qmlcontract.moc"
