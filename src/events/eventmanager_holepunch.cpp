// The event manager's front of the hole-punch editor: frame-relative coordinates to pixels,
// user texts for the tool's refusals, the preview image and the commit in the background.
#include "events/eventmanager.h"

#include "imaging/imagemailbox.h"
#include "imaging/holepuncherrorcode.h"
#include "imaging/holepunchtool.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kNoSessionText = QStringLiteral("Chưa mở phiên đục lỗ nào.");

// trunc(size * fraction) held to 0 .. size - 1; NaN and huge values land on the edges.
int pixelIndex(int size, double fraction)
{
    double v = std::trunc(double(size) * fraction);
    if (!(v >= 0.0))
        v = 0.0;
    return int(std::min(v, double(size - 1)));
}

// round(size * fraction), halves away from zero, held to at most size.
int pixelEdge(int size, double fraction)
{
    double v = std::round(double(size) * fraction);
    if (!(v <= double(size)))
        v = size;
    return int(std::max(v, 0.0));
}

} // namespace

QString EventManager::holePunchErrorMessage(const QString& code)
{
    static const QHash<QString, QString> texts{
        {HolePunchErrorCode::RegionTooSmall,
         QStringLiteral("Vùng chọn quá nhỏ để làm ô ảnh. Hãy chạm vào giữa vùng ảnh, hoặc tăng Độ nhạy màu.")},
        {HolePunchErrorCode::RegionTooLarge,
         QStringLiteral("Vùng chọn trùm gần hết frame — có thể bạn đã chạm vào nền giấy. Hãy giảm Độ nhạy màu "
                        "rồi chạm lại vào giữa ô ảnh.")},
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
    return texts.value(code, QStringLiteral("Đã có lỗi xảy ra, vui lòng thử lại."));
}

HolePunchTool* EventManager::holePunchTool()
{
    if (!m_holePunchTool) {
        m_holePunchToolOwner = std::make_shared<HolePunchTool>();
        m_holePunchTool = m_holePunchToolOwner.get();
    }
    return m_holePunchTool;
}

bool EventManager::holePunchBusy(const char* operation) const
{
    if (!m_holePunchCommitting)
        return false;
    // The commit reads the session on a worker; nothing may change it meanwhile.
    qWarning() << "[EventManager]" << operation << ": commit đang chạy — bỏ qua";
    return true;
}

void EventManager::pushHolePunchPreview()
{
    if (m_holePunchProvider)
        m_holePunchProvider->setImage(holePunchTool()->previewForDisplay());
    emit holePunchPreviewUpdated();
}

bool EventManager::startHolePunchSession(const QString& pngPath)
{
    if (holePunchBusy("startHolePunchSession"))
        return false;
    const QString path = toLocalPath(pngPath);
    if (!holePunchTool()->startSession(path, m_layoutAnalyzer, true)) {
        emit error(QStringLiteral("Không thể mở ảnh để đục lỗ: ") + path);
        return false;
    }
    m_holePunchPngPath = path;
    m_holePunchJsonPath = QDir::toNativeSeparators(LayoutMetadata::sidecarPathFor(path));
    pushHolePunchPreview();
    return true;
}

int EventManager::addHolePunchSeed(double xNorm, double yNorm, int tolerancePercent)
{
    if (holePunchBusy("addHolePunchSeed"))
        return -1;
    const QImage image = holePunchTool()->workingImage();
    if (image.width() < 1 || image.height() < 1) {
        emit error(kNoSessionText);
        return -1;
    }
    const QPoint seed(pixelIndex(image.width(), xNorm), pixelIndex(image.height(), yNorm));
    QString code;
    const int id = holePunchTool()->addSeedRegion(seed, tolerancePercent, &code);
    if (id < 0) {
        emit error(holePunchErrorMessage(code));
        return -1;
    }
    pushHolePunchPreview();
    return id;
}

int EventManager::addHolePunchRect(double xNorm, double yNorm, double wNorm, double hNorm)
{
    if (holePunchBusy("addHolePunchRect"))
        return -1;
    const QImage image = holePunchTool()->workingImage();
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1) {
        emit error(kNoSessionText);
        return -1;
    }
    const int left = pixelIndex(w, xNorm);
    const int top = pixelIndex(h, yNorm);
    const int right = std::max(pixelEdge(w, xNorm + wNorm), left + 1);
    const int bottom = std::max(pixelEdge(h, yNorm + hNorm), top + 1);
    QString code;
    const int id = holePunchTool()->addRectRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), &code);
    if (id < 0) {
        emit error(holePunchErrorMessage(code));
        return -1;
    }
    pushHolePunchPreview();
    return id;
}

