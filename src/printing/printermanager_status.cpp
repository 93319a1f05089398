// The printer-status library binding and the status watch: discovery, port probing, polling,
// reconnecting and switching printers.
#include "printing/printermanager.h"

#include "base/threadutils.h"
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <exception>

namespace {
// Folder override read by statusLibraryFolder and set by setStatusLibraryFolder; while it is
// empty, the application directory is used instead.
QString g_libraryFolder; // empty: the program's folder

// Formats a status word as uppercase hex with no prefix or padding, so 0x10001 becomes "10001";
// callers prepend "0x" themselves in their log lines.
QString hex(quint32 word)
{
    return QString::number(word, 16).toUpper();
}

// One shared text for "port gone" in checkStatus and for a failed reconnect, so both paths leave
// identical statusText values and setStatusText can skip re-emitting an unchanged one.
const QString kNoResponseText = QStringLiteral("Máy in không phản hồi — kiểm tra nguồn và dây USB");
}

// ---- Loading ----------------------------------------------------------------------------------

void PrinterManager::setStatusLibraryFolder(const QString &folder)
{
    g_libraryFolder = folder;
}

QString PrinterManager::statusLibraryFolder()
{
    // With no override and no QCoreApplication instance this returns an empty string, and
    // loadStatusLibrary then tries no candidate at all and reports the library missing.
    if (!g_libraryFolder.isEmpty())
        return g_libraryFolder;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void PrinterManager::loadStatusLibrary()
{
    // Clears every resolved pointer and the loaded flag before anything else, so a failed reload
    // leaves nothing from an earlier library callable.
    statusFunctions = {};
    libraryLoaded = false;
    // Only absolute paths under the program's folder: a library found through the loader's search
    // path or the working directory could be anybody's.
    const QString folder = statusLibraryFolder();
    QString loadedFrom;
    if (!folder.isEmpty()) {
        // Tries the SDK subfolder layout first, then the program folder itself; the first
        // candidate that loads wins and the loop stops, leaving statusLibrary bound to that file.
        for (const QString &candidate : {folder + QStringLiteral("/Status API/Dll/Win64/CyStat64"),
                                         folder + QStringLiteral("/CyStat64")}) {
            statusLibrary.setFileName(candidate);
            if (statusLibrary.load()) {
                loadedFrom = candidate;
                break;
            }
        }
    }
    // Reached both when the folder is empty and when every candidate failed; the text is pushed
    // with always=true so listeners hear it even if it is already current.
    if (loadedFrom.isEmpty()) {
        qWarning() << "Failed to load CyStat64.dll";
        setStatusText(QStringLiteral("Error: SDK DLL Missing"), true);
        emit errorOccurred(QStringLiteral("Failed to load CyStat64.dll"));
        return;
    }
    qInfo().noquote() << "SDK Loaded from:" << loadedFrom;

    // Resolves an export by its primary name, and only when that is absent and a fallback is
    // given, by the fallback name; if neither exists the pointer is null and the matching wrapper
    // later returns its failure value.
    auto find = [this](const char *name, const char *fallback = nullptr) {
        QFunctionPointer f = statusLibrary.resolve(name);
        if (!f && fallback) {
            if (qstrcmp(name, "GetStatus") == 0)
                qInfo() << "Using CvGetStatus instead of GetStatus";
            f = statusLibrary.resolve(fallback);
        }
        return f;
    };
    using namespace CyStat;
    // Each pointer is cast to the signature declared for its field in CyStat; nothing here checks
    // that the export really has that signature.
    Functions &t = statusFunctions;
    t.portInitialize = reinterpret_cast<PortInitializeFn>(find("PortInitialize", "CvInitialize"));
    t.getFirmwVersion = reinterpret_cast<TextFn>(find("GetFirmwVersion", "CvGetVersion"));
    t.getSerialNo = reinterpret_cast<TextFn>(find("GetSerialNo", "CvGetSerialNo"));
    t.getSensorInfo = reinterpret_cast<TextFn>(find("GetSensorInfo", "CvGetSensorInfo"));
    t.getStatus = reinterpret_cast<StatusFn>(find("GetStatus", "CvGetStatus"));
    t.getMedia = reinterpret_cast<TextFn>(find("GetMedia", "CvGetMedia"));
    // Counters, media details and settings have no fallback name, so an older library without them
    // leaves these fields null.
    t.getCounterL = reinterpret_cast<IntFn>(find("GetCounterL"));
    t.getCounterA = reinterpret_cast<IntFn>(find("GetCounterA"));
    t.getCounterB = reinterpret_cast<IntFn>(find("GetCounterB"));
    t.getCounterP = reinterpret_cast<IntFn>(find("GetCounterP"));
    t.getCounterM = reinterpret_cast<IntFn>(find("GetCounterM"));
    t.getCounterMatte = reinterpret_cast<IntFn>(find("GetCounterMatte"));
    t.setClearCounterA = reinterpret_cast<IntFn>(find("SetClearCounterA"));
    t.setClearCounterB = reinterpret_cast<IntFn>(find("SetClearCounterB"));
    t.setClearCounterM = reinterpret_cast<IntFn>(find("SetClearCounterM"));
    t.setCounterP = reinterpret_cast<SetIntFn>(find("SetCounterP"));
    t.getMediaCounter = reinterpret_cast<IntFn>(find("GetMediaCounter"));
    t.getMediaLotNo = reinterpret_cast<TextFn>(find("GetMediaLotNo"));
    t.getMediaColorOffset = reinterpret_cast<IntFn>(find("GetMediaColorOffset"));
    t.getMediaIdSetInfo = reinterpret_cast<IntFn>(find("GetMediaIdSetInfo"));
    t.getInitialMediaCount = reinterpret_cast<IntFn>(find("GetInitialMediaCount"));
    t.getMediaCountOffset = reinterpret_cast<IntFn>(find("GetMediaCountOffset"));
    t.getColorDataVersion = reinterpret_cast<TextFn>(find("GetColorDataVersion"));
    t.getColorDataChecksum = reinterpret_cast<TextFn>(find("GetColorDataChecksum"));
    t.getPQTY = reinterpret_cast<IntFn>(find("GetPQTY"));
    t.getFreeBuffer = reinterpret_cast<IntFn>(find("GetFreeBuffer"));
    t.getResolutionH = reinterpret_cast<IntFn>(find("GetResolutionH"));
    t.getResolutionV = reinterpret_cast<IntFn>(find("GetResolutionV"));
    t.setCutterMode = reinterpret_cast<SetIntFn>(find("SetCutterMode"));
    t.setUSBSerialEnable = reinterpret_cast<SetIntFn>(find("SetUSBSerialEnable"));
    t.getUSBSerialEnable = reinterpret_cast<IntFn>(find("GetUSBSerialEnable"));

    qInfo() << "Function loading status:";
    qInfo() << "  PortInitialize:" << (t.portInitialize != nullptr);
    qInfo() << "  GetStatus:" << (t.getStatus != nullptr);
    qInfo() << "  GetFirmwVersion:" << (t.getFirmwVersion != nullptr);
    qInfo() << "  GetSerialNo:" << (t.getSerialNo != nullptr);
    // Only PortInitialize and GetStatus decide libraryLoaded; any other missing export just makes
    // its wrapper return "ERROR", -1 or false.
    if (t.portInitialize && t.getStatus) {
        libraryLoaded = true;
        qInfo() << "All critical SDK functions loaded successfully";
    } else {
        qWarning() << "Failed to resolve critical SDK functions";
        setStatusText(QStringLiteral("Error: Invalid SDK DLL"), true);
    }
}

// ---- Status words -----------------------------------------------------------------------------

QString PrinterManager::statusCodeText(CyStat::DnpStatusCode word)
{
    // Exact words for three groups, each word being a group bit (0x10000, 0x20000 or 0x40000) plus
    // one flag bit.
    static const QHash<quint32, QString> texts = {
        {0x10001, QStringLiteral("Sẵn sàng")},
        {0x10002, QStringLiteral("Đang in")},
        {0x10004, QStringLiteral("Đang chờ")},
        {0x10008, QStringLiteral("Hết giấy")},
        {0x10010, QStringLiteral("Hết mực")},
        {0x10020, QStringLiteral("Đang hạ nhiệt đầu in")},
        {0x10040, QStringLiteral("Đang hạ nhiệt mô-tơ")},
        {0x20001, QStringLiteral("Nắp máy đang mở")},
        {0x20002, QStringLiteral("Kẹt giấy")},
        {0x20004, QStringLiteral("Lỗi ruy-băng mực")},
        {0x20008, QStringLiteral("Sai loại giấy")},
        {0x20010, QStringLiteral("Lỗi dữ liệu in")},
        {0x20020, QStringLiteral("Lỗi hộp chứa giấy vụn")},
        {0x40001, QStringLiteral("Lỗi điện áp đầu in")},
        {0x40002, QStringLiteral("Lỗi vị trí đầu in")},
        {0x40004, QStringLiteral("Quạt ngừng chạy")},
        {0x40008, QStringLiteral("Lỗi dao cắt")},
        {0x40010, QStringLiteral("Lỗi trục cuốn giấy")},
        {0x40020, QStringLiteral("Đầu in quá nhiệt")},
        {0x40040, QStringLiteral("Giấy/mực quá nhiệt")},
        {0x40080, QStringLiteral("Lỗi căng ruy-băng")},
        {0x40100, QStringLiteral("Lỗi module RFID")},
        {0x40200, QStringLiteral("Mô-tơ quá nhiệt")},
    };
    const QString unknown = QStringLiteral("Trạng thái không xác định");
    // NoResponse is tested before any bit test, so its value never reaches the group checks below.
    if (word == CyStat::NoResponse)
        return QStringLiteral("Máy in không phản hồi");
    // Example: 0x20002 has a group bit and is listed, giving its table text; 0x20003 also has a
    // group bit but is not listed, so it yields the unknown text and never reaches the 0x80000 or
    // 0x100000 checks.
    if (word & 0x70000) // one of the three listed groups: the word must be listed whole
        return texts.value(word, unknown);
    if (word & 0x80000)
        return QStringLiteral("Lỗi hệ thống máy in");
    if (word & 0x100000)
        return QStringLiteral("Đang nạp firmware");
    return unknown;
}

// Only these five exact words count as connected; the other first-group words, every error word
// and NoResponse make applyStatusWord report disconnected.
bool PrinterManager::isReadyStatus(CyStat::DnpStatusCode word)
{
    return word == 0x10001 || word == 0x10002 || word == 0x10004 || word == 0x10020 || word == 0x10040;
}

// ---- Thin library calls -----------------------------------------------------------------------

int PrinterManager::currentPortNumber() const
{
    // portMutex guards only portNumber; the library calls themselves are serialised separately by
    // libraryMutex.
    QMutexLocker lock(&portMutex);
    return portNumber;
}

// Takes no lock: its one caller here, the probe in reconnect, already holds libraryMutex around
// it. A null function or a negative return gives an empty string rather than "ERROR".
QString PrinterManager::readText(CyStat::TextFn fn, int port)
{
    if (!fn)
        return QString();
    // One spare zero byte past the library's share, and a claimed length clamped to what it had.
    char buffer[CyStat::TextBufferSize + 1] = {};
    const int n = fn(port, buffer);
    if (n < 0)
        return QString();
    // The claimed length is clamped, so a library answer claiming TextBufferSize + 50 bytes reads
    // only TextBufferSize; the bytes are taken as Latin-1.
    return QString::fromLatin1(buffer, qMin(n, CyStat::TextBufferSize));
}

// Unlike readText, this reads the current port and takes libraryMutex itself, turning a missing
// function, no port or a negative return into the literal "ERROR" that callers display.
QString PrinterManager::libraryText(CyStat::TextFn fn)
{
    // The port is read under portMutex, and that lock is released before libraryMutex is taken, so
    // the two mutexes are never held together here.
    const int port = currentPortNumber();
    if (!fn || port < 0)
        return QStringLiteral("ERROR");
    QMutexLocker lock(&libraryMutex);
    char buffer[CyStat::TextBufferSize + 1] = {};
    const int n = fn(port, buffer);
    if (n < 0)
        return QStringLiteral("ERROR");
    return QString::fromLatin1(buffer, qMin(n, CyStat::TextBufferSize));
}

// -1 stands for a missing function or no port, and it cannot be told apart from a -1 that the
// library itself returns.
int PrinterManager::libraryInt(CyStat::IntFn fn)
{
    const int port = currentPortNumber();
    if (!fn || port < 0)
        return -1;
    QMutexLocker lock(&libraryMutex);
    return fn(port);
}

// Any nonzero library result counts as true; a missing function or no port gives false.
bool PrinterManager::libraryFlag(CyStat::IntFn fn)
{
    const int port = currentPortNumber();
    if (!fn || port < 0)
        return false;
    QMutexLocker lock(&libraryMutex);
    return fn(port) != 0;
}

// "Not connected" comes only from a missing function or port; a NoResponse word is turned into its
// own text by statusCodeText.
QString PrinterManager::getStatusString()
{
    const int port = currentPortNumber();
    if (!statusFunctions.getStatus || port < 0)
        return QStringLiteral("Not connected");
    QMutexLocker lock(&libraryMutex);
    return statusCodeText(statusFunctions.getStatus(port));
}

// Serves the value stored by a successful reconnect without calling the library; it reads "N/A"
// until one stores a non-empty value, and a failed reconnect keeps the old one.
QString PrinterManager::getFirmwareVersion() const
{
    return firmwareVersionCache.isEmpty() ? QStringLiteral("N/A") : firmwareVersionCache;
}

QString PrinterManager::getSerialNumber() const
{
    return serialNumberCache.isEmpty() ? QStringLiteral("N/A") : serialNumberCache;
}

// An empty name skips the spooler lookup and yields empty driver and port; otherwise
// driverAndPort's first is the driver and second the port, as reconnect also reads it.
QVariantMap PrinterManager::queueInfo(const QString &printerName) const
{
    const auto [driver, port] = printerName.isEmpty() ? std::pair<QString, QString>() : driverAndPort(printerName);
    return {{QStringLiteral("driver"), driver}, {QStringLiteral("port"), port}};
}

// One-line pass-throughs; each inherits the failure value of libraryText, libraryInt or
// libraryFlag for a missing export or no port.
QString PrinterManager::getSensorInfo() { return libraryText(statusFunctions.getSensorInfo); }
QString PrinterManager::getColorDataVersion() { return libraryText(statusFunctions.getColorDataVersion); }
QString PrinterManager::getColorDataChecksum() { return libraryText(statusFunctions.getColorDataChecksum); }
QString PrinterManager::getMediaCode() { return libraryText(statusFunctions.getMedia); }
QString PrinterManager::getMediaLotNo() { return libraryText(statusFunctions.getMediaLotNo); }
int PrinterManager::getMediaCounter() { return libraryInt(statusFunctions.getMediaCounter); }
int PrinterManager::getMediaColorOffset() { return libraryInt(statusFunctions.getMediaColorOffset); }
int PrinterManager::getMediaIdSetInfo() { return libraryInt(statusFunctions.getMediaIdSetInfo); }
int PrinterManager::getInitialMediaCount() { return libraryInt(statusFunctions.getInitialMediaCount); }
int PrinterManager::getMediaCountOffset() { return libraryInt(statusFunctions.getMediaCountOffset); }
int PrinterManager::getCounterL() { return libraryInt(statusFunctions.getCounterL); }
int PrinterManager::getCounterA() { return libraryInt(statusFunctions.getCounterA); }
int PrinterManager::getCounterB() { return libraryInt(statusFunctions.getCounterB); }
int PrinterManager::getCounterP() { return libraryInt(statusFunctions.getCounterP); }
int PrinterManager::getCounterM() { return libraryInt(statusFunctions.getCounterM); }
int PrinterManager::getCounterMatte() { return libraryInt(statusFunctions.getCounterMatte); }
int PrinterManager::getRemainingPrintQuantity() { return libraryInt(statusFunctions.getPQTY); }
int PrinterManager::getFreeBufferCount() { return libraryInt(statusFunctions.getFreeBuffer); }
int PrinterManager::getResolutionH() { return libraryInt(statusFunctions.getResolutionH); }
int PrinterManager::getResolutionV() { return libraryInt(statusFunctions.getResolutionV); }
int PrinterManager::getUSBSerialEnable() { return libraryInt(statusFunctions.getUSBSerialEnable); }
bool PrinterManager::clearCounterA() { return libraryFlag(statusFunctions.setClearCounterA); }
bool PrinterManager::clearCounterB() { return libraryFlag(statusFunctions.setClearCounterB); }
bool PrinterManager::clearCounterM() { return libraryFlag(statusFunctions.setClearCounterM); }

// Same guard and lock pattern as libraryFlag, but passes the value as a second argument; success
// is any nonzero return.
bool PrinterManager::setCounterP(int value)
{
    const int port = currentPortNumber();
    if (!statusFunctions.setCounterP || port < 0)
        return false;
    QMutexLocker lock(&libraryMutex);
    return statusFunctions.setCounterP(port, value) != 0;
}

bool PrinterManager::setUSBSerialEnable(bool enable)
{
    const int port = currentPortNumber();
    if (!statusFunctions.setUSBSerialEnable || port < 0)
        return false;
    QMutexLocker lock(&libraryMutex);
    // The bool is sent to the library as 1 or 0.
    return statusFunctions.setUSBSerialEnable(port, enable ? 1 : 0) != 0;
}

bool PrinterManager::setCutterMode(int mode)
{
    const int port = currentPortNumber();
    if (!statusFunctions.setCutterMode || port < 0)
        return false;
    int result = 0;
    {
        QMutexLocker lock(&libraryMutex);
        result = statusFunctions.setCutterMode(port, mode);
    }
    qInfo() << "Cutter Mode Set to:" << mode << "Result:" << result;
    // Unlike the other setters, success here is result >= 0, so a 0 return counts as success; the
    // result is logged after the lock is released.
    return result >= 0;
}

// ---- Listing ----------------------------------------------------------------------------------

const QStringList &PrinterManager::virtualPrinterWords()
{
    // Matched as case-insensitive prefixes of either the queue name or the driver name. Example: a
    // queue starting with "Microsoft" is skipped, while one that only contains "PDF" later in its
    // name is kept.
    static const QStringList words = {
        QStringLiteral("Microsoft"), QStringLiteral("OneNote"),  QStringLiteral("Fax"),      QStringLiteral("Adobe PDF"),
        QStringLiteral("Foxit"),     QStringLiteral("PDF"),      QStringLiteral("XPS"),      QStringLiteral("Send To"),
        QStringLiteral("CutePDF"),   QStringLiteral("DoPDF"),    QStringLiteral("PrimoPDF"), QStringLiteral("Bullzip"),
        QStringLiteral("doPDF"),     QStringLiteral("novaPDF"),  QStringLiteral("Print to"), QStringLiteral("Cloud"),
        QStringLiteral("Google Cloud")};
    return words;
}

QStringList PrinterManager::enumerateLocalPrinters()
{
    // Queries the spooler on the calling thread; refreshPrinterListAsync runs this same function
    // on statusPool instead.
    const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
    const QStringList all = spooler->printerNames();
    if (all.isEmpty()) {
        qInfo() << "[PrinterManager] No local printers found";
        return {};
    }
    auto isVirtual = [](const QString &text) {
        for (const QString &word : virtualPrinterWords()) {
            if (text.startsWith(word, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    QStringList names;
    // A throw mid-loop keeps the names already accepted and drops the rest.
    try {
        for (const QString &name : all) {
            // An empty driver name cannot start with any listed word, none being empty, so then
            // the queue name alone decides.
            const QString driver = spooler->printerInfo(name).driverName;
            if (isVirtual(name) || isVirtual(driver)) {
                qInfo().noquote() << "[PrinterManager] Skipping virtual printer:" << name << driver;
                continue;
            }
            names << name;
            qInfo().noquote() << "[PrinterManager] Found physical printer:" << name << driver;
        }
    } catch (const std::exception &e) {
        // The names gathered so far still serve.
        qWarning() << "[PrinterManager] Exception in enumerateLocalPrinters:" << e.what();
    }
    return names;
}

QStringList PrinterManager::getAvailablePrinters()
{
    const QStringList printers = enumerateLocalPrinters();
    qInfo().noquote() << "[PrinterManager] Available printers:" << printers;
    return printers;
}

void PrinterManager::refreshPrinterListAsync()
{
    // The list returned by the statusPool lambda is handed to the second lambda, which logs the
    // count and emits printerListReady.
    ThreadUtils::runThenMain(&statusPool, this, [] { return enumerateLocalPrinters(); },
                             [this](const QStringList &printers) {
                                 qInfo() << "[PrinterManager] refreshPrinterListAsync → found" << printers.size()
                                         << "printers";
                                 emit printerListReady(printers);
                             });
}

// ---- Ports ------------------------------------------------------------------------------------

void PrinterManager::setPort(int number)
{
    // Every write of portNumber goes through here under portMutex; -1 means no port, which all the
    // wrappers treat as "not connected".
    QMutexLocker lock(&portMutex);
    portNumber = number;
}

// Stores the library's port number even when it is negative, so a failed init also wipes any
// previously working port.
bool PrinterManager::initializePort(const QString &portName)
{
    if (!statusFunctions.portInitialize) {
        emit errorOccurred(QStringLiteral("SDK not loaded"));
        return false;
    }
    int n = -1;
    {
        QMutexLocker lock(&libraryMutex);
        n = statusFunctions.portInitialize(reinterpret_cast<const char16_t *>(portName.utf16()));
    }
    setPort(n);
    if (n < 0) {
        emit errorOccurred(QStringLiteral("Failed to initialize port: ") + portName);
        qWarning().noquote() << "Port initialization failed for:" << portName;
        return false;
    }
    qInfo().noquote() << "Port initialized:" << portName << "-> Port number:" << n;
    return true;
}

// Unlike initializePort, this never touches portNumber or emits errors; it only reports a port
// that answers a status query, writing its number to *portNum when that is non-null.
bool PrinterManager::tryInitPort(const QString &portName, int *portNum)
{
    const CyStat::Functions &t = statusFunctions;
    if (!t.portInitialize || !t.getStatus)
        return false;
    int n = -1;
    {
        QMutexLocker lock(&libraryMutex);
        n = t.portInitialize(reinterpret_cast<const char16_t *>(portName.utf16()));
    }
    if (n < 0) {
        qInfo().noquote() << "[PrinterManager] tryInitPort" << portName << "→ FAIL (portNum=" << n << ")";
        return false;
    }
    // Waits 200 ms before the first status query and, on NoResponse, 300 ms more before a second,
    // so a silent port costs about half a second plus call time; libraryMutex is not held during
    // the sleeps.
    QThread::msleep(200);
    quint32 s = 0;
    {
        QMutexLocker lock(&libraryMutex);
        s = t.getStatus(n);
    }
    if (s == CyStat::NoResponse) {
        QThread::msleep(300);
        QMutexLocker lock(&libraryMutex);
        s = t.getStatus(n);
    }
    qInfo().noquote() << "[PrinterManager] tryInitPort" << portName << "→ portNum=" << n
                      << ("status=0x" + hex(s));
    // Any word other than NoResponse, error words included, counts as a responding port.
    if (s == CyStat::NoResponse)
        return false;
    if (portNum)
        *portNum = n;
    return true;
}

// ---- Connection state -------------------------------------------------------------------------

void PrinterManager::setConnected(bool value)
{
    // Emits connectionChanged only on a real change, so repeated polls with the same result stay
    // silent.
    if (connected == value)
        return;
    connected = value;
    emit connectionChanged(value);
    qInfo() << "[PrinterManager] Trạng thái kết nối →" << (value ? "ĐÃ KẾT NỐI" : "MẤT KẾT NỐI");
}

// With always=true an unchanged text is re-emitted; reconnect and library loading use this so
// their notices reach listeners every time.
void PrinterManager::setStatusText(const QString &text, bool always)
{
    if (!always && text == statusText)
        return;
    statusText = text;
    emit statusChanged(text);
}

namespace {
// Carries the probe outcome from the statusPool worker to reconnect's result handler; tried holds
// the candidate list, or a placeholder, for the failure log.
struct ProbeResult
{
    bool success = false;
    QString portName;
    int portNumber = -1;
    QString firmware;
    QString serial;
    QString tried;
};
}

void PrinterManager::reconnect()
{
    // reconnectBusy goes 0→1 here, and every exit releases it: the early returns do so before
    // calling updateConnectionFromSpooler, the probe in its result handler. A second call while
    // one runs is dropped.
    if (!reconnectBusy.testAndSetOrdered(0, 1)) {
        qInfo() << "[PrinterManager] reconnect() already in progress, skipping";
        return;
    }
    // A null m_config counts as no selection, which makes the probe try every spooler queue
    // passing isDnpIdentity.
    const QString selected = m_config ? m_config->selectedPrinter() : QString();
    if (!selected.isEmpty() && !isDnpIdentity(printerIdentity(selected))) {
        qInfo().noquote() << "[PrinterManager] Bỏ qua dò cổng USB — máy in đang chọn không phải DNP:" << selected;
        setPort(-1);
        reconnectBusy.storeRelease(0);
        updateConnectionFromSpooler();
        return;
    }
    // Without the status library no port can be probed, and every poll reads the spooler: a probe
    // would only fail and report the printer missing while the state card shows the spooler's
    // answer. The spooler's is the one answer then.
    if (!statusFunctions.portInitialize || !statusFunctions.getStatus) {
        qInfo().noquote()
            << "[PrinterManager] Bỏ qua dò cổng USB — không có thư viện trạng thái, đọc trạng thái qua spooler:"
            << (selected.isEmpty() ? QStringLiteral("(chưa chọn máy in)") : selected);
        setPort(-1);
        reconnectBusy.storeRelease(0);
        updateConnectionFromSpooler();
        return;
    }
    // always=true so the reconnecting notice is emitted even when it is already the current text.
    setStatusText(QStringLiteral("Đang kết nối lại..."), true);
    emit reconnectStarted();

    ThreadUtils::runThenMain(
        &statusPool, this,
        [this, selected] {
            QStringList candidates;
            if (!selected.isEmpty()) {
                // The selection already passed isDnpIdentity above, so its own port is tried
                // first; spooler queues that pass follow, without duplicates.
                const QString port = driverAndPort(selected).second;
                if (!port.isEmpty())
                    candidates << port;
            }
            const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
            for (const QString &name : spooler->printerNames()) {
                const SpoolerPrinterInfo info = spooler->printerInfo(name);
                if (info.result != SpoolerPrinterInfo::Ok || info.portName.isEmpty())
                    continue;
                // The identity is the queue name plus a space and the driver name, e.g. queue "A"
                // with driver "B" gives "A B"; an empty driver leaves just "A".
                const QString identity = info.driverName.isEmpty() ? name : name + QLatin1Char(' ') + info.driverName;
                if (isDnpIdentity(identity) && !candidates.contains(info.portName))
                    candidates << info.portName;
            }
            qInfo().noquote() << "[PrinterManager] Dò cổng DNP:"
                              << (candidates.isEmpty() ? QStringLiteral("(không có máy in DNP nào)")
                                                       : candidates.join(QStringLiteral(", ")));
            ProbeResult result;
            result.tried = candidates.isEmpty() ? QStringLiteral("(không có cổng DNP nào để thử)")
                                                : candidates.join(QStringLiteral(", "));
            for (const QString &port : candidates) {
                int n = -1;
                // The first port that tryInitPort accepts wins; later candidates are never opened.
                if (!tryInitPort(port, &n))
                    continue;
                // tryInitPort has released its own locks by now, so this lock does not nest with
                // them; it covers both readText calls, which take no lock themselves.
                QMutexLocker lock(&libraryMutex);
                result.firmware = readText(statusFunctions.getFirmwVersion, n);
                result.serial = readText(statusFunctions.getSerialNo, n);
                result.success = true;
                result.portName = port;
                result.portNumber = n;
                break;
            }
            return result;
        },
        [this](const ProbeResult &r) {
            // On success the busy flag is cleared before checkStatus, so the immediate poll is not
            // skipped and a later reconnect can start.
            if (r.success) {
                setPort(r.portNumber);
                firmwareVersionCache = r.firmware;
                serialNumberCache = r.serial;
                portName = r.portName;
                noResponseCount = 0;
                reconnectBusy.storeRelease(0);
                setConnected(true);
                emit reconnectFinished(true, r.portName);
                qInfo().noquote() << "[PrinterManager] Reconnected on port" << r.portName;
                checkStatus();
                return;
            }
            // On failure the caches keep their old values, and statusChanged is emitted even when
            // the text is unchanged, after connectionChanged.
            setPort(-1);
            portName.clear();
            statusText = kNoResponseText;
            reconnectBusy.storeRelease(0);
            setConnected(false);
            emit statusChanged(statusText);
            emit reconnectFinished(false, QString());
            qWarning().noquote() << "[PrinterManager] reconnect() thất bại — không máy in DNP nào phản hồi trên"
                                 << r.tried;
        });
}

// ---- Polling ----------------------------------------------------------------------------------

void PrinterManager::checkStatus()
{
    // watchedPrinter and useDnpStatus persist between polls; the route is re-chosen only when the
    // selected name changes.
    const QString selected = m_config ? m_config->selectedPrinter() : QString();
    if (!selected.isEmpty() && selected != watchedPrinter) {
        watchedPrinter = selected;
        useDnpStatus = isDnpIdentity(printerIdentity(selected));
        qInfo().noquote() << "[PrinterManager] Máy in đang chọn:" << selected
                          << (useDnpStatus ? "→ đọc trạng thái qua CyStat (DNP)" : "→ đọc trạng thái qua spooler Windows");
    }
    // An empty selection skips this, so the library path below is used whenever GetStatus is
    // present.
    if (!selected.isEmpty() && !useDnpStatus) {
        updateConnectionFromSpooler();
        return;
    }
    const int port = currentPortNumber();
    // Without GetStatus the spooler answers even for a selected printer that passes isDnpIdentity.
    if (!statusFunctions.getStatus) {
        updateConnectionFromSpooler();
        return;
    }
    // No port reports no response at once; this path never starts a reconnect itself, which comes
    // from applyStatusWord after repeated misses or from switchPrinterAsync.
    if (port < 0) {
        setConnected(false);
        setStatusText(kNoResponseText);
        return;
    }
    // statusCheckBusy is shared with updateConnectionFromSpooler, so a poll arriving while either
    // query is in flight is dropped; applyStatusWord or applySpoolerState clears it.
    if (!statusCheckBusy.testAndSetOrdered(0, 1))
        return;
    ThreadUtils::runThenMain(
        &statusPool, this,
        [this, port] {
            QMutexLocker lock(&libraryMutex);
            return statusFunctions.getStatus(port);
        },
        [this](quint32 word) { applyStatusWord(word); });
}

void PrinterManager::applyStatusWord(quint32 word)
{
    // Cleared first, so later polls, including the one a successful reconnect issues, are not
    // dropped.
    statusCheckBusy.storeRelease(0);
    setConnected(isReadyStatus(word));
    const QString text = statusCodeText(word);
    if (text != statusText) {
        setStatusText(text);
        qInfo().noquote() << "Printer Status:" << text << ("(Code: 0x" + hex(word) + ")");
    }
    if (word != CyStat::NoResponse) {
        noResponseCount = 0;
        return;
    }
    // Counts consecutive NoResponse words: two leave the count at 2, and the third makes it 3,
    // which clears the port and starts reconnect; any other word in between resets the count. With
    // the port at -1, checkStatus stops querying the library.
    if (++noResponseCount > 2) {
        noResponseCount = 0;
        setPort(-1);
        qWarning() << "[PrinterManager] Mất phản hồi từ máy in — tự dò lại cổng USB";
        reconnect();
    }
}

// Status comes from the spooler queue of the selected printer; with no selection it reports
// disconnected at once without taking the busy flag.
void PrinterManager::updateConnectionFromSpooler()
{
    const QString selected = m_config ? m_config->selectedPrinter() : QString();
    if (selected.isEmpty()) {
        setConnected(false);
        setStatusText(QStringLiteral("Chưa chọn máy in"));
        return;
    }
    if (!statusCheckBusy.testAndSetOrdered(0, 1))
        return;
    ThreadUtils::runThenMain(
        &statusPool, this,
        [selected] {
            const SpoolerPrinterInfo info = PrintSpooler::system()->printerInfo(selected);
            // Order decides: a missing queue, then the offline test, then the printing flag; an
            // offline printer reads as an error even while its printing flag is set.
            if (info.result == SpoolerPrinterInfo::NotFound)
                return std::pair(false, QStringLiteral("Không tìm thấy máy in: %1").arg(selected));
            // Stopped, in error, offline, or refusing jobs: nothing printed there would come out.
            if (info.offline())
                return std::pair(false, QStringLiteral("Máy in báo lỗi — %1").arg(selected));
            if (info.status & SpoolerPrinterInfo::StatusPrinting)
                return std::pair(true, QStringLiteral("Đang in — %1").arg(selected));
            return std::pair(true, QStringLiteral("Sẵn sàng — %1").arg(selected));
        },
        [this](const std::pair<bool, QString> &state) { applySpoolerState(state.first, state.second); });
}

void PrinterManager::applySpoolerState(bool connectedNow, const QString &text)
{
    // The busy flag is cleared before the state is applied, so listeners that trigger a poll are
    // not dropped.
    statusCheckBusy.storeRelease(0);
    setConnected(connectedNow);
    setStatusText(text);
}

void PrinterManager::switchPrinterAsync(const QString &printerName)
{
    // The selection is saved first, because reconnect and updateConnectionFromSpooler both read it
    // back from m_config.
    if (m_config)
        m_config->setSelectedPrinter(printerName);
    emit printerSwitchStarted();
    qInfo().noquote() << "[PrinterManager] switchPrinterAsync →" << printerName;
    if (isDnpIdentity(printerIdentity(printerName))) {
        // If a reconnect is already running this call is dropped, and the running probe keeps the
        // selection it captured when it started.
        reconnect();
    } else {
        setPort(-1);
        updateConnectionFromSpooler();
    }
    // This lookup runs on the calling thread, apart from the async work above; the queued
    // printerSwitchFinished reports only whether the spooler knows the name, not whether a
    // connection was made.
    const bool known = PrintSpooler::system()->printerInfo(printerName).result != SpoolerPrinterInfo::NotFound;
    const QString message = known ? QStringLiteral("Đã chuyển sang: %1").arg(printerName)
                                  : QStringLiteral("Không tìm thấy máy in: %1").arg(printerName);
    QMetaObject::invokeMethod(this, [this, known, message] { emit printerSwitchFinished(known, message); },
                              Qt::QueuedConnection);
}
