#pragma once

// Reading the desktop entries that describe the applications the agent may
// open: the keys of their main group that matter here, and the groups of a
// mimeapps.list.

#include <QFile>
#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace AppEntries {

// The keys of a desktop entry's main group that matter here, their values unescaped.
struct Entry
{
    QString path;
    QString name;
    QString exec;
    QString workingFolder;
    QStringList categories;
    bool usable = false; // an application that is neither hidden nor deleted
};

// Hands `use` each key and raw value of one group of a desktop entry or
// mimeapps.list file, in order, until it answers false.
template<typename Use>
void readGroup(const QString &path, QLatin1String group, Use use)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == group;
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !use(line.left(eq).trimmed(), line.mid(eq + 1).trimmed()))
            return;
    }
}

Entry read(const QString &path);

} // namespace AppEntries
