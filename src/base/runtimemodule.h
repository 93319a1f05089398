#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

// The program's own shared objects that it loads when first needed, so that the libraries they
// bring are not loaded at every start (the print spooler, the webcam binding).
namespace RuntimeModule {

// Where fileName may be: beside the program (once the application object exists), then in
// buildFolder. Absolute and cleaned, each path once.
QStringList candidates(const QString &fileName, const QString &buildFolder);

// The entry point `symbol` of the first of `paths` that loads and exports it. The module stays
// loaded for the life of the process: what it made may still run its code. Null when none does,
// with why each path failed in *why.
QFunctionPointer resolve(const QStringList &paths, const char *symbol, QString *why);

} // namespace RuntimeModule
