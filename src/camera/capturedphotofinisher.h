#pragma once

#include <QString>

// Turns a camera's downloaded file into the session's photo: names it after the session and the
// photo's number, mirrors it left-right when asked and writes a 480-pixel thumbnail into "thumbs"
// beside it. A camera JPEG is mirrored losslessly in its DCT blocks and the thumbnail is decoded at
// 1/8 scale, in the process; a file that cannot be done that way (not a JPEG, edges that are not
// whole blocks) goes through one ffmpeg run, and Qt's image functions mirror when ffmpeg is
// missing or fails. Either way the result is upright (EXIF orientation applied) as the guest saw
// it. Runs on the front's one-thread finishing pool, one photo at a time.
class CapturedPhotoFinisher
{
public:
    struct Job
    {
        QString path;      // the file as the camera layer wrote it
        QString sessionId; // empty: the file keeps its name
        int number = 0;    // photo number within the session
        bool mirror = false;
    };

    struct Result
    {
        QString path;      // the final photo; may be missing when the download was
        QString thumbnail; // empty when none was written
        qint64 totalMs = 0;
        qint64 ffmpegMs = -1; // -1 when no mirroring was asked for
        bool mirrored = false;
    };

    // ffmpegProgram: absolute path of the program; empty means Qt only.
    explicit CapturedPhotoFinisher(QString ffmpegProgram = findFfmpeg());

    // The ffmpeg beside the executable, else the one on the program search path, as an absolute
    // path; looked up once per process. Empty when there is none.
    static QString findFfmpeg();

    // "<id>_photo_<nnn>.<ext>": the id reduced to a bare, safe file-name part, the number with at
    // least three digits, the extension in lower case ("jpg" when empty).
    static QString sessionPhotoName(const QString &sessionId, int number, const QString &suffix);
    // <photo folder>/thumbs/<complete base name>.tmb
    static QString thumbnailPath(const QString &photoPath);

    Result process(const Job &job) const;

private:
    QString renameForSession(const Job &job) const;
    // In-process JPEG path; false (nothing changed) when the file needs the ffmpeg path.
    bool mirrorLossless(const QString &photo, const QString &thumbnail) const;
    bool thumbnailFromJpeg(const QString &photo, const QString &thumbnail) const;
    // Mirrored photo and thumbnail from one ffmpeg run, swapped in; false leaves the photo as it was.
    bool mirrorWithFfmpeg(const QString &photo, const QString &thumbnail, qint64 *elapsedMs) const;
    bool mirrorWithQt(const QString &photo, const QString &thumbnail) const;
    void thumbnailWithFfmpeg(const QString &photo, const QString &thumbnail) const;
    // Runs ffmpeg to its end; false when it did not start, timed out (then killed) or failed.
    bool runFfmpeg(const QStringList &arguments, int finishTimeoutMs) const;

    QString m_ffmpeg;
};
