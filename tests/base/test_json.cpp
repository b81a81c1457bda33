#include "base/Json.h"

#include <QTest>

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { QVERIFY(json::parseObject("{}")); }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
