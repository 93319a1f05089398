/*
 * Turns the operator's frame-relative taps and drags into pixel positions for a shared
 * HolePunchTool, maps the tool's refusal codes to operator texts, and pushes each changed preview
 * to the mailbox and to previewUpdated. start checks the image header against
 * FrameUpload::MaxPixels before the tool opens the image; the editing calls then change the tool's
 * regions. commit hands the tool to a worker through the frame folder's queue and answers with
 * commitFinished. While m_committing is set, start and every editing call are refused, and cancel
 * only sets m_cancelPending, so the session closes when the commit's answer arrives.
 */
#include "frames/holepunchsession.h"

#include "base/fileurl.h"
#include "frames/framefolderqueue.h"
#include "frames/framelocks.h"
#include "frames/frameupload.h"
#include "frames/framelibrary.h"
#include "imaging/imagemailbox.h"
#include "imaging/holepuncherrorcode.h"
#include "imaging/holepunchtool.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kNoSessionText = QStringLiteral("Chưa mở phiên đục lỗ nào.");

// trunc(size * fraction) held to 0 .. size - 1; NaN and huge values land on the edges.
int pixelIndex(int size, double fraction)
{
    // Example: size 1000, fraction 0.9995 gives trunc(999.5) = 999.
    double v = std::trunc(double(size) * fraction);
    // NaN fails every comparison, so this one test sends both NaN and negatives to 0.
    if (!(v >= 0.0))
        v = 0.0;
    // Example: size 1000, fraction 1.0 gives 1000, held to 999, the last valid index.
    return int(std::min(v, double(size - 1)));
}

// round(size * fraction), halves away from zero, held to at most size.
int pixelEdge(int size, double fraction)
{
    // This is an exclusive edge. Example: size 1000, fraction 0.4996 gives round(499.6) = 500.
    double v = std::round(double(size) * fraction);
    // Written as a negated test so NaN lands here too, at size rather than at 0.
    if (!(v <= double(size)))
        v = size;
    // Negative edges are raised to 0.
    return int(std::max(v, 0.0));
}

} // namespace

QString HolePunchSession::errorMessage(const QString& code)
{
    // Built once, on the first call.
    static const QHash<QString, QString> texts{
        {HolePunchErrorCode::RegionTooSmall,
         QStringLiteral("Vùng chọn quá nhỏ để làm ô ảnh. Hãy chạm vào giữa vùng ảnh, hoặc tăng Độ nhạy màu.")},
        {HolePunchErrorCode::RegionTooLarge,
         QStringLiteral(
             "Vùng chọn trùm gần hết frame — có thể bạn đã chạm vào nền giấy. Hãy giảm Độ nhạy màu rồi chạm lại vào giữa ô ảnh.")},
        {HolePunchErrorCode::ToleranceTooHigh, QStringLiteral("Độ nhạy màu quá cao, vui lòng giảm bớt.")},
        {HolePunchErrorCode::AlreadyTransparent, QStringLiteral("Điểm đã chọn đã trong suốt rồi.")},
        {HolePunchErrorCode::OutOfBounds, QStringLiteral("Điểm chọn nằm ngoài ảnh.")},
        {HolePunchErrorCode::NoSession, kNoSessionText},
        {HolePunchErrorCode::EmptyRegion, QStringLiteral("Không tìm thấy vùng màu nào phù hợp tại điểm đã chọn.")},
        {HolePunchErrorCode::RectTooSmall,
         QStringLiteral("Khung vừa kéo quá nhỏ để làm ô ảnh. Hãy kéo một khung lớn hơn.")},
        {HolePunchErrorCode::RegionNotFound, QStringLiteral("Không tìm thấy vùng cần gộp.")},
        {HolePunchErrorCode::InvalidMergeCount, QStringLiteral("Cần chọn ít nhất 2 vùng để gộp.")},
    };
    // Any code missing from the table gets the generic text.
    return texts.value(code, QStringLiteral("Đã có lỗi xảy ra, vui lòng thử lại."));
}

