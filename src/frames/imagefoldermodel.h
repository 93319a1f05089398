#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QThreadPool;

// What the operator's touch picker of image files shows: the usual places (Pictures, Downloads,
// removable media under /media and /run/media), and the folders and matching image files of one
// folder inside a place, folders first, in natural order. The operator moves within the place
// that was opened, never above it. Listing (and finding the mounted media) runs on a worker
// thread; a listing that a newer request overtook is dropped.
class ImageFolderModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantList places READ places NOTIFY placesChanged)
    Q_PROPERTY(QString place READ place NOTIFY folderChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QString location READ location NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // Places a picker adds before the usual ones ({name, path}), say the system's colour-profile
    // folder for an ICC file; only folders that exist are offered. Set before refreshPlaces().
    Q_PROPERTY(QVariantList extraPlaces READ extraPlaces WRITE setExtraPlaces NOTIFY extraPlacesChanged)
    // The place to open when the next refreshPlaces() finds it (then forgotten); otherwise the
    // folder stays as it was, or the first place opens.
    Q_PROPERTY(QString preferredPlace READ preferredPlace WRITE setPreferredPlace NOTIFY preferredPlaceChanged)

public:
    enum Roles { NameRole = Qt::UserRole + 1, PathRole, UrlRole, IsFolderRole };

    struct Place
    {
        QString name;
        QString path;
        QString kind; // "pictures", "downloads" or "media"
    };
    struct Entry
    {
        QString name;
        QString path;
        bool isFolder = false;
    };
    struct Listing
    {
        QList<Entry> entries;
        bool readable = false;
    };

    explicit ImageFolderModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList places() const;
    QString place() const { return m_root; }
    QString folder() const { return m_folder; }
    QString location() const;
    bool canGoUp() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    QVariantList extraPlaces() const { return m_extraPlaces; }
    void setExtraPlaces(const QVariantList &places);
    QString preferredPlace() const { return m_preferredPlace; }
    void setPreferredPlace(const QString &path);

    // Finds the places again (media come and go); the first one opens when no folder is open,
    // and the open folder is listed afresh when it stays.
    Q_INVOKABLE void refreshPlaces();
    // Opens a place by its path; false for a path that is not one of the places.
    Q_INVOKABLE bool openPlace(const QString &path);
    // Opens a folder inside the open place (a folder entry of the list); false otherwise.
    Q_INVOKABLE bool open(const QString &path);
    // The parent folder, while it is still inside the open place.
    Q_INVOKABLE bool goUp();
    Q_INVOKABLE void reload();
    // Reads the chosen file on a worker and answers with imageInspected(path, info): info holds
    // "readable" (decodes as an image), "format" ("png", "jpeg"...; empty when unreadable) and
    // "transparent" (some pixel is see-through, as a frame's photo slots are).
    Q_INVOKABLE void inspectImage(const QString &path);
    static QVariantMap inspect(const QString &path);
    // A chosen file that may go away (a USB stick, Downloads) is copied into the booth's own
    // folder first; one already inside the booth's folders is kept where it is. Answers with
    // fileKept(source, kept, error): `kept` is the path to store, empty on failure.
    Q_INVOKABLE void keepChosenFile(const QString &path);
    // The copy itself: into `keepDir` under the file's name (name_1, name_2... when another file
    // has it; the same bytes already there are reused), written beside and renamed into place.
    static QString keepCopy(const QString &source, const QString &keepDir, const QStringList &ownFolders,
                            QString *error);

    // The places, in order: Pictures, Downloads, then every mount point under /media or
    // /run/media (named by its volume label, else its folder name); only folders that exist,
    // each once.
    static QList<Place> placesFrom(const QString &pictures, const QString &downloads,
                                   const QList<Place> &mountedVolumes, const QList<Place> &extra = {});
    // The folders (hidden ones left out) and the files matching the filters (letter case
    // ignored) of one folder: folders first, each group in natural order.
    static Listing list(const QString &folder, const QStringList &nameFilters);
    static bool isRemovableMount(const QString &mountPoint);

    // Where the work runs; tests may hand in their own pool.
    void setThreadPool(QThreadPool *pool) { m_pool = pool; }

signals:
    void placesChanged();
    void folderChanged();
    void loadingChanged();
    void errorChanged();
    void nameFiltersChanged();
    void countChanged();
    void extraPlacesChanged();
    void preferredPlaceChanged();
    void imageInspected(const QString &path, const QVariantMap &info);
    void fileKept(const QString &source, const QString &kept, const QString &error);

private:
    static QList<Place> findPlaces(const QList<Place> &extra);
    static bool inside(const QString &path, const QString &root);
    void setFolder(const QString &root, const QString &folder);
    void setLoading(bool loading);
    void setError(const QString &error);

    QThreadPool *m_pool = nullptr;
    QList<Place> m_places;
    QList<Entry> m_entries;
    QString m_root;
    QString m_rootName;
    QString m_folder;
    QString m_error;
    QStringList m_nameFilters;
    QVariantList m_extraPlaces;
    QString m_preferredPlace;
    bool m_loading = false;
    quint64 m_listGeneration = 0;
    quint64 m_placesGeneration = 0;
};
