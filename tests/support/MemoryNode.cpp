#include "support/MemoryNode.h"

#include <QJsonArray>

namespace {

void readText(const QJsonObject &o, const char *key, QString &into)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        into = v.toString();
}

QList<UINodePtr> readNodes(const QJsonValue &v)
{
    QList<UINodePtr> out;
    const QJsonArray list = v.toArray();
    for (const QJsonValue &item : list) {
        if (item.isObject())
            out.append(MemoryNode::fromJson(item.toObject()));
    }
    return out;
}

UINodePtr readNode(const QJsonValue &v)
{
    return v.isObject() ? MemoryNode::fromJson(v.toObject()) : nullptr;
}

} // namespace

std::shared_ptr<MemoryNode> MemoryNode::make(const QString &role, const QString &title)
{
    auto node = std::make_shared<MemoryNode>();
    node->attrs.role = role;
    node->attrs.title = title;
    return node;
}

std::shared_ptr<MemoryNode> MemoryNode::fromJson(const QJsonObject &fixture)
{
    auto node = std::make_shared<MemoryNode>();
    Attributes &a = node->attrs;
    readText(fixture, "role", a.role);
    readText(fixture, "subrole", a.subrole);
    readText(fixture, "title", a.title);
    readText(fixture, "description", a.description);
    readText(fixture, "placeholder", a.placeholder);
    readText(fixture, "identifier", a.identifier);
    readText(fixture, "labelledBy", a.labelledBy);
    readText(fixture, "value", a.value);
    readText(fixture, "url", a.url);
    if (const QJsonValue v = fixture.value(QLatin1String("enabled")); v.isBool())
        a.enabled = v.toBool();
    if (const QJsonValue v = fixture.value(QLatin1String("showing")); v.isBool())
        a.showing = v.toBool();
    if (const QJsonValue v = fixture.value(QLatin1String("number")); v.isDouble())
        a.number = v.toDouble();
    if (const QJsonArray f = fixture.value(QLatin1String("frame")).toArray(); f.size() == 4)
        a.frame = QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
    if (const QJsonValue v = fixture.value(QLatin1String("pid")); v.isDouble())
        a.pid = static_cast<qint32>(v.toInt());
    node->childNodes = readNodes(fixture.value(QLatin1String("children")));
    node->windowNodes = readNodes(fixture.value(QLatin1String("windows")));
    node->scrollBar = readNode(fixture.value(QLatin1String("scrollBar")));
    node->focusedWindowNode = readNode(fixture.value(QLatin1String("focusedWindow")));
    node->mainWindowNode = readNode(fixture.value(QLatin1String("mainWindow")));
    return node;
}

std::shared_ptr<MemoryNode> MemoryNode::add(std::shared_ptr<MemoryNode> child)
{
    childNodes.append(child);
    return child;
}

bool MemoryNode::press()
{
    if (!accepts)
        return false;
    ++presses;
    if (onPress)
        onPress(*this);
    return true;
}

bool MemoryNode::setFocused(bool on)
{
    if (!accepts)
        return false;
    focused = on;
    return true;
}

bool MemoryNode::setValue(const QString &value)
{
    if (!accepts)
        return false;
    if (keepsValue)
        return true;
    attrs.value = value;
    attrs.number.reset();
    return true;
}

bool MemoryNode::setNumericValue(double value)
{
    if (!accepts)
        return false;
    if (keepsValue)
        return true;
    attrs.number = value;
    attrs.value = QString::number(value);
    return true;
}
