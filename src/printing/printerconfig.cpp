/*
 * Holds the operator's print options as Qt properties. Each setter clamps or normalises its input,
 * does nothing when the value is unchanged, and otherwise emits the matching change signal. The
 * four paper margins are stored per printer in the app settings through the database manager:
 * choosing a printer reloads them, and changing any one side writes all four back. Every ICC
 * change is pushed into the shared ColorManager by applyIccSettings. The whole set is one
 * printer_settings row per event id (-1 for global), and loading it assigns the fields directly,
 * then reloads the margins and re-applies ICC before reporting through settingsLoaded.
 */
#include "printing/printerconfig.h"

#include "base/fileurl.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "imaging/imagecompositor.h"
#include "printing/colormanager.h"
#include "printing/printeridentity.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>

#include <cmath>
#include <exception>

namespace {
// Key suffixes in the order of m_margins: index 0 left, 1 right, 2 top, 3 bottom. setMargin,
// loadPrinterMargins and savePrinterMargins all index by this order.
const char *const kSideKeys[4] = {"l", "r", "t", "b"};

// Limits a margin to 0..10 mm. The comparisons are written so NaN fails both tests; for example,
// 12.3 gives 10 and 4.2 stays 4.2.
double clampMarginMm(double mm)
{
    if (mm > 10.0)
        return 10.0;
    if (mm > 0.0)
        return mm;
    return 0.0; // 0, negative and NaN
}

// Both setCutShift and loadFromDatabase pass through here, so a stored 500 comes back as 240 and
// -300 as -240.
int clampCutShift(int px)
{
    return qBound(-240, px, 240);
}
}

PrinterConfig::PrinterConfig(QObject *parent)
    : QObject(parent)
{
    qDebug() << "[PrinterConfig] Initialized with defaults";
}

// With no database manager, margins are neither read from nor written to the app settings, and
// save and load report failure through their signals.
void PrinterConfig::setDatabaseManager(DatabaseManager *db)
{
    m_db = db;
}

// Reads the description from the shared ColorManager, so it follows whatever profile is loaded
// there rather than m_iccProfilePath. That is why ICC changes re-emit iccProfilePathChanged, this
// property's notify signal.
QString PrinterConfig::iccProfileName() const
{
    return ColorManager::instance().profileDescription();
}

int PrinterConfig::printerDpi() const
{
    // Any text starting with "300" gives 300, and everything else, including an empty string,
    // gives 600. loadFromDatabase copies the stored resolution text as is, so values other than
    // the two accepted by setResolution can reach here.
    return m_resolution.startsWith(QLatin1String("300")) ? 300 : 600;
}

void PrinterConfig::setSelectedPrinter(const QString &printer)
{
    if (printer == m_selectedPrinter)
        return;
    m_selectedPrinter = printer;
    qDebug().noquote() << "[PrinterConfig] Selected printer:" << printer;
    // Margins are per printer, so switching printers replaces all four with the new printer's
    // stored or default values and emits their four signals before selectedPrinterChanged.
    loadPrinterMargins();
    emit selectedPrinterChanged(printer);
}

void PrinterConfig::setPrintCopies(int copies)
{
    // Copies are forced into 1..10 before the comparison, so setting 0 while the value is 1
    // changes nothing and emits nothing.
    copies = qBound(1, copies, 10);
    if (copies == m_printCopies)
        return;
    m_printCopies = copies;
    qDebug() << "[PrinterConfig] Print copies:" << copies;
    emit printCopiesChanged(copies);
}

void PrinterConfig::setPrintMode(const QString &mode)
{
    QString normalised = mode;
    // The comparison is exact and case-sensitive: "color" is logged as invalid and stored as
    // "Color".
    if (mode != QLatin1String("Color") && mode != QLatin1String("BlackWhite")) {
        qWarning().noquote() << "[PrinterConfig] Invalid print mode:" << mode << ", using Color";
        normalised = QStringLiteral("Color");
    }
    if (normalised == m_printMode)
        return;
    m_printMode = normalised;
    qDebug().noquote() << "[PrinterConfig] Print mode:" << normalised;
    emit printModeChanged(normalised);
}

