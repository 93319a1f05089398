// Camera front members for the brand switch with its restart, the picture style, the white-balance
// shift, the UI lock, the compression setting and a capture without a camera.
#include "camera/cameracontroller.h"

#include "camera/dualsdkcontroller.h"
#include "camera/webcamliveview.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

namespace {

ICameraSDK &sdk()
{
    return DualSDKController::instance();
}

} // namespace

// ---- brand switch ------------------------------------------------------------------------------

void CameraController::setCameraType(const QString &type)
{
    static const QStringList known = {"Sony", "Nikon", "Fuji", "Webcam"};
    const QString normalised = known.contains(type) ? type : QStringLiteral("Canon");
    if (normalised == m_cameraType)
        return;
    // Both follow the webcam under the type "Webcam" and the tethered camera otherwise.
    const bool wasConnected = isConnected();
    // The source left behind stops its picture: a body's stream would go on being read and
    // decoded behind the webcam nobody sees it through.
    if (m_cameraType == QLatin1String("Webcam")) {
        if (webcamRunning() && !m_useWebcamLiveView)
            m_webcam->stop();
    } else if (m_liveViewActive) {
        stopLiveView();
    }
    const bool wasLive = isLiveViewActive();
    m_cameraType = normalised;
    QSettings().setValue("camera_type", normalised);
    if (DualSDKController::instance().sonyServiceInitialized() && normalised != QLatin1String("Sony")
        && normalised != QLatin1String("Webcam")) {
        qWarning() << "CameraController: Sony SDK da chay trong phien nay" << "-> tu khoi dong lai app de USB sach cho"
                   << normalised;
        emit cameraTypeChanged();
        announceSourceChange(wasConnected, wasLive);
        emit statusMessage(QStringLiteral("Đang khởi động lại ứng dụng để chuyển sang máy ") + normalised + QStringLiteral("..."));
        QTimer::singleShot(1500, this, &CameraController::restartApplication);
        return;
    }
    sdk().setPreferredBrand(normalised.toStdString());
    qDebug() << "CameraController: camera type changed to" << normalised << "- press Connect/Reconnect to use it.";
    emit cameraTypeChanged();
    announceSourceChange(wasConnected, wasLive);
    if (normalised == QLatin1String("Webcam"))
        scanWebcams();
    else if (m_connected && sdk().isConnected() && QString::fromStdString(sdk().brandName()) == normalised)
        startLiveView(); // back to the body whose session is still open
}

void CameraController::announceSourceChange(bool wasConnected, bool wasLive)
{
    if (isConnected() != wasConnected)
        emit isConnectedChanged();
    if (isLiveViewActive() != wasLive)
        emit isLiveViewActiveChanged();
}

void CameraController::restartApplication()
{
    // The new instance is started once this one has shut its camera SDKs down (see the
    // destructor), directly and with the same arguments: no shell, no script file.
    qWarning() << "CameraController: restarting the program for the camera brand switch";
    m_restartOnExit = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->exit(0);
}

// Called by the destructor after the SDKs are down.
void CameraController::launchRestart()
{
    if (!m_restartOnExit)
        return;
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    qWarning() << "CameraController: starting" << program << "again with" << arguments;
    const bool started = m_restartLauncher ? m_restartLauncher(program, arguments) : QProcess::startDetached(program, arguments);
    if (!started)
        qCritical() << "CameraController: could not start" << program << "again; restart it by hand";
}

// ---- capture without a camera --------------------------------------------------------------------

bool CameraController::placeholderCaptureEnabled()
{
    return qEnvironmentVariableIntValue("MARQUELAN_DEV_PLACEHOLDER_CAPTURE") == 1;
}

bool CameraController::captureWithoutCamera()
{
    if (placeholderCaptureEnabled()) {
        qWarning() << "CameraController: Camera not connected! Falling back to mock image."
                   << "(DEVELOPER SWITCH MARQUELAN_DEV_PLACEHOLDER_CAPTURE is on)";
        emit statusMessage(QStringLiteral("Mock capturing image..."));
        QTimer::singleShot(200, this, [this] {
            emit captureCompleted();
            QTimer::singleShot(600, this, &CameraController::createMockCapture);
        });
        return true;
    }
    qWarning() << "CameraController: takePicture refused — camera not connected";
    const QString text = QStringLiteral("Máy ảnh chưa kết nối. Vui lòng kiểm tra máy ảnh rồi thử lại.");
    emit statusMessage(QStringLiteral("✗ ") + text);
    emit error(text);
    return false;
}

// ---- settings of the camera ------------------------------------------------------------------------

bool CameraController::setCompressionSetting(const QString &quality)
{
    qDebug() << "CameraController: Setting compression to" << quality;
    if (!sdk().isConnected()) {
        emit error(QStringLiteral("Camera not connected"));
        return false;
    }
    return sdk().setImageQuality(quality.toInt());
}

bool CameraController::setCameraParameter(const QString &param, const QString &value)
{
    qDebug() << "CameraController: Setting parameter" << param << "=" << value;
    if (param == QLatin1String("iso"))
        return setIso(value);
    if (param == QLatin1String("aperture"))
        return setAperture(value);
    if (param == QLatin1String("shutter"))
        return setShutterSpeed(value);
    if (param == QLatin1String("wb"))
        return setWhiteBalance(value);
    return false;
}

bool CameraController::setPictureStyle(int style)
{
    if (!sdk().isConnected() || !sdk().setPictureStyle(style))
        return false;
    m_pictureStyle = style;
    emit pictureStyleChanged();
    return true;
}

void CameraController::applyPictureStyles(const QString &label, const QStringList &names, const QString &name)
{
    if (label != m_pictureStyleLabel)
        m_pictureStyleLabel = label;
    const bool listChanged = names != m_pictureStyleList;
    const bool nameChanged = name != m_pictureStyleName;
    m_pictureStyleList = names;
    m_pictureStyleName = name;
    if (listChanged)
        emit pictureStyleListChanged();
    if (nameChanged)
        emit pictureStyleNameChanged();
}

void CameraController::refreshPictureStyles()
{
    const QString label = QString::fromStdString(sdk().pictureStyleLabel());
    QStringList names;
    QString name;
    if (sdk().isConnected()) {
        std::vector<std::string> list;
        std::string current;
        if (sdk().getPictureStyleList(list, current)) {
            for (const std::string &n : list)
                names << QString::fromStdString(n);
            name = QString::fromStdString(current);
        }
    }
    applyPictureStyles(label, names, name);
    qDebug() << "CameraController:" << label << "-" << names.size() << "lua chon, dang dung:" << name;
}

bool CameraController::setPictureStyleName(const QString &name)
{
    if (!sdk().isConnected()) {
        emit error(QStringLiteral("Camera not connected"));
        return false;
    }
    if (name.isEmpty())
        return false;
    if (!sdk().setPictureStyleName(name.toStdString())) {
        qWarning() << "CameraController: khong dat duoc" << m_pictureStyleLabel << "=" << name;
        return false;
    }
    refreshPictureStyles();
    return true;
}

bool CameraController::setWBShift(int ba, int mg)
{
    if (!sdk().isConnected())
        return false;
    ba = qBound(-9, ba, 9);
    mg = qBound(-9, mg, 9);
    if (!sdk().setWBShift(ba, mg))
        return false;
    m_wbShiftBa = ba;
    m_wbShiftMg = mg;
    emit wbShiftChanged();
    return true;
}

bool CameraController::releaseUILock()
{
    return sdk().releaseUILock();
}

bool CameraController::acquireUILock()
{
    return sdk().acquireUILock();
}
