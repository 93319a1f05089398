#pragma once

#include "app/cameraconnectguard.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class BillAcceptor;
class CameraController;
class CmsClient;
class DatabaseManager;
class EventManager;
class FilterManager;
class HolePunchImageProvider;
class HttpBridge;
class ImageFolderModel;
class LiveViewImageProvider;
class MachineInfo;
class PaymentSetupCheck;
class QObject;
class PrinterConfig;
class PrinterManager;
class QQmlApplicationEngine;
class S3Uploader;
class SessionManager;
class ShutterButton;
class StickerManager;
class UserAuthManager;
class VideoCreator;

// Builds the managers in their fixed order, ties them together, publishes them
// to the QML and runs the deferred start. The managers of main's scope live in
// this object and go, in reverse order of creation, when it is destroyed.
class ManagerWiring
{
public:
    static constexpr quint16 kHttpPort = 5514;
    static constexpr int kDefaultShutterBaud = 9600;
    static constexpr int kLiveViewDelayMs = 2000;
    // The longest shutdown waits for a session save under way (its database wait is 5 s).
    static constexpr int kSaveWaitMs = 15000;

    explicit ManagerWiring(DatabaseManager *db);
    ~ManagerWiring();
    ManagerWiring(const ManagerWiring &) = delete;
    ManagerWiring &operator=(const ManagerWiring &) = delete;

    // Start-up step 18: managers, print settings, serial devices, uploader target,
    // event-manager links, HTTP interface.
    void createAndWire();
    // The QML types of ours that the window's documents use; compiling them needs these first.
    static void registerQmlTypes();
    // Start-up steps 20 to 22 on the engine: providers, the PrinterConfig type,
    // context properties.
    void setupEngine(QQmlApplicationEngine *engine);
    // Once, on the GUI thread, 500 ms after the root object exists.
    void startDeferredServices();
    // Before the engine goes: no more camera calls from the connect thread, no
    // more frames into the providers, no pointers to them left behind.
    void releaseEngineLinks();
    // True once shutdown found a camera call that never returned: the camera front was left
    // alive for it, and the process must end without waiting for that call.
    bool cameraCallHung() const { return m_cameraCallHung; }

    // The objects the QML sees as context properties, by name, in the order setupEngine publishes
    // them ("paymentCheck" once setupEngine made it).
    QList<QPair<QString, QObject *>> publishedObjects() const;

    // shutter_button_baud as a line speed: 9600 unless a positive 32-bit integer.
    static int parseBaud(const QString &text);

    EventManager *eventManager() const { return m_eventManager.get(); }
    CameraController *cameraController() const { return m_cameraController.get(); }
    S3Uploader *s3Uploader() const { return m_s3Uploader.get(); }
    VideoCreator *videoCreator() const { return m_videoCreator.get(); }
    PrinterManager *printerManager() const { return m_printerManager.get(); }
    PrinterConfig *printerConfig() const { return m_printerConfig.get(); }
    FilterManager *filterManager() const { return m_filterManager.get(); }
    StickerManager *stickerManager() const { return m_stickerManager.get(); }
    BillAcceptor *billAcceptor() const { return m_billAcceptor.get(); }
    ShutterButton *shutterButton() const { return m_shutterButton.get(); }
    HttpBridge *httpBridge() const { return m_httpBridge.get(); }
    CmsClient *cmsClient() const { return m_cmsClient; }
    UserAuthManager *userAuth() const { return m_userAuth; }
    SessionManager *sessionManager() const { return m_sessionManager; }
    MachineInfo *machineInfo() const { return m_machineInfo.get(); }
    bool httpListening() const { return m_httpListening; }
    bool deferredStarted() const { return m_deferredStarted; }

private:
    void openSerialDevices();
    void configureUploader();
    void wireEventManager();
    void startHttpBridge();
    void forwardCameraEvents();
    static void connectCameraInBackground(CameraConnectGuardPtr guard);

    DatabaseManager *m_db = nullptr;

    // Heap objects that live until the process ends.
    CmsClient *m_cmsClient = nullptr;
    UserAuthManager *m_userAuth = nullptr;
    SessionManager *m_sessionManager = nullptr;

    // main's scope, in order of creation.
    std::unique_ptr<EventManager> m_eventManager;
    std::unique_ptr<CameraController> m_cameraController;
    std::unique_ptr<S3Uploader> m_s3Uploader;
    std::unique_ptr<VideoCreator> m_videoCreator;
    std::unique_ptr<PrinterManager> m_printerManager;
    std::unique_ptr<PrinterConfig> m_printerConfig;
    std::unique_ptr<FilterManager> m_filterManager;
    std::unique_ptr<StickerManager> m_stickerManager;
    std::unique_ptr<BillAcceptor> m_billAcceptor;
    std::unique_ptr<ShutterButton> m_shutterButton;
    std::unique_ptr<HttpBridge> m_httpBridge;
    std::unique_ptr<MachineInfo> m_machineInfo;
    QPointer<PaymentSetupCheck> m_paymentCheck; // owned by the engine's root context
    QPointer<ImageFolderModel> m_imageFolders; // owned by the engine's root context

    LiveViewImageProvider *m_liveProvider = nullptr; // owned by the engine
    HolePunchImageProvider *m_holePunchProvider = nullptr; // owned by the engine
    CameraConnectGuardPtr m_connectGuard;
    bool m_httpListening = false;
    bool m_deferredStarted = false;
    bool m_engineReleased = false;
    bool m_cameraCallHung = false;
};