void PrinterConfig::setResolution(const QString &resolution)
{
    qDebug().noquote() << QString(41, QLatin1Char('='));
    qDebug().noquote() << "[PrinterConfig] setResolution() called with:" << resolution;
    qDebug().noquote() << "[PrinterConfig] Current resolution:" << m_resolution;
    // Unlike setPrintMode, an invalid value is rejected outright and the current resolution is
    // kept.
    if (resolution != QLatin1String("300dpi") && resolution != QLatin1String("600dpi")) {
        qWarning().noquote() << "[PrinterConfig] *** INVALID RESOLUTION:" << resolution
                             << "*** (must be 300dpi or 600dpi)";
        return;
    }
    if (resolution == m_resolution) {
        qDebug() << "[PrinterConfig] Resolution unchanged, not emitting signal";
        return;
    }
    m_resolution = resolution;
    // The compositor's density is set before the signal, so a slot reacting to resolutionChanged
    // finds the compositor already at 300 or 600.
    ImageCompositor::setPrinterDpi(printerDpi());
    qDebug() << "[PrinterConfig] *** EMITTING resolutionChanged SIGNAL ***";
    emit resolutionChanged(resolution);
}

void PrinterConfig::setCutMode(bool enabled)
{
    if (enabled == m_cutMode)
        return;
    m_cutMode = enabled;
    qDebug() << "[PrinterConfig] Cut mode:" << (enabled ? "ON (2 images/sheet)" : "OFF (full sheet)");
    emit cutModeChanged(enabled);
}

void PrinterConfig::setCutShift(int shiftPx)
{
    shiftPx = clampCutShift(shiftPx);
    if (shiftPx == m_cutShift)
        return;
    m_cutShift = shiftPx;
    // The log converts at 24 px per mm; for example, 120 px is shown as 5.00 mm and the limit of
    // 240 px as 10.00 mm.
    qDebug().noquote() << "[PrinterConfig] Cut shift:" << shiftPx << "px @600dpi ("
                       << QString::number(shiftPx / 24.0, 'f', 2) << "mm )";
    emit cutShiftChanged(shiftPx);
}

void PrinterConfig::setPrintGamma(double gamma)
{
    // Gamma is clamped to 1.0..1.6, and the negated test also sends NaN to 1.0. A change of 0.001
    // or less is ignored, so 1.2004 on a value of 1.2 emits nothing.
    if (gamma > 1.6)
        gamma = 1.6;
    else if (!(gamma > 1.0))
        gamma = 1.0;
    if (std::abs(gamma - m_printGamma) <= 0.001)
        return;
    m_printGamma = gamma;
    qDebug().noquote() << "[PrinterConfig] Bù tông khi in: gamma" << QString::number(gamma, 'f', 2)
                       << (gamma <= 1.001 ? "(trung tính — không đổi ảnh)" : "(giãn vùng tối)");
    emit printGammaChanged(gamma);
}

void PrinterConfig::setMargin(int side, double mm)
{
    mm = clampMarginMm(mm);
    // Differences of up to 0.005 mm count as unchanged, so they neither save nor emit.
    if (std::abs(mm - m_margins[side]) <= 0.005)
        return;
    m_margins[side] = mm;
    // Saving writes all four sides of the selected printer, not only this one, each as text with
    // one decimal; for example, 1.26 is stored as "1.3".
    savePrinterMargins();
    static const char *const labels[4] = {"[PrinterConfig] Lề HiTi trái:", "[PrinterConfig] Lề HiTi phải:",
                                          "[PrinterConfig] Lề HiTi trên:", "[PrinterConfig] Lề HiTi dưới:"};
    qDebug().noquote() << labels[side] << QString::number(mm, 'f', 1) << "mm";
    // Sides 0, 1 and 2 emit the left, right and top signals, and side 3 takes the default branch
    // and emits the bottom one.
    switch (side) {
    case 0:
        emit hitiMarginLChanged(mm);
        break;
    case 1:
        emit hitiMarginRChanged(mm);
        break;
    case 2:
        emit hitiMarginTChanged(mm);
        break;
    default:
        emit hitiMarginBChanged(mm);
        break;
    }
}

