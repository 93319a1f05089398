/*
 * Helpers every encode job shares, run on the pool thread. writeConcatList turns file entries into
 * an ffmpeg concat list, using concatFileLine and argPath for each name, and saves it in one step.
 * checkEncoder resolves the encoder program before any run. encodeInto then runs it through
 * runEncoder, which hands FfmpegProgram::run the shared run time-out and stopping flag, and turns
 * the outcome into an error text or progress 100.
 */
#include "video/videoencodejob.h"

#include "video/ffmpegprogram.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

VideoEncodeJob::VideoEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress)
    : m_state(std::move(state))
    , m_progress(std::move(progress))
{
}

QString VideoEncodeJob::concatFileLine(const QString &path)
{
    QString quoted = QStringLiteral("file:") + argPath(path);
    // Inside single quotes the concat parser knows no escapes: close, escaped quote, reopen.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    // Example: /a/it's.png becomes file 'file:/a/it'\''s.png', which the concat parser reads back
    // as one name.
    return QStringLiteral("file '") + quoted + QLatin1Char('\'');
}

bool VideoEncodeJob::writeConcatList(const QString &listPath, const QList<ConcatEntry> &entries)
{
    // An empty list fails before anything is written; the repeated last entry below also needs at
    // least one entry.
    if (entries.isEmpty())
        return false;
    QString text;
    for (const ConcatEntry &entry : entries) {
        // Checked before any text is kept, because a line break would split one entry into two
        // directives.
        if (entry.path.contains(QLatin1Char('\n')) || entry.path.contains(QLatin1Char('\r')))
            return false;
        text += concatFileLine(entry.path) + QLatin1Char('\n');
        if (!entry.duration.isEmpty())
            text += QStringLiteral("duration ") + entry.duration + QLatin1Char('\n');
    }
    // Entries A (duration 2) and B (duration 3) give the lines A, duration 2, B, duration 3, B.
    text += concatFileLine(entries.constLast().path) + QLatin1Char('\n');
    // QSaveFile replaces the target only at commit, so a failed write leaves no half-written list
    // behind.
    QSaveFile file(QDir::toNativeSeparators(listPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QSize VideoEncodeJob::imageSize(const QString &path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    // A header that reports a zero or negative size counts as unreadable, like a file the reader
    // cannot open.
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0)
        return {};
    return size;
}

QString VideoEncodeJob::argPath(const QString &path)
{
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
}

int VideoEncodeJob::evenAtLeast2(int value)
{
    // Integer division truncates toward zero: 1081 gives 1080, 3 gives 2, 1 gives 0 and then 2,
    // and -5 gives -4 and then 2.
    return qMax(2, value / 2 * 2);
}

QString VideoEncodeJob::checkEncoder(QString *program) const
{
    *program = FfmpegProgram::resolve(m_state->configuredPath());
    // The bare name is accepted as it stands and left to the program search path; any other path
    // that is not an existing file is an error naming the spot beside the application.
    if (QFileInfo(*program).isFile() || *program == FfmpegProgram::programName())
        return {};
    return QStringLiteral("%1 not found. Expected at: %2")
        .arg(FfmpegProgram::programName(),
             QCoreApplication::applicationDirPath() + QLatin1Char('/') + FfmpegProgram::programName());
}

QString VideoEncodeJob::encodeInto(const QString &program, const QStringList &arguments, const QString &output,
                                   const QString &failedLine, const QString &doneLine, const QString &failedText,
                                   const QString &missingText) const
{
    if (const QString error = runEncoder(program, arguments); !error.isEmpty()) {
        qCritical().noquote() << failedLine << error;
        // Removing the output keeps a truncated video from passing for a finished one.
        QFile::remove(output);
        return failedText.arg(error);
    }
    // The run reported success but left no file.
    if (!QFileInfo::exists(output))
        return missingText.arg(output);
    progress(100);
    qDebug().noquote() << doneLine << output << "| Size:" << QFileInfo(output).size() / 1024 << "KB";
    return {};
}

QString VideoEncodeJob::runEncoder(const QString &program, const QStringList &arguments) const
{
    // The time-out is read at each run, so a later setRunTimeoutMs applies to the next encoder
    // process.
    return FfmpegProgram::run(program, arguments, m_state->runTimeoutMs.load(), &m_state->stopping);
}
