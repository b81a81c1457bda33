#include "platform/Accessibility.h"

#include <QTest>

using namespace Qt::StringLiterals;
using accessibility::LabelTarget;

Q_DECLARE_METATYPE(QList<LabelTarget>)

class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The label a node's label links give is what the user sees of them.
    void linkedLabel_data()
    {
        QTest::addColumn<QList<LabelTarget>>("targets");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << QList<LabelTarget>{} << QString();
        QTest::newRow("one on screen") << QList<LabelTarget>{{u"Nickname"_s, true}} << u"Nickname"_s;
        QTest::newRow("a hidden one names nothing")
            << QList<LabelTarget>{{u"Card number"_s, false}, {u"Nickname"_s, true}} << u"Nickname"_s;
        QTest::newRow("blank ones are left out, the others joined")
            << QList<LabelTarget>{{u"First"_s, true}, {u"  "_s, true}, {u"name"_s, true}} << u"First name"_s;
    }

    void linkedLabel()
    {
        QFETCH(QList<LabelTarget>, targets);
        QFETCH(QString, label);
        QCOMPARE(accessibility::linkedLabel(targets), label);
    }
};

QTEST_GUILESS_MAIN(TestAccessibility)
#include "test_accessibility.moc"
