#include "support/DesktopApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace desktop {

bool enter()
{
    const QByteArray display = qgetenv("ZIB_DESKTOP_DISPLAY");
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}

void useHome(const QString &folder)
{
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (folder + u'/' + QString::fromLatin1(name)).toUtf8());
}

bool pollFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

QString program()
{
    return QStringLiteral(ZIB_AXAPP);
}

QString gtkForm()
{
    return QStringLiteral(ZIB_GTKFORM);
}

App::App(QStringList args)
    : App(program(), std::move(args))
{}

App::App(const QString &program, QStringList args)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args);
    m_process.waitForStarted();
}

App::~App()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

qint32 App::pid() const
{
    return static_cast<qint32>(m_process.processId());
}

QStringList App::lines()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
    return m_lines;
}

void App::forgetLines()
{
    lines();
    m_lines.clear();
}

void App::send(const QString &line)
{
    m_process.write((line + u'\n').toUtf8());
    m_process.waitForBytesWritten(1000);
}

bool App::waitFor(const QString &line, int ms)
{
    return pollFor([&] { return lines().contains(line); }, ms);
}

} // namespace desktop