// The four public margin setters only fix the side index used by m_margins and kSideKeys.
void PrinterConfig::setHitiMarginL(double mm)
{
    setMargin(0, mm);
}

void PrinterConfig::setHitiMarginR(double mm)
{
    setMargin(1, mm);
}

void PrinterConfig::setHitiMarginT(double mm)
{
    setMargin(2, mm);
}

void PrinterConfig::setHitiMarginB(double mm)
{
    setMargin(3, mm);
}

void PrinterConfig::setIccEnabled(bool enabled)
{
    if (enabled == m_iccEnabled)
        return;
    m_iccEnabled = enabled;
    // ICC is applied before the signals, so a listener that reads iccProfileName or iccLastError
    // sees the outcome of this change.
    applyIccSettings();
    emit iccEnabledChanged(enabled);
    emit iccProfilePathChanged(m_iccProfilePath); // iccProfileName is read again
}

void PrinterConfig::setIccProfilePath(const QString &path)
{
    if (path == m_iccProfilePath)
        return;
    m_iccProfilePath = path;
    applyIccSettings();
    emit iccProfilePathChanged(path);
}

void PrinterConfig::setIccIntent(int intent)
{
    // An intent outside 0..3 is logged and dropped, and the current intent stays. A valid one
    // reaches ColorManager::setIntent only when a profile loads.
    if (intent < 0 || intent > 3) {
        qWarning() << "[PrinterConfig] Bỏ qua intent không hợp lệ:" << intent;
        return;
    }
    if (intent == m_iccIntent)
        return;
    m_iccIntent = intent;
    applyIccSettings();
    emit iccIntentChanged(intent);
}

void PrinterConfig::setIccBlackPoint(bool enabled)
{
    if (enabled == m_iccBlackPoint)
        return;
    m_iccBlackPoint = enabled;
    applyIccSettings();
    emit iccBlackPointChanged(enabled);
}

// Pushes the ICC fields into the process-wide ColorManager. If ICC is disabled or has no path, the
// profile is unloaded. A failed load stores the error text for iccLastError and also unloads, so
// the previously loaded profile is not kept. Intent and black-point compensation are set only
// after a successful load.
void PrinterConfig::applyIccSettings()
{
    ColorManager &cm = ColorManager::instance();
    if (!m_iccEnabled || m_iccProfilePath.isEmpty()) {
        cm.unload();
        return;
    }
    QString error;
    if (cm.loadProfile(m_iccProfilePath, &error)) {
        cm.setIntent(m_iccIntent);
        cm.setBlackPointCompensation(m_iccBlackPoint);
        m_iccLastError.clear();
        return;
    }
    m_iccLastError = error;
    cm.unload();
    qWarning().noquote() << "[PrinterConfig] ICC bật nhưng không nạp được profile:" << error;
}

namespace {
// Defaults in mm as left, right, top, bottom; the non-HiTi set equals the initial value of
// m_margins.
PrinterConfig::Margins marginDefaultsOfKind(bool hiti)
{
    if (hiti)
        return {1.7, 1.5, 1.8, 1.6};
    return {1.8, 2.2, 2.4, 1.2};
}
}

// PrinterIdentity may ask the spooler for the driver name here. deferPrinterKind lets start-up
// skip this by using isHiTiName on the name alone.
PrinterConfig::Margins PrinterConfig::marginDefaultsFor(const QString &printerName)
{
    return marginDefaultsOfKind(PrinterIdentity::isHiTiPrinter(printerName));
}

