#include "frames/frameupload.h"

#include "frames/framelocks.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>

#include <cmath>
#include <filesystem>

bool FrameUpload::replaceFile(const QString& source, const QString& target)
{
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
    QTemporaryFile out(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX.part")));
    out.setAutoRemove(false);
    if (!out.open())
        return QString();
    const QString staged = out.fileName();
    bool ok = true;
    while (!in.atEnd()) {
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
    if (w > 0 && h > 0 && qint64(w) * qint64(h) > MaxPixels) {
        QFile::remove(staged);
        r.message = QStringLiteral("Frame quá lớn: %1×%2 pixel (tối đa %3 triệu pixel). "
                                   "Vui lòng xuất lại frame ở kích thước nhỏ hơn — khổ in tối đa cần là "
                                   "2362×3543 pixel.")
                        .arg(w)
                        .arg(h)
                        .arg(MaxPixels / 1000000);
        qWarning() << "[FrameUpload] uploadLayout: frame vuot tran pixel —" << header;
        r.kind = Result::Unreadable;
        return r;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        QFile::remove(staged);
        const double neededMb = (w < 0 || h < 0) ? 0.0 : double(w) * double(h) * 4.0 / 1048576.0;
        const int limitMb = QImageReader::allocationLimit();
        if (w >= 0 && h >= 0 && limitMb > 0 && neededMb > limitMb) {
            r.message = QStringLiteral("Frame quá lớn: %1×%2 pixel (cần %3 MB bộ nhớ, máy chỉ cho phép %4 MB). "
                                       "Vui lòng xuất lại frame ở kích thước nhỏ hơn — khổ in tối đa cần là "
                                       "2362×3543 pixel.")
                            .arg(w)
                            .arg(h)
                            .arg(qint64(std::round(neededMb)))
                            .arg(limitMb);
            qWarning() << "[FrameUpload] uploadLayout: frame vuot tran giai ma —" << header << "can" << neededMb
                       << "MB > tran" << limitMb << "MB";
        } else {
            r.message = QStringLiteral("Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            qWarning() << "[FrameUpload] uploadLayout: khong doc duoc anh" << dest << "| header =" << header
                       << "| loi:" << reader.errorString();
        }
        r.kind = Result::Unreadable;
        return r;
    }

    const auto lock = FrameLocks::forFrame(dest);
    {
        QMutexLocker locker(lock.get());
        if (!replaceFile(staged, dest)) {
            QFile::remove(staged);
            r.kind = Result::ReplaceFailed;
            return r;
        }
        // A kept original of an older frame of this name would otherwise be rebuilt in place of
        // the new image.
        QFile::remove(LayoutMetadata::originalPathFor(dest));
    }

    image = image.convertToFormat(QImage::Format_ARGB32);
    LayoutAnalyzer analyzer;
    if (!analyzer.hasTransparency(image)) {
        r.kind = Result::NeedsHolePunch;
        return r;
    }
    image = QImage(); // free the decoded frame before the analysis decodes it again

    QMutexLocker locker(lock.get());
    r.kind = Result::Analysed;
    r.ok = analyzer.processLayout(dest, jsonPath, resolution, printer, &r.message, &r.warning, {}, false);
    return r;
}
