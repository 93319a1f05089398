/*
 * Lists places and one folder's entries for the operator's touch image picker, and on request
 * inspects a chosen file or keeps a copy of it. refreshPlaces finds the places on the thread pool,
 * then opens the preferred place, opens the first place, or relists the open one. openPlace, open
 * and goUp only set m_root and m_folder, and setFolder always relists through reload. Each
 * background result comes back through ThreadUtils::runThenMain, where a generation counter lets
 * only the newest places or listing answer change the model. m_root bounds navigation: open
 * accepts only paths inside it, and goUp stops there.
 */
#include "frames/imagefoldermodel.h"

#include "base/apppaths.h"
#include "base/threadutils.h"
#include "imaging/layoutanalyzer.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <tuple>

namespace {
QString cleanAbsolute(const QString &path)
{
    // An empty path stays empty, so it never matches a place and fails inside().
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

ImageFolderModel::ImageFolderModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_pool(QThreadPool::globalInstance())
    , m_nameFilters({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")})
{
}

int ImageFolderModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ImageFolderModel::data(const QModelIndex &index, int role) const
{
    // Rows outside the current entries give an empty variant rather than an out-of-range access.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return e.name;
    case PathRole:
        return e.path;
    case UrlRole:
        // A file URL form of the path, for image sources in the UI.
        return QUrl::fromLocalFile(e.path).toString();
    case IsFolderRole:
        return e.isFolder;
    default:
        return {};
    }
}

QHash<int, QByteArray> ImageFolderModel::roleNames() const
{
    return {{NameRole, "name"}, {PathRole, "path"}, {UrlRole, "url"}, {IsFolderRole, "isFolder"}};
}

QVariantList ImageFolderModel::places() const
{
    QVariantList out;
    for (const Place &p : m_places)
        out.append(QVariantMap{{QStringLiteral("name"), p.name}, {QStringLiteral("path"), p.path},
                               {QStringLiteral("kind"), p.kind}});
    return out;
}

QString ImageFolderModel::location() const
{
    if (m_root.isEmpty())
        return {};
    QString text = m_rootName;
    // Example: root "/media/usb" named "USB" with folder "/media/usb/a/b" gives rest "a/b", and
    // the text "USB / a / b". At the root itself, rest is "." or empty and only the name is shown.
    const QString rest = QDir(m_root).relativeFilePath(m_folder);
    if (!rest.isEmpty() && rest != QLatin1String("."))
        text += QStringLiteral(" / ") + rest.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QStringLiteral(" / "));
    return text;
}

bool ImageFolderModel::canGoUp() const
{
    // False at the place's root and when no place is open.
    return !m_root.isEmpty() && m_folder != m_root;
}

void ImageFolderModel::setNameFilters(const QStringList &filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    emit nameFiltersChanged();
    // The open folder is relisted with the new filters.
    if (!m_folder.isEmpty())
        reload();
}

void ImageFolderModel::setExtraPlaces(const QVariantList &places)
{
    if (places == m_extraPlaces)
        return;
    m_extraPlaces = places;
    emit extraPlacesChanged();
}

void ImageFolderModel::setPreferredPlace(const QString &path)
{
    if (path == m_preferredPlace)
        return;
    m_preferredPlace = path;
    emit preferredPlaceChanged();
}

bool ImageFolderModel::isRemovableMount(const QString &mountPoint)
{
    const QString p = QDir::cleanPath(mountPoint);
    // The paths are compared after cleaning. Example: "/media/booth/USB" counts, but "/media"
    // itself does not, since it lacks the trailing slash.
    return p.startsWith(QLatin1String("/media/")) || p.startsWith(QLatin1String("/run/media/"));
}

bool ImageFolderModel::inside(const QString &path, const QString &root)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    // The added slash keeps "/media/usb2" from matching root "/media/usb". Root "/" is used as it
    // is, since adding a slash would give "//".
    return path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

QList<ImageFolderModel::Place> ImageFolderModel::placesFrom(const QString &pictures, const QString &downloads,
                                                            const QList<Place> &mountedVolumes,
                                                            const QList<Place> &extra)
{
    QList<Place> out;
    // Skips empty paths and keeps the first place of each path, so an extra place wins over a home
    // folder or volume with the same path.
    auto add = [&out](const QString &name, const QString &path, const char *kind) {
        if (path.isEmpty())
            return;
        for (const Place &p : std::as_const(out))
            if (p.path == path)
                return;
        out.append({name, path, QLatin1String(kind)});
    };
    // A picker's own places first, when they exist.
    for (const Place &p : extra) {
        const QString path = cleanAbsolute(p.path);
        if (!path.isEmpty() && QFileInfo(path).isDir())
            add(p.name.trimmed().isEmpty() ? QFileInfo(path).fileName() : p.name, path,
                p.kind.isEmpty() ? "extra" : qPrintable(p.kind));
    }
    // The home folders only when they exist (a fresh account may have neither).
    for (const auto &[name, raw, kind] : {std::tuple{QStringLiteral("Hình ảnh"), pictures, "pictures"},
                                          std::tuple{QStringLiteral("Tải về"), downloads, "downloads"}}) {
        const QString path = cleanAbsolute(raw);
        if (!path.isEmpty() && QFileInfo(path).isDir())
            add(name, path, kind);
    }
    for (const Place &volume : mountedVolumes) {
        const QString path = QDir::cleanPath(volume.path);
        // Filtered again here because callers may pass any list of volumes. Volumes are not
        // checked for existence, only by their mount path.
        if (!isRemovableMount(path))
            continue;
        const QString label = volume.name.trimmed();
        add(label.isEmpty() ? QFileInfo(path).fileName() : label, path, "media");
    }
    return out;
}

QList<ImageFolderModel::Place> ImageFolderModel::findPlaces(const QList<Place> &extra)
{
    QList<Place> volumes;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Volumes that are not valid or not ready are skipped.
        if (volume.isValid() && volume.isReady() && isRemovableMount(volume.rootPath()))
            volumes.append({volume.name(), volume.rootPath(), QStringLiteral("media")});
    }
    return placesFrom(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                      QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), volumes, extra);
}