bool EventManager::removeHolePunchRegion(int regionId)
{
    if (holePunchBusy("removeHolePunchRegion"))
        return false;
    const bool ok = holePunchTool()->removeRegion(regionId);
    if (ok)
        pushHolePunchPreview();
    return ok;
}

bool EventManager::mergeHolePunchRegions(const QVariantList& regionIds)
{
    if (holePunchBusy("mergeHolePunchRegions"))
        return false;
    QList<int> ids;
    ids.reserve(regionIds.size());
    for (const QVariant& v : regionIds)
        ids.append(v.toInt()); // 0 (no region) when not a number
    QString code;
    if (!holePunchTool()->mergeRegions(ids, &code)) {
        emit error(holePunchErrorMessage(code));
        return false;
    }
    pushHolePunchPreview();
    return true;
}

void EventManager::resetHolePunchSession()
{
    if (holePunchBusy("resetHolePunchSession"))
        return;
    holePunchTool()->resetSession();
    pushHolePunchPreview();
}

void EventManager::cancelHolePunchSession()
{
    if (m_holePunchCommitting) {
        // Closed as soon as the running commit has finished reading the session.
        m_holePunchCancelPending = true;
        return;
    }
    holePunchTool()->clearSession();
    if (m_holePunchProvider)
        m_holePunchProvider->setImage(QImage());
    m_holePunchPngPath.clear();
    m_holePunchJsonPath.clear();
}

QVariantList EventManager::getHolePunchRegions()
{
    return holePunchTool()->regions();
}

void EventManager::commitHolePunchSession(int eventId)
{
    if (m_holePunchPngPath.isEmpty()) {
        emit holePunchCommitFinished(false, QString(), kNoSessionText);
        return;
    }
    if (holePunchBusy("commitHolePunchSession"))
        return; // one commit at a time; the running one answers
    m_holePunchCommitting = true;
    m_holePunchCancelPending = false;

    const QString png = m_holePunchPngPath;
    const QString json = m_holePunchJsonPath;
    const QString resolution = m_printerConfig ? m_printerConfig->resolution() : QStringLiteral("300dpi");
    const QString printer = printerName();
    holePunchTool();
    // The worker holds the tool itself and analyses with its own (stateless) analyser, so a
    // manager destroyed mid-commit leaves it nothing dangling.
    std::shared_ptr<HolePunchTool> tool = m_holePunchToolOwner;
    struct Outcome
    {
        bool ok = false;
        QString text;
    };
    auto outcome = std::make_shared<Outcome>();

    // Through the frame folder's queue, so an upload or rebuild of the same folder never runs
    // at the same time as the punch.
    runInFrameFolder(
        QFileInfo(png).absolutePath(),
        [tool, png, json, resolution, printer, outcome] {
            outcome->ok = tool->commit(nullptr, png, json, resolution, printer, &outcome->text);
        },
        [this, eventId, png, outcome] {
            m_holePunchCommitting = false;
            if (outcome->ok || m_holePunchCancelPending) {
                m_holePunchCancelPending = false;
                cancelHolePunchSession();
            }
            if (outcome->ok) {
                emit layoutUploaded(eventId);
                emit holePunchCommitFinished(true, png, QString());
            } else {
                emit holePunchCommitFinished(false, png,
                                             outcome->text.isEmpty() ? holePunchErrorMessage(QString())
                                                                     : outcome->text);
            }
        });
}
