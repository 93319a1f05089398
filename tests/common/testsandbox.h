#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>

// A throw-away folder with every place the program could write pointed into it (ProgramData,
// HOME and the XDG folders) for as long as the sandbox lives. The variables get back what they
// held before, or are unset again, when it goes, so one test never leaks its folders into the next.
// Layout: HOME is the root; ProgramData, config, data, cache, runtime and Pictures lie below it.
class TestSandbox
{
public:
    TestSandbox()
    {
        // Pointing the program at "/ProgramData" or "/config" would be worse than stopping here.
        if (!m_dir.isValid())
            qFatal("cannot create a test sandbox: %s", qPrintable(m_dir.errorString()));
        const QString root = m_dir.path();
        setEnv("HOME", root);
        setEnv("ProgramData", root + QStringLiteral("/ProgramData"));
        setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
        setEnv("XDG_DATA_HOME", root + QStringLiteral("/data"));
        setEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
        setEnv("XDG_PICTURES_DIR", root + QStringLiteral("/Pictures"));
        // Qt ignores a runtime folder that is missing or open to others, and falls back to /tmp.
        const QString runtime = root + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setEnv("XDG_RUNTIME_DIR", runtime);
    }

    ~TestSandbox()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->value)
                qputenv(it->name.constData(), *it->value);
            else
                qunsetenv(it->name.constData());
        }
    }

    TestSandbox(const TestSandbox &) = delete;
    TestSandbox &operator=(const TestSandbox &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // Sets one more variable for the sandbox's lifetime; it is restored with the others.
    void setEnv(const char *name, const QString &value)
    {
        remember(name);
        qputenv(name, value.toUtf8());
    }

private:
    struct Saved
    {
        QByteArray name;
        std::optional<QByteArray> value;
    };

    // Only the first change of a name records it: that is the value from before the sandbox.
    void remember(const char *name)
    {
        for (const Saved &saved : std::as_const(m_saved))
            if (saved.name == name)
                return;
        m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name)
                                              ? std::optional<QByteArray>(qgetenv(name))
                                              : std::nullopt});
    }

    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};
