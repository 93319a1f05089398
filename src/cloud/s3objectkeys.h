#pragma once

#include <QString>

// Object keys of the booth's uploads and the gallery addresses built on them.
// Identifiers go in as they are: callers check them with isSafeSegment first.
class S3ObjectKeys
{
public:
    // Web gallery that serves the uploaded sessions.
    static constexpr const char *kGalleryBaseUrl = "https://gallery.razaduviva.vn";
    // Offline-store folder name of self-booth sessions, which have no event.
    static constexpr int kSelfBoothEventId = 999000;

    struct Context
    {
        QString hwid;
        int eventId = 0;
        QString sessionId;
    };

    // A machine or session id usable as one key segment and one staging folder name:
    // letters, digits, "-", "_" and "." only, not "." or "..", at most 128 characters.
    static bool isSafeSegment(const QString &segment);
    // Last path component as passed (empty when the path ends in a separator).
    static QString fileName(const QString &path);
    // Text behind the last "." of the file name (empty without one).
    static QString suffix(const QString &path);

    static QString sessionPhoto(const QString &hwid, int eventId, const QString &sessionId, int photoIndex,
                                const QString &path);
    // The session's files under a fixed name, with the file's suffix.
    static QString collage(const QString &hwid, int eventId, const QString &sessionId, const QString &path);
    static QString collageSheet(const QString &hwid, int eventId, const QString &sessionId, const QString &path);
    static QString video(const QString &hwid, int eventId, const QString &sessionId, const QString &path);
    static QString timelapse(const QString &hwid, int eventId, const QString &sessionId, const QString &path);
    static QString manifest(const QString &hwid, int eventId, const QString &sessionId);
    static QString selfBoothPhoto(const QString &hwid, const QString &sessionId, const QString &path);

    // The staging context read back from a key: machine / event / session.
    static Context readBack(const QString &key);

    static QString sessionUrl(const QString &hwid, int eventId, const QString &sessionId);
    static QString eventUrl(const QString &hwid, int eventId);
};
