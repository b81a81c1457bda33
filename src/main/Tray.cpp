#include "main/Tray.h"

#include "app/AppModel.h"
#include "main/Launch.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QColor>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {
const QColor ink(0x0B, 0x1B, 0x3F);
}

Tray::Tray(AppModel &model, Actions actions, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_menu(new QMenu)
{
    m_summary = m_menu->addAction(QString());
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Open Zib")), &QAction::triggered, this, [this] { m_actions.openMain(); });
    connect(m_menu->addAction(QStringLiteral("Open my dashboard")), &QAction::triggered, this, [this] {
        m_model.setTab(Tab::dashboard);
        m_actions.openMain();
    });
    m_menu->addSeparator();
    m_update = m_menu->addAction(QString());
    connect(m_update, &QAction::triggered, this, &Tray::update);
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Zib"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [this] { m_actions.quit(); });

    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip(QStringLiteral("Zib"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_actions.openMain();
    });

    connect(&m_model, &AppModel::lineChanged, this, &Tray::refresh);
    connect(&m_model, &AppModel::relayChanged, this, &Tray::refresh);
    connect(m_model.updater(), &Updater::availableChanged, this, &Tray::refresh);
    refresh();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

Tray::~Tray()
{
    delete m_menu;
}

void Tray::refresh()
{
    m_summary->setText(MenuContent::summary(m_model.line(), m_model.relay()));
    const std::optional<UpdateInfo> &offered = m_model.updater()->available();
    m_update->setText(MenuContent::updateItem(offered ? std::optional(offered->version) : std::nullopt));
    m_icon->setIcon(SymbolTable::icon(m_model.line() ? QStringLiteral("bubble.left.fill") // symbol
                                                     : QStringLiteral("bubble.left"),     // symbol
                                      ink));
}

void Tray::update()
{
    Updater *updater = m_model.updater();
    if (updater->available()) {
        updater->install(); // the window stays as it is
        return;
    }
    [](QPointer<Tray> self, QPointer<Updater> updater) -> QCoro::Task<void> {
        co_await updater->check(true);
        if (self)
            self->m_actions.openMain();
    }(this, updater);
}
