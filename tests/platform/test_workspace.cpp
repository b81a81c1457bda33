// The desktop's answer to a settings pane it does not have.

#include "platform/Workspace.h"

#include <QTest>

class TestWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Said in words: the pane's address means nothing to the user.
    void missingPaneIsNamedInWords_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("Full Disk Access")
            << "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"
            << "This system has no settings pane for Full Disk Access.";
        QTest::newRow("automation") << "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"
                                    << "This system has no settings pane for Automation.";
        QTest::newRow("notifications") << "x-apple.systempreferences:com.apple.Notifications-Settings.extension"
                                       << "This system has no settings pane for Notifications.";
        QTest::newRow("unknown") << "x-apple.systempreferences:com.apple.Other?Secret_Place"
                                 << "This system has no such settings pane.";
    }
    void missingPaneIsNamedInWords()
    {
        QFETCH(QString, pane);
        QFETCH(QString, sentence);
        QCOMPARE(XdgWorkspace().openSettingsPane(pane), std::optional<QString>(sentence));
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "test_workspace.moc"
