/*
 * Keeps the recent-file list in memory and mirrors it into the settings group "Recent File List"
 * under keys File1 to File4. The constructor reads those keys once. Add and Remove edit the list,
 * and each change rewrites every key through Save.
 */
#include "app/RecentFiles.h"

#include <QFileInfo>

namespace {
const char kGroup[] = "Recent File List";

QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }
} // namespace

RecentFiles::RecentFiles(std::unique_ptr<QSettings> settings)
    : m_settings(settings ? std::move(settings)
                          : std::make_unique<QSettings>(QStringLiteral("Wirebench"), QStringLiteral("Wirebench")))
{
    m_settings->beginGroup(kGroup);
    // Empty keys and repeated paths are skipped, so gaps between stored keys close up; loaded
    // paths are kept as stored.
    for (int i = 1; i <= kMaxEntries; ++i) {
        const QString f = m_settings->value(QStringLiteral("File%1").arg(i)).toString();
        if (!f.isEmpty() && !m_files.contains(f))
            m_files << f;
    }
    m_settings->endGroup();
}

void RecentFiles::Add(const QString& path)
{
    const QString f = Absolute(path);
    m_files.removeAll(f);
    m_files.prepend(f);
    // With four entries, adding a fifth puts it first and drops the oldest.
    while (m_files.size() > kMaxEntries)
        m_files.removeLast();
    Save();
}

void RecentFiles::Remove(const QString& path)
{
    // Both the absolute and the given spelling are removed, since loaded entries keep their stored
    // form; both calls always run, and Save follows only if either removed something.
    if (m_files.removeAll(Absolute(path)) + m_files.removeAll(path) > 0)
        Save();
}

void RecentFiles::Save()
{
    m_settings->beginGroup(kGroup);
    for (int i = 1; i <= kMaxEntries; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        // Keys past the list's length are removed so a shorter list leaves no stale entries; sync
        // writes at once.
        if (i <= m_files.size())
            m_settings->setValue(key, m_files[i - 1]);
        else
            m_settings->remove(key);
    }
    m_settings->endGroup();
    m_settings->sync();
}
