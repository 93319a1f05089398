#pragma once

#include "video/videoencoderstate.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What every kind of encode shares: the encoder presence test, the bounded process runner,
// concat lists and the clean-up of a failed output. One job object runs once, on the pool thread.
class VideoEncodeJob
{
public:
    using Progress = std::function<void(int)>;

    // One entry of an ffmpeg concat list: a file and how long it shows (empty: no duration line).
    struct ConcatEntry
    {
        QString path;
        QString duration;
    };

    VideoEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress);
    virtual ~VideoEncodeJob() = default;

    // Runs the encode: the empty text on success, else the error text.
    virtual QString run() = 0;

    // The concat-list line naming `path`: the file: prefix and single-quote escaping keep a name
    // with quotes, spaces, a leading dash or a colon a plain local file name.
    static QString concatFileLine(const QString &path);
    // Writes the entries, then the last file once more (so its duration is honoured), UTF-8.
    // Fails for a path with a line break, which no concat list can carry.
    static bool writeConcatList(const QString &listPath, const QList<ConcatEntry> &entries);
    // Width and height from the file's header, without decoding the pixels; invalid when unreadable.
    static QSize imageSize(const QString &path);
    // An absolute path with forward slashes: a relative name starting with "-" cannot pass for an option.
    static QString argPath(const QString &path);
    // Whole number made even (truncated), and at least 2.
    static int evenAtLeast2(int value);

protected:
    // The resolved encoder, or the presence error (empty when the encoder may be started).
    QString checkEncoder(QString *program) const;
    // One encoder process, bounded by the run time-out and stopped at shutdown.
    QString runEncoder(const QString &program, const QStringList &arguments) const;
    // Runs the final encode into `output`: the runner's error logged after `failedLine` and wrapped
    // in `failedText` (the partial output removed), `missingText` when the encoder wrote nothing,
    // else progress 100, `doneLine` with the output, and success.
    QString encodeInto(const QString &program, const QStringList &arguments, const QString &output,
                       const QString &failedLine, const QString &doneLine, const QString &failedText,
                       const QString &missingText) const;
    bool stopping() const { return m_state->stopping.load(); }
    int crf() const { return m_state->crf.load(); }
    void progress(int percentage) const
    {
        if (m_progress)
            m_progress(percentage);
    }

    std::shared_ptr<VideoEncoderState> m_state;

private:
    Progress m_progress;
};
