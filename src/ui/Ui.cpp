#include "ui/Ui.h"

#include "account/Config.h"
#include "agent/AX.h"
#include "app/Dashboard.h"
#include "app/Screen.h"
#include "base/Text.h"
#include "platform/Workspace.h"
#include "ui/Symbols.h"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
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
        qmlRegisterUncreatableMetaObject(DashboardModel::staticMetaObject, "Zib.Model", 1, 0, "DashboardState",
                                         QStringLiteral("The dashboard's state comes from its model"));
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

bool Views::snapshots()
{
    return qEnvironmentVariableIsSet("ZIB_SNAPSHOTS");
}

QString Views::grouped(int n)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

QString Views::cut(const QString &text, int limit)
{
    return text::graphemeCount(text) > limit ? text::leftGraphemes(text, limit) + QChar(0x2026) : text;
}

QStringList Views::bubbleLines(const QString &draft)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype at = 0; at <= draft.size(); ++at) {
        const bool end = at == draft.size();
        if (!end && (draft[at] != QLatin1Char('\n') || (at > 0 && draft[at - 1] == QLatin1Char('\r'))))
            continue;
        if (at > from)
            lines << draft.mid(from, at - from);
        from = at + 1;
    }
    return lines;
}

QString Views::monthDay(const QDateTime &at)
{
    return QLocale().toString(at.toLocalTime().date(), QStringLiteral("MMM d"));
}

QString Views::chatAddress(const QString &handle)
{
    // The characters a URL path allows as they are.
    const QByteArray encoded = QUrl::toPercentEncoding(handle, QByteArrayLiteral("!$&'()*+,-./:;=@_~"));
    return QStringLiteral("imessage:") + (encoded.isEmpty() ? handle : QString::fromLatin1(encoded));
}

void Views::openChat(const QString &handle)
{
    const QUrl url(chatAddress(handle), QUrl::StrictMode);
    if (url.isValid())
        Workspace::standard().open(url);
}

bool Views::accessibilityTrusted(bool prompt)
{
    return AX::trusted(prompt);
}

void Views::openAccessibilitySettings()
{
    AX::openSettings();
}