HolePunchSession::HolePunchSession(FrameLibrary* frames, LayoutAnalyzer* analyzer, QObject* parent)
    : QObject(parent)
    , m_frames(frames)
    , m_analyzer(analyzer)
{
}

HolePunchSession::~HolePunchSession() = default;

void HolePunchSession::setPreviewMailbox(ImageMailbox* mailbox)
{
    m_mailbox = mailbox;
}

HolePunchTool* HolePunchSession::tool()
{
    // Created on first use, so every call has a tool even before start; it is shared so a commit
    // can keep it.
    if (!m_tool)
        m_tool = std::make_shared<HolePunchTool>();
    return m_tool.get();
}

bool HolePunchSession::busy(const char* operation) const
{
    // Returns true only while a commit runs, after logging which call it refused.
    if (!m_committing)
        return false;
    // The commit reads the session on a worker; nothing may change it meanwhile.
    qWarning() << "[HolePunchSession]" << operation << ": commit đang chạy — bỏ qua";
    return true;
}

void HolePunchSession::pushPreview()
{
    // The mailbox is optional, but previewUpdated is emitted either way.
    if (m_mailbox)
        m_mailbox->setImage(tool()->previewForDisplay());
    emit previewUpdated();
}

bool HolePunchSession::start(const QString& pngPath)
{
    if (busy("startHolePunchSession"))
        return false;
    const QString path = FileUrl::toLocalPath(pngPath);
    // The header is read first: a frame past the cap would cost gigabytes once decoded.
    const QSize size = QImageReader(path).size();
    // Both sides are widened to qint64, because an int product overflows past about 46341 × 46341.
    // A frame of exactly 6000 × 6000 = 36,000,000 pixels is still accepted.
    if (qint64(size.width()) * qint64(size.height()) > FrameUpload::MaxPixels) {
        emit error(QStringLiteral("Frame quá lớn để đục lỗ (%1×%2 pixel): ").arg(size.width()).arg(size.height()) + path);
        return false;
    }
    if (!tool()->startSession(path, m_analyzer, true)) {
        emit error(QStringLiteral("Không thể mở ảnh để đục lỗ: ") + path);
        return false;
    }
    // The paths are stored only after the tool has opened the image, so a failed start leaves the
    // previous paths in place.
    m_pngPath = path;
    // The sidecar JSON beside the PNG, in native separators.
    m_jsonPath = QDir::toNativeSeparators(LayoutMetadata::sidecarPathFor(path));
    pushPreview();
    return true;
}

int HolePunchSession::addSeed(double xNorm, double yNorm, int tolerancePercent)
{
    if (busy("addHolePunchSeed"))
        return -1;
    const QImage image = tool()->workingImage();
    // An empty working image means no session is open.
    if (image.width() < 1 || image.height() < 1) {
        emit error(kNoSessionText);
        return -1;
    }
    // Example: 0.5 on a 1200-pixel-wide image gives column 600.
    const QPoint seed(pixelIndex(image.width(), xNorm), pixelIndex(image.height(), yNorm));
    QString code;
    const int id = tool()->addSeedRegion(seed, tolerancePercent, &code);
    if (id < 0) {
        emit error(errorMessage(code));
        return -1;
    }
    pushPreview();
    return id;
}

int HolePunchSession::addRect(double xNorm, double yNorm, double wNorm, double hNorm)
{
    if (busy("addHolePunchRect"))
        return -1;
    const QImage image = tool()->workingImage();
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1) {
        emit error(kNoSessionText);
        return -1;
    }
    const int left = pixelIndex(w, xNorm);
    const int top = pixelIndex(h, yNorm);
    // The right edge is exclusive and at least one pixel past left. Example: w = 1000, x = 0.1,
    // width 0.2 gives left 100 and right 300. A zero width still gives right 101.
    const int right = std::max(pixelEdge(w, xNorm + wNorm), left + 1);
    const int bottom = std::max(pixelEdge(h, yNorm + hNorm), top + 1);
    QString code;
    // A QRect built from two points includes both corners, hence the - 1. The example above covers
    // columns 100..299, which is 200 pixels.
    const int id = tool()->addRectRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), &code);
    if (id < 0) {
        emit error(errorMessage(code));
        return -1;
    }
    pushPreview();
    return id;
}

