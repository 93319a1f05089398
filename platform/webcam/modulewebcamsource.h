#pragma once

#include "platform/webcam/webcamsource.h"

#include <memory>

class WebcamBackend;

// Real video inputs through the Qt Multimedia binding, loaded at run time from its module (see
// qt/) when the first of these is made. Without the module, or without Qt Multimedia, it lists
// no inputs and open() fails saying why; nothing else changes.
class ModuleWebcamSource : public WebcamSource
{
    Q_OBJECT

public:
    explicit ModuleWebcamSource(QObject *parent = nullptr);
    ~ModuleWebcamSource() override;

    QStringList availableDevices() const override;
    bool open(int index, QSize *resolution, QString *errorText) override;
    void close() override;

    // Why the binding is not there; empty when it is.
    QString loadError() const { return m_loadError; }

    // The module's file name, looked for beside the program, then in the build's bin folder.
    static QString moduleFileName();
    // Loads this file instead of searching (tests); empty goes back to the search. Applies to
    // sources made afterwards.
    static void setModulePath(const QString &path);

private:
    std::unique_ptr<WebcamBackend> m_backend;
    QString m_loadError;
};
