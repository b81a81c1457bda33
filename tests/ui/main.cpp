// Qt Quick Test entry: each test file gets the design system, the model's
// enums and a fixture holding an application model that starts nothing.

#include "PagesWorld.h"
#include "app/AppModel.h"
#include "platform/Defaults.h"
#include "platform/DesktopMotion.h"
#include "platform/LoginItem.h"
#include "platform/SecretStore.h"
#include "support/PlatformFakes.h"
#include "support/WebEngineSetup.h"
#include "ui/Motion.h"
#include "ui/Ui.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

class Fixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *model READ model CONSTANT)
public:
    Fixture()
    {
        Defaults::setStandard(&m_defaults);
        SecretStore::setStandard(&m_secrets);
        LoginItem::setStandard(&m_login);
        DesktopMotion::setStandard(&m_motion);
        m_model = std::make_unique<AppModel>(AppModel::Still{});
    }
    QObject *model() const { return m_model.get(); }

    Q_INVOKABLE void setScreen(const QString &kind, const QString &accountName = QString())
    {
        const auto meta = QMetaEnum::fromType<Screen::Kind>();
        Screen screen = Screen::of(Screen::Kind(meta.keyToValue(kind.toLatin1().constData())));
        screen.accountName = accountName;
        m_model->setScreen(screen);
    }
    Q_INVOKABLE void reduceMotion(bool on) { m_motion.set(on); }

private:
    MemoryDefaults m_defaults;
    MemorySecretStore m_secrets;
    MemoryLoginItem m_login;
    FixedDesktopMotion m_motion;
    std::unique_ptr<AppModel> m_model;
};

class Setup : public QObject
{
    Q_OBJECT
public:
    Setup() { prepareWebEngine(); }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        Ui::install(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
        // Made once the application exists: its loopback server needs the event loop.
        if (!m_pages)
            m_pages = std::make_unique<PagesWorld>();
        engine->rootContext()->setContextProperty(QStringLiteral("pages"), m_pages.get());
    }
    // Its web views go while the application, and their profile, still exist;
    // every test file's window is gone by now.
    void cleanupTestCase()
    {
        m_pages.reset();
        Ui::afterLastWindow();
    }

private:
    Fixture m_fixture;
    std::unique_ptr<PagesWorld> m_pages;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)
#include "main.moc"
