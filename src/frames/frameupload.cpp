/*
 * Brings an uploaded frame PNG into a frames folder. stageCopy copies the upload to a hidden
 * temporary file in the target folder. analyse checks its size and decodes it, then, under the
 * frame's lock, sets the current frame and kept original aside and renames the staged file into
 * place. A frame without transparency stops there, waiting for hole punching; otherwise
 * LayoutAnalyzer runs under the lock again, and the kept files are either dropped or renamed back.
 */
#include "frames/frameupload.h"

#include "frames/framelocks.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>

#include <cmath>
#include <filesystem>

bool FrameUpload::replaceFile(const QString& source, const QString& target)
{
    // The error_code overload reports failure instead of throwing, and an existing target file is
    // replaced.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(source.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    return !ec;
}

QString FrameUpload::stageCopy(const QString& source, const QString& folder)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    // Staged beside the destination, so the later rename stays within one file system.
    QTemporaryFile out(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX.part")));
    // The staged file must outlive this object, since analyse renames it later.
    out.setAutoRemove(false);
    if (!out.open())
        return QString();
    const QString staged = out.fileName();
    bool ok = true;
    while (!in.atEnd()) {
        // Copied in 1 MiB chunks, so the whole upload is never held in memory.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            ok = false;
            break;
        }
        if (out.write(chunk) != chunk.size()) {
            ok = false;
            break;
        }
    }
    out.close();
    // A partial copy is removed and reported as an empty name.
    if (!ok || out.error() != QFileDevice::NoError) {
        QFile::remove(staged);
        return QString();
    }
    return staged;
}

FrameUpload::Result FrameUpload::analyse(const QString& staged, const QString& dest, const QString& jsonPath,
                                         const QString& resolution, const QString& printer)
{
    Result r;
    // Decoded and checked before anything is replaced: a truncated, empty or oversized upload
    // leaves the frame of that name, its sidecar and its kept original as they were.
    QImageReader reader(staged);
    reader.setDecideFormatFromContent(true);
    const QSize header = reader.size();
    const int w = header.width();
    const int h = header.height();
    // Checked from the header before any decode. The product is taken in 64 bits so that large
    // sides cannot overflow int.
    if (w > 0 && h > 0 && qint64(w) * qint64(h) > MaxPixels) {
        QFile::remove(staged);
        r.message = QStringLiteral("Frame quá lớn: %1×%2 pixel (tối đa %3 triệu pixel). "
                                   "Vui lòng xuất lại frame ở kích thước nhỏ hơn — khổ in tối đa cần là "
                                   "2362×3543 pixel.")
                        .arg(w)
                        .arg(h)
                        .arg(MaxPixels / 1000000);
        qWarning() << "[EventManager] uploadLayout: frame vuot tran pixel —" << header;
        r.kind = Result::Unreadable;
        return r;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        QFile::remove(staged);
        // Four bytes per pixel, so 10000×10000 needs about 381 MB. A header without a size gives
        // 0, and then only the generic message can follow.
        const double neededMb = (w < 0 || h < 0) ? 0.0 : double(w) * double(h) * 4.0 / 1048576.0;
        const int limitMb = QImageReader::allocationLimit();
        // The size message is chosen only when Qt's allocation limit is set and the decode needs
        // more than that limit.
        if (w >= 0 && h >= 0 && limitMb > 0 && neededMb > limitMb) {
            r.message = QStringLiteral(
                "Frame quá lớn: %1×%2 pixel (cần %3 MB bộ nhớ, máy chỉ cho phép %4 MB). Vui lòng xuất lại frame ở kích thước nhỏ hơn — khổ in tối đa cần là 2362×3543 pixel.")
                            .arg(w)
                            .arg(h)
                            .arg(qint64(std::round(neededMb)))
                            .arg(limitMb);
            qWarning() << "[EventManager] uploadLayout: frame vuot tran giai ma —" << header << "can" << neededMb
                       << "MB > tran" << limitMb << "MB";
        } else {
            r.message = QStringLiteral("Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            qWarning() << "[EventManager] uploadLayout: khong doc duoc anh" << dest << "| header =" << header
                       << "| loi:" << reader.errorString();
        }
        r.kind = Result::Unreadable;
        return r;
    }

    const auto lock = FrameLocks::forFrame(dest);
    // What the upload replaces is kept aside until the analysis accepts the new frame: a rejected
    // upload leaves the folder exactly as it was (a new name leaves nothing at all).
    Kept kept;
    {
        // Setting aside and renaming happen in one lock hold, so a rebuild of this frame never
        // sees the folder between the two steps.
        QMutexLocker locker(lock.get());
        kept = keepAside(dest);
        if (!kept.ok || !replaceFile(staged, dest)) {
            QFile::remove(staged);
            putBack(dest, kept);
            r.kind = Result::ReplaceFailed;
            return r;
        }
    }

    // Converted so the transparency test works on one known pixel format.
    image = image.convertToFormat(QImage::Format_ARGB32);
    LayoutAnalyzer analyzer;
    if (!analyzer.hasTransparency(image)) {
        // The hole-punch session takes it from here, on the new image.
        dropKept(kept);
        r.kind = Result::NeedsHolePunch;
        return r;
    }
    image = QImage(); // free the decoded frame before the analysis decodes it again

    // Locked again for the analysis; the transparency test above ran without the lock.
    QMutexLocker locker(lock.get());
    r.kind = Result::Analysed;
    r.ok = analyzer.processLayout(dest, jsonPath, resolution, printer, &r.message, &r.warning, {}, false);
    if (r.ok) {
        dropKept(kept);
    } else {
        qWarning() << "[EventManager] uploadLayout: frame bị từ chối, trả lại như cũ:" << dest;
        putBack(dest, kept);
    }
    return r;
}

namespace {
QString hiddenNameBeside(const QString& path, const char* tag)
{
    // Creating the file reserves a unique hidden name; the empty placeholder stays on disk for the
    // caller to overwrite.
    QTemporaryFile probe(QFileInfo(path).absolutePath() + QLatin1String("/.") + QLatin1String(tag)
                         + QStringLiteral("-XXXXXX.part"));
    probe.setAutoRemove(false);
    if (!probe.open())
        return {};
    const QString name = probe.fileName();
    probe.close();
    return name;
}

// Moves `path` to a hidden name beside it; empty when there was nothing, "!" on failure.
QString moveAside(const QString& path, const char* tag)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString aside = hiddenNameBeside(path, tag);
    // The rename replaces the placeholder; on failure the placeholder is removed and "!" is
    // returned.
    if (aside.isEmpty() || !FrameUpload::replaceFile(path, aside)) {
        QFile::remove(aside);
        return QStringLiteral("!");
    }
    return aside;
}
} // namespace

