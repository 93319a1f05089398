/*
 * BrandService stands between the brand multiplexer and one brand's BrandLayer, which is plugged
 * in through setLayer. Every operation reads the layer pointer under m_layerLock and treats null
 * as "not available". initSDK has to succeed before detectCameras returns anything: it runs the
 * subclass's beforeInit hook, then the layer's initSdk, and keeps the result in the atomic
 * m_initialized, which detectCameras and shutdownSDK test. Each brand's subclass supplies its log
 * text through lines(); Nikon also adds a log sink and a fuller detection log, and Fuji reloads
 * its SDK when a camera it has seen stops showing up. BrandServices::service keeps the four
 * services as function-local statics and plugs each brand's layer into them on the first call.
 */
#include "camera/brands/brandservice.h"

#include "camera/brands/brandlayer.h"
#include "camera/brands/canonbrandlayer.h"
#include "camera/brands/fujibrandlayer.h"
#include "camera/brands/nikonbrandlayer.h"
#include "camera/brands/sonybrandlayer.h"

#include <QtDebug>

BrandService::BrandService(CameraBrand brand)
    : m_brand(brand)
{
}

QString BrandService::tag() const
{
    // Only the no-layer message in initSDK uses this prefix; the lines() tables write their own
    // prefix in full.
    return QStringLiteral("[%1Service]").arg(QString::fromStdString(cameraBrandName(m_brand)));
}

void BrandService::setLayer(BrandLayer *layer)
{
    // The lock guards only the pointer. The layer it points to is not locked, so callers keep
    // using the returned pointer after the lock is released.
    std::lock_guard lock(m_layerLock);
    m_layer = layer;
}

BrandLayer *BrandService::layer() const
{
    std::lock_guard lock(m_layerLock);
    return m_layer;
}

bool BrandService::isAvailable() const
{
    // Availability means only that a layer is plugged in; it says nothing about whether its SDK
    // was initialised.
    return layer() != nullptr;
}

ICameraSDK *BrandService::adapter() const
{
    // The layer is read once, so a concurrent setLayer cannot change it between the null test and
    // the dereference.
    BrandLayer *l = layer();
    return l ? &l->adapter() : nullptr;
}

bool BrandService::initSDK()
{
    // After a success, a second call returns at once without touching the layer. A failed attempt
    // leaves the flag false, so the next call tries again.
    if (m_initialized)
        return true;
    BrandLayer *l = layer();
    if (!l) {
        qCritical().noquote() << tag() << "not available: no" << QString::fromStdString(cameraBrandName(m_brand))
                              << "camera layer in this build";
        return false;
    }
    // The hook runs before the layer starts, so a sink set by the hook (Nikon's) is already in
    // place for any lines the layer logs while it initialises.
    beforeInit(*l);
    // The flag takes the layer's result directly, so a failed init leaves the service
    // uninitialised and detectCameras refuses to scan.
    m_initialized = l->initSdk();
    if (m_initialized)
        qWarning().noquote() << lines().initOk;
    else
        qCritical().noquote() << lines().initFailed;
    return m_initialized;
}

// ok is written without a null test, so callers must pass it; why goes to the layer unchanged.
// Each raw entry becomes a descriptor whose last field is its index in the list, so the second
// camera found gets 1.
std::vector<CameraDescriptor> BrandService::scan(BrandLayer &layer, bool *ok, std::string *why)
{
    std::vector<ICameraSDK::CameraInfo> list;
    *ok = layer.findCameras(list, why);
    std::vector<CameraDescriptor> found;
    for (size_t i = 0; i < list.size(); ++i)
        found.push_back({m_brand, list[i].name, list[i].port, static_cast<std::int32_t>(i)});
    return found;
}

std::vector<CameraDescriptor> BrandService::detectCameras()
{
    BrandLayer *l = layer();
    // A layer that was never initialised and no layer at all both lead to a warning and an empty
    // list, so no call reaches an SDK that is down.
    if (!m_initialized || !l) {
        qWarning().noquote() << lines().notInitialized;
        return {};
    }
    bool ok = false;
    std::string why;
    const std::vector<CameraDescriptor> found = scan(*l, &ok, &why);
    // logDetected is virtual so that Nikon can also report ok and the reason; the base version
    // ignores both.
    logDetected(found, ok, why);
    return found;
}

void BrandService::logDetected(const std::vector<CameraDescriptor> &found, bool, const std::string &)
{
    qDebug().noquote() << lines().detected << found.size() << "camera(s)";
}

bool BrandService::shutdownSDK()
{
    // exchange reads and clears the flag in one step, so only one of two concurrent callers runs
    // the layer's shutdown, and a call on a service that is not initialised returns false.
    if (!m_initialized.exchange(false))
        return false;
    // With no layer plugged in, the flag is still cleared and the shut-down line still logged.
    if (BrandLayer *l = layer())
        l->shutdownSdk();
    qDebug().noquote() << lines().shutDown;
    return true;
}

void BrandService::releaseUsbResources()
{
    // Nothing checks the initialised flag first, so this goes to the layer even while the SDK is
    // down.
    if (BrandLayer *l = layer())
        l->releaseUsbResources();
}

