/*
 * Loads the program's own shared objects on demand. candidates() builds an ordered list of
 * absolute, deduplicated paths to try. resolve() walks that list in order, returns the first
 * exported entry point, and keeps one reason for each path that fails.
 */
#include "base/runtimemodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace RuntimeModule {

QStringList candidates(const QString &fileName, const QString &buildFolder)
{
    QStringList folders;
    // Without an application object only buildFolder is listed, since there is no program folder
    // to ask for yet.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders << buildFolder;
    QStringList paths;
    for (const QString &folder : std::as_const(folders)) {
        const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(fileName));
        if (!paths.contains(path))
            paths << path;
    }
    return paths;
}

QFunctionPointer resolve(const QStringList &paths, const char *symbol, QString *why)
{
    QStringList problems;
    for (const QString &path : paths) {
        const QFileInfo file(path);
        if (!file.exists()) {
            problems << QStringLiteral("%1 not found in %2").arg(file.fileName(), file.absolutePath());
            continue;
        }
        QLibrary library(path);
        // PreventUnloadHint keeps the module mapped after this QLibrary goes out of scope at the
        // end of the iteration.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            problems << library.errorString();
            continue;
        }
        if (QFunctionPointer entry = library.resolve(symbol))
            return entry;
        // Qt 6.4 leaves errorString() at "Unknown error" here.
        problems << QStringLiteral("%1 does not export %2").arg(path, QLatin1String(symbol));
    }
    if (why)
        *why = problems.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace RuntimeModule
