#include "ui/Ui.h"

#include "account/Config.h"
#include "app/Screen.h"
#include "base/Text.h"
#include "platform/Workspace.h"
#include "ui/Symbols.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>

namespace Ui {

void install(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolProvider);
    static const bool registered = [] {
        qmlRegisterUncreatableMetaObject(Screen::staticMetaObject, "Zib.Model", 1, 0, "ScreenKind",
                                         QStringLiteral("A screen comes from the model"));
        qmlRegisterUncreatableMetaObject(TabKind::staticMetaObject, "Zib.Model", 1, 0, "TabKind",
                                         QStringLiteral("A page comes from the model"));
        return true;
    }();
    Q_UNUSED(registered);
}

void useFonts()
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
}

} // namespace Ui

QString Views::version()
{
    return Config::appVersion();
}

QString Views::siteHost()
{
    return Config::siteURL().host();
}

QString Views::initials(const QString &name)
{
    QString result;
    int taken = 0;
    for (const QString &word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (taken++ == 2)
            break;
        result += text::leftGraphemes(word, 1);
    }
    return result.toUpper();
}

QString Views::badgeText(int count)
{
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void Views::openSite(const QString &component)
{
    QUrl url = Config::siteURL();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    Workspace::standard().open(url);
}
