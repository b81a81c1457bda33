#pragma once

// The desktop's accessibility service: whether this process may use it, the
// application node of a running process, and keys posted to a process.

#include "base/Replaceable.h"
#include "platform/UINode.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Key codes of the other platform's keyboard, which the agent speaks;
// implementations map them to their own key symbols.
namespace VirtualKey {
inline constexpr int returnKey = 36;
inline constexpr int escape = 53;
} // namespace VirtualKey

// A label another node names as its own ("labelled by"): its text and
// whether it is shown.
struct LinkedLabel
{
    QString name;
    bool showing = false;
};
// The node's name from the labels linked to it: those shown and not blank,
// joined with spaces. A hidden label (a mnemonic label not shown) names
// nothing the user sees.
QString linkedLabelText(const QList<LinkedLabel> &labels);

class Accessibility : public Replaceable<Accessibility>
{
public:
    virtual ~Accessibility() = default;
    // Whether this process may read and drive other applications. With
    // `prompt`, first asks the system to allow it where it can.
    virtual bool trusted(bool prompt) = 0;
    // The application node of a running process; null when the process shows
    // nothing to the accessibility service.
    virtual UINodePtr application(qint32 pid) = 0;
    // Posts a key press and its release to the process; false when it could
    // not be delivered there.
    virtual bool postKey(qint32 pid, int virtualKey) = 0;
};

template<>
Accessibility &Replaceable<Accessibility>::systemInstance();
