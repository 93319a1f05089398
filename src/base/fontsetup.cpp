/*
 * Builds a fontconfig file that includes the file fontconfig would read anyway and rejects colour
 * bitmap fonts, writes it, and points FONTCONFIG_FILE at it. install() first keeps an inherited
 * FONTCONFIG_FILE whose head carries kMarker. Otherwise it renders
 * configuration(systemConfiguration()), names the file after a hash of that text, writes it unless
 * a marked file of that name already exists, and sets the variable last. The marker sits in an XML
 * comment near the top of the text, which is where carriesMarker looks for it.
 */
#include "base/fontsetup.h"

#include "base/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

namespace FontSetup {

namespace {

bool carriesMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 4096 bytes are read, since the marker is on the third line of
    // configuration()'s text; a missing or unreadable file counts as unmarked.
    return file.read(4096).contains(kMarker);
}

} // namespace

QByteArray configuration(const QString &systemConfig)
{
    QString text = QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<!-- %1: written by Marquelan at start; FONTCONFIG_FILE points here. -->\n"
        "<fontconfig>\n"
        "  <include ignore_missing=\"yes\">%2</include>\n"
        "  <!-- Qt 6.4 overflows a glyph buffer when its scene graph draws a colour bitmap glyph\n"
        "       (CBDT or sbix emoji) through an alpha-only glyph cache: no such font is offered.\n"
        "       Emoji and icons fall back to outline fonts. -->\n"
        "  <selectfont>\n"
        "    <rejectfont>\n"
        "      <pattern>\n"
        "        <patelt name=\"color\"><bool>true</bool></patelt>\n"
        "        <patelt name=\"outline\"><bool>false</bool></patelt>\n"
        "      </pattern>\n"
        "    </rejectfont>\n"
        "  </selectfont>\n"
        "  <!-- Symbola draws them as outlines; listed in every request, it comes before fonts\n"
        "       that are not (Unifont, whose pixel shapes remain for what Symbola lacks). -->\n"
        "  <match target=\"pattern\">\n"
        "    <edit name=\"family\" mode=\"append_last\"><string>Symbola</string></edit>\n"
        "  </match>\n"
        "</fontconfig>\n");
    // The path is escaped because it lands inside the include element: a path containing "&" would
    // otherwise break the XML.
    return text.arg(QLatin1String(kMarker), systemConfig.toHtmlEscaped()).toUtf8();
}

QString systemConfiguration()
{
    const QString preset = qEnvironmentVariable("FONTCONFIG_FILE");
    // A relative name is looked up along fontconfig's own path (FONTCONFIG_PATH, /etc/fonts).
    return preset.isEmpty() ? QStringLiteral("fonts.conf") : preset;
}

QString defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("marquelan"));
}

bool install(const QString &folder)
{
    const QString preset = qEnvironmentVariable("FONTCONFIG_FILE");
    // An inherited marked file means a parent has already installed one; writing another would
    // make the new file include it.
    if (!preset.isEmpty() && carriesMarker(preset))
        return true;
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray text = configuration(systemConfiguration());
    // One file per distinct text: processes started with different configurations at the same
    // time never rewrite each other's file under fontconfig's feet.
    const QString name = QStringLiteral("fonts-%1.conf")
        .arg(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(12)));
    const QString path = QDir(folder).absoluteFilePath(name);
    // The same name means the same text, so a marked file already there is reused; FONTCONFIG_FILE
    // changes only once the file exists.
    if (!carriesMarker(path) && !TextFile::write(path, QString::fromUtf8(text)))
        return false;
    qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
    return true;
}

bool install()
{
    return install(defaultFolder());
}

} // namespace FontSetup
