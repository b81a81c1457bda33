#include "platform/Accessibility.h"

namespace {

// Until the desktop's service is wired in: nothing is readable.
class NoAccessibility final : public Accessibility
{
public:
    bool trusted(bool) override { return false; }
    UINodePtr application(qint32) override { return nullptr; }
    bool postKey(qint32, int) override { return false; }
};

} // namespace

template<>
Accessibility &Replaceable<Accessibility>::systemInstance()
{
    static NoAccessibility system;
    return system;
}
