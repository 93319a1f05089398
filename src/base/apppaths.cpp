/*
 * Decides where the program keeps its files. A single instance, built on first use from the
 * program folder or from a folder given earlier to useProgramFolder, picks a data root under
 * ProgramData (or /var/lib), falling back to a per-user folder. It derives the database,
 * configuration, log and pending-upload paths from that root, creates those folders and limits the
 * sensitive ones to the owner. It then copies a database, key.json and pending uploads found in
 * the program folder into the root when they are not already there. Event folders sit under the
 * pictures location, named through sanitizeEventFolderName and numbered by createEventDirectory.
 */
#include "base/apppaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Machine-wide application-data folder when ProgramData is not set (Linux stand-in).
const char kDefaultProgramData[] = "/var/lib";

// What useProgramFolder() chose; read once, when instance() is first built.
QString g_programFolder;
// Set inside instance()'s initialiser; from then on useProgramFolder refuses, because the folder
// has already been read.
bool g_instanceBuilt = false;

QString join(const QString &a, const QString &b)
{
    return QDir(a).filePath(b);
}

// For example, U+00E9 takes 2 bytes and U+1F600 takes 4.
int utf8Bytes(char32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Half of a surrogate pair on its own has no UTF-8 form: the file system would get U+FFFD in its
// place, and the folder name kept in a row would name no folder.
QString withoutLoneSurrogates(const QString &text)
{
    // For example, "a", a lone high surrogate, then "b" gives "ab": a valid pair is copied whole,
    // and a half without its partner is dropped.
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result.append(c).append(text.at(i + 1));
            ++i;
        } else if (!c.isSurrogate()) {
            result.append(c);
        }
    }
    return result;
}

// The longest start of `text` within `maxUnits` UTF-16 units and `maxBytes` UTF-8 bytes, cut
// between characters as a reader sees them (a letter keeps its marks, a pair its halves); between
// code points only when the first such character is longer than that alone.
QString fittingStart(const QString &text, qsizetype maxUnits, int maxBytes)
{
    // Worked example: "e" plus U+0301 plus "x" with maxUnits 2 stops at "x" and returns the
    // grapheme "é" (2 units). With maxUnits 1 there is no grapheme end yet, so the cut falls
    // between code points and gives "e".
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype boundary = characters.toNextBoundary();
    qsizetype end = 0;
    qsizetype characterEnd = 0;
    int bytes = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        const qsizetype units = pair ? 2 : 1;
        // Both limits are checked before the code point is taken, so the result never goes past
        // either one.
        if (end + units > maxUnits || bytes + utf8Bytes(codePoint) > maxBytes)
            return text.left(characterEnd > 0 ? characterEnd : end);
        end += units;
        bytes += utf8Bytes(codePoint);
        // The boundary is moved up to or past `end`. characterEnd records only ends that are
        // grapheme boundaries, so a cut there never splits a letter from its marks.
        while (boundary >= 0 && boundary < end)
            boundary = characters.toNextBoundary();
        if (boundary == end)
            characterEnd = end;
    }
    return text;
}

} // namespace

// A function-local static, built once on the first call; the folder chosen at that moment holds
// for the rest of the process.
AppPaths *AppPaths::instance()
{
    static AppPaths paths([] {
        g_instanceBuilt = true;
        return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
    }());
    return &paths;
}

bool AppPaths::useProgramFolder(const QString &folder)
{
    if (g_instanceBuilt)
        return false;
    g_programFolder = folder;
    return true;
}

// Native separators become '/', so later joins and the legacy-path checks work with one separator.
AppPaths::AppPaths(const QString &appDir)
    : m_appDir(QDir::fromNativeSeparators(appDir))
{
    initializePaths();
}

QString AppPaths::tempDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

// Makes one folder per user id under the temporary path, with mode 0700. An existing folder is
// accepted only if lstat, which does not follow links, shows a directory owned by this user with
// no group or other bits; otherwise the result is empty.
QString AppPaths::privateTempDir()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/marquelan-%1").arg(uint(::getuid()));
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning() << "[AppPaths] cannot create private temp folder" << dir;
        return QString();
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 077) != 0) {
        qWarning() << "[AppPaths] refusing temp folder that is not private:" << dir;
        return QString();
    }
    return dir;
}

