#include "agent/AppEntries.h"

namespace {

// A desktop entry's value escapes: \s \n \t \r and \\.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        default: out += next;
        }
    }
    return out;
}

} // namespace

namespace AppEntries {

Entry read(const QString &path)
{
    Entry entry;
    entry.path = path;
    bool application = false;
    bool hidden = false;
    readGroup(path, QLatin1String("[Desktop Entry]"), [&](const QString &key, const QString &raw) {
        const QString value = unescapeValue(raw);
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Path"))
            entry.workingFolder = value;
        else if (key == QLatin1String("Categories"))
            entry.categories = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("Type"))
            application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        return true;
    });
    entry.usable = application && !hidden && !entry.exec.isEmpty();
    return entry;
}

} // namespace AppEntries
