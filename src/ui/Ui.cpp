#include "ui/Ui.h"

#include "account/Config.h"
#include "agent/AX.h"
#include "app/Dashboard.h"
#include "app/Screen.h"
#include "base/Text.h"
#include "bringback/RevealCards.h"
#include "platform/Workspace.h"
#include "ui/ControlStates.h"
#include "ui/Keyboard.h"
#include "ui/Symbols.h"
#include "ui/WebNodes.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace Ui {

void install(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolProvider);
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
    installControlStates();
    installWebNodes();
    installKeyboard();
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

void afterLastWindow()
{
    QCoreApplication::sendPostedEvents();
    QQuickWindow frame;
    if (frame.rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        return;
    frame.releaseResources(); // empties the image cache: the textures of its images are marked for deletion
    frame.resize(1, 1);
    static_cast<void>(frame.grabWindow()); // the frame that deletes them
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
    // A carriage return alone draws as nothing, but the text sent with it
    // breaks there: so does its bubble. At either end of a line sending
    // trims it away, and it stays as nothing.
    QStringList lines = draftBubbles(draft);
    for (QString &line : lines) {
        qsizetype first = 0, last = line.size() - 1;
        while (first <= last && line[first].isSpace())
            ++first;
        while (last >= first && line[last].isSpace())
            --last;
        for (qsizetype i = first; i < last; ++i) {
            if (line[i] == u'\r' && line[i + 1] != u'\n')
                line[i] = u'\n';
        }
    }
    return lines;
}

bool Views::unbreakable(const QString &text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    const qsizetype first = breaks.toNextBoundary();
    return first < 0 || first >= text.size();
}

QString Views::isolated(const QString &text)
{
    return text::isolated(text);
}

QString Views::directed(const QString &sentence)
{
    return text::directed(sentence, QGuiApplication::layoutDirection());
}

QString Views::monthDay(const QDateTime &at)
{
    // The locale's own form of an abbreviated month with its day ("Mar 4" in
    // US English, "4 Mar" in British English, "4. März" in German), from
    // ICU's pattern generator; kept per locale, as making one takes a while.
    static QString cachedLocale;
    static std::unique_ptr<icu::DateFormat> format;
    const QString name = QLocale().bcp47Name();
    if (!format || name != cachedLocale) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(name.toStdString(), status);
        format.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"MMMd"), locale, status));
        if (U_FAILURE(status))
            format.reset();
        else
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        cachedLocale = name;
    }
    const QDate day = at.toLocalTime().date();
    if (!format)
        return QLocale().toString(day, QStringLiteral("MMM d"));
    // Noon of that day in UTC, written in UTC: the local day, whatever the zone.
    const UDate moment = UDate(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    icu::UnicodeString text;
    format->format(moment, text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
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
