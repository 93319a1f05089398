#pragma once

#include <QObject>

#include <optional>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>

class DatabaseManager;

// The operator's print settings: printer, copies, colour mode, resolution, cut mode and shift,
// gamma, paper margins and the ICC options. Kept in the global printer_settings row (event -1),
// the margins per printer in the app settings. Lives on the GUI thread; whoever prints or
// composes reads it and follows its change signals, it tells no one.
class PrinterConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString selectedPrinter READ selectedPrinter WRITE setSelectedPrinter NOTIFY selectedPrinterChanged)
    Q_PROPERTY(int printCopies READ printCopies WRITE setPrintCopies NOTIFY printCopiesChanged)
    Q_PROPERTY(QString printMode READ printMode WRITE setPrintMode NOTIFY printModeChanged)
    Q_PROPERTY(QString resolution READ resolution WRITE setResolution NOTIFY resolutionChanged)
    Q_PROPERTY(bool cutMode READ cutMode WRITE setCutMode NOTIFY cutModeChanged)
    Q_PROPERTY(int cutShift READ cutShift WRITE setCutShift NOTIFY cutShiftChanged)
    Q_PROPERTY(int cutShiftDefault READ cutShiftDefault CONSTANT)
    Q_PROPERTY(double printGamma READ printGamma WRITE setPrintGamma NOTIFY printGammaChanged)
    Q_PROPERTY(double hitiMarginL READ hitiMarginL WRITE setHitiMarginL NOTIFY hitiMarginLChanged)
    Q_PROPERTY(double hitiMarginR READ hitiMarginR WRITE setHitiMarginR NOTIFY hitiMarginRChanged)
    Q_PROPERTY(double hitiMarginT READ hitiMarginT WRITE setHitiMarginT NOTIFY hitiMarginTChanged)
    Q_PROPERTY(double hitiMarginB READ hitiMarginB WRITE setHitiMarginB NOTIFY hitiMarginBChanged)
    Q_PROPERTY(bool iccEnabled READ iccEnabled WRITE setIccEnabled NOTIFY iccEnabledChanged)
    Q_PROPERTY(QString iccProfilePath READ iccProfilePath WRITE setIccProfilePath NOTIFY iccProfilePathChanged)
    Q_PROPERTY(int iccIntent READ iccIntent WRITE setIccIntent NOTIFY iccIntentChanged)
    Q_PROPERTY(bool iccBlackPoint READ iccBlackPoint WRITE setIccBlackPoint NOTIFY iccBlackPointChanged)
    Q_PROPERTY(QString iccProfileName READ iccProfileName NOTIFY iccProfilePathChanged)

