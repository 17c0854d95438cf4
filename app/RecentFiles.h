#pragma once
// The recent-file list: at most four paths, newest first, no duplicates,
// kept under "Recent File List/File1".."File4" of the settings and written
// at every change (a crash does not lose it).
#include <QSettings>
#include <QStringList>

#include <memory>

class RecentFiles {
public:
    static constexpr int kMaxEntries = 4;

    // Settings of the organisation and application "Wirebench" unless given.
    explicit RecentFiles(std::unique_ptr<QSettings> settings = nullptr);

    const QStringList& Files() const { return m_files; }
    // Puts the path (made absolute) first.
    void Add(const QString& path);
    void Remove(const QString& path);

private:
    void Save();

    std::unique_ptr<QSettings> m_settings;
    QStringList m_files;
};