// Acts once after deferPrinterKind. It clears the flag so later margin loads use the full lookup,
// then runs that lookup for the current printer on the global pool and handles the answer on the
// GUI thread. Margins are reloaded, with signals, only when the printer is unchanged and the
// driver-based answer differs from the name-only guess. For example, a queue named "Photo" whose
// driver name contains HiTi then takes the HiTi defaults for any side with no stored value.
void PrinterConfig::settlePrinterKind()
{
    if (!m_kindDeferred)
        return;
    m_kindDeferred = false;
    // The name is copied, so the worker thread never reads m_selectedPrinter.
    const QString name = m_selectedPrinter;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this, [name] { return PrinterIdentity::isHiTiPrinter(name); },
        [this, name](bool hiti) {
            // A printer chosen meanwhile was looked up in full already.
            if (name == m_selectedPrinter && hiti != PrinterIdentity::isHiTiName(name))
                loadPrinterMargins(true, hiti);
        });
}

// Slashes of either kind become underscores, so a name cannot add key levels; for example,
// \\server\Queue with side "l" gives print_margin/__server_Queue/l. An empty name uses a fixed
// placeholder.
QString PrinterConfig::marginKey(const QString &printerName, const QString &side)
{
    QString name = printerName;
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty())
        name = QStringLiteral("mac_dinh");
    return QStringLiteral("print_margin/%1/%2").arg(name, side);
}

// Fills all four m_margins for the selected printer. A side takes its stored setting when that
// parses as a number greater than 0 and at most 10, and the kind's default otherwise, so a stored
// "0" or "abc" falls back to the default. The kind comes from hiti when given, from the name alone
// while start-up is deferred, or else from the full lookup.
void PrinterConfig::loadPrinterMargins(bool notify, std::optional<bool> hiti)
{
    if (!hiti && m_kindDeferred)
        hiti = PrinterIdentity::isHiTiName(m_selectedPrinter);
    const Margins defaults = hiti ? marginDefaultsOfKind(*hiti) : marginDefaultsFor(m_selectedPrinter);
    const double fallback[4] = {defaults.left, defaults.right, defaults.top, defaults.bottom};
    for (int side = 0; side < 4; ++side) {
        double value = fallback[side];
        if (m_db) {
            bool ok = false;
            const double stored =
                m_db->getSetting(marginKey(m_selectedPrinter, QLatin1String(kSideKeys[side])), QString())
                    .toDouble(&ok);
            if (ok && stored > 0.0 && stored <= 10.0)
                value = stored;
        }
        m_margins[side] = value;
    }
    qDebug().noquote() << "[PrinterConfig] Lề giấy in của" << m_selectedPrinter << "→ trái" << m_margins[0]
                       << "phải" << m_margins[1] << "trên" << m_margins[2] << "dưới" << m_margins[3] << "mm";
    // With notify false the values change without signals; the no-row path of loadFromDatabase
    // relies on settingsLoaded instead.
    if (!notify)
        return;
    emit hitiMarginLChanged(m_margins[0]);
    emit hitiMarginRChanged(m_margins[1]);
    emit hitiMarginTChanged(m_margins[2]);
    emit hitiMarginBChanged(m_margins[3]);
}

// Each side is written with one decimal under the selected printer's keys; there is no read-back
// or error check.
void PrinterConfig::savePrinterMargins()
{
    if (!m_db)
        return;
    for (int side = 0; side < 4; ++side)
        m_db->setSetting(marginKey(m_selectedPrinter, QLatin1String(kSideKeys[side])),
                         QString::number(m_margins[side], 'f', 1));
}

// Scope text for messages: -1 is the global row, and any other id is printed as a number.
QString PrinterConfig::scopeLabel(int eventId)
{
    return eventId == -1 ? QStringLiteral("Global") : QString::number(eventId);
}