QString AppPaths::appLocalDataDir()
{
    // Named after the program alone, as it was before the organisation name was set: the fallback
    // data root and the recording folders stay where earlier runs put them.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QCoreApplication::applicationName());
}

// The root comes first because every other path is derived from it. The folders are made before
// restrictToOwner (which returns false on a missing path) and before migrateLegacyData copies into
// them. The events folder is outside the data root.
void AppPaths::initializePaths()
{
    m_dataRoot = resolveDataRoot();
    m_databasePath = join(m_dataRoot, QStringLiteral("data/razaduviva.db"));
    m_configPath = join(m_dataRoot, QStringLiteral("key.json"));
    m_logsDir = join(m_dataRoot, QStringLiteral("logs"));
    m_pendingUploadsDir = join(m_dataRoot, QStringLiteral("pending_uploads"));
    m_eventsBaseDir = join(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                           QStringLiteral("Dizodivivi/Events"));

    qDebug() << "AppPaths initialized:";
    qDebug() << "  App Directory:" << m_appDir;
    qDebug() << "  Data Root:" << m_dataRoot;
    qDebug() << "  Database:" << m_databasePath;
    qDebug() << "  Config:" << m_configPath;
    qDebug() << "  Events Base:" << m_eventsBaseDir;
    qDebug() << "  Logs:" << m_logsDir;

    // The error is only logged and the start goes on. A failure to make the data folder is logged
    // as critical because the database cannot open without it.
    QString error;
    if (!ensureDirectory(QFileInfo(m_databasePath).absolutePath(), &error))
        qCritical() << "Failed to create data directory:" << error;
    if (!ensureDirectory(m_eventsBaseDir, &error))
        qWarning() << "Failed to create events base directory:" << error;
    if (!ensureDirectory(m_logsDir, &error))
        qWarning() << "Failed to create logs directory:" << error;
    if (!ensureDirectory(m_pendingUploadsDir, &error))
        qWarning() << "Failed to create pending_uploads directory:" << error;
    // The database holds the admin PIN and the revenue, the logs what happened at the booth.
    for (const QString &path : {m_dataRoot, QFileInfo(m_databasePath).absolutePath(), m_logsDir})
        restrictToOwner(path);

    migrateLegacyData();
}

// An empty or unset ProgramData gives /var/lib. If the subfolder cannot be made, the per-user
// folder is used; it gets created afterwards by the mkpath of its data folder in initializePaths.
QString AppPaths::resolveDataRoot()
{
    QString base = qEnvironmentVariable("ProgramData");
    if (base.isEmpty())
        base = QString::fromLatin1(kDefaultProgramData);
    const QString candidate = join(QDir::fromNativeSeparators(base), QStringLiteral("Marquelan"));
    QString error;
    if (ensureDirectory(candidate, &error))
        return candidate;
    const QString fallback = appLocalDataDir();
    qWarning() << "[AppPaths] Không tạo được thư mục dữ liệu" << candidate << ":" << error
               << "→ dùng tạm" << fallback;
    return fallback;
}

// Directories get read, write and search for the owner only, and files get read and write; group
// and others get nothing. A path that does not exist returns false untouched.
bool AppPaths::restrictToOwner(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QFile::Permissions owner = info.isDir()
        ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    return QFile::setPermissions(path, owner);
}

// An existing folder returns true without a system call to make it. An empty path is refused, and
// mkpath also creates missing parents.
bool AppPaths::ensureDirectory(const QString &path, QString *error)
{
    if (QDir(path).exists())
        return true;
    if (!path.isEmpty() && QDir().mkpath(path)) {
        qDebug() << "Created directory:" << path;
        return true;
    }
    const QString message = QStringLiteral("Failed to create directory: %1").arg(path);
    qWarning() << message;
    if (error)
        *error = message;
    return false;
}