ImageFolderModel::Listing ImageFolderModel::list(const QString &folder, const QStringList &nameFilters)
{
    Listing out;
    QDir dir(folder);
    // A missing, empty or unreadable folder returns readable = false with no entries, which reload
    // turns into an error text.
    if (folder.isEmpty() || !dir.exists() || !QFileInfo(folder).isReadable())
        return out;
    dir.setNameFilters(nameFilters); // letter case ignored without QDir::CaseSensitive
    // AllDirs lists folders whatever the name filters say; hidden entries stay out.
    const QFileInfoList infos = dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    out.readable = true;
    for (const QFileInfo &info : infos) {
        // Unreadable subfolders are dropped; files are kept whatever their permissions.
        if (info.isDir() && !info.isReadable())
            continue;
        out.entries.append({info.fileName(), QDir::cleanPath(info.absoluteFilePath()), info.isDir()});
    }
    // The booth's language, not the process locale (often "C", which has no numeric order).
    QCollator collator(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
    // Numeric mode puts "img2" before "img10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort with folders before files; within each group the collator decides.
    std::stable_sort(out.entries.begin(), out.entries.end(), [&collator](const Entry &a, const Entry &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

void ImageFolderModel::refreshPlaces()
{
    // Any earlier refresh still running will see a newer generation and drop its result.
    const quint64 generation = ++m_placesGeneration;
    QList<Place> extra;
    for (const QVariant &v : std::as_const(m_extraPlaces)) {
        const QVariantMap m = v.toMap();
        extra.append({m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("path")).toString(),
                      m.value(QStringLiteral("kind")).toString()});
    }
    // The extra places are converted to Place values up front and captured by value for the
    // worker.
    ThreadUtils::runThenMain(m_pool, this, [extra] { return findPlaces(extra); },
                             [this, generation](QList<Place> found) {
                                 if (generation != m_placesGeneration)
                                     return;
                                 m_places = std::move(found);
                                 emit placesChanged();
                                 // Copied before clearing, because setPreferredPlace(QString())
                                 // empties m_preferredPlace. It is cleared first so it is used
                                 // once, even when the place is not found.
                                 const QString preferred = m_preferredPlace;
                                 if (!preferred.isEmpty()) {
                                     setPreferredPlace(QString());
                                     if (openPlace(preferred))
                                         return;
                                 }
                                 // Checks whether the open place survived, for example a USB stick
                                 // that may have been pulled.
                                 bool stillThere = false;
                                 for (const Place &p : std::as_const(m_places))
                                     stillThere |= p.path == m_root;
                                 // With no places found, the model stays on whatever folder it
                                 // had.
                                 if ((m_root.isEmpty() || !stillThere) && !m_places.isEmpty())
                                     openPlace(m_places.constFirst().path);
                                 else if (stillThere)
                                     // Reopened on the same folder: files may have come or gone
                                     // since it was listed.
                                     reload();
                             });
}

bool ImageFolderModel::openPlace(const QString &path)
{
    const QString clean = cleanAbsolute(path);
    // Only the exact cleaned path of a known place matches. Its name becomes the first part of
    // location().
    for (const Place &p : std::as_const(m_places)) {
        if (p.path == clean) {
            m_rootName = p.name;
            setFolder(p.path, p.path);
            return true;
        }
    }
    return false;
}

bool ImageFolderModel::open(const QString &path)
{
    const QString clean = cleanAbsolute(path);
    // With no place open, m_root is empty and inside() always refuses.
    if (!inside(clean, m_root))
        return false;
    setFolder(m_root, clean);
    return true;
}

bool ImageFolderModel::goUp()
{
    if (!canGoUp())
        return false;
    // The folder differs from the root and lies inside it, so its parent is the root or lies
    // inside it.
    setFolder(m_root, QDir::cleanPath(QFileInfo(m_folder).absolutePath()));
    return true;
}

void ImageFolderModel::setFolder(const QString &root, const QString &folder)
{
    m_root = root;
    m_folder = folder;
    emit folderChanged(); // also when it is the same folder: the place's name may differ
    reload();
}

void ImageFolderModel::reload()
{
    if (m_folder.isEmpty())
        return;
    // Folder and filters are copied for the worker; the generation marks this request as the
    // newest.
    const quint64 generation = ++m_listGeneration;
    const QString folder = m_folder;
    const QStringList filters = m_nameFilters;
    setLoading(true);
    ThreadUtils::runThenMain(m_pool, this, [folder, filters] { return list(folder, filters); },
                             [this, generation](Listing listing) {
                                 if (generation != m_listGeneration)
                                     return; // overtaken by a newer folder or filter
                                 // A full reset, since the whole list is replaced.
                                 beginResetModel();
                                 m_entries = std::move(listing.entries);
                                 endResetModel();
                                 emit countChanged();
                                 // A readable listing clears any earlier error.
                                 setError(listing.readable ? QString() : QStringLiteral("Không mở được thư mục này"));
                                 // An overtaken listing returned early, so loading stays true
                                 // until the newest one lands.
                                 setLoading(false);
                             });
}

void ImageFolderModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void ImageFolderModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

QVariantMap ImageFolderModel::inspect(const QString &path)
{
    QImageReader reader(path);
    // The format is asked before decoding; it is dropped from the answer when the decode fails.
    const QString format = QString::fromLatin1(reader.format()).toLower();
    const QImage image = reader.read();
    if (image.isNull())
        return {{QStringLiteral("readable"), false}, {QStringLiteral("format"), QString()},
                {QStringLiteral("transparent"), false}};
    return {{QStringLiteral("readable"), true}, {QStringLiteral("format"), format},
            {QStringLiteral("transparent"), LayoutAnalyzer().hasTransparency(image)}};
}

void ImageFolderModel::inspectImage(const QString &path)
{
    // There is no generation check here: every inspection answers, keyed by its path so the picker
    // can match it to its request.
    ThreadUtils::runThenMain(m_pool, this, [path] { return inspect(path); },
                             [this, path](const QVariantMap &info) { emit imageInspected(path, info); });
}

namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    // An unopenable file gives an empty hash.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

} // namespace

QString ImageFolderModel::keepCopy(const QString &source, const QString &keepDir, const QStringList &ownFolders,
                                   QString *error)
{
    const QFileInfo info(source);
    // This covers the case where the source vanished, for example a pulled USB stick.
    if (!info.isFile()) {
        *error = QStringLiteral("Không tìm thấy file (USB đã rút hoặc file đã bị xóa).");
        return {};
    }
    // Symlinks are resolved on both sides. A file already under one of the booth's own folders is
    // returned there, uncopied. The added slash keeps a sibling folder with a longer name from
    // matching.
    const QString canonical = info.canonicalFilePath();
    for (const QString &own : ownFolders) {
        const QString root = QFileInfo(own).canonicalFilePath();
        if (!root.isEmpty() && canonical.startsWith(root + QLatin1Char('/')))
            return canonical;
    }
    if (!AppPaths::ensureDirectory(keepDir, error))
        return {};
    const QDir dir(keepDir);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QByteArray sourceHash;
    QString target;
    // Names tried in turn: "photo.png", "photo_1.png", "photo_2.png" and so on. A free name ends
    // the search. An existing file of equal size whose SHA-256 matches the source is reused. The
    // source is hashed once, and only when needed; an unreadable source hashes empty and never
    // matches.
    for (int n = 0; n < 10000; ++n) {
        target = dir.filePath(n == 0 ? info.fileName() : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix));
        const QFileInfo there(target);
        if (!there.exists())
            break;
        if (there.size() == info.size()) {
            if (sourceHash.isEmpty())
                sourceHash = fileHash(source);
            if (!sourceHash.isEmpty() && fileHash(target) == sourceHash)
                return target;
        }
    }
    // The copy goes to a ".part" file and is renamed, so an interrupted copy never sits under the
    // final name. A stale ".part" is removed first, since QFile::copy will not overwrite it.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(source, part) || !QFile::rename(part, target)) {
        QFile::remove(part);
        *error = QStringLiteral("Không chép được file vào máy (ổ đĩa đầy hoặc không có quyền ghi).");
        return {};
    }
    return target;
}

void ImageFolderModel::keepChosenFile(const QString &path)
{
    AppPaths *paths = AppPaths::instance();
    // Without an AppPaths instance, keepDir is empty and the answer has an empty kept path and an
    // empty error.
    const QString keepDir = paths ? QDir(paths->dataRoot()).filePath(QStringLiteral("backgrounds")) : QString();
    const QStringList own = paths ? QStringList{paths->dataRoot(), paths->eventsBaseDir()} : QStringList();
    ThreadUtils::runThenMain(
        m_pool, this,
        [path, keepDir, own] {
            QString error;
            const QString kept = keepDir.isEmpty() ? QString() : keepCopy(path, keepDir, own, &error);
            // The two results travel as a list: kept path first, then error text.
            return QStringList{kept, error};
        },
        [this, path](const QStringList &r) { emit fileKept(path, r.at(0), r.at(1)); });
}