public:
    struct Margins
    {
        double left;
        double right;
        double top;
        double bottom;
    };

    explicit PrinterConfig(QObject *parent = nullptr);

    void setDatabaseManager(DatabaseManager *db);

    QString selectedPrinter() const { return m_selectedPrinter; }
    int printCopies() const { return m_printCopies; }
    QString printMode() const { return m_printMode; }
    QString resolution() const { return m_resolution; }
    bool cutMode() const { return m_cutMode; }
    int cutShift() const { return m_cutShift; }
    int cutShiftDefault() const { return 0; }
    double printGamma() const { return m_printGamma; }
    double hitiMarginL() const { return m_margins[0]; }
    double hitiMarginR() const { return m_margins[1]; }
    double hitiMarginT() const { return m_margins[2]; }
    double hitiMarginB() const { return m_margins[3]; }
    bool iccEnabled() const { return m_iccEnabled; }
    QString iccProfilePath() const { return m_iccProfilePath; }
    int iccIntent() const { return m_iccIntent; }
    bool iccBlackPoint() const { return m_iccBlackPoint; }
    QString iccProfileName() const;
    // The printer's density for the resolution: 300 or 600 dpi.
    int printerDpi() const;

    void setSelectedPrinter(const QString &printer);
    void setPrintCopies(int copies);
    void setPrintMode(const QString &mode);
    void setResolution(const QString &resolution);
    void setCutMode(bool enabled);
    void setCutShift(int shiftPx);
    void setPrintGamma(double gamma);
    void setHitiMarginL(double mm);
    void setHitiMarginR(double mm);
    void setHitiMarginT(double mm);
    void setHitiMarginB(double mm);
    void setIccEnabled(bool enabled);
    void setIccProfilePath(const QString &path);
    void setIccIntent(int intent);
    void setIccBlackPoint(bool enabled);

    Q_INVOKABLE QString probeIccProfile(const QString &path);
    Q_INVOKABLE QString iccLastError() const { return m_iccLastError; }
    Q_INVOKABLE QString systemColorProfileDirectory() const;
    // The colour-profile folders that exist, for the file picker's first places: {name, path}.
    // Windows' spool folder, else the system's /usr/share/color/icc and the user's
    // ~/.local/share/icc.
    Q_INVOKABLE QVariantList systemColorProfilePlaces() const;
    static QVariantList colorProfilePlacesIn(const QString &windowsDir, const QString &systemDir,
                                             const QString &userDir);
    // Takes the file the operator picked in the settings screen's dialog (a path or a file URL)
    // when it is a usable printer profile; the path, or empty on cancel or an unusable file.
    Q_INVOKABLE QString browseForIccProfile(const QString &path);
    Q_INVOKABLE void saveToDatabase(int eventId);
    Q_INVOKABLE void saveToDatabase() { saveToDatabase(-1); }
    Q_INVOKABLE void loadFromDatabase(int eventId);
    Q_INVOKABLE void loadFromDatabase() { loadFromDatabase(-1); }
    Q_INVOKABLE void saveGlobal() { saveToDatabase(-1); }
    Q_INVOKABLE void loadGlobal() { loadFromDatabase(-1); }
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE QString toString() const;

    static Margins marginDefaultsFor(const QString &printerName);
    // Start-up: until settlePrinterKind(), margin defaults go by the printer's name alone, so that
    // loading the settings does not load the print system before the first screen.
    void deferPrinterKind() { m_kindDeferred = true; }
    // Asks the spooler for the selected printer's driver off the GUI thread; when the driver makes
    // it a HiTi where its name did not (or the reverse), that kind's defaults are taken.
    void settlePrinterKind();
    // App setting key of one margin side ("l", "r", "t", "b") of a printer.
    static QString marginKey(const QString &printerName, const QString &side);

signals:
    void selectedPrinterChanged(const QString &printer);
    void printCopiesChanged(int copies);
    void printModeChanged(const QString &mode);
    void resolutionChanged(const QString &resolution);
    void cutModeChanged(bool enabled);
    void cutShiftChanged(int shiftPx);
    void hitiMarginLChanged(double mm);
    void hitiMarginRChanged(double mm);
    void hitiMarginTChanged(double mm);
    void hitiMarginBChanged(double mm);
    void printGammaChanged(double gamma);
    void iccEnabledChanged(bool enabled);
    void iccProfilePathChanged(const QString &path);
    void iccIntentChanged(int intent);
    void iccBlackPointChanged(bool enabled);
    void settingsLoaded(bool success, const QString &message);
    void settingsSaved(bool success, const QString &message);

private:
    void applyIccSettings();
    // `hiti` given: the printer's kind as already known; otherwise asked (or, deferred, guessed).
    void loadPrinterMargins(bool notify = true, std::optional<bool> hiti = std::nullopt);
    void savePrinterMargins();
    void setMargin(int side, double mm);
    static QString scopeLabel(int eventId);

    QString m_selectedPrinter = QStringLiteral("DS-RX1");
    bool m_kindDeferred = false;
    int m_printCopies = 1;
    QString m_printMode = QStringLiteral("Color");
    QString m_resolution = QStringLiteral("600dpi");
    bool m_cutMode = true;
    int m_cutShift = 0;
    std::array<double, 4> m_margins{1.8, 2.2, 2.4, 1.2};
    double m_printGamma = 1.0;
    bool m_iccEnabled = false;
    QString m_iccProfilePath;
    int m_iccIntent = 0;
    bool m_iccBlackPoint = true;
    QString m_iccLastError;
    DatabaseManager *m_db = nullptr;
};