bool HolePunchSession::removeRegion(int regionId)
{
    if (busy("removeHolePunchRegion"))
        return false;
    const bool ok = tool()->removeRegion(regionId);
    // The preview is pushed only when a region was actually removed.
    if (ok)
        pushPreview();
    return ok;
}

bool HolePunchSession::mergeRegions(const QVariantList& regionIds)
{
    if (busy("mergeHolePunchRegions"))
        return false;
    QList<int> ids;
    ids.reserve(regionIds.size());
    for (const QVariant& v : regionIds)
        ids.append(v.toInt()); // 0 (no region) when not a number
    QString code;
    if (!tool()->mergeRegions(ids, &code)) {
        emit error(errorMessage(code));
        return false;
    }
    pushPreview();
    return true;
}

void HolePunchSession::reset()
{
    if (busy("resetHolePunchSession"))
        return;
    tool()->resetSession();
    pushPreview();
}

void HolePunchSession::cancel()
{
    // cancel is deferred here because the worker is still reading the tool.
    if (m_committing) {
        // Closed as soon as the running commit has finished reading the session.
        m_cancelPending = true;
        return;
    }
    // The tool is cleared, the preview is blanked and the paths are forgotten, so a later commit
    // answers with the no-session text.
    tool()->clearSession();
    if (m_mailbox)
        m_mailbox->setImage(QImage());
    m_pngPath.clear();
    m_jsonPath.clear();
}

QVariantList HolePunchSession::regions()
{
    return tool()->regions();
}

void HolePunchSession::commit(int eventId)
{
    // This check runs before busy(). A commit with no session gets an immediate failure answer,
    // whereas a second commit during a running one gets no answer at all.
    if (m_pngPath.isEmpty()) {
        emit commitFinished(false, QString(), kNoSessionText);
        return;
    }
    if (busy("commitHolePunchSession"))
        return; // one commit at a time; the running one answers
    m_committing = true;
    // Clears a cancel left over from an earlier request so it cannot close this session.
    m_cancelPending = false;

    // The values are copied by value for the worker, which may run after the session has changed
    // or been destroyed.
    const QString png = m_pngPath;
    const QString json = m_jsonPath;
    const QString resolution = m_frames->uploadResolution();
    const QString printer = m_frames->printerName();
    // The worker holds the tool itself and analyses with its own (stateless) analyser, so a
    // session destroyed mid-commit leaves it nothing dangling.
    this->tool();
    std::shared_ptr<HolePunchTool> tool = m_tool;
    struct Outcome
    {
        bool ok = false;
        QString text;
    };
    // Written by the worker and read by the answer callback; the shared_ptr keeps it alive for
    // both.
    auto outcome = std::make_shared<Outcome>();

    // Through the frame folder's queue, so an upload or rebuild of the same folder never runs
    // at the same time as the punch.
    m_frames->queue()->run(
        QFileInfo(png).absolutePath(),
        [tool, png, json, resolution, printer, outcome] {
            // The frame's own lock as well: a rename or delete on the GUI thread takes only that.
            const auto lock = FrameLocks::forFrame(png);
            // Held for the whole tool commit.
            QMutexLocker locker(lock.get());
            outcome->ok = tool->commit(nullptr, png, json, resolution, printer, &outcome->text);
        },
        [this, guard = QPointer<HolePunchSession>(this), eventId, png, outcome] {
            // The queue belongs to the library, which may outlive this session.
            if (!guard)
                return;
            // Cleared before cancel(), which would otherwise only defer itself again.
            m_committing = false;
            // Success always closes the session. A failure keeps it open for another try, unless a
            // cancel was asked during the commit.
            if (outcome->ok || m_cancelPending) {
                m_cancelPending = false;
                cancel();
            }
            if (outcome->ok) {
                emit layoutUploaded(eventId);
                emit commitFinished(true, png, QString());
            } else {
                // An empty error text from the tool becomes the generic text.
                emit commitFinished(false, png,
                                             outcome->text.isEmpty() ? errorMessage(QString())
                                                                     : outcome->text);
            }
        });
}