// Copies, never moves: the program folder keeps its files. The -wal and -shm files go with the
// database so that pages not yet checkpointed come along. Each step runs only when its target is
// absent.
void AppPaths::migrateLegacyData()
{
    const QString legacyDb = join(m_appDir, QStringLiteral("data/razaduviva.db"));
    if (!QFile::exists(m_databasePath) && QFile::exists(legacyDb)) {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString source = legacyDb + suffix;
            const QString target = m_databasePath + suffix;
            if (!QFile::exists(source))
                continue;
            if (QFile::copy(source, target))
                qInfo() << "[AppPaths] Di trú DB:" << source << "→" << target;
            else
                qWarning() << "[AppPaths] Di trú DB THẤT BẠI:" << source << "→" << target;
        }
    }

    const QString legacyConfig = join(m_appDir, QStringLiteral("key.json"));
    if (!QFile::exists(m_configPath) && QFile::exists(legacyConfig)) {
        if (QFile::copy(legacyConfig, m_configPath))
            qInfo() << "[AppPaths] Di trú key.json →" << m_configPath;
        else
            qWarning() << "[AppPaths] Di trú key.json THẤT BẠI";
    }

    const QString legacyPending = join(m_appDir, QStringLiteral("pending_uploads"));
    // Once only: copying at every start would bring back files already uploaded.
    const QString migratedMark = join(m_dataRoot, QStringLiteral(".pending_uploads_migrated"));
    // The mark is written even when nothing was copied, so this runs once. If the mark cannot be
    // written, the next start copies again, but copyDirectoryRecursive skips files already
    // present.
    if (QDir(legacyPending).exists() && !QFile::exists(migratedMark)) {
        const int copied = copyDirectoryRecursive(legacyPending, m_pendingUploadsDir);
        if (copied > 0)
            qInfo() << "[AppPaths] Di trú" << copied << "ảnh chờ upload →" << m_pendingUploadsDir;
        QFile mark(migratedMark);
        if (!mark.open(QIODevice::WriteOnly))
            qWarning() << "[AppPaths] Cannot mark pending uploads as migrated:" << mark.errorString();
    }
}

// Returns how many files were copied. A missing source gives 0, and a file already at the target
// is left alone and not counted.
int AppPaths::copyDirectoryRecursive(const QString &source, const QString &target)
{
    QDir sourceDir(source);
    if (!sourceDir.exists())
        return 0;
    QDir().mkpath(target);
    int count = 0;
    const QFileInfoList entries =
        sourceDir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString targetPath = join(target, entry.fileName());
        if (entry.isDir()) {
            count += copyDirectoryRecursive(entry.absoluteFilePath(), targetPath);
        } else if (!QFileInfo::exists(targetPath)) {
            if (QFile::copy(entry.absoluteFilePath(), targetPath))
                ++count;
            else
                qWarning() << "[AppPaths] Không copy được" << entry.absoluteFilePath();
        }
    }
    return count;
}

// For example, "..A b?.." becomes "A_b" (space to underscore, '?' removed, dots stripped), and an
// empty result becomes "Unnamed_Event".
QString AppPaths::sanitizeEventFolderName(const QString &name)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString result = withoutLoneSurrogates(name);
    result.replace(QLatin1Char(' '), QLatin1Char('_'));
    result.removeIf([](QChar c) { return forbidden.contains(c); });
    result = result.trimmed();
    while (result.startsWith(QLatin1Char('.')))
        result.remove(0, 1);
    while (result.endsWith(QLatin1Char('.')))
        result.chop(1);
    if (result.isEmpty())
        result = QStringLiteral("Unnamed_Event");

    static const QStringList reserved = [] {
        QStringList names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                          QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            names << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        }
        return names;
    }();
    // Only the part before the first dot is compared, upper-cased, so "con.txt" and "com3.x" also
    // get the "Event_" prefix.
    const QString stem = result.section(QLatin1Char('.'), 0, 0).toUpper();
    if (reserved.contains(stem))
        result.prepend(QStringLiteral("Event_"));

    // At most 100 characters, and within the file system's 255 bytes with room for "_<n>".
    return fittingStart(result, kMaxFolderNameLength, kMaxFolderNameBytes);
}

