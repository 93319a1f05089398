#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// The frames of one folder: listing, and rename and delete confined to the folder. A path that
// names anything else (another folder, "..", a separator in a new name) is refused with a reason.
class FrameFolder
{
public:
    // The "*.png" names of the folder, by name.
    static QStringList frameFiles(const QString& folder);

    // The analysed frames (those with a sidecar) that guests may use: fileName, path (file URL)
    // and metadata. A frame whose last rebuild failed is left out until it is fixed.
    static QVariantList list(const QString& folder);
    // The frames left out of list() because their last rebuild failed: fileName, path (file URL)
    // and reason (for the operator, in Vietnamese).
    static QVariantList failed(const QString& folder);
    // Frames without a sidecar: an upload with no see-through area waits for the operator to
    // punch its photo holes, across restarts. fileName and pngPath (a local path).
    static QVariantList awaitingHolePunch(const QString& folder);

    // `path` as an absolute frame path of `folder`, or empty (with the reason in `why`).
    static QString frameIn(const QString& path, const QString& folder, QString* why);

    // Renames a frame with its sidecar and kept original; ".png" is added when missing.
    static bool rename(const QString& folder, const QString& oldPath, const QString& newName, QString* why);

    // Deletes a frame with its sidecar and kept original.
    static bool remove(const QString& folder, const QString& path, QString* why);
};