void PrinterConfig::saveToDatabase(int eventId)
{
    if (!m_db) {
        emit settingsSaved(false, QStringLiteral("Database manager not available"));
        return;
    }
    try {
        // The statement runs on Qt's default database connection. m_db is only checked for
        // presence, not used for the query.
        QSqlQuery query;
        query.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO printer_settings (event_id, printer_name, print_copies, print_mode, "
            "resolution, cut_mode, cut_shift, print_gamma,  icc_enabled, icc_profile_path, icc_intent, "
            "icc_black_point,  hiti_margin_l, hiti_margin_r, hiti_margin_t, hiti_margin_b) VALUES (:event_id, "
            ":printer, :copies, :mode, :resolution, :cut_mode, :cut_shift, :print_gamma,  :icc_enabled, "
            ":icc_profile_path, :icc_intent, :icc_black_point,  :hiti_margin_l, :hiti_margin_r, "
            ":hiti_margin_t, :hiti_margin_b)"));
        query.bindValue(QStringLiteral(":event_id"), eventId);
        query.bindValue(QStringLiteral(":printer"), m_selectedPrinter);
        query.bindValue(QStringLiteral(":copies"), m_printCopies);
        query.bindValue(QStringLiteral(":mode"), m_printMode);
        query.bindValue(QStringLiteral(":resolution"), m_resolution);
        // Booleans are bound as 1 or 0 and the margins as full doubles, unlike the one-decimal
        // text kept in the app settings.
        query.bindValue(QStringLiteral(":cut_mode"), m_cutMode ? 1 : 0);
        query.bindValue(QStringLiteral(":cut_shift"), m_cutShift);
        query.bindValue(QStringLiteral(":print_gamma"), m_printGamma);
        query.bindValue(QStringLiteral(":icc_enabled"), m_iccEnabled ? 1 : 0);
        query.bindValue(QStringLiteral(":icc_profile_path"), m_iccProfilePath);
        query.bindValue(QStringLiteral(":icc_intent"), m_iccIntent);
        query.bindValue(QStringLiteral(":icc_black_point"), m_iccBlackPoint ? 1 : 0);
        query.bindValue(QStringLiteral(":hiti_margin_l"), m_margins[0]);
        query.bindValue(QStringLiteral(":hiti_margin_r"), m_margins[1]);
        query.bindValue(QStringLiteral(":hiti_margin_t"), m_margins[2]);
        query.bindValue(QStringLiteral(":hiti_margin_b"), m_margins[3]);
        if (!query.exec()) {
            const QString error = query.lastError().text();
            qWarning().noquote() << "[PrinterConfig] Save failed:" << error;
            emit settingsSaved(false, error);
            return;
        }
        const QString message = QStringLiteral("Printer settings saved (%1)").arg(scopeLabel(eventId));
        qDebug().noquote() << "[PrinterConfig]" << message;
        emit settingsSaved(true, message);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qWarning().noquote() << "[PrinterConfig] Exception during save:" << error;
        emit settingsSaved(false, error);
    }
}