const BrandService::Lines &CanonService::lines() const
{
    // The five strings follow the field order of Lines (init OK, init failed, shut down, not
    // initialised, detected); the static is built on first use and shared by every call.
    static const Lines l{"[CanonService] EDSDK initialized OK", "[CanonService] EDSDK initialization FAILED",
                         "[CanonService] EDSDK shut down", "[CanonService] detectCameras() called before initSDK()",
                         "[CanonService] Detected"};
    return l;
}

const BrandService::Lines &SonyService::lines() const
{
    static const Lines l{"[SonyService] Camera Remote SDK initialized OK", "[SonyService] Camera Remote SDK initialization FAILED",
                         "[SonyService] Camera Remote SDK shut down", "[SonyService] detectCameras() called before initSDK()",
                         "[SonyService] Detected"};
    return l;
}

void NikonService::beforeInit(BrandLayer &layer)
{
    // The lambda captures nothing, so it stays valid however long the layer keeps it. It logs each
    // SDK line at warning level with a "[Nikon]" prefix.
    layer.setLogSink([](const std::string &line) { qWarning().noquote() << "[Nikon]" << QString::fromStdString(line); });
}

const BrandService::Lines &NikonService::lines() const
{
    static const Lines l{"[NikonService] Nikon MAID SDK initialized OK",
                         "[NikonService] Nikon MAID SDK init FAILED. Neu la -117: init sai thread (phai main thread STA co message pump) hoac xung dot SDK khac.",
                         "[NikonService] Nikon MAID SDK shut down", "[NikonService] detectCameras() called before initSDK()",
                         "[NikonService] Detected"};
    return l;
}

void NikonService::logDetected(const std::vector<CameraDescriptor> &found, bool ok, const std::string &why)
{
    // Warning level, unlike the base's debug level, so the count and the search result show up in
    // ordinary logs.
    qWarning().noquote() << lines().detected << found.size() << "Nikon camera(s)" << "(findCameras ok=" << ok << ")";
    // The layer's reason is logged when the search failed or found no camera.
    if (!ok || found.empty())
        qWarning().noquote() << "[NikonService] Lý do:" << QString::fromStdString(why);
}

const BrandService::Lines &FujiService::lines() const
{
    static const Lines l{"[FujiService] Fujifilm XSDK initialized OK",
                         "[FujiService] Fujifilm XSDK initialization FAILED — XAPI.dll / FF00xxAPI.dll may be missing next to the exe",
                         "[FujiService] Fujifilm XSDK shut down", "[FujiService] detectCameras() called before initSDK()",
                         "[FujiService] Detected"};
    return l;
}

std::vector<CameraDescriptor> FujiService::detectCameras()
{
    BrandLayer *l = layer();
    if (!m_initialized || !l) {
        qWarning().noquote() << lines().notInitialized;
        return {};
    }
    // Detection threads left running after a time-out may overlap; the rule's counters are shared.
    std::lock_guard lock(m_reloadLock);
    // Everything below runs under m_reloadLock, so the counters and the reload are never touched
    // by two scans at once.
    bool ok = false;
    std::string why;
    std::vector<CameraDescriptor> found = scan(*l, &ok, &why);
    // Any camera found marks a body as seen and resets the count of empty scans.
    if (!found.empty()) {
        m_cameraSeen = true;
        m_emptyScans = 0;
    } else if (m_cameraSeen && ++m_emptyScans > 2) {
        // The SDK stops seeing a body that went away and came back; only a reload finds it again.
        m_emptyScans = 0;
        qWarning().noquote() << "[FujiService] Mat may sau" << 3 << "lan do — nap lai XSDK de dung lai bang thiet bi";
        l->shutdownSdk();
        // The flag takes the new init result. If the reload fails, later detectCameras calls warn
        // and return nothing, until a call to initSDK succeeds.
        m_initialized = l->initSdk();
        if (!m_initialized) {
            qCritical().noquote() << "[FujiService] Nap lai XSDK that bai";
        } else {
            // The second scan runs on the freshly loaded SDK, and its list replaces the empty one
            // returned to the caller.
            found = scan(*l, &ok, &why);
            qWarning().noquote() << "[FujiService] Sau khi nap lai XSDK:" << found.size() << "may";
        }
    }
    qDebug().noquote() << lines().detected << found.size() << "Fuji camera(s)";
    return found;
}

namespace BrandServices {

// The function-local statics are built once and thread-safely on the first call. The layers are
// process-wide singletons, so the pointers plugged in here stay valid for the life of the program.
BrandService *service(CameraBrand brand)
{
    static CanonService canon;
    static SonyService sony;
    static NikonService nikon;
    static FujiService fuji;
    // The lambda runs once, during the first call, and plugs all four layers in together; its bool
    // result exists only to tie that run to a static initialisation.
    static const bool canonPlugged = [] {
        canon.setLayer(&CanonBrandLayer::instance());
        sony.setLayer(&SonyBrandLayer::instance());
        nikon.setLayer(&NikonBrandLayer::instance());
        fuji.setLayer(&FujiBrandLayer::instance());
        return true;
    }();
    (void)canonPlugged;
    switch (brand) {
    case CameraBrand::Canon: return &canon;
    case CameraBrand::Sony: return &sony;
    case CameraBrand::Nikon: return &nikon;
    case CameraBrand::Fuji: return &fuji;
    }
    // Reached only for a brand value outside the four cases handled above.
    return nullptr;
}

} // namespace BrandServices
