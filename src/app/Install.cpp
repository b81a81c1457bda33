#include "app/Install.h"

#include <QCoreApplication>
#include <QDir>

namespace Install {

bool inApplications(const QString &path, const QString &home)
{
    if (path.contains(QLatin1String("/AppTranslocation/")))
        return false;
    if (path.startsWith(QLatin1String("/Applications/")) || path.startsWith(QLatin1String("/opt/")))
        return true;
    return path.startsWith(home + QLatin1String("/Applications/"));
}

QString bundlePath()
{
    // A bundle keeps its executable in "<bundle>.app/Contents/MacOS/".
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents") &&
        dir.cdUp() && dir.dirName().endsWith(QLatin1String(".app")))
        return dir.absolutePath();
    return QCoreApplication::applicationFilePath();
}

} // namespace Install