FrameUpload::Kept FrameUpload::keepAside(const QString& dest)
{
    Kept kept;
    // The frame is kept as a second link (or copy) so that the new one replaces it in one step;
    // the kept original moves aside, since the analysis would rebuild the new frame from it.
    if (QFileInfo::exists(dest)) {
        kept.frame = hiddenNameBeside(dest, "replaced");
        std::error_code ec;
        const std::filesystem::path target(kept.frame.toStdU16String());
        // hiddenNameBeside left a placeholder at that name, which would make create_hard_link
        // fail.
        std::filesystem::remove(target, ec);
        std::filesystem::create_hard_link(std::filesystem::path(dest.toStdU16String()), target, ec);
        // If linking failed the frame is copied instead; the keep is aborted only when copying
        // also fails or no name was reserved.
        if (ec && (kept.frame.isEmpty() || !QFile::copy(dest, kept.frame))) {
            kept.ok = false;
            kept.frame.clear();
            return kept;
        }
    }
    // An empty result means there was no original to move.
    kept.original = moveAside(LayoutMetadata::originalPathFor(dest), "replaced");
    if (kept.original == QLatin1String("!")) {
        kept.original.clear();
        // Removes the frame link already made, so a failed keep leaves no hidden frame behind.
        dropKept(kept);
        kept.frame.clear();
        kept.ok = false;
    }
    return kept;
}

void FrameUpload::putBack(const QString& dest, const Kept& kept)
{
    // With no kept frame, dest is removed; otherwise the kept link is renamed back over dest,
    // undoing the upload's rename.
    if (kept.frame.isEmpty())
        QFile::remove(dest);
    else if (!replaceFile(kept.frame, dest))
        qWarning() << "[EventManager] không trả lại được frame cũ:" << dest;
    if (!kept.original.isEmpty() && !replaceFile(kept.original, LayoutMetadata::originalPathFor(dest)))
        qWarning() << "[EventManager] không trả lại được bản gốc của" << dest;
}

void FrameUpload::dropKept(const Kept& kept)
{
    // Removing the hidden link leaves dest's own directory entry in place.
    if (!kept.frame.isEmpty())
        QFile::remove(kept.frame);
    if (!kept.original.isEmpty())
        QFile::remove(kept.original);
}
