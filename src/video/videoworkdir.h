#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// One job's private working folder (mode 0700, a unique name under the application data folder,
// else under the system's temporary folder), removed with everything in it when the object goes.
class VideoWorkDir
{
public:
    // prefix: "/tmp_pvideo_" and the like; fallbackPrefix: the shorter name used in the temp folder.
    VideoWorkDir(const QString &prefix, const QString &fallbackPrefix);
    ~VideoWorkDir();
    VideoWorkDir(const VideoWorkDir &) = delete;
    VideoWorkDir &operator=(const VideoWorkDir &) = delete;

    // Removes the folder and everything below it; nothing happens when it does not exist.
    static void removeTempDir(const QString &path);

    // The folder with forward slashes. When neither place could be made this names a folder
    // that does not exist, so the job fails at its first write.
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }
    bool isValid() const { return m_dir && m_dir->isValid(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};