// Looks up the row for the event id. On a query failure the fields stay untouched; when there is
// no row the fields also stay but the margins are refreshed, and success is reported either way.
void PrinterConfig::loadFromDatabase(int eventId)
{
    if (!m_db) {
        emit settingsLoaded(false, QStringLiteral("Database manager not available"));
        return;
    }
    try {
        QSqlQuery query;
        query.prepare(QStringLiteral("SELECT * FROM printer_settings WHERE event_id = :event_id"));
        query.bindValue(QStringLiteral(":event_id"), eventId);
        if (!query.exec()) {
            const QString error = query.lastError().text();
            qWarning().noquote() << "[PrinterConfig] Load failed:" << error;
            emit settingsLoaded(false, error);
            return;
        }
        if (!query.next()) {
            const QString message =
                QStringLiteral("No saved settings found, using defaults (%1)").arg(scopeLabel(eventId));
            qDebug().noquote() << "[PrinterConfig]" << message;
            // The print job must use the margins the settings show: the selected printer's
            // stored margins (or its defaults) are taken quietly, as no field changed; readers
            // take them on settingsLoaded.
            loadPrinterMargins(false);
            emit settingsLoaded(true, message);
            return;
        }
        const QSqlRecord row = query.record();
        // A column the row lacks reads as 0 or empty and then passes the same rules.
        const auto column = [&](const char *name) {
            const int i = row.indexOf(QLatin1String(name));
            return i < 0 ? QVariant() : query.value(i);
        };
        // The fields are assigned directly, bypassing the setters. There are no per-field signals,
        // copies, mode and resolution are taken as stored, and the printer's margin reload happens
        // once below.
        m_selectedPrinter = column("printer_name").toString();
        m_printCopies = column("print_copies").toInt();
        m_printMode = column("print_mode").toString();
        m_resolution = column("resolution").toString();
        // Only an exact 1 means on, so a stored 2 reads as off.
        m_cutMode = column("cut_mode").toInt() == 1;
        m_cutShift = clampCutShift(column("cut_shift").toInt());
        const double gamma = column("print_gamma").toDouble();
        // An out-of-range gamma, including 0 from a missing column, falls back to 1.0.
        m_printGamma = gamma >= 1.0 && gamma <= 1.6 ? gamma : 1.0;
        m_iccEnabled = column("icc_enabled").toInt() == 1;
        m_iccProfilePath = column("icc_profile_path").toString();
        const int intent = column("icc_intent").toInt();
        m_iccIntent = intent >= 0 && intent <= 3 ? intent : 0;
        // Black-point compensation is on when the column is absent, matching the member's initial
        // value. When the column is present, only 1 enables it.
        m_iccBlackPoint = row.indexOf(QLatin1String("icc_black_point")) < 0
                          || column("icc_black_point").toInt() == 1;

        // Margins follow the loaded printer and emit their signals. ICC is applied afterwards so
        // ColorManager matches the loaded fields.
        loadPrinterMargins();
        applyIccSettings();

        const QString message = QStringLiteral("Printer settings loaded (%1)").arg(scopeLabel(eventId));
        qDebug().noquote() << "[PrinterConfig]" << message;
        qDebug().noquote() << "  Printer:" << m_selectedPrinter;
        qDebug().noquote() << "  Copies:" << m_printCopies;
        qDebug().noquote() << "  Mode:" << m_printMode;
        qDebug().noquote() << "  Resolution:" << m_resolution;
        qDebug().noquote() << "  Cut Mode:" << (m_cutMode ? "ON" : "OFF");
        qDebug().noquote() << "  Cut Shift:" << m_cutShift << "px";
        qDebug().noquote() << "  Print Gamma:" << QString::number(m_printGamma, 'f', 2);
        qDebug().noquote() << "  Lề HiTi (mm): trái" << QString::number(m_margins[0], 'f', 1) << "| phải"
                           << QString::number(m_margins[1], 'f', 1) << "| trên"
                           << QString::number(m_margins[2], 'f', 1) << "| dưới"
                           << QString::number(m_margins[3], 'f', 1);
        // The compositor is updated here because the resolution was assigned without
        // setResolution.
        ImageCompositor::setPrinterDpi(printerDpi());
        emit settingsLoaded(true, message);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qWarning().noquote() << "[PrinterConfig] Exception during load:" << error;
        emit settingsLoaded(false, error);
    }
}

// Returns the profile's description. If ColorManager gives no description and no error, it returns
// the bare file name; on an error it returns empty and sets iccLastError. The previous error is
// cleared first, so a success leaves none.
QString PrinterConfig::probeIccProfile(const QString &path)
{
    m_iccLastError.clear();
    QString error;
    const QString description = ColorManager::instance().probeProfile(path, &error);
    if (!description.isEmpty())
        return description;
    if (!error.isEmpty()) {
        m_iccLastError = error;
        return {};
    }
    return QFileInfo(path).fileName();
}

