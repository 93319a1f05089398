#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class QQmlEngine;

// The chooser behind PrinterManager::browseForImage: the booth's own touch picker
// (ImageFilePicker) in a window of its own, waited for in a local event loop as a modal file
// dialog is. The program has no widget file dialog: it does without QtWidgets.
class ImageFileChooser
{
public:
    explicit ImageFileChooser(QQmlEngine *engine) : m_engine(engine) {}

    // The chosen local path; empty when the operator cancels or closes the window, or the picker
    // cannot be shown (the reason is logged). `filter` is "Name (*.a *.b);;Name (*)": the picker
    // offers the first entry's patterns, opening in `folder`.
    QString choose(const QString &title, const QString &folder, const QString &filter) const;

    // "Images (*.jpg *.png);;All (*.*)" -> {"*.jpg", "*.png"}; a filter without parentheses is
    // read as the patterns themselves.
    static QStringList patterns(const QString &filter);

private:
    QPointer<QQmlEngine> m_engine;
};