// Builds the path without creating it, so an event whose folder got a number (for example
// "Party_2") is not found this way.
QString AppPaths::eventDirectory(const QString &eventName) const
{
    return join(m_eventsBaseDir, sanitizeEventFolderName(eventName));
}

// Tries the stem, then stem_2, stem_3 and so on up to kMaxFolderNumber. If "Party" and "Party_2"
// exist, the result is "Party_3". Names listed as taken are skipped without a system call.
QString AppPaths::createEventDirectory(const QString &eventName, QString *error) const
{
    const QString stem = sanitizeEventFolderName(eventName);
    if (!ensureDirectory(m_eventsBaseDir, error))
        return {};
    QDir base(m_eventsBaseDir);
    // The names taken, read once: trying each in turn costs a system call per event of the name.
    const QStringList listed = base.entryList({stem, stem + QStringLiteral("_*")},
                                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QSet<QString> taken(listed.cbegin(), listed.cend());
    for (int n = 1; n <= kMaxFolderNumber; ++n) {
        const QString name = n == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(n);
        if (taken.contains(name))
            continue;
        // mkdir fails on a name that exists, so two events made at once never share a folder.
        if (base.mkdir(name))
            return base.filePath(name);
        // A failed mkdir on a name that now exists means another caller made it just now, so the
        // loop moves to the next number. If the name is still missing, the failure is real and the
        // method stops.
        if (!QFileInfo::exists(base.filePath(name))) {
            const QString message = QStringLiteral("Failed to create directory: %1").arg(base.filePath(name));
            qWarning() << message;
            if (error)
                *error = message;
            return {};
        }
    }
    // Every number up to kMaxFolderNumber is taken.
    if (error)
        *error = QStringLiteral("Failed to create directory: %1").arg(base.filePath(stem));
    return {};
}

// When rawPath is itself an "Originals" folder, its parent is the event folder, including a
// numbered one that eventDirectory would not find. Otherwise the folder comes from the name alone.
QString AppPaths::eventDirectoryOf(const QString &rawPath, const QString &eventName) const
{
    const QFileInfo raw(rawPath);
    if (!rawPath.isEmpty() && raw.fileName() == QLatin1String("Originals"))
        return raw.absolutePath();
    return eventDirectory(eventName);
}

QString AppPaths::backgroundsDirOf(const QString &rawPath, const QString &eventName) const
{
    return join(eventDirectoryOf(rawPath, eventName), QStringLiteral("Backgrounds"));
}

QString AppPaths::originalsDir(const QString &eventName) const
{
    return join(eventDirectory(eventName), QStringLiteral("Originals"));
}

QString AppPaths::finalDir(const QString &eventName) const
{
    return join(eventDirectory(eventName), QStringLiteral("Final"));
}

QString AppPaths::layoutsDir(const QString &eventName) const
{
    return join(eventDirectory(eventName), QStringLiteral("Layouts"));
}

QString AppPaths::backgroundsDir(const QString &eventName) const
{
    return join(eventDirectory(eventName), QStringLiteral("Backgrounds"));
}

QString AppPaths::printoutDir(const QString &eventName) const
{
    return join(eventDirectory(eventName), QStringLiteral("printout"));
}

// Recordings go under the per-user data folder, not the data root. The session id is sanitised
// like an event name.
QString AppPaths::sessionRecordingsDir(const QString &sessionId) const
{
    return join(appLocalDataDir(),
                QStringLiteral("session_recordings/%1").arg(sanitizeEventFolderName(sessionId)));
}

QString AppPaths::sessionTimelapseDir(const QString &sessionId) const
{
    return join(appLocalDataDir(),
                QStringLiteral("session_timelapse/%1").arg(sanitizeEventFolderName(sessionId)));
}

// The folder is created on every call, and a failure to create it is only logged by
// ensureDirectory.
QString AppPaths::selfBoothBaseDir()
{
    const QString dir = join(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                             QStringLiteral("Dizodivivi/SelfBooth"));
    ensureDirectory(dir);
    return dir;
}