// At most one system place is listed: the Windows folder when it exists, otherwise the Unix system
// folder. The user folder is added independently. Empty or non-existent folders are skipped, and
// the paths are cleaned.
QVariantList PrinterConfig::colorProfilePlacesIn(const QString &windowsDir, const QString &systemDir,
                                                 const QString &userDir)
{
    QVariantList out;
    const auto add = [&out](const QString &name, const QString &dir) {
        if (!dir.isEmpty() && QFileInfo(dir).isDir())
            out.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("path"), QDir::cleanPath(dir)}});
    };
    add(QStringLiteral("Hồ sơ màu hệ thống"), windowsDir);
    if (out.isEmpty())
        add(QStringLiteral("Hồ sơ màu hệ thống"), systemDir);
    add(QStringLiteral("Hồ sơ màu của tài khoản"), userDir);
    return out;
}

// Candidate folders for every platform are built here, and only existing ones survive
// colorProfilePlacesIn. Where the Windows path does not exist, it simply drops out.
QVariantList PrinterConfig::systemColorProfilePlaces() const
{
    QString root = qEnvironmentVariable("SystemRoot");
    if (root.isEmpty())
        root = QStringLiteral("C:/Windows");
    const QString windows = QDir::fromNativeSeparators(root + QStringLiteral("/System32/spool/drivers/color"));
    // XDG_DATA_HOME when it is set, otherwise ~/.local/share, with /icc appended below.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    return colorProfilePlacesIn(windows, QStringLiteral("/usr/share/color/icc"), dataHome + QStringLiteral("/icc"));
}

QString PrinterConfig::systemColorProfileDirectory() const
{
    const QVariantList places = systemColorProfilePlaces();
    // The first existing place is chosen, which is the system folder if any exists, then the user
    // folder, then the home directory.
    return places.isEmpty() ? QDir::homePath() : places.first().toMap().value(QStringLiteral("path")).toString();
}

// Accepts a path or a file URL, and an empty conversion counts as cancel with no error. Only a
// file accepted by probeIccProfile is stored, through setIccProfilePath, so ICC is re-applied and
// the signal emitted; otherwise iccLastError holds the reason.
QString PrinterConfig::browseForIccProfile(const QString &path)
{
    m_iccLastError.clear();
    const QString local = FileUrl::toLocalPath(path);
    if (local.isEmpty())
        return {};
    const QString description = probeIccProfile(local);
    if (description.isEmpty())
        return {};
    setIccProfilePath(local);
    qDebug().noquote() << "[PrinterConfig] Đã chọn profile ICC:" << description << "-" << local;
    return local;
}

// Only six fields are reset, each through its setter, so each emits only if its value changes;
// gamma, margins and ICC keep their values. Switching the printer here also reloads that printer's
// margins.
void PrinterConfig::resetToDefaults()
{
    setSelectedPrinter(QStringLiteral("DS-RX1"));
    setPrintCopies(1);
    setPrintMode(QStringLiteral("Color"));
    setResolution(QStringLiteral("600dpi"));
    setCutMode(true);
    setCutShift(0);
    qDebug() << "[PrinterConfig] Reset to defaults";
}

// Mode, resolution and the cut text are filled in by one multi-argument call, so each is
// substituted in a single pass.
QString PrinterConfig::toString() const
{
    return QStringLiteral("PrinterConfig{printer=%1, copies=%2, mode=%3, resolution=%4, cutMode=%5, cutShift=%6}")
        .arg(m_selectedPrinter)
        .arg(m_printCopies)
        .arg(m_printMode, m_resolution, m_cutMode ? QStringLiteral("ON") : QStringLiteral("OFF"))
        .arg(m_cutShift);
}
